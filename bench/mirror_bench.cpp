// The Markdown mirror on the generated 10,000-page workspace.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "db/database.h"
#include "markdown/mirror.h"
#include "workspace_generator.h"

namespace quirlo::bench {
namespace {

std::filesystem::path mirror_folder() {
  return large_workspace().data_dir.parent_path() / "bench-mirror";
}

void BM_MirrorAllPages(benchmark::State& state) {
  Connection conn = open_database_file(large_workspace().data_dir / kDatabaseFileName).value();
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove_all(mirror_folder());
    state.ResumeTiming();
    auto written = mirror_pages_to_markdown(conn, mirror_folder());
    if (!written.ok()) state.SkipWithError(written.error().text().c_str());
  }
}
BENCHMARK(BM_MirrorAllPages)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_MirrorOnePage(benchmark::State& state) {
  DbInner inner;
  inner.conn = open_database_file(large_workspace().data_dir / kDatabaseFileName).value();
  inner.config.auto_sync_markdown = true;
  inner.config.markdown_sync_dir = mirror_folder().string();
  if (!std::filesystem::exists(mirror_folder() / ".quirlo-sync-manifest.json")) {
    (void)mirror_pages_to_markdown(inner.conn, mirror_folder());
  }
  for (auto _ : state) mirror_page_to_markdown(inner, large_workspace().big_page_id);
}
BENCHMARK(BM_MirrorOnePage)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quirlo::bench
