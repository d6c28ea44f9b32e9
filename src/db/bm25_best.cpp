#include "db/bm25_best.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <queue>
#include <vector>

namespace quirlo {
namespace {

// bm25's constants.
constexpr double k1 = 1.2;
constexpr double b = 0.75;

// Heaps larger than this are not kept: every row is scored.
constexpr int64_t kMaxBest = 100'000;

// bm25's weight of a phrase found in `hits` of `rows` rows.
double bm25_idf(int64_t rows, int64_t hits) {
  const double idf = log((rows - hits + 0.5) / (hits + 0.5));
  return idf <= 0.0 ? 1e-6 : idf;
}

// One query's state, kept as the engine's auxiliary data of the query.
struct Query {
  std::vector<double> idf;   // per phrase, as bm25 computes it
  std::vector<double> freq;  // per phrase, for the current row
  std::vector<int> extent;   // per column: tokens the current row's instances show it has
  double avgdl = 0;
  size_t wanted = 0;  // 0: no cut
  // The best scores so far (the positive sums), worst on top.
  std::priority_queue<double, std::vector<double>, std::greater<>> best;
  // The engine may ask for a row's value twice; it is counted once.
  bool has_last = false;
  int64_t last_rowid = 0;
  double last_value = 0;
};

int count_row(const Fts5ExtensionApi*, Fts5Context*, void* count) {
  ++*static_cast<int64_t*>(count);
  return SQLITE_OK;
}

// The table's figures for a query of `phrases` phrases, as bm25 computes them; every idf 1.
int prepare_table(const Fts5ExtensionApi* api, Fts5Context* fts, int phrases, Query& query,
                  sqlite3_int64& rows) {
  query.idf.assign(static_cast<size_t>(phrases), 1.0);
  query.freq.assign(static_cast<size_t>(phrases), 0);
  query.extent.assign(static_cast<size_t>(api->xColumnCount(fts)), 0);
  sqlite3_int64 tokens = 0;
  int rc = api->xRowCount(fts, &rows);
  if (rc == SQLITE_OK) rc = api->xColumnTotalSize(fts, -1, &tokens);
  if (rc == SQLITE_OK) query.avgdl = (double)tokens / (double)rows;
  return rc;
}

// The per-query figures, computed as bm25 computes them.
int prepare_query(const Fts5ExtensionApi* api, Fts5Context* fts, Query& query) {
  const int phrases = api->xPhraseCount(fts);
  sqlite3_int64 rows = 0;
  int rc = prepare_table(api, fts, phrases, query, rows);
  for (int i = 0; rc == SQLITE_OK && i < phrases; ++i) {
    int64_t hits = 0;
    rc = api->xQueryPhrase(fts, i, &hits, count_row);
    if (rc == SQLITE_OK) {
      query.idf[static_cast<size_t>(i)] = bm25_idf(rows, hits);
    }
  }
  return rc;
}

// bm25's sum for the row's frequencies and a length of `length` tokens. It falls as the length
// grows, each step rounding monotonically, so a length too short gives a bound from above.
double score_of(const Query& query, double length) {
  double score = 0.0;
  for (size_t i = 0; i < query.idf.size(); ++i) {
    score += query.idf[i] * ((query.freq[i] * (k1 + 1.0)) /
                             (query.freq[i] + k1 * (1 - b + b * length / query.avgdl)));
  }
  return score;
}

// The row's sum when it can be among the best n so far (kept in the heap), else nullopt; the
// weights are `count` values from `weights` on. SQLITE_OK or the engine's error.
int score_row(const Fts5ExtensionApi* api, Fts5Context* fts, Query& query, int count,
              sqlite3_value** weights, std::optional<double>& score) {
  score.reset();
  std::fill(query.freq.begin(), query.freq.end(), 0.0);
  std::fill(query.extent.begin(), query.extent.end(), 0);
  int instances = 0;
  int rc = api->xInstCount(fts, &instances);
  // Weights that could lower a frequency leave the bound unsound: such a query is not cut.
  bool can_cut = query.wanted > 0 && query.best.size() == query.wanted;
  for (int i = 0; rc == SQLITE_OK && i < instances; ++i) {
    int phrase = 0;
    int column = 0;
    int offset = 0;
    rc = api->xInst(fts, i, &phrase, &column, &offset);
    if (rc != SQLITE_OK) break;
    const double weight = count > column ? sqlite3_value_double(weights[column]) : 1.0;
    if (!(weight >= 0.0)) can_cut = false;
    query.freq[static_cast<size_t>(phrase)] += weight;
    int& extent = query.extent[static_cast<size_t>(column)];
    if (offset + 1 > extent) extent = offset + 1;
  }
  if (rc != SQLITE_OK) return rc;

  int64_t shortest = 0;
  for (int extent : query.extent) shortest += extent;
  // Strictly below the n-th best: a row equal to it keeps its true score and its place.
  if (can_cut && score_of(query, (double)shortest) < query.best.top()) return SQLITE_OK;
  int length = 0;
  rc = api->xColumnSize(fts, -1, &length);
  if (rc != SQLITE_OK) return rc;
  score = score_of(query, (double)length);
  if (query.wanted > 0) {
    if (query.best.size() < query.wanted) {
      query.best.push(*score);
    } else if (*score > query.best.top()) {
      query.best.pop();
      query.best.push(*score);
    }
  }
  return SQLITE_OK;
}

// The query's state, made at its first row by `prepare`; nullptr after reporting an error.
Query* query_state(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx,
                   const std::function<int(Query&)>& prepare) {
  auto* query = static_cast<Query*>(api->xGetAuxdata(fts, 0));
  if (query) return query;
  query = new Query;
  int rc = prepare(*query);
  if (rc != SQLITE_OK) {
    delete query;
  } else {
    // On failure the engine has already handed the query to the deleter.
    rc = api->xSetAuxdata(fts, query, [](void* p) { delete static_cast<Query*>(p); });
  }
  if (rc == SQLITE_OK) return query;
  sqlite3_result_error_code(ctx, rc);
  return nullptr;
}

void bm25_best(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, int argc,
               sqlite3_value** argv) {
  if (argc < 1) {
    sqlite3_result_error(ctx, "bm25_best needs the number of rows wanted", -1);
    return;
  }
  Query* query = query_state(api, fts, ctx, [&](Query& q) {
    const int rc = prepare_query(api, fts, q);
    const int64_t n = sqlite3_value_int64(argv[0]);
    if (n > 0 && n <= kMaxBest) q.wanted = static_cast<size_t>(n);
    return rc;
  });
  if (!query) return;
  const int64_t rowid = api->xRowid(fts);
  if (query->has_last && query->last_rowid == rowid) {
    sqlite3_result_double(ctx, query->last_value);
    return;
  }
  std::optional<double> score;
  const int rc = score_row(api, fts, *query, argc - 1, argv + 1, score);
  if (rc != SQLITE_OK) {
    sqlite3_result_error_code(ctx, rc);
    return;
  }
  query->has_last = true;
  query->last_rowid = rowid;
  query->last_value = score ? -1.0 * *score : INFINITY;
  sqlite3_result_double(ctx, query->last_value);
}

constexpr const char* kGatheredType = "quirlo-bm25-gathered";

// `bm25_gather(table, gathered)`: over a query of one phrase, counts the matches and keeps in
// `gathered` each row that can be among its best n with its sum unscaled (idf taken as 1).
void bm25_gather(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, int argc,
                 sqlite3_value** argv) {
  auto* gathered =
      argc == 1 ? static_cast<RankedGather*>(sqlite3_value_pointer(argv[0], kGatheredType))
                : nullptr;
  if (!gathered) {
    sqlite3_result_error(ctx, "bm25_gather needs its gathering", -1);
    return;
  }
  Query* query = query_state(api, fts, ctx, [&](Query& q) {
    if (api->xPhraseCount(fts) != 1) return SQLITE_MISUSE;
    sqlite3_int64 rows = 0;
    const int rc = prepare_table(api, fts, 1, q, rows);
    gathered->rows = rows;
    q.wanted = gathered->wanted <= static_cast<size_t>(kMaxBest) ? gathered->wanted : 0;
    return rc;
  });
  if (!query) return;
  const int64_t rowid = api->xRowid(fts);
  if (query->has_last && query->last_rowid == rowid) return;
  query->has_last = true;
  query->last_rowid = rowid;
  ++gathered->matches;
  std::optional<double> score;
  const int rc = score_row(api, fts, *query, 0, nullptr, score);
  if (rc != SQLITE_OK) {
    sqlite3_result_error_code(ctx, rc);
    return;
  }
  if (score) gathered->kept.push_back({*score, rowid});
}

}  // namespace

bool register_bm25_best(sqlite3* db) {
  fts5_api* api = nullptr;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &stmt, nullptr) != SQLITE_OK) return false;
  sqlite3_bind_pointer(stmt, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
  sqlite3_step(stmt);
  sqlite3_finalize(stmt);
  if (!api) return false;
  return api->xCreateFunction(api, "bm25_best", nullptr, bm25_best, nullptr) == SQLITE_OK &&
         api->xCreateFunction(api, "bm25_gather", nullptr, bm25_gather, nullptr) == SQLITE_OK;
}

