// Workspace store figures on the generated 10,000-page workspace.
#include <benchmark/benchmark.h>

#include "db/backups.h"
#include "db/database.h"
#include "workspace_generator.h"

namespace quirlo::bench {
namespace {

// Takes the workspace before the loop, so preparing it is not timed. Each round opens the file
// anew and closes it when `conn` goes out of scope, so the closing counts too.
void BM_OpenAndInitSchema(benchmark::State& state) {
  const auto& ws = large_workspace();
  for (auto _ : state) {
    Connection conn = open_database_file(ws.data_dir / kDatabaseFileName).value();
    if (!init_schema(conn, true).ok()) state.SkipWithError("init_schema failed");
  }
}
BENCHMARK(BM_OpenAndInitSchema)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quirlo::bench

namespace quirlo::bench {
namespace {

void BM_BackupLargeWorkspace(benchmark::State& state) {
  const auto& ws = large_workspace();
  Connection conn = open_database_file(ws.data_dir / kDatabaseFileName).value();
  // Beside the data folder, not inside it, and shared by the three rounds.
  auto folder = ws.data_dir.parent_path() / "bench-backups";
  for (auto _ : state) {
    auto made = create_backup_file(conn, folder, 1);
    if (!made.ok()) state.SkipWithError(made.error().text().c_str());
  }
  // After the loop, so clearing away what the rounds left is not timed.
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_BackupLargeWorkspace)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace quirlo::bench
