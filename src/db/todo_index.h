// The to-do blocks not marked done, kept as blocks and pages change: triggers keep one row per
// such block with what the list shows of it and of its page, stored in the list's order, so the
// open to-dos are read as they lie and cost what they hold, not every to-do.
#pragma once

#include "db/sqlite.h"
#include "util/error.h"

namespace quirlo {

// Creates the table and triggers when missing (replacing an earlier shape of the index),
// filling the table from the blocks once.
Status init_todo_index(Connection& conn);

// What the block insert trigger does, for every block of `first_rowid` or above at once (see
// BulkBlockIndex).
Status add_open_todos_of_blocks_from(Connection& conn, int64_t first_rowid);

// The rows of to-dos not marked done on live pages, newest page first, each page's in block
// order: block id, page id, plain text, props JSON, page title, page icon.
Result<CachedStatement> select_open_todos(Connection& conn);

}  // namespace quirlo
