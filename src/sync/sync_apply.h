// What a sync run decided to do to this device's pages, and applying it inside the run's
// transaction.
#pragma once

#include <map>
#include <optional>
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

// Applies `actions` in order. `scan` holds each page's hash as the run read it: a page that differs
// from it now was changed by the user during the run and is left as it is.
Result<AppliedSync> apply_sync_actions(Connection& conn, std::vector<PendingAction>& actions,
                                       const std::map<std::string, SyncHash>& scan,
                                       const std::optional<VaultKey>& key);

}  // namespace quirlo
