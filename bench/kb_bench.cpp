// The knowledge base on copies of the generated 10,000- and 50,000-page workspaces (with page
// links added): full and incremental passes, the page job, the status during a rebuild and the
// tokenizer. Its reads are in kb_read_bench.cpp.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <stdexcept>
#include <thread>
#include <tuple>

#include "bench_support.h"
#include "db/database.h"
#include "kb/entities.h"
#include "kb/kb.h"
#include "kb/queries.h"
#include "kb/store.h"
#include "kb/sync.h"
#include "kb/tokenizer.h"
#include "kb_bench.h"
#include "util/unicode.h"
#include "workspace_generator.h"

namespace quirlo::bench {
namespace {

namespace fs = std::filesystem;

void check(const Status& status) {
  if (!status.ok()) throw std::runtime_error(status.error().text());
}

// Links between pages, so the link bonus and the link table have work to do.
void add_page_links(Connection& conn, int count) {
  std::vector<std::string> ids;
  Statement pages = conn.prepare("SELECT id FROM pages").value();
  while (pages.step().value()) ids.push_back(pages.text(0).value());
  std::mt19937 rng(7);
  std::uniform_int_distribution<size_t> pick(0, ids.size() - 1);
  check(conn.exec("BEGIN"));
  Statement insert =
      conn.prepare(
              "INSERT OR IGNORE INTO page_links (source_page_id, target_page_id) VALUES (?1, ?2)")
          .value();
  for (int i = 0; i < count; ++i) {
    insert.reset();
    check(insert.bind(1, ids[pick(rng)]).bind(2, ids[pick(rng)]).run());
  }
  check(conn.exec("COMMIT"));
}

// The workspace file in `dir`, opened as the application opens it.
std::unique_ptr<Database> open_bench_workspace(const fs::path& dir) {
  DbInner inner;
  inner.conn = open_database_file(dir / kDatabaseFileName).value();
  check(init_schema(inner.conn, false));
  inner.config.active_data_dir = dir.string();
  return std::make_unique<Database>(std::move(inner));
}

// A workspace in its own folder, with links and a complete index, made once: `make` puts the
// workspace file there.
KbBench& kb_bench(const std::string& name, const std::function<void(const fs::path&)>& make) {
  static std::map<std::string, std::unique_ptr<KbBench>> made;
  std::unique_ptr<KbBench>& bench = made[name];
  if (bench) return *bench;
  bench = std::make_unique<KbBench>();
  bench->dir = fs::path(QUIRLO_BENCH_CACHE) / name;
  const fs::path db_file = bench->dir / kDatabaseFileName;
  if (!fs::exists(bench->dir / "copied")) {
    fs::create_directories(bench->dir);
    make(bench->dir);
    Connection conn = open_database_file(db_file).value();
    add_page_links(conn, 20000);
    check(write_setting(conn, "kb_enabled", "true"));
    std::ofstream(bench->dir / "copied") << "";
  }
  bench->db = open_bench_workspace(bench->dir);
  bench->engine.enabled = true;
  if (!fs::exists(bench->dir / "indexed")) {
    std::fprintf(stderr, "building the knowledge-base index in %s ...\n", bench->dir.c_str());
    Result<KbStatus> built = kb_sync_index(bench->engine, *bench->db, true);
    if (!built.ok()) throw std::runtime_error(built.error().text());
    std::ofstream(bench->dir / "indexed") << "";
  }
  // The read benchmarks use the engine's connection, which a pass or the status opens.
  Result<KbStatus> opened = kb_status_ensure_open(bench->engine, *bench->db);
  if (!opened.ok()) throw std::runtime_error(opened.error().text());
  return *bench;
}

}  // namespace

KbBench& bench10k() {
  return kb_bench("kb-10k", [](const fs::path& dir) {
    fs::copy_file(large_workspace().data_dir / kDatabaseFileName, dir / kDatabaseFileName,
                  fs::copy_options::overwrite_existing);
  });
}
// Generated in its own folder rather than copied, so the 50,000-page data (workspace and index)
// stays under 3 GB on disk.
KbBench& bench50k() {
  return kb_bench("kb-50k",
                  [](const fs::path& dir) { generate_workspace(dir, 50'000, 1'000'000); });
}

std::string han(int at) {
  std::string out;
  append_utf8(out, static_cast<char32_t>(0x4E00 + at));
  return out;
}

namespace {

// Wall and CPU time of the whole run and the machine's load, beside a benchmark's own figures.
class CpuBeside {
 public:
  explicit CpuBeside(benchmark::State& state)
      : state_(state), wall_(std::chrono::steady_clock::now()), cpu_(process_cpu_ms()) {}
  ~CpuBeside() {
    const double rounds = static_cast<double>(std::max<int64_t>(state_.iterations(), 1));
    state_.counters["wall ms a round"] = ms_since(wall_) / rounds;
    state_.counters["cpu ms a round"] = (process_cpu_ms() - cpu_) / rounds;
    state_.counters["load"] = load_average();
  }
  CpuBeside(const CpuBeside&) = delete;
  CpuBeside& operator=(const CpuBeside&) = delete;

 private:
  benchmark::State& state_;
  std::chrono::steady_clock::time_point wall_;
  double cpu_;
};

void run_full_rebuild(benchmark::State& state, KbBench& bench) {
  std::vector<double> status_ms;
  CpuBeside cpu(state);
  for (auto _ : state) {
    std::atomic<bool> done{false};
    std::thread rebuild([&] {
      (void)kb_sync_index(bench.engine, *bench.db, true);
      done = true;
    });
    // The status answers at once while the pass holds the engine lock.
    while (!done) {
      const auto start = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(kb_status_ensure_open(bench.engine, *bench.db));
      status_ms.push_back(ms_since(start));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    rebuild.join();
  }
  state.counters["status p95 ms"] = percentile(status_ms, 0.95);
  state.counters["status max ms"] = percentile(status_ms, 1.0);
}

void BM_KbFullRebuild10k(benchmark::State& state) { run_full_rebuild(state, bench10k()); }
BENCHMARK(BM_KbFullRebuild10k)->Unit(benchmark::kMillisecond)->Iterations(1);
void BM_KbFullRebuild50k(benchmark::State& state) { run_full_rebuild(state, bench50k()); }
BENCHMARK(BM_KbFullRebuild50k)->Unit(benchmark::kMillisecond)->Iterations(1);

// The raw engine writing the rows a fill left in `filled` (sources, events, their full-text
// rows, entities, entity links, page links) into a new index of the same schema, on one thread
// in one transaction, each table in its stored order: the fill's writes alone, without reading
// the workspace or making the rows. Its wall and CPU.
std::pair<double, double> raw_same_writes(const fs::path& filled, const fs::path& into) {
  const auto start = std::chrono::steady_clock::now();
  const double cpu_start = thread_cpu_ms();
  {
    Connection raw = kb_init_schema(into).value();
    Statement attach = raw.prepare("ATTACH DATABASE ?1 AS filled").value();
    check(attach.bind(1, filled.string()).run());
    // Each SELECT is ordered, so SQLite writes every row rather than copying the tables whole.
    check(raw.exec(
        "BEGIN; "
        "INSERT INTO kb_sources SELECT * FROM filled.kb_sources ORDER BY rowid; "
        "INSERT INTO kb_events SELECT * FROM filled.kb_events ORDER BY rowid; "
        "INSERT INTO kb_events_fts (rowid, event_id, title_tokens, heading_tokens, body_tokens) "
        "SELECT rowid, event_id, title_tokens, heading_tokens, body_tokens FROM "
        "filled.kb_events_fts ORDER BY rowid; "
        "INSERT INTO kb_entities SELECT * FROM filled.kb_entities ORDER BY entity_id; "
        "INSERT INTO kb_event_entities SELECT * FROM filled.kb_event_entities ORDER BY event_id, "
        "entity_id; "
        "INSERT INTO kb_page_links SELECT * FROM filled.kb_page_links ORDER BY source_page_id, "
        "target_page_id; "
        "COMMIT;"));
  }
  return {ms_since(start), thread_cpu_ms() - cpu_start};
}

// Switching the knowledge base on over a workspace without an index (the pass the switch runs),
// beside SQLite alone filling a full-text table with the same blocks' texts in a new file, and
// beside the raw engine writing the rows the fill wrote (raw_same_writes), in the same run.
void run_first_enabling(benchmark::State& state, KbBench& bench) {
  const fs::path dir = bench.dir / "first-enabling";
  double raw_wall = 0;
  double raw_cpu = 0;
  double size_mb = 0;
  double wall = 0;
  double cpu = 0;
  double writer_cpu = 0;
  double same_wall = 0;
  double same_cpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy_file(bench.dir / kDatabaseFileName, dir / kDatabaseFileName);
    std::unique_ptr<Database> db = open_bench_workspace(dir);
    KbEngine engine;
    engine.enabled = true;
    state.ResumeTiming();
    const auto started = std::chrono::steady_clock::now();
    const double cpu_started = process_cpu_ms();
    const double writer_started = thread_cpu_ms();
    Result<KbStatus> status = kb_sync_index(engine, *db, false);
    if (!status.ok()) throw std::runtime_error(status.error().text());
    wall = ms_since(started);
    cpu = process_cpu_ms() - cpu_started;
    writer_cpu = thread_cpu_ms() - writer_started;
    state.PauseTiming();
    size_mb = static_cast<double>(status->db_size_bytes) / 1e6;
    close_kb_connection(engine);
    std::tie(same_wall, same_cpu) = raw_same_writes(status->db_path, dir / "raw-same.db");
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = thread_cpu_ms();
    {
      Connection raw = Connection::open_file(dir / "raw.db").value();
      check(raw.exec(
          "PRAGMA journal_mode = WAL; ATTACH DATABASE '" + (dir / kDatabaseFileName).string() +
          "' AS ws; CREATE VIRTUAL TABLE t USING fts5(body, tokenize = 'unicode61 "
          "remove_diacritics 2'); BEGIN; INSERT INTO t (body) SELECT plain_text FROM ws.blocks; "
          "COMMIT;"));
    }
    raw_wall = ms_since(start);
    raw_cpu = thread_cpu_ms() - cpu_start;
    state.ResumeTiming();
  }
  fs::remove_all(dir);
  state.counters["wall ms"] = wall;
  state.counters["cpu ms"] = cpu;
  // The pass's own thread, which reads and writes every page; other threads prepare pages.
  state.counters["writer cpu ms"] = writer_cpu;
  state.counters["load"] = load_average();
  state.counters["index MB"] = size_mb;
  state.counters["raw FTS fill wall ms"] = raw_wall;
  state.counters["raw FTS fill cpu ms"] = raw_cpu;
  state.counters["raw same writes wall ms"] = same_wall;
  state.counters["raw same writes cpu ms"] = same_cpu;
}

void BM_KbFirstEnabling10k(benchmark::State& state) { run_first_enabling(state, bench10k()); }
BENCHMARK(BM_KbFirstEnabling10k)->Unit(benchmark::kMillisecond)->Iterations(1);
void BM_KbFirstEnabling50k(benchmark::State& state) { run_first_enabling(state, bench50k()); }
BENCHMARK(BM_KbFirstEnabling50k)->Unit(benchmark::kMillisecond)->Iterations(1);

// The raw engine reading what a pass with nothing to do reads of the workspace: every live page,
// every block's hashed columns in table order and the page links; its CPU.
double raw_unchanged_reads(Database& db) {
  DbGuard guard = lock_db(db).value();
  const double started = thread_cpu_ms();
  for (const char* sql :
       {"SELECT id, title, icon, page_type FROM pages WHERE is_trashed = 0 ORDER BY sort_order, "
        "rowid",
        "SELECT page_id, sort_order, id, block_type, content, plain_text, props_json FROM blocks "
        "ORDER BY rowid",
        "SELECT source_page_id, target_page_id FROM page_links"}) {
    Statement stmt = guard->conn.prepare(sql).value();
    while (stmt.step().value()) {
      for (int column = 0; column < sqlite3_column_count(stmt.raw()); ++column) {
        benchmark::DoNotOptimize(sqlite3_column_text(stmt.raw(), column));
      }
    }
  }
  return thread_cpu_ms() - started;
}

void run_incremental_pass(benchmark::State& state, KbBench& bench) {
  std::vector<double> lock_ms;
  std::vector<double> pass_cpu_ms;
  std::vector<double> raw_cpu_ms;
  CpuBeside cpu(state);
  for (auto _ : state) {
    // Another thread keeps asking for the workspace lock; its longest wait is how long the pass
    // held it.
    std::atomic<bool> done{false};
    double longest = 0;
    std::thread waiter([&] {
      while (!done) {
        const auto start = std::chrono::steady_clock::now();
        { DbGuard guard = lock_db(*bench.db).value(); }
        longest = std::max(longest, ms_since(start));
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
    const double pass_started = thread_cpu_ms();
    benchmark::DoNotOptimize(kb_sync_index(bench.engine, *bench.db, false));
    pass_cpu_ms.push_back(thread_cpu_ms() - pass_started);
    done = true;
    waiter.join();
    lock_ms.push_back(longest);
    state.PauseTiming();
    raw_cpu_ms.push_back(raw_unchanged_reads(*bench.db));
    state.ResumeTiming();
  }
  state.counters["workspace lock max ms"] = percentile(lock_ms, 1.0);
  state.counters["pass thread cpu ms"] = percentile(pass_cpu_ms, 0.5);
  state.counters["raw reads cpu ms"] = percentile(raw_cpu_ms, 0.5);
  state.counters["times raw reads"] = percentile(pass_cpu_ms, 0.5) / percentile(raw_cpu_ms, 0.5);
}

void BM_KbIncrementalPass10k(benchmark::State& state) { run_incremental_pass(state, bench10k()); }
BENCHMARK(BM_KbIncrementalPass10k)->Unit(benchmark::kMillisecond)->Iterations(3);
void BM_KbIncrementalPass50k(benchmark::State& state) { run_incremental_pass(state, bench50k()); }
BENCHMARK(BM_KbIncrementalPass50k)->Unit(benchmark::kMillisecond)->Iterations(3);

// The page job after one block of a page of `blocks` blocks changed.
void BM_KbPageJob(benchmark::State& state) {
  KbBench& bench = bench10k();
  std::string page_id;
  std::string block_id;
  {
    DbGuard guard = lock_db(*bench.db).value();
    const std::string sql =
        "SELECT page_id, MIN(id) FROM blocks GROUP BY page_id HAVING COUNT(*) >= " +
        std::to_string(state.range(0)) + " ORDER BY COUNT(*) LIMIT 1";
    Statement stmt = guard->conn.prepare(sql).value();
    if (!stmt.step().value()) {
      state.SkipWithError("no page of that size");
      return;
    }
    page_id = stmt.text(0).value();
    block_id = stmt.text(1).value();
  }
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    {
      DbGuard guard = lock_db(*bench.db).value();
      Statement edit =
          guard->conn.prepare("UPDATE blocks SET plain_text = ?1, content = ?1 WHERE id = ?2")
              .value();
      check(edit.bind(1, "edited garden note " + std::to_string(++round)).bind(2, block_id).run());
    }
    state.ResumeTiming();
    kb_index_page(bench.engine, *bench.db, page_id);
  }
}
BENCHMARK(BM_KbPageJob)->Arg(20)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_KbTokenize(benchmark::State& state) {
  std::string text;
  std::mt19937 rng(3);
  while (text.size() < (1 << 20)) {
    text += "fooBar py3.11 HTMLParser 知识管理系统的设计方法 garden-river notes_2024 ";
    text += han(static_cast<int>(rng() % 3000)) + han(static_cast<int>(rng() % 3000)) + "。\n";
  }
  // Event bodies are short; tokenise in pieces of about 400 bytes, as the writer does.
  std::vector<std::string> pieces;
  for (size_t at = 0; at < text.size();) {
    size_t end = std::min(text.size(), at + 400);
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    pieces.push_back(text.substr(at, end - at));
    at = end;
  }
  for (auto _ : state) {
    for (const std::string& piece : pieces) benchmark::DoNotOptimize(kb_tokenize(piece));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_KbTokenize)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quirlo::bench
