// The Markdown mirror on the generated 10,000- and 50,000-page workspaces.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <optional>
#include <string>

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

// A page added and mirrored, as create_page does it: only the new page's place is laid out. The
// pages are added inside a transaction that is rolled back, so the cache stays as generated. With
// a depth, the pages go to the bottom of a chain of that many pages.
void mirror_page_added(benchmark::State& state, const GeneratedWorkspace& workspace, int depth) {
  DbInner inner;
  inner.conn = open_database_file(workspace.data_dir / kDatabaseFileName).value();
  inner.config.auto_sync_markdown = true;
  inner.config.markdown_sync_dir =
      (workspace.data_dir.parent_path() / "bench-mirror-added").string();
  if (!inner.conn.exec("BEGIN").ok()) state.SkipWithError("no transaction");
  Statement add = inner.conn
                      .prepare(
                          "INSERT INTO pages (id, parent_id, title, icon, page_type, "
                          "created_at, updated_at) VALUES (?1, ?2, 'Added', '📄', 'doc', "
                          "'2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z')")
                      .value();
  std::optional<std::string> parent;
  int added = 0;
  auto add_page = [&] {
    std::string id = "bench-added-" + std::to_string(added++);
    add.reset();
    add.bind(1, id).bind(2, parent);
    if (!add.run().ok()) state.SkipWithError("insert failed");
    return id;
  };
  for (int level = 0; level < depth; ++level) parent = add_page();
  mirror_page_to_markdown(inner, large_workspace().big_page_id);  // lays out every page once
  for (auto _ : state) mirror_page_to_markdown(inner, add_page());
  (void)inner.conn.exec("ROLLBACK");
  std::filesystem::remove_all(inner.config.markdown_sync_dir);
}

void BM_MirrorPageAdded10k(benchmark::State& state) {
  mirror_page_added(state, large_workspace(), 0);
}
BENCHMARK(BM_MirrorPageAdded10k)->Unit(benchmark::kMillisecond);
void BM_MirrorPageAdded50k(benchmark::State& state) {
  mirror_page_added(state, huge_workspace(), 0);
}
BENCHMARK(BM_MirrorPageAdded50k)->Unit(benchmark::kMillisecond);
void BM_MirrorPageAddedAtDepth1000(benchmark::State& state) {
  mirror_page_added(state, huge_workspace(), 1000);
}
BENCHMARK(BM_MirrorPageAddedAtDepth1000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quirlo::bench
