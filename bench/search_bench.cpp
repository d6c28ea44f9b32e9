// Workspace search over a fixed table of 200 queries of every kind, on the generated 10,000- and
// 50,000-page workspaces, beside SQLite's own full-text MATCH (LIMIT 20) of the same words and
// beside the search's own work written as bare SQL.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "db/database.h"
#include "db/search.h"
#include "db/search_index.h"
#include "util/json_text.h"
#include "util/unicode.h"
#include "workspace_generator.h"

namespace quirlo::bench {
namespace {

struct Query {
  std::string kind;
  std::string text;
};

std::string han(int at) {
  std::string out;
  append_utf8(out, static_cast<char32_t>(0x4E00 + at));
  return out;
}

// 210 queries: rare and common English words, two words, one and two Chinese characters
// (common and rare), queries without a hit, mixed-case or partial words, and words that are in
// no note though each of their three-letter pieces is in thousands (everyday words run together).
std::vector<Query> query_table() {
  static const char* common[] = {"garden", "river",  "notes",  "meeting", "project",
                                 "design", "summer", "budget", "travel",  "recipe"};
  static const char* partial[] = {"ard", "ive", "eeti", "roj", "udge", "kalo", "renvel", "zobri"};
  std::vector<Query> queries;
  for (int i = 0; i < 40; ++i) queries.push_back({"rare word", "rare" + std::to_string(i * 37)});
  for (int i = 0; i < 30; ++i) queries.push_back({"common word", common[i % 10]});
  for (int i = 0; i < 30; ++i) {
    queries.push_back({"two words", std::string(common[i % 10]) + " " + common[(i * 3 + 1) % 10]});
  }
  for (int i = 0; i < 15; ++i) queries.push_back({"CJK one common", han(i * 7)});
  for (int i = 0; i < 15; ++i) queries.push_back({"CJK one rare", han(300 + i * 397)});
  for (int i = 0; i < 15; ++i) queries.push_back({"CJK two common", han(i * 5) + han(i * 5 + 3)});
  for (int i = 0; i < 15; ++i) queries.push_back({"CJK two rare", han(301 + i * 389) + han(i)});
  for (int i = 0; i < 20; ++i) queries.push_back({"no hit", "nohit" + std::to_string(i)});
  for (int i = 0; i < 20; ++i) {
    queries.push_back({"mixed case/partial", i % 2 ? std::string(partial[i % 8]) : "GaRdEn"});
  }
  static const char* run_together[] = {"ardenrive", "eetingpro", "ummerbud", "udgettra",
                                       "ecipedes",  "rojectgar", "otesmee",  "ravelrec",
                                       "eviewwee",  "uarterrev"};
  for (const char* word : run_together) queries.push_back({"absent, common pieces", word});
  return queries;
}

double milliseconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[static_cast<size_t>(p * static_cast<double>(values.size() - 1))];
}

void report(benchmark::State& state, std::map<std::string, std::vector<double>>& by_kind,
            const std::string& prefix) {
  std::vector<double> all;
  for (auto& [kind, times] : by_kind) {
    all.insert(all.end(), times.begin(), times.end());
    state.counters[prefix + kind + " p95 ms"] = percentile(times, 0.95);
    state.counters[prefix + kind + " max ms"] = percentile(times, 1.0);
  }
  state.counters[prefix + "p50 ms"] = percentile(all, 0.5);
  state.counters[prefix + "p95 ms"] = percentile(all, 0.95);
  state.counters[prefix + "max ms"] = percentile(all, 1.0);
  state.counters[prefix + "load"] = load_average();
}

void run_search_table(benchmark::State& state, const GeneratedWorkspace& workspace) {
  DbInner inner;
  inner.conn = open_database_file(workspace.data_dir / kDatabaseFileName).value();
  if (!init_schema(inner.conn, false).ok()) state.SkipWithError("schema failed");
  Database db(std::move(inner));
  const std::vector<Query> queries = query_table();
  std::map<std::string, std::vector<double>> by_kind;
  // The first search of a file brings its index up to date: not a query's cost.
  if (!search_workspace_engine(db, "warm").ok()) state.SkipWithError("first search failed");
  const auto wall_start = std::chrono::steady_clock::now();
  const double cpu_start = process_cpu_ms();
  for (auto _ : state) {
    for (const Query& query : queries) {
      const auto start = std::chrono::steady_clock::now();
      auto hits = search_workspace_engine(db, query.text);
      if (!hits.ok()) {
        state.SkipWithError(hits.error().text().c_str());
        return;
      }
      benchmark::DoNotOptimize(search_hits_to_json(*hits));
      by_kind[query.kind].push_back(milliseconds_since(start));
    }
  }
  state.counters["cpu ms all rounds"] = process_cpu_ms() - cpu_start;
  state.counters["wall ms all rounds"] = milliseconds_since(wall_start);
  report(state, by_kind, "");
}

// The raw engine: the full-text MATCH of the same words, first 20 rows; ranked, the best 20 by
// bm25 as the search's ranked phase takes them, which scores every match.
void run_match_table(benchmark::State& state, const GeneratedWorkspace& workspace,
                     bool ranked = false) {
  Connection conn = open_database_file(workspace.data_dir / kDatabaseFileName).value();
  Statement match =
      conn.prepare(std::string("SELECT block_id FROM blocks_fts WHERE blocks_fts MATCH ?1 ") +
                   (ranked ? "ORDER BY bm25(blocks_fts) " : "") + "LIMIT 20")
          .value();
  const std::vector<Query> queries = query_table();
  std::map<std::string, std::vector<double>> by_kind;
  for (auto _ : state) {
    for (const Query& query : queries) {
      const auto start = std::chrono::steady_clock::now();
      match.reset();
      match.bind(1, search_match_expression(query.text));
      for (Result<bool> row = match.step(); row.ok() && *row; row = match.step()) {
        benchmark::DoNotOptimize(match.text(0));
      }
      by_kind[query.kind].push_back(milliseconds_since(start));
    }
  }
  report(state, by_kind, ranked ? "ranked match " : "match ");
}

// The search's own work written as bare SQL, prepared once: the ranked pages, the best 20 live
// blocks by bm25, then (when the list is not full) the titles and blocks whose indexed text
// holds every word, newest first, found through the same substring index. No snippets, no JSON.
class BareSearch {
 public:
  explicit BareSearch(Connection& conn)
      : pages_(prepare(conn,
                       "SELECT p.id FROM pages_fts JOIN pages p ON p.id = pages_fts.page_id "
                       "WHERE pages_fts MATCH ?1 AND p.is_trashed = 0 "
                       "ORDER BY bm25(pages_fts) LIMIT 15")),
        ranked_(prepare(conn,
                        "SELECT block_id FROM blocks_fts WHERE blocks_fts MATCH ?1 "
                        "ORDER BY bm25(blocks_fts) LIMIT 64")),
        live_(prepare(conn,
                      "SELECT b.updated_at FROM blocks b JOIN pages p ON p.id = b.page_id "
                      "WHERE b.id = ?1 AND p.is_trashed = 0")),
        titles_(prepare(conn,
                        "SELECT p.id FROM search_pieces JOIN search_text t "
                        "ON t.key = search_pieces.rowid CROSS JOIN pages p "
                        "ON p.id = substr(t.item, 3) WHERE search_pieces MATCH ?1 "
                        "AND search_pieces.rowid < 0 AND p.is_trashed = 0 AND NOT EXISTS "
                        "(SELECT 1 FROM json_each(?2) n WHERE instr(t.lowered, n.value) = 0) "
                        "ORDER BY p.updated_at DESC, p.rowid LIMIT 30")),
        blocks_(prepare(conn,
                        "SELECT b.id FROM search_pieces JOIN search_text t "
                        "ON t.key = search_pieces.rowid CROSS JOIN blocks b "
                        "ON b.id = substr(t.item, 3) JOIN pages p ON p.id = b.page_id "
                        "WHERE search_pieces MATCH ?1 AND search_pieces.rowid > 0 "
                        "AND p.is_trashed = 0 AND NOT EXISTS "
                        "(SELECT 1 FROM json_each(?2) n WHERE instr(t.lowered, n.value) = 0) "
                        "ORDER BY b.updated_at DESC, b.rowid DESC LIMIT 30")) {}

