#include "db/bm25_best.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <queue>
#include <vector>

namespace quirlo {
namespace {

// bm25's constants.
constexpr double k1 = 1.2;
constexpr double b = 0.75;

// Heaps larger than this are not kept: every row is scored.
constexpr int64_t kMaxBest = 100'000;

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

// The per-query figures, computed as bm25 computes them.
int prepare_query(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_value* wanted,
                  Query& query) {
  const int phrases = api->xPhraseCount(fts);
  query.idf.assign(static_cast<size_t>(phrases), 0);
  query.freq.assign(static_cast<size_t>(phrases), 0);
  query.extent.assign(static_cast<size_t>(api->xColumnCount(fts)), 0);
  sqlite3_int64 rows = 0;
  sqlite3_int64 tokens = 0;
  int rc = api->xRowCount(fts, &rows);
  if (rc == SQLITE_OK) rc = api->xColumnTotalSize(fts, -1, &tokens);
  if (rc == SQLITE_OK) query.avgdl = (double)tokens / (double)rows;
  for (int i = 0; rc == SQLITE_OK && i < phrases; ++i) {
    int64_t hits = 0;
    rc = api->xQueryPhrase(fts, i, &hits, count_row);
    if (rc == SQLITE_OK) {
      double idf = log((rows - hits + 0.5) / (hits + 0.5));
      if (idf <= 0.0) idf = 1e-6;
      query.idf[static_cast<size_t>(i)] = idf;
    }
  }
  const int64_t n = sqlite3_value_int64(wanted);
  if (n > 0 && n <= kMaxBest) query.wanted = static_cast<size_t>(n);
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

void bm25_best(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, int argc,
               sqlite3_value** argv) {
  if (argc < 1) {
    sqlite3_result_error(ctx, "bm25_best needs the number of rows wanted", -1);
    return;
  }
  auto* query = static_cast<Query*>(api->xGetAuxdata(fts, 0));
  if (!query) {
    query = new Query;
    int rc = prepare_query(api, fts, argv[0], *query);
    if (rc != SQLITE_OK) {
      delete query;
    } else {
      // On failure the engine has already handed the query to the deleter.
      rc = api->xSetAuxdata(fts, query, [](void* p) { delete static_cast<Query*>(p); });
    }
    if (rc != SQLITE_OK) {
      sqlite3_result_error_code(ctx, rc);
      return;
    }
  }
  const int64_t rowid = api->xRowid(fts);
  if (query->has_last && query->last_rowid == rowid) {
    sqlite3_result_double(ctx, query->last_value);
    return;
  }

  std::fill(query->freq.begin(), query->freq.end(), 0.0);
  std::fill(query->extent.begin(), query->extent.end(), 0);
  int instances = 0;
  int rc = api->xInstCount(fts, &instances);
  // Weights that could lower a frequency leave the bound unsound: such a query is not cut.
  bool can_cut = query->wanted > 0 && query->best.size() == query->wanted;
  for (int i = 0; rc == SQLITE_OK && i < instances; ++i) {
    int phrase = 0;
    int column = 0;
    int offset = 0;
    rc = api->xInst(fts, i, &phrase, &column, &offset);
    if (rc != SQLITE_OK) break;
    const double weight = (argc - 1 > column) ? sqlite3_value_double(argv[1 + column]) : 1.0;
    if (!(weight >= 0.0)) can_cut = false;
    query->freq[static_cast<size_t>(phrase)] += weight;
    int& extent = query->extent[static_cast<size_t>(column)];
    if (offset + 1 > extent) extent = offset + 1;
  }
  if (rc != SQLITE_OK) {
    sqlite3_result_error_code(ctx, rc);
    return;
  }

  double value = INFINITY;
  int64_t shortest = 0;
  for (int extent : query->extent) shortest += extent;
  // Strictly below the n-th best: a row equal to it keeps its true score and its place.
  if (!can_cut || score_of(*query, (double)shortest) >= query->best.top()) {
    int length = 0;
    rc = api->xColumnSize(fts, -1, &length);
    if (rc != SQLITE_OK) {
      sqlite3_result_error_code(ctx, rc);
      return;
    }
    const double score = score_of(*query, (double)length);
    value = -1.0 * score;
    if (query->wanted > 0) {
      if (query->best.size() < query->wanted) {
        query->best.push(score);
      } else if (score > query->best.top()) {
        query->best.pop();
        query->best.push(score);
      }
    }
  }
  query->has_last = true;
  query->last_rowid = rowid;
  query->last_value = value;
  sqlite3_result_double(ctx, value);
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
  return api->xCreateFunction(api, "bm25_best", nullptr, bm25_best, nullptr) == SQLITE_OK;
}

Result<CachedStatement> prepare_best_ranked(Connection& conn,
                                            const std::function<std::string(bool best)>& sql) {
  Result<CachedStatement> best = conn.prepare_cached(sql(true));
  return best.ok() ? std::move(best) : conn.prepare_cached(sql(false));
}

}  // namespace quirlo
