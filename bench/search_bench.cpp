// Workspace search over a fixed table of 200 queries of every kind, on the generated 10,000- and
// 50,000-page workspaces, beside SQLite's own full-text MATCH (LIMIT 20) of the same words.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "db/database.h"
#include "db/search.h"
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

// 200 queries: rare and common English words, two words, one and two Chinese characters
// (common and rare), queries without a hit, and mixed-case or partial words.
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
  }
  state.counters[prefix + "p50 ms"] = percentile(all, 0.5);
  state.counters[prefix + "p95 ms"] = percentile(all, 0.95);
  state.counters[prefix + "max ms"] = percentile(all, 1.0);
}

void run_search_table(benchmark::State& state, const GeneratedWorkspace& workspace) {
  DbInner inner;
  inner.conn = open_database_file(workspace.data_dir / kDatabaseFileName).value();
  if (!init_schema(inner.conn, false).ok()) state.SkipWithError("schema failed");
  Database db(std::move(inner));
  const std::vector<Query> queries = query_table();
  std::map<std::string, std::vector<double>> by_kind;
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

void BM_SearchTable10k(benchmark::State& state) { run_search_table(state, large_workspace()); }
BENCHMARK(BM_SearchTable10k)->Unit(benchmark::kMillisecond)->Iterations(3);
void BM_MatchTable10k(benchmark::State& state) { run_match_table(state, large_workspace()); }
BENCHMARK(BM_MatchTable10k)->Unit(benchmark::kMillisecond)->Iterations(3);
void BM_RankedMatchTable10k(benchmark::State& state) {
  run_match_table(state, large_workspace(), true);
}
BENCHMARK(BM_RankedMatchTable10k)->Unit(benchmark::kMillisecond)->Iterations(3);
void BM_SearchTable50k(benchmark::State& state) { run_search_table(state, huge_workspace()); }
BENCHMARK(BM_SearchTable50k)->Unit(benchmark::kMillisecond)->Iterations(3);
void BM_MatchTable50k(benchmark::State& state) { run_match_table(state, huge_workspace()); }
BENCHMARK(BM_MatchTable50k)->Unit(benchmark::kMillisecond)->Iterations(3);
void BM_RankedMatchTable50k(benchmark::State& state) {
  run_match_table(state, huge_workspace(), true);
}
BENCHMARK(BM_RankedMatchTable50k)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace quirlo::bench
