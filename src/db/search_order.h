// The blocks' order (search_index.h, BlockOrder) kept in the substring index. A file indexed
// before the index kept it gains the columns at once and has them filled in steps after launch;
// meanwhile search reads the order of a candidate without one from its block.
#pragma once

#include <cstdint>

#include "db/sqlite.h"

namespace quirlo {

// Adds the order columns to an older index and marks its rows to be filled. Run before the
// index's triggers are created: the trigger that queues a changed block is made anew, so that a
// change of time alone queues it too.
Status upgrade_search_order(Connection& conn);

// Fills the order of up to `limit` rows, in one savepoint; true when no row is left to fill.
Result<bool> fill_search_order(Connection& conn, int64_t limit);

}  // namespace quirlo
