// Page-tree command figures on the generated 10,000-page workspace, through the dispatcher as the
// page calls them (arguments in, JSON answer out).
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>

#include "commands/commands.h"
#include "db/database.h"
#include "dispatch/blocking_pool.h"
#include "dispatch/dispatcher.h"
#include "dispatch/state_registry.h"
#include "workspace_generator.h"

namespace quirlo::bench {
namespace {

class CommandBench {
 public:
  CommandBench() : dispatcher_(states_, pool_) {
    DbInner inner;
    inner.conn = open_database_file(large_workspace().data_dir / kDatabaseFileName).value();
    states_.manage(std::make_shared<Database>(std::move(inner)));
    register_workspace_commands(dispatcher_, hooks_);
  }

  // The answer of a synchronous command, or nullopt with the error in `error`.
  std::optional<Json> call(const std::string& name, Json args, std::string& error) {
    std::optional<Json> answer;
    Resolver resolver([&answer](Json value) { answer = std::move(value); },
                      [&error](std::string text) { error = std::move(text); });
    if (!dispatcher_.invoke(Invocation{name, std::move(args), "main", std::move(resolver)})) {
      error = command_not_found_text(name);
    }
    return answer;
  }

 private:
  WorkspaceHooks hooks_;
  StateRegistry states_;
  BlockingPool pool_;
  Dispatcher dispatcher_;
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
