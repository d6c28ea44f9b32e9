// Workspace store figures on the generated 10,000-page workspace.
#include <benchmark/benchmark.h>

#include "db/database.h"
#include "workspace_generator.h"

namespace quirlo::bench {
namespace {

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
