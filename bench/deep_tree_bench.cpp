// The root of a chain 100 and 400 pages deep trashed, restored and retitled through the
// dispatcher with the Markdown mirror on, beside the bare recursive UPDATE of the same rows on
// the same file. Each figure is per operation: wall time, the process's CPU time, and the load.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "bench_support.h"
#include "commands/commands.h"
#include "markdown/mirror.h"

namespace quirlo::bench {
namespace {

// User and system time of all the process's threads together, so work a command does on another
// thread is counted; 2 s and 500,000 µs give 2.5.
double process_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// A fresh workspace in its own folder holding one chain, its mirror written.
class DeepChain {
 public:
  // Each page is created under the one before it: depth 100 gives "Level 0", without a parent,
  // down to "Level 99". The depth must be at least 1, since the benchmark reads `root` unchecked.
  explicit DeepChain(int depth)
      : dir_(std::filesystem::temp_directory_path() / ("quirlo-bench-deep-" + random_hex(8))),
        commands_(open_fresh(dir_), register_workspace_commands, std::make_unique<MirrorHooks>()) {
    // Set before the first page is created, so that the whole chain is built with the mirror on.
    commands_.configure([this](DbInner& db) {
      db.config.auto_sync_markdown = true;
      db.config.markdown_sync_dir = (dir_ / "mirror").string();
    });
    std::optional<std::string> parent;
    for (int level = 0; level < depth; ++level) {
      Json input = {{"title", "Level " + std::to_string(level)}};
      if (parent) input["parentId"] = *parent;
      parent = call("create_page", Json{{"input", input}})["id"].get<std::string>();
      if (!root) root = parent;
    }
  }
  // The destructor deletes the folder, so a copy would remove it from under the other object.
  DeepChain(const DeepChain&) = delete;
  DeepChain& operator=(const DeepChain&) = delete;
  ~DeepChain() {
    // The overload with an error code, because a destructor must not throw.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  Json call(const std::string& name, Json args) {
    std::string error;
    std::optional<Json> answer = commands_.call(name, std::move(args), error);
    if (!answer) throw std::runtime_error(name + ": " + error);
    return *answer;
  }

  Connection& conn() { return commands_.conn(); }

  std::optional<std::string> root;

 private:
  static Connection open_fresh(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir);
    Connection conn = checked(open_database_file(dir / kDatabaseFileName));
    if (!init_schema(conn, false).ok()) throw std::runtime_error("schema");
    return conn;
  }

  // Must stay declared before `commands_`, whose initializer opens the database in this folder.
  std::filesystem::path dir_;
  BenchCommands commands_;
};

struct Spent {
  double wall = 0;
  double cpu = 0;
};

// Adds one run of `body` to the totals in `spent`, so a single Spent gathers all the rounds. If
// `body` throws, nothing is added.
template <typename Body>
void measure(Spent& spent, Body&& body) {
  const auto wall = std::chrono::steady_clock::now();
  const double cpu = process_cpu_seconds();
  body();
  spent.cpu += process_cpu_seconds() - cpu;
  spent.wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
}

// Restoring straight after trashing leaves the chain live for the rename and for the next round.
// The benchmark's own time covers all three steps, so the counters split them.
void BM_DeepChainTrashRestoreRename(benchmark::State& state) {
  DeepChain chain(static_cast<int>(state.range(0)));
  const std::string root = *chain.root;
  Spent trash, restore, rename, bare;
  int renamed = 0;
  for (auto _ : state) {
    measure(trash, [&] { chain.call("trash_page", Json{{"id", root}}); });
    measure(restore, [&] { chain.call("restore_page", Json{{"id", root}}); });
    measure(rename, [&] {
      // The running number makes each title new, so no rename repeats the stored one.
      const std::string title = "Root " + std::to_string(renamed++);
      chain.call("update_page", Json{{"id", root}, {"patch", {{"title", title}}}});
    });
  }
  // The raw engine: the same rows trashed and restored by one recursive UPDATE each.
  Statement update = checked(chain.conn().prepare(
      "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION SELECT p.id FROM pages p JOIN tree t ON "
      "p.parent_id = t.id) UPDATE pages SET is_trashed = ?2, updated_at = ?3 "
      "WHERE id IN (SELECT id FROM tree)"));
  // Outside the timed loop but with the same number of rounds. Each round trashes and then
  // restores, which ends with the pages live again.
  for (int64_t i = 0; i < state.iterations(); ++i) {
    for (int trashed : {1, 0}) {
      measure(bare, [&] {
        update.reset();
        update.bind(1, root).bind(2, trashed).bind(3, "2026-01-01T00:00:00Z");
        if (!update.run().ok()) throw std::runtime_error("bare update");
      });
    }
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["trash_ms"] = trash.wall * 1000 / n;
  state.counters["trash_cpu_ms"] = trash.cpu * 1000 / n;
  state.counters["restore_ms"] = restore.wall * 1000 / n;
  state.counters["restore_cpu_ms"] = restore.cpu * 1000 / n;
  state.counters["rename_ms"] = rename.wall * 1000 / n;
  state.counters["rename_cpu_ms"] = rename.cpu * 1000 / n;
  // Two updates ran in each round, so 5 rounds divide the total by 10.
  state.counters["bare_update_ms"] = bare.wall * 1000 / (2 * n);
  state.counters["bare_update_cpu_ms"] = bare.cpu * 1000 / (2 * n);
  state.counters["load"] = load_average();
}
BENCHMARK(BM_DeepChainTrashRestoreRename)
    ->Arg(100)
    ->Arg(400)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace
}  // namespace quirlo::bench
