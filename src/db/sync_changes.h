// The pages changed since a sync run last looked. Triggers stored in the workspace file note every
// change to what a page's sync snapshot holds, whoever makes it (this build, an older one, the
// sqlite3 shell), so a run hashes only the noted pages and takes every other page with a base as
// it was when that base was recorded.
#pragma once

#include <cstdint>

#include "db/sqlite.h"
#include "util/error.h"

namespace quirlo {

// The table and its triggers; part of the schema. A workspace that gains them now notes once
// every page with a base, since its earlier changes went unnoted.
Status init_sync_changes(Connection& conn);

// Where the noted changes stand, as a run starts: the pages noted up to there (and any noted
// since, which a view of the workspace begun after this shows) are the run's to read. A change
// made after this, also to a page already noted, is noted anew past the answer and outlives
// clear_sync_changes.
Result<int64_t> mark_sync_changes_read(Connection& conn);

// What the block insert trigger notes, for every block of `first_rowid` or above at once, in
// their order (see BulkBlockIndex); the same notes only when nothing else was noted since the
// first of them went in.
Status note_sync_changes_of_blocks_from(Connection& conn, int64_t first_rowid);
// Forgets the changes a read gave.
Status clear_sync_changes(Connection& conn, int64_t through);

}  // namespace quirlo
