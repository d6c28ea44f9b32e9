// Page-tree command figures on the generated 10,000-page workspace, through the dispatcher as the
// page calls them (arguments in, JSON answer out).
#include <benchmark/benchmark.h>

#include <optional>
#include <string>

#include "bench_support.h"
#include "commands/commands.h"

namespace quirlo::bench {
namespace {

// Read-only figures: the generated workspace itself, not a copy.
class CommandBench : public BenchCommands {
 public:
  CommandBench()
      : BenchCommands(checked(open_database_file(large_workspace().data_dir / kDatabaseFileName)),
                      register_workspace_commands) {}
};

void run_command(benchmark::State& state, const std::string& name, const Json& args) {
  CommandBench bench;
  size_t items = 0;
  for (auto _ : state) {
    std::string error;
    std::optional<Json> answer = bench.call(name, args, error);
    if (!answer) {
      state.SkipWithError(error.c_str());
      return;
    }
    items = answer->is_array() ? answer->size() : (*answer)["blocks"].size();
    benchmark::DoNotOptimize(answer);
  }
  state.counters["items"] = static_cast<double>(items);
}

void BM_ListPages(benchmark::State& state) { run_command(state, "list_pages", Json::object()); }
BENCHMARK(BM_ListPages)->Unit(benchmark::kMillisecond);

void BM_GetPageDetailOfBigPage(benchmark::State& state) {
  run_command(state, "get_page_detail", Json{{"id", large_workspace().big_page_id}});
}
BENCHMARK(BM_GetPageDetailOfBigPage)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quirlo::bench
