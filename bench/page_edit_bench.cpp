// Page edits on a copy of the generated 50,000-page workspace with the Markdown mirror on, through
// the dispatcher as the page calls them: a page created at the top level (with a title of its own,
// and with the placeholder title every new page has) and at the bottom of a chain 1,000 pages
// deep, and a 20-block page saved with every block changed.
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>

#include "bench_support.h"
#include "commands/commands.h"
#include "markdown/mirror.h"

namespace quirlo::bench {
namespace {

class EditBench {
 public:
  // With a depth, a chain of that many pages is made first; `parent` is its last page.
  explicit EditBench(int depth)
      : copy_(huge_workspace()),
        commands_(copy_.open(), register_workspace_commands, std::make_unique<MirrorHooks>()) {
    commands_.configure([this](DbInner& db) {
      db.config.auto_sync_markdown = true;
      db.config.markdown_sync_dir = (copy_.dir() / "mirror").string();
    });
    // The launch's pass: it lays out every page, writes the mirror and keeps the layout.
    quirlo::mirror_workspace_in_steps(commands_.database());
    for (int level = 0; level < depth; ++level) parent = create(parent, "Level");
  }

  std::string create(const std::optional<std::string>& under, const std::string& title) {
    Json input = {{"title", title}};
    if (under) input["parentId"] = *under;
    return call("create_page", Json{{"input", input}})["id"].get<std::string>();
  }

  Json call(const std::string& name, Json args) {
    std::string error;
    std::optional<Json> answer = commands_.call(name, std::move(args), error);
    if (!answer) throw std::runtime_error(name + ": " + error);
    return *answer;
  }

  std::optional<std::string> parent;

 private:
  WorkspaceCopy copy_;
  BenchCommands commands_;
};

void run_create(benchmark::State& state, int depth) {
  EditBench bench(depth);
  int made = 0;
  for (auto _ : state) bench.create(bench.parent, "Added " + std::to_string(made++));
}

void BM_CreatePage50k(benchmark::State& state) { run_create(state, 0); }
BENCHMARK(BM_CreatePage50k)->Unit(benchmark::kMillisecond)->Iterations(200);
// New pages keep the placeholder title until renamed: the top level's pages of that one title,
// named "无标题", "无标题 (2)", ... in the mirror, grow by one with each.
void BM_CreateUntitledPage50k(benchmark::State& state) {
  EditBench bench(0);
  for (auto _ : state) bench.create(std::nullopt, "无标题");
}
BENCHMARK(BM_CreateUntitledPage50k)->Unit(benchmark::kMillisecond)->Iterations(200);
void BM_CreatePageAtDepth1000(benchmark::State& state) { run_create(state, 1000); }
BENCHMARK(BM_CreatePageAtDepth1000)->Unit(benchmark::kMillisecond)->Iterations(200);
// The first page added after the launch's pass, which reads the mirror's manifest again.
void BM_FirstCreatePage50kAfterLaunch(benchmark::State& state) { run_create(state, 0); }
BENCHMARK(BM_FirstCreatePage50kAfterLaunch)->Unit(benchmark::kMillisecond)->Iterations(1);

void run_save(benchmark::State& state, int depth) {
  EditBench bench(depth);
  const std::string page = bench.create(bench.parent, "Twenty blocks");
  int64_t edit = 0;
  for (auto _ : state) {
    Json blocks = Json::array();
    for (int64_t i = 0; i < 20; ++i) {
      const std::string text = "garden river line " + std::to_string(i) + " edit " +
                               std::to_string(edit) + " see [[Level]]";
      blocks.push_back({{"id", "twenty-" + std::to_string(i)},
                        {"blockType", "paragraph"},
                        {"content", text},
                        {"plainText", text},
                        {"sortOrder", i}});
    }
    ++edit;
    bench.call("save_page_blocks", Json{{"pageId", page}, {"blocks", std::move(blocks)}});
  }
}

void BM_SaveTwentyBlocks50k(benchmark::State& state) { run_save(state, 0); }
BENCHMARK(BM_SaveTwentyBlocks50k)->Unit(benchmark::kMillisecond)->Iterations(200);
void BM_SaveTwentyBlocksAtDepth1000(benchmark::State& state) { run_save(state, 1000); }
BENCHMARK(BM_SaveTwentyBlocksAtDepth1000)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace
}  // namespace quirlo::bench
