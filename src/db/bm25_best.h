// `bm25_best(table, n, weights...)`: SQLite's bm25 for the rows that can be among the best n of
// a full-text query, and +infinity for every other row, so that `ORDER BY bm25_best(t, n) LIMIT k
// OFFSET m` (k + m <= n) gives exactly the rows, order and scores of `ORDER BY bm25(t) LIMIT k
// OFFSET m`. bm25 reads every matching row's length; a row whose instances alone show that it
// scores below the n-th best seen so far is passed over without that read, which for a prefix of
// a letter or two is nearly every row. Once in a statement: its calls share the query's state.
#pragma once

#include <functional>
#include <string>

#include "db/sqlite.h"

struct sqlite3;

namespace quirlo {

// Adds the function to a connection; false when the connection has no full-text engine.
bool register_bm25_best(sqlite3* db);

// The ranked statement `sql(true)` gives (ordered by bm25_best), or where the connection lacks
// the function `sql(false)` (by bm25 itself: the same answer at bm25's cost).
Result<CachedStatement> prepare_best_ranked(Connection& conn,
                                            const std::function<std::string(bool best)>& sql);

}  // namespace quirlo
