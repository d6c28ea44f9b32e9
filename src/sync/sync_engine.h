// The three-way page sync: for every page it compares the local page, the remote page files and
// the base both sides agreed on last time, then uploads, downloads, deletes or keeps both
// versions as a conflict copy.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/database.h"
#include "db/hooks.h"
#include "sync/remote_store.h"
#include "util/json.h"

namespace quirlo {

struct SyncReport {
  uint64_t uploaded = 0;
  uint64_t downloaded = 0;
  uint64_t deleted_local = 0;
  uint64_t deleted_remote = 0;
  uint64_t conflicts = 0;
  std::vector<std::string> conflict_titles;
  std::string finished_at;
  bool encrypted = false;
  // Remote files that did not read as the page file their name says: skipped, not stored.
  std::vector<std::string> damaged_files;
  // Pages a deletion in the store moved to this device's trash.
  std::vector<std::string> trashed_titles;
  bool operator==(const SyncReport&) const = default;
};

// Compact JSON with camelCase members in a fixed order.
std::string serialize_sync_report(const SyncReport& report);
// The eight members of older reports required, "trashedTitles" optional; others ignored.
std::optional<SyncReport> parse_sync_report(std::string_view text);

struct SyncOptions {
  std::string device;
  std::string passphrase;  // "" for none
  // When given, the apply phase writes nothing unless the stored target still matches: a run
  // whose target changed mid-way would record bases that belong to the old target.
  std::optional<std::string> target_fingerprint;
  // One run's budget: the page files a listing may name, its time in all (a run stopped at it
  // keeps nothing; the next one starts afresh) and the reads it makes at once.
  size_t max_listed_files = 200'000;
  std::chrono::seconds time_budget{900};
  size_t connections = 4;
  // The pages a run reads, decides and uploads together before the next ones: what it holds at
  // once besides a few integers and the id and hash of each page.
  size_t batch_pages = 128;
};

// Takes the workspace lock twice (reading, applying) and never while it talks to the store.
// For tests, the environment variable QUIRLO_TEST_SYNC_HOLD may name a file: while it exists,
// the run waits after each page file it uploads.
Result<SyncReport> sync_pages(Database& db, RemoteStore& store, const SyncOptions& options,
                              WorkspaceHooks& hooks);

}  // namespace quirlo
