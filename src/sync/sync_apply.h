// What a sync run decided to do to this device's pages, and applying it inside the run's
// transaction.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "db/snapshots.h"
#include "db/sqlite.h"
#include "sync/vault_crypto.h"
#include "util/error.h"

namespace quirlo {

// A page's sync hash; none when the page has no base or is gone.
using SyncHash = std::optional<std::string>;

// The store holds the page's deletion: it goes to this device's trash, where the user sees and
// restores it as any deleted page.
struct TrashLocal {
  std::string page_id;
};
struct SetBase {
  std::string page_id;
  SyncHash base;
};
struct WritePage {
  PageSnapshot snapshot;
  SyncHash hash;  // the new base; nothing keeps the page's base
};
using PendingAction = std::variant<TrashLocal, SetBase, WritePage>;

struct AppliedSync {
  bool changed = false;  // a page was written or moved to the trash
  std::vector<std::string> trashed_titles;
};

// A page's hash as the run read it (none: the page did not exist); nothing for a page the run
// did not look at (a conflict copy's new id).
using SyncScan = std::function<std::optional<SyncHash>(const std::string& page_id)>;

// Applies `actions` in order. A page that differs now from its hash in `scan` was changed by the
// user during the run and is left as it is.
Result<AppliedSync> apply_sync_actions(Connection& conn, std::vector<PendingAction>& actions,
                                       const SyncScan& scan, const std::optional<VaultKey>& key);

// A base both sides now hold for a page: what a run records for every page it uploaded or found
// equal, many rows to a statement.
struct SyncBase {
  std::string_view page_id;
  std::string_view hash;
};
Status record_sync_bases(Connection& conn, std::span<const SyncBase> bases);

}  // namespace quirlo
