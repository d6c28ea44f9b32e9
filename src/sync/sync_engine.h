// The three-way page sync: for every page it compares the local page, the remote page files and
// the base both sides agreed on last time, then uploads, downloads, deletes or keeps both
// versions as a conflict copy.
#pragma once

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
  bool operator==(const SyncReport&) const = default;
};

// Compact JSON with camelCase members in a fixed order.
std::string serialize_sync_report(const SyncReport& report);
// All eight members required; others ignored.
std::optional<SyncReport> parse_sync_report(std::string_view text);

struct SyncOptions {
  std::string device;
  std::string passphrase;  // "" for none
  // When given, the apply phase writes nothing unless the stored target still matches: a run
  // whose target changed mid-way would record bases that belong to the old target.
  std::optional<std::string> target_fingerprint;
};

// Takes the workspace lock twice (reading, applying) and never while it talks to the store.
Result<SyncReport> sync_pages(Database& db, RemoteStore& store, const SyncOptions& options,
                              WorkspaceHooks& hooks);

}  // namespace quirlo
