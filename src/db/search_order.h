// The blocks' order (search_index.h, BlockOrder) kept in the substring index. A file indexed
// before the index kept it gains the columns at once and has them filled in steps after launch;
// meanwhile search reads the order of a candidate without one from its block.
#pragma once

#include <cstdint>
#include <optional>

#include "db/search_index.h"
#include "db/sqlite.h"

namespace quirlo {

// Keys of the substring index: titles negative, blocks positive. An item whose time starts with
// a second of the calendar ("2026-01-31T09:30:05", years 1970 to 2225) and whose row is below
// 2^29 is placed: its key is made of that second and its row, so that the index's own ascending
// key order is search order within each kind (newest first; in one second, titles by ascending
// row and blocks by descending row). The second is read from the text so that a later text never
// gets an earlier second. Any other item is loose: it takes the next key of the ranges nearer zero,
// and search orders the few there itself.
inline constexpr int64_t kLooseKeyLimit = int64_t{1} << 62;  // loose keys lie strictly within
inline constexpr int kPlacedRowBits = 29;

bool is_placed_search_key(int64_t key);
std::optional<int64_t> placed_search_key(SearchItemKind kind, const BlockOrder& order);
// The second of a placed key, apart for titles and blocks.
inline int64_t placed_key_second(int64_t key) { return key >> kPlacedRowBits; }

// Creates the table of seconds that hold more than one time. A file indexed before its keys were
// placed has its page trigger made anew (a page's time orders its title) and has its keys placed
// in steps after launch; meanwhile search orders the candidates itself as before.
Status upgrade_search_keys(Connection& conn, bool index_existed);

// Adds the order columns to an older index and marks its rows to be filled. Run before the
// index's triggers are created: the trigger that queues a changed block is made anew, so that a
// change of time alone queues it too.
Status upgrade_search_order(Connection& conn);

// Fills the order of up to `limit` rows, in one savepoint; true when no row is left to fill.
Result<bool> fill_search_order(Connection& conn, int64_t limit);

}  // namespace quirlo
