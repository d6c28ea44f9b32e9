// The knowledge-base commands as the settings section, the palette and the related panel call
// them. Every one runs on the blocking pool.
#include <sys/stat.h>

#include "kb/kb.h"
#include "kb/queries.h"
#include "kb/store.h"
#include "kb/sync.h"

namespace quirlo {
namespace {

// The text form in which switches are stored; kb_warmup_wanted compares with exactly this "true".
const char* bool_text(bool value) { return value ? "true" : "false"; }

// Passes an error on unchanged and turns a status into the JSON object that the settings commands
// answer with.
Result<Json> status_answer(Result<KbStatus> status) {
  if (!status.ok()) return std::move(status).error();
  return kb_status_json(*status);
}

// Saves the switch before touching the engine, so a failed write changes nothing else. Switching
// on answers with the status of an incremental pass; switching off closes the index and deletes
// its files only when purge is set.
Result<KbStatus> kb_apply_enabled(KbEngine& engine, Database& db, bool enabled, bool purge) {
  TRY_STATUS(write_setting(db, "kb_enabled", bool_text(enabled)));
  engine.enabled = enabled;
  const std::filesystem::path path = kb_index_path(db);
  if (enabled) return kb_sync_index(engine, db, false);
  {
    // The guard lives only in this block, so the lock is free again before the files are removed
    // and before lock_kb is called once more below.
    KbGuard guard = TRY(lock_kb(engine));
    // The connection is closed first, so the engine does not hold a file that is about to be
    // deleted.
    guard->conn.reset();
    guard->file_identity.reset();
    guard->db_path = path;
    guard->last_error.reset();
  }
  if (purge) {
    remove_kb_index_files(path);
    // The cached counts would otherwise go on describing the deleted index.
    engine.cached_source_count = 0;
    engine.cached_event_count = 0;
    engine.cached_entity_count = 0;
    // The files are already gone here, so a failed lock is passed over instead of turning the
    // purge into an error.
    if (Result<KbGuard> guard = lock_kb(engine); guard.ok()) (*guard)->last_indexed_at.reset();
  }
  return kb_status_ensure_open(engine, db);
}

// An option that is not given keeps its value. Each setting is saved before the engine's copy
// changes, so a failed write leaves that copy as it was.
Result<KbStatus> kb_set_config(KbEngine& engine, Database& db, std::optional<bool> include_folders,
                               std::optional<bool> show_related_panel) {
  bool changed = false;
  if (include_folders) {
    // Each guard here lasts for one statement, so the engine's lock is not held while the setting
    // is written.
    bool old = TRY(lock_kb(engine))->include_folders;
    TRY_STATUS(write_setting(db, "kb_include_folders", bool_text(*include_folders)));
    TRY(lock_kb(engine))->include_folders = *include_folders;
    changed = old != *include_folders;
  }
  if (show_related_panel) {
    TRY_STATUS(write_setting(db, "kb_show_related_panel", bool_text(*show_related_panel)));
    TRY(lock_kb(engine))->show_related_panel = *show_related_panel;
  }
  // Only the folder switch alters what belongs in the index. Setting it to the value it already
  // has, or changing the panel alone, runs no pass.
  if (changed && engine.enabled) return kb_sync_index(engine, db, false);
  return kb_status_ensure_open(engine, db);
}

// "hops" is an unsigned 8-bit number.
Result<unsigned> read_hops(const Json& value) {
  if (!value.is_number_integer()) return invalid_type(value, "u8");
  // A number held as unsigned is compared as unsigned, so a value beyond the signed range is never
  // read as a signed one. 255 passes; 300 and -1 do not.
  const bool fits = value.is_number_unsigned()
                        ? value.get<uint64_t>() <= 255
                        : value.get<int64_t>() >= 0 && value.get<int64_t>() <= 255;
  if (!fits) {
    return AppError::json("invalid value: integer `" + to_json_text(value) + "`, expected u8");
  }
  return static_cast<unsigned>(value.get<int64_t>());
}

}  // namespace

// A failed read, a missing setting and any other text, such as "1" or "TRUE", all count as no.
bool kb_warmup_wanted(Database& db) {
  Result<std::optional<std::string>> value = read_setting(db, "kb_enabled");
  return value.ok() && *value && **value == "true";
}

void register_kb_commands(Dispatcher& dispatcher) {
  (void)dispatcher.handle("kb_get_status", [](CommandCall& call) -> Result<Json> {
    return status_answer(kb_status_ensure_open(call.state<KbEngine>(), call.state<Database>()));
  });
  (void)dispatcher.handle("kb_set_enabled", [](CommandCall& call) -> Result<Json> {
    // Arguments are read one after another and the first bad one ends the call, so their order
    // decides which error is reported and the body never runs on partial input.
    bool enabled = TRY(call.args().boolean("enabled"));
    bool purge = TRY(call.args().optional_boolean("purgeIndex")).value_or(false);
    return status_answer(
        kb_apply_enabled(call.state<KbEngine>(), call.state<Database>(), enabled, purge));
  });
  (void)dispatcher.handle("kb_set_config", [](CommandCall& call) -> Result<Json> {
    std::optional<bool> folders = TRY(call.args().optional_boolean("includeFolders"));
    std::optional<bool> panel = TRY(call.args().optional_boolean("showRelatedPanel"));
    return status_answer(
        kb_set_config(call.state<KbEngine>(), call.state<Database>(), folders, panel));
  });
  (void)dispatcher.handle("kb_rebuild_index", [](CommandCall& call) -> Result<Json> {
    bool full = TRY(call.args().optional_boolean("forceFull")).value_or(false);
    return status_answer(kb_sync_index(call.state<KbEngine>(), call.state<Database>(), full));
  });
  (void)dispatcher.handle("kb_purge_index", [](CommandCall& call) -> Result<Json> {
    // Purging is switching off with purge set, so it also stores "false" for kb_enabled.
    return status_answer(
        kb_apply_enabled(call.state<KbEngine>(), call.state<Database>(), false, true));
  });
  (void)dispatcher.handle("kb_search", [](CommandCall& call) -> Result<Json> {
    std::string query = TRY(call.args().text("query"));
    uint64_t limit = TRY(call.args().optional_u64("limit")).value_or(24);
    // A missing value means one hop, while an explicit 0 leaves only what the query itself
    // matches.
    unsigned hops = TRY(call.args().optional_decode("hops", read_hops)).value_or(1);
    KbSearchResult result = TRY(kb_search_body(call.state<KbEngine>(), query, limit, hops));
    return kb_search_result_json(result);
  });
  (void)dispatcher.handle("kb_related_for_context", [](CommandCall& call) -> Result<Json> {
    KbRelatedContext context;
    context.source_kind = TRY(call.args().text("sourceKind"));
    context.ref_id = TRY(call.args().text("refId"));
    context.title = TRY(call.args().text("title"));
    context.content_text = TRY(call.args().text("contentText"));
    uint64_t limit = TRY(call.args().optional_u64("limit")).value_or(8);
    KbRelatedResult result =
        TRY(kb_related_for_context_body(call.state<KbEngine>(), context, limit));
    return kb_related_result_json(result);
  });
  (void)dispatcher.handle("kb_entity_events", [](CommandCall& call) -> Result<Json> {
    std::string name = TRY(call.args().text("entityName"));
    uint64_t limit = TRY(call.args().optional_u64("limit")).value_or(30);
    std::vector<KbHit> hits = TRY(kb_entity_events_body(call.state<KbEngine>(), name, limit));
    return kb_hits_json(hits);
  });
}

}  // namespace quirlo
