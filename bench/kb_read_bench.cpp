// The knowledge base's reads on the benchmark workspaces: search beside the raw engine's ranked
// MATCH and beside its own statements replayed bare, related content and entity events.
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "bench_support.h"
#include "kb/entities.h"
#include "kb/kb.h"
#include "kb/queries.h"
#include "kb/tokenizer.h"
#include "kb_bench.h"
#include "statement_replay.h"
#include "util/unicode.h"

namespace quirlo::bench {
namespace {

// The search benchmark's queries after their classes: two English words, one English word and two
// Han characters.
using SearchQuery = std::pair<std::string, std::string>;
std::vector<SearchQuery> search_queries() {
  static const char* common[] = {"garden", "river",  "notes",  "meeting", "project",
                                 "design", "summer", "budget", "travel",  "recipe"};
  std::vector<SearchQuery> queries;
  for (int i = 0; i < 20; ++i) {
    queries.push_back({"two words", std::string(common[i % 10]) + " " + common[(i * 3 + 1) % 10]});
  }
  for (int i = 0; i < 10; ++i) queries.push_back({"one word", common[i]});
  for (int i = 0; i < 20; ++i) queries.push_back({"han", han(i * 7) + han(i * 7 + 3)});
  return queries;
}

void run_search(benchmark::State& state, KbBench& bench) {
  const std::vector<SearchQuery> queries = search_queries();
  // The warm rounds' CPU, the search's and its ranked MATCH's, of all queries ("") and by class.
  std::map<std::string, std::pair<std::vector<double>, std::vector<double>>> warm_cpu;
  // The same rounds' CPU of each search's statements replayed bare.
  std::map<std::string, std::vector<double>> replay_cpu_ms;
  std::vector<double> search_ms;
  std::vector<double> match_ms;
  std::vector<double> search_cpu_ms;
  std::vector<double> match_cpu_ms;
  std::vector<double> ranked_ms;
  std::vector<double> ranked_cpu_ms;
  KbGuard guard = lock_kb(bench.engine).value();
  Connection& conn = *guard->conn;
  // The raw engine's own ranking of the search's full-text statement: the same words, weights,
  // table and limit, ordered by bm25 itself, the best rows read with their event ids.
  Statement ranked = conn.prepare(
                             "SELECT event_id, bm25(kb_events_fts, 3.0, 2.0, 1.0) AS rank_score "
                             "FROM kb_events_fts WHERE kb_events_fts MATCH ?1 "
                             "ORDER BY rank_score ASC LIMIT 24")
                         .value();
  Statement match = conn.prepare(
                            "SELECT event_id, bm25(kb_events_fts) FROM kb_events_fts WHERE "
                            "kb_events_fts MATCH ?1 "
                            "ORDER BY bm25(kb_events_fts) LIMIT 24")
                        .value();
  // Steps a prepared full-text statement over the query's words, reading each row's id.
  auto time_statement = [](Statement& stmt, const std::string& query, std::vector<double>& wall,
                           std::vector<double>& cpu) {
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = thread_cpu_ms();
    stmt.reset();
    stmt.bind(1, kb_fts_match_expr(query, true).value_or("\"\""));
    for (Result<bool> row = stmt.step(); row.ok() && *row; row = stmt.step()) {
      benchmark::DoNotOptimize(stmt.text(0));
    }
    wall.push_back(ms_since(start));
    cpu.push_back(thread_cpu_ms() - cpu_start);
  };
  std::vector<std::unique_ptr<StatementReplay>> replays;
  for (const auto& [kind, query] : queries) {
    replays.push_back(std::make_unique<StatementReplay>(
        conn, [&] { (void)kb_run_search(conn, query, 24, 1).value(); }));
  }
  int turn = 0;
  for (auto _ : state) {
    for (size_t at = 0; at < queries.size(); ++at) {
      const auto& [kind, query] = queries[at];
      auto start = std::chrono::steady_clock::now();
      double cpu_start = thread_cpu_ms();
      benchmark::DoNotOptimize(kb_search_result_json(kb_run_search(conn, query, 24, 1).value()));
      search_ms.push_back(ms_since(start));
      search_cpu_ms.push_back(thread_cpu_ms() - cpu_start);
      // Each in turn runs first, so neither always finds the other's pages warm.
      if (++turn % 2 == 0) time_statement(match, query, match_ms, match_cpu_ms);
      time_statement(ranked, query, ranked_ms, ranked_cpu_ms);
      if (turn % 2 == 1) time_statement(match, query, match_ms, match_cpu_ms);
      const double replay_start = thread_cpu_ms();
      replays[at]->run();
      const double replay_cpu = thread_cpu_ms() - replay_start;
      if (turn <= static_cast<int>(queries.size())) continue;
      for (const std::string& prefix : {std::string(), kind + ": "}) {
        warm_cpu[prefix].first.push_back(search_cpu_ms.back());
        warm_cpu[prefix].second.push_back(ranked_cpu_ms.back());
        replay_cpu_ms[prefix].push_back(replay_cpu);
      }
    }
  }
  state.counters["kb_search p95 ms"] = percentile(search_ms, 0.95);
  state.counters["bare MATCH p95 ms"] = percentile(match_ms, 0.95);
  state.counters["times bare"] = percentile(search_ms, 0.95) / percentile(match_ms, 0.95);
  state.counters["kb_search cpu p95 ms"] = percentile(search_cpu_ms, 0.95);
  state.counters["bare MATCH cpu p95 ms"] = percentile(match_cpu_ms, 0.95);
  state.counters["cpu times bare"] =
      percentile(search_cpu_ms, 0.95) / percentile(match_cpu_ms, 0.95);
  state.counters["ranked MATCH cpu p95 ms"] = percentile(ranked_cpu_ms, 0.95);
  state.counters["cpu times ranked"] =
      percentile(search_cpu_ms, 0.95) / percentile(ranked_cpu_ms, 0.95);
  // The rounds after the first, when the page cache holds what each query reads (the first round
  // pays the search's reads from disk and leaves the statements' pages warm for them): the 95th
  // places and, steadier, every warm query's CPU together; of all queries and of each class.
  for (const auto& [prefix, times] : warm_cpu) {
    const double search_p95 = percentile(times.first, 0.95);
    const double ranked_p95 = percentile(times.second, 0.95);
    state.counters[prefix + "warm kb_search cpu p95 ms"] = search_p95;
    state.counters[prefix + "warm ranked MATCH cpu p95 ms"] = ranked_p95;
    state.counters[prefix + "warm cpu times ranked"] = search_p95 / ranked_p95;
    state.counters[prefix + "warm total cpu times ranked"] =
        std::accumulate(times.first.begin(), times.first.end(), 0.0) /
        std::accumulate(times.second.begin(), times.second.end(), 0.0);
    const double replay_p95 = percentile(replay_cpu_ms[prefix], 0.95);
    state.counters[prefix + "warm statements replayed cpu p95 ms"] = replay_p95;
    state.counters[prefix + "warm statements replayed times ranked"] = replay_p95 / ranked_p95;
  }
  state.counters["load"] = load_average();
}

void BM_KbSearch10k(benchmark::State& state) { run_search(state, bench10k()); }
BENCHMARK(BM_KbSearch10k)->Unit(benchmark::kMillisecond)->Iterations(5);
void BM_KbSearch50k(benchmark::State& state) { run_search(state, bench50k()); }
BENCHMARK(BM_KbSearch50k)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_KbRelated10k(benchmark::State& state) {
  KbBench& bench = bench10k();
  std::vector<KbRelatedContext> contexts;
  {
    DbGuard guard = lock_db(*bench.db).value();
    Statement stmt = guard->conn
                         .prepare(
                             "SELECT page_id, group_concat(plain_text, char(10)) FROM blocks GROUP "
                             "BY page_id LIMIT 20")
                         .value();
    while (stmt.step().value()) {
      std::string text = stmt.text(1).value();
      while (count_code_points(text) < 6000) text += "\n" + text;
      std::u32string chars = to_code_points(text);
      chars.resize(6000);
      contexts.push_back({"workspace_page", stmt.text(0).value(), "笔记", from_code_points(chars)});
    }
  }
  std::vector<double> times;
  std::vector<double> bare_ms;
  for (auto _ : state) {
    for (const KbRelatedContext& context : contexts) {
      auto start = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(kb_related_for_context_body(bench.engine, context, 8));
      times.push_back(ms_since(start));
      // The raw engine alone: the same context's rare entities looked up and every row sharing
      // them stepped through, without scoring.
      KbGuard guard = lock_kb(bench.engine).value();
      Connection& conn = *guard->conn;
      start = std::chrono::steady_clock::now();
      const int64_t cap = kb_rare_cap(static_cast<uint64_t>(
          query_single_count(conn, "SELECT COUNT(*) FROM kb_sources").value()));
      Statement lookup =
          conn.prepare("SELECT entity_id, doc_freq FROM kb_entities WHERE norm_name = ?1").value();
      std::string ids = "[";
      size_t rare = 0;
      for (const KbEntityMention& mention :
           kb_extract_entities(context.title, "", context.content_text, context.content_text, {})) {
        lookup.reset();
        lookup.bind(1, mention.norm_name);
        if (!lookup.step().value() || lookup.integer(1).value() > cap || rare == 30) continue;
        ids += (rare++ ? "," : "") + std::to_string(lookup.integer(0).value());
      }
      Statement rows =
          conn.prepare(
                  "SELECT e.event_id, e.source_id, e.event_time, ent.entity_id, ee.weight FROM "
                  "kb_event_entities ee JOIN kb_entities ent ON ent.entity_id = ee.entity_id JOIN "
                  "kb_events e ON e.event_id = ee.event_id WHERE ee.entity_id IN (SELECT value "
                  "FROM "
                  "json_each(?1)) AND e.source_id != ?2")
              .value();
      rows.bind(1, ids + "]").bind(2, "page:" + context.ref_id);
      while (rows.step().value()) benchmark::DoNotOptimize(rows.real(4));
      bare_ms.push_back(ms_since(start));
    }
  }
  state.counters["p95 ms"] = percentile(times, 0.95);
  state.counters["bare rows p95 ms"] = percentile(bare_ms, 0.95);
}
BENCHMARK(BM_KbRelated10k)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_KbEntityEventsMostFrequent(benchmark::State& state) {
  KbBench& bench = bench10k();
  std::string name;
  {
    KbGuard guard = lock_kb(bench.engine).value();
    Statement stmt =
        guard->conn->prepare("SELECT display_name FROM kb_entities ORDER BY doc_freq DESC LIMIT 1")
            .value();
    if (stmt.step().value()) name = stmt.text(0).value();
  }
  for (auto _ : state) benchmark::DoNotOptimize(kb_entity_events_body(bench.engine, name, 30));
}
BENCHMARK(BM_KbEntityEventsMostFrequent)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quirlo::bench
