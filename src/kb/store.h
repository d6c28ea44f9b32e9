// The index file: where it lives, its schema, how it is opened (and healed when damaged), the
// three settings of the knowledge base and the status record the commands answer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "db/database.h"
#include "kb/engine.h"
#include "util/json.h"

namespace quirlo {

inline constexpr const char* kKbIndexFileName = "kb_index.db";

struct KbSettings {
  bool enabled = false;
  bool include_folders = true;
  bool show_related_panel = true;
  std::filesystem::path db_path;
};

struct KbStats {
  uint64_t source_count = 0;
  uint64_t event_count = 0;
  uint64_t entity_count = 0;
  std::optional<std::string> last_indexed_at;
};

struct KbStatus {
  bool enabled = false;
  bool include_folders = true;
  bool show_related_panel = true;
  std::string db_path;
  bool db_exists = false;
  uint64_t db_size_bytes = 0;
  uint64_t source_count = 0;
  uint64_t event_count = 0;
  uint64_t entity_count = 0;
  bool indexing = false;
  std::optional<std::string> last_indexed_at;
  std::optional<std::string> last_error;
};

Json kb_status_json(const KbStatus& status);

// "kb_index.db" in the workspace's data folder; without one (or with a poisoned lock), in this
// user's private temporary folder. Empty when no private folder can be had.
std::filesystem::path kb_index_path(Database& db);

// Opens (creating when missing) the index with its schema. A file SQLite calls damaged or not a
// database is replaced by a fresh one. `fresh` tells whether the file is new.
Result<Connection> kb_init_schema(const std::filesystem::path& path, bool* fresh = nullptr);
// The full-text table, the entity links and the index of links by entity, when missing.
Status kb_create_full_text_table(Connection& conn);
Status kb_create_entity_link_table(Connection& conn);
Status kb_create_entity_link_index(Connection& conn);
// Removes every source, event, full-text row, entity and entity link; keeps the page links and
// the meta rows. Each statement on its own, outside any transaction.
Status kb_empty_index(Connection& conn);
// Inserting rows into secondary indexes one by one costs more than sorting them once, and
// counting rows once less than a trigger for each: a full pass drops those indexes and the
// triggers that keep the totals while it writes, and makes them again after (opening does too).
Status kb_drop_fill_upkeep(Connection& conn);
Status kb_create_fill_upkeep(Connection& conn);
// How many sources and events the index holds (kept as they are written, not counted).
Result<std::pair<uint64_t, uint64_t>> kb_count_sources_events(Connection& conn);
// The index file, its "-wal", its "-shm" and a fill's scratch folder; failures are ignored.
void remove_kb_index_files(const std::filesystem::path& path);

bool parse_bool_setting(const std::optional<std::string>& value, bool fallback);
Result<KbSettings> kb_load_settings(KbEngine& engine, Database& db);
Result<KbStats> kb_read_stats(Connection& conn);
// (exists as a regular file, its size plus the "-wal" file's)
std::pair<bool, uint64_t> kb_db_file_size(const std::filesystem::path& path);

// The status; opens the index when the knowledge base is on and nothing is open.
Result<KbStatus> kb_status_ensure_open(KbEngine& engine, Database& db);
// The status of an engine whose knowledge base is off (no index touched).
KbStatus kb_disabled_status(const KbSettings& settings);

// The writers' opening rule, under the engine lock: keeps the open connection while the path
// still names the file it opened, else opens the path. True when the file is fresh.
Result<bool> ensure_kb_connection(KbEngineInner& inner, const std::filesystem::path& path);

// Whether a failure means the index file is damaged (and so will never work again).
bool is_damaged_index_error(const AppError& error);
// Closes the connection and removes the damaged file, so the next opening starts afresh.
void discard_damaged_index(KbEngineInner& inner);

// Refreshes the engine's cached counts from the open connection; a failed read changes nothing.
void refresh_cached_counts(KbEngine& engine, KbEngineInner& inner);
// Writes the time of the last finished indexing into the index.
Status write_last_indexed_at(Connection& conn);

}  // namespace quirlo