Result<CachedStatement> prepare_best_ranked(Connection& conn,
                                            const std::function<std::string(bool best)>& sql) {
  Result<CachedStatement> best = conn.prepare_cached(sql(true));
  return best.ok() ? std::move(best) : conn.prepare_cached(sql(false));
}


Result<std::optional<std::vector<int64_t>>> best_rowids_of_one_phrase(Connection& conn,
                                                                      const std::string& table,
                                                                      const std::string& expression,
                                                                      size_t n) {
  using Found = std::optional<std::vector<int64_t>>;
  Result<CachedStatement> gather = conn.prepare_cached("SELECT bm25_gather(" + table + ", ?2) FROM " +
                                                       table + " WHERE " + table + " MATCH ?1");
  if (!gather.ok()) return Found();
  RankedGather gathered;
  gathered.wanted = n;
  Statement& stmt = **gather;
  stmt.bind(1, expression);
  sqlite3_bind_pointer(stmt.raw(), 2, &gathered, kGatheredType, nullptr);
  while (TRY(stmt.step())) {
  }
  stmt.reset();
  // bm25's own value for each row kept: its weight times the unscaled sum, negated.
  const double idf = bm25_idf(gathered.rows, gathered.matches);
  for (auto& [score, rowid] : gathered.kept) score = -1.0 * (idf * score);
  std::sort(gathered.kept.begin(), gathered.kept.end());
  std::vector<int64_t> rowids;
  for (size_t i = 0; i < gathered.kept.size() && i < n; ++i) rowids.push_back(gathered.kept[i].second);
  return Found(std::move(rowids));
}

}  // namespace quirlo