  void run(const std::string& query) {
    std::vector<std::string> needles;
    std::string word;
    for (char c : query + " ") {
      if (c != ' ') {
        word += c;
      } else if (!word.empty()) {
        needles.push_back(to_lower(std::exchange(word, {})));
      }
    }
    size_t found = read_all(pages_, search_match_expression(query));
    ranked_.reset();
    ranked_.bind(1, search_match_expression(query));
    for (size_t blocks = 0; blocks < 20 && ranked_.step().value();) {
      live_.reset();
      live_.bind(1, ranked_.text(0).value());
      if (live_.step().value()) ++blocks, ++found;
    }
    if (found >= kMaxSearchHits) return;
    std::string words = "[";
    for (const std::string& needle : needles) {
      if (words.size() > 1) words += ',';
      append_json_string(words, needle);
    }
    words += ']';
    const std::string pieces = search_index_match_expression(needles);
    for (Statement* stmt : {&titles_, &blocks_}) {
      stmt->reset();
      stmt->bind(1, pieces).bind(2, words);
      while (stmt->step().value()) benchmark::DoNotOptimize(stmt->text(0));
    }
  }

 private:
  static Statement prepare(Connection& conn, const char* sql) { return conn.prepare(sql).value(); }
  static size_t read_all(Statement& stmt, const std::string& expression) {
    stmt.reset();
    stmt.bind(1, expression);
    size_t rows = 0;
    while (stmt.step().value()) ++rows;
    return rows;
  }

