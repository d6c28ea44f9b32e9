// The pages changed since a sync run last looked. Triggers stored in the workspace file note every
// change to what a page's sync snapshot holds, whoever makes it (this build, an older one, the
// sqlite3 shell), so a run hashes only the noted pages and takes every other page with a base as
// it was when that base was recorded.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "db/sqlite.h"
#include "util/error.h"

namespace quirlo {

// The table and its triggers; part of the schema. A workspace that gains them now notes once
// every page with a base, since its earlier changes went unnoted.
Status init_sync_changes(Connection& conn);

struct SyncChanges {
  int64_t through = 0;  // where the read stood
  std::set<std::string> page_ids;
};

// The noted pages. A change made after the read, also to a page already noted, is noted anew
// past `through` and outlives clear_sync_changes.
Result<SyncChanges> read_sync_changes(Connection& conn);
// Forgets the changes a read gave.
Status clear_sync_changes(Connection& conn, int64_t through);

}  // namespace quirlo
