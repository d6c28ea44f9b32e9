// Page sync of the generated 10,000- and 50,000-page workspaces through a folder: the first run,
// which uploads every page, with `rclone copy` of the same page files into another folder beside
// it (alone, and followed by the same one flush of the file system that a run ends with), and a
// run with nothing to do. cpu_s is this process's CPU time over the run (the engine
// runs here), load the machine's one-minute load average, peak_rss_mb the process's high-water
// mark over the first run (rss_before_mb before it), vs_rclone the first run's wall time over
// rclone's with its flush.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include "bench_support.h"
#include "sync/remote_store.h"
#include "sync/sync_engine.h"
#include "util/files.h"
#include "util/program.h"

namespace quirlo::bench {
namespace {

double process_cpu_seconds() { return process_cpu_ms() / 1000; }

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct SyncSetup {
  explicit SyncSetup(const GeneratedWorkspace& workspace) : copy(workspace) {
    std::filesystem::create_directories(folder);
  }
  ~SyncSetup() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  SyncReport run() {
    auto store = checked(open_local_folder_store(folder.string()));
    return checked(sync_pages(db, *store, {.device = "bench"}, hooks));
  }
  struct RcloneCopy {
    double seconds;
    double flushed_seconds;  // until the copies are on disk
    double cpu_seconds;
  };
  // rclone copying the page files the first run wrote into another folder.
  RcloneCopy rclone_copy() {
    const double cpu = children_cpu_ms();
    const std::filesystem::path target = folder / "rclone-copy";
    auto start = std::chrono::steady_clock::now();
    auto copied =
        checked(run_program({"/usr/bin/rclone", "copy", (folder / "QuirloSync" / "pages").string(),
                             target.string(), "--config", "/dev/null"},
                            std::chrono::minutes(30)));
    if (copied.exit_code != 0) throw std::runtime_error("rclone copy failed: " + copied.errors);
    const double copy_s = seconds_since(start);
    checked(sync_file_system(target));
    return {copy_s, seconds_since(start), (children_cpu_ms() - cpu) / 1000};
  }

  WorkspaceCopy copy;
  Database db{DbInner{.conn = copy.open()}};
  std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("quirlo-bench-sync-" + random_hex(8));
  WorkspaceHooks hooks;
};

void sync_first_run(benchmark::State& state, const GeneratedWorkspace& workspace) {
  for (auto _ : state) {
    state.PauseTiming();
    auto setup = std::make_unique<SyncSetup>(workspace);
    const double cpu = process_cpu_seconds();
    state.counters["rss_before_mb"] = current_rss_mb();
    reset_peak_rss();
    const auto start = std::chrono::steady_clock::now();
    state.ResumeTiming();
    SyncReport report = setup->run();
    state.PauseTiming();
    const double wall = seconds_since(start);
    state.counters["peak_rss_mb"] = peak_rss_mb();
    state.counters["cpu_s"] = process_cpu_seconds() - cpu;
    state.counters["uploaded"] = static_cast<double>(report.uploaded);
    const auto rclone = setup->rclone_copy();
    state.counters["rclone_copy_s"] = rclone.seconds;
    state.counters["rclone_copy_flushed_s"] = rclone.flushed_seconds;
    state.counters["rclone_cpu_s"] = rclone.cpu_seconds;
    state.counters["vs_rclone"] = wall / rclone.flushed_seconds;
    state.counters["load"] = load_average();
    setup.reset();
    state.ResumeTiming();
  }
}

void sync_nothing_to_do(benchmark::State& state, const GeneratedWorkspace& workspace) {
  SyncSetup setup(workspace);
  setup.run();
  double cpu = 0;
  for (auto _ : state) {
    const double before = process_cpu_seconds();
    SyncReport report = setup.run();
    cpu += process_cpu_seconds() - before;
    if (report.uploaded + report.downloaded != 0) state.SkipWithError("the run was not a no-op");
  }
  state.counters["cpu_s"] = cpu / static_cast<double>(state.iterations());
  state.counters["load"] = load_average();
}

void BM_SyncFolderFirstRun(benchmark::State& state) { sync_first_run(state, large_workspace()); }
BENCHMARK(BM_SyncFolderFirstRun)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_SyncFolderNothingToDo(benchmark::State& state) {
  sync_nothing_to_do(state, large_workspace());
}
BENCHMARK(BM_SyncFolderNothingToDo)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SyncFolderFirstRun50k(benchmark::State& state) { sync_first_run(state, huge_workspace()); }
BENCHMARK(BM_SyncFolderFirstRun50k)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_SyncFolderNothingToDo50k(benchmark::State& state) {
  sync_nothing_to_do(state, huge_workspace());
}
BENCHMARK(BM_SyncFolderNothingToDo50k)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace quirlo::bench
