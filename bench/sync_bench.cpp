// Page sync of the generated 10,000-page workspace through a folder: the first run, which
// uploads every page, and a run with nothing to do.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <filesystem>
#include <memory>

#include "bench_support.h"
#include "sync/remote_store.h"
#include "sync/sync_engine.h"

namespace quirlo::bench {
namespace {

struct SyncSetup {
  WorkspaceCopy copy;
  Database db{DbInner{.conn = copy.open()}};
  std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("quirlo-bench-sync-" + random_hex(8));
  WorkspaceHooks hooks;

  SyncSetup() { std::filesystem::create_directories(folder); }
  ~SyncSetup() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  SyncReport run() {
    auto store = checked(open_local_folder_store(folder.string()));
    return checked(sync_pages(db, *store, {.device = "bench"}, hooks));
  }
};

void BM_SyncFolderFirstRun(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto setup = std::make_unique<SyncSetup>();
    state.ResumeTiming();
    SyncReport report = setup->run();
    state.PauseTiming();
    state.counters["uploaded"] = static_cast<double>(report.uploaded);
    setup.reset();
    state.ResumeTiming();
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_mib"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_SyncFolderFirstRun)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_SyncFolderNothingToDo(benchmark::State& state) {
  SyncSetup setup;
  setup.run();
  for (auto _ : state) {
    SyncReport report = setup.run();
    if (report.uploaded + report.downloaded != 0) state.SkipWithError("the run was not a no-op");
  }
}
BENCHMARK(BM_SyncFolderNothingToDo)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace quirlo::bench