  Statement pages_, ranked_, live_, titles_, blocks_;
};

void run_bare_search_table(benchmark::State& state, const GeneratedWorkspace& workspace) {
  Connection conn = open_database_file(workspace.data_dir / kDatabaseFileName).value();
  BareSearch bare(conn);
  const std::vector<Query> queries = query_table();
  std::map<std::string, std::vector<double>> by_kind;
  for (auto _ : state) {
    for (const Query& query : queries) {
      const auto start = std::chrono::steady_clock::now();
      bare.run(query.text);
      by_kind[query.kind].push_back(milliseconds_since(start));
    }
  }
  report(state, by_kind, "bare search ");
}

void BM_SearchTable10k(benchmark::State& state) { run_search_table(state, large_workspace()); }
BENCHMARK(BM_SearchTable10k)->Unit(benchmark::kMillisecond)->Iterations(3);
void BM_MatchTable10k(benchmark::State& state) { run_match_table(state, large_workspace()); }
BENCHMARK(BM_MatchTable10k)->Unit(benchmark::kMillisecond)->Iterations(3);
void BM_RankedMatchTable10k(benchmark::State& state) {
  run_match_table(state, large_workspace(), true);
}
BENCHMARK(BM_RankedMatchTable10k)->Unit(benchmark::kMillisecond)->Iterations(3);
void BM_BareSearchTable10k(benchmark::State& state) {
  run_bare_search_table(state, large_workspace());
}
BENCHMARK(BM_BareSearchTable10k)->Unit(benchmark::kMillisecond)->Iterations(3);
void BM_SearchTable50k(benchmark::State& state) { run_search_table(state, huge_workspace()); }
BENCHMARK(BM_SearchTable50k)->Unit(benchmark::kMillisecond)->Iterations(3);
void BM_MatchTable50k(benchmark::State& state) { run_match_table(state, huge_workspace()); }
BENCHMARK(BM_MatchTable50k)->Unit(benchmark::kMillisecond)->Iterations(3);
void BM_RankedMatchTable50k(benchmark::State& state) {
  run_match_table(state, huge_workspace(), true);
}
BENCHMARK(BM_RankedMatchTable50k)->Unit(benchmark::kMillisecond)->Iterations(3);
void BM_BareSearchTable50k(benchmark::State& state) {
  run_bare_search_table(state, huge_workspace());
}
BENCHMARK(BM_BareSearchTable50k)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace quirlo::bench
