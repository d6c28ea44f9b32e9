// `bm25_best(table, n, weights...)`: SQLite's bm25 for the rows that can be among the best n of
// a full-text query, and +infinity for every other row, so that `ORDER BY bm25_best(t, n) LIMIT k
// OFFSET m` (k + m <= n) gives exactly the rows, order and scores of `ORDER BY bm25(t) LIMIT k
// OFFSET m`. bm25 reads every matching row's length; a row whose instances alone show that it
// scores below the n-th best seen so far is passed over without that read, which for a prefix of
// a letter or two is nearly every row. Once in a statement: its calls share the query's state.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/sqlite.h"

struct sqlite3;

namespace quirlo {

// What `bm25_gather` keeps of a query of one phrase (below).
struct RankedGather {
  size_t wanted = 0;
  int64_t rows = 0;     // of the table
  int64_t matches = 0;  // rows the phrase is in
  std::vector<std::pair<double, int64_t>> kept;  // unscaled sum, rowid
};

// Adds the functions to a connection; false when the connection has no full-text engine.
bool register_bm25_best(sqlite3* db);

// The ranked statement `sql(true)` gives (ordered by bm25_best), or where the connection lacks
// the function `sql(false)` (by bm25 itself: the same answer at bm25's cost).
Result<CachedStatement> prepare_best_ranked(Connection& conn,
                                            const std::function<std::string(bool best)>& sql);

// The rowids of `ORDER BY bm25(table) LIMIT n` (rows of equal score in rowid order, as the
// engine gives them) for an expression of one phrase, from one pass over its matches: bm25 counts
// the phrase's rows before it scores any (a second pass over its postings, as long as the first
// for a prefix of a letter or two), but with one phrase that count scales every score alike, so
// the rows are chosen on their unscaled sums (passing over those that cannot be among the best n,
// as bm25_best does) and scored once the count is known. Nullopt where the connection lacks the
// function.
Result<std::optional<std::vector<int64_t>>> best_rowids_of_one_phrase(Connection& conn,
                                                                      const std::string& table,
                                                                      const std::string& expression,
                                                                      size_t n);

}  // namespace quirlo
