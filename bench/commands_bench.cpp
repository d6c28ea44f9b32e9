// Page-tree command figures on the generated 10,000-page workspace, through the dispatcher as the
// page calls them (arguments in, JSON answer out).
#include <benchmark/benchmark.h>

#include <optional>
#include <string>

#include "bench_support.h"
#include "commands/commands.h"
#include "db/versions.h"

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

// A copy of the workspace whose 1,000-block page has 500 versions (the pruning to the newest 60
// is bypassed, as a workspace from an older build may hold more).
struct WorkspaceCopyHolder {
  WorkspaceCopy copy;  // made before the commands open it
};

class VersionBench : private WorkspaceCopyHolder, public BenchCommands {
 public:
  VersionBench() : BenchCommands(copy.open(), register_workspace_commands) {
    Connection& db = conn();
    const std::string page = large_workspace().big_page_id;
    if (!save_page_version(db, page, "edit", 0).ok()) throw std::runtime_error("version");
    Statement insert = checked(db.prepare(
        "INSERT INTO page_versions (id, page_id, created_at, title, reason, size, snapshot_json) "
        "SELECT ?1, page_id, ?2, title, reason, size, snapshot_json FROM page_versions "
        "WHERE page_id = ?3 LIMIT 1"));
    for (int i = 1; i < 500; ++i) {
      insert.reset();
      insert.bind(1, "bench-version-" + std::to_string(i))
          .bind(2, "2026-01-01T00:" + std::to_string(10 + i / 60) + ":" +
                       std::to_string(10 + i % 50) + "Z")
          .bind(3, page);
      if (!insert.run().ok()) throw std::runtime_error("version copy");
    }
  }
};

void BM_PageVersionsListOf500(benchmark::State& state) {
  VersionBench bench;
  const Json args{{"pageId", large_workspace().big_page_id}};
  size_t items = 0;
  for (auto _ : state) {
    std::string error;
    std::optional<Json> answer = bench.call("page_versions_list", args, error);
    if (!answer) return state.SkipWithError(error.c_str());
    items = answer->size();
  }
  state.counters["items"] = static_cast<double>(items);
}
BENCHMARK(BM_PageVersionsListOf500)->Unit(benchmark::kMillisecond);

void BM_PageVersionGetOf1000Blocks(benchmark::State& state) {
  VersionBench bench;
  const Json args{{"versionId", "bench-version-1"}};
  size_t items = 0;
  for (auto _ : state) {
    std::string error;
    std::optional<Json> answer = bench.call("page_version_get", args, error);
    if (!answer) return state.SkipWithError(error.c_str());
    items = (*answer)["blocks"].size();
  }
  state.counters["blocks"] = static_cast<double>(items);
}
BENCHMARK(BM_PageVersionGetOf1000Blocks)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quirlo::bench
