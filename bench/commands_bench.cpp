// Page-tree command figures on the generated 10,000-page workspace, through the dispatcher as the
// page calls them (arguments in, JSON answer out).
#include <benchmark/benchmark.h>

#include <optional>
#include <string>

#include "bench_support.h"
#include "commands/commands.h"
#include "db/versions.h"
#include "util/json_text.h"

namespace quirlo::bench {
namespace {

// Read-only figures: the generated workspace itself, not a copy.
class CommandBench : public BenchCommands {
 public:
  explicit CommandBench(const GeneratedWorkspace& workspace = large_workspace())
      : BenchCommands(checked(open_database_file(workspace.data_dir / kDatabaseFileName)),
                      register_workspace_commands) {}
};

// Items of an answer: an array's length, or the length of its "blocks".
size_t answer_items(const Json& answer) {
  if (is_json_text_value(answer)) return answer_items(parse_json(answer_json_text(answer)).value());
  return answer.is_array() ? answer.size() : answer["blocks"].size();
}

void run_command(benchmark::State& state, const std::string& name, const Json& args,
                 const GeneratedWorkspace& workspace = large_workspace()) {
  CommandBench bench(workspace);
  std::optional<Json> answer;
  for (auto _ : state) {
    std::string error;
    answer = bench.call(name, args, error);
    if (!answer) {
      state.SkipWithError(error.c_str());
      return;
    }
    benchmark::DoNotOptimize(answer);
  }
  state.counters["items"] = static_cast<double>(answer_items(*answer));
}

// The same SELECT as list_pages with its rows written as the same JSON array by SQLite alone.
void run_bare_list_pages(benchmark::State& state, const GeneratedWorkspace& workspace) {
  Connection conn = checked(open_database_file(workspace.data_dir / kDatabaseFileName));
  Statement select = checked(conn.prepare(
      "SELECT json_group_array(json_object('id', id, 'parentId', parent_id, 'title', title, "
      "'icon', icon, 'cover', cover, 'pageType', page_type, "
      "'isFavorite', json(CASE WHEN is_favorite != 0 THEN 'true' ELSE 'false' END), "
      "'isTrashed', json(CASE WHEN is_trashed != 0 THEN 'true' ELSE 'false' END), "
      "'sortOrder', sort_order, 'createdAt', created_at, 'updatedAt', updated_at)) FROM "
      "(SELECT * FROM pages WHERE is_trashed = 0 ORDER BY sort_order ASC, created_at ASC)"));
  size_t bytes = 0;
  for (auto _ : state) {
    select.reset();
    if (!checked(select.step())) return state.SkipWithError("no row");
    std::string text = checked(select.text(0));
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_ListPages(benchmark::State& state) { run_command(state, "list_pages", Json::object()); }
BENCHMARK(BM_ListPages)->Unit(benchmark::kMillisecond);
void BM_ListPagesBare(benchmark::State& state) { run_bare_list_pages(state, large_workspace()); }
BENCHMARK(BM_ListPagesBare)->Unit(benchmark::kMillisecond);
void BM_ListPages50k(benchmark::State& state) {
  run_command(state, "list_pages", Json::object(), huge_workspace());
}
BENCHMARK(BM_ListPages50k)->Unit(benchmark::kMillisecond);
void BM_ListPagesBare50k(benchmark::State& state) { run_bare_list_pages(state, huge_workspace()); }
BENCHMARK(BM_ListPagesBare50k)->Unit(benchmark::kMillisecond);

// The rows list_page_tags answers from, selected bare from the tag index in the answer's order, on
// a copy of the workspace with tags in about 5 % of its blocks (18 tags).
void run_bare_page_tags(benchmark::State& state, const GeneratedWorkspace& workspace) {
  Connection conn = checked(open_database_file(workspace.data_dir / kDatabaseFileName));
  Statement select =
      checked(conn.prepare("SELECT tag_key, page_id FROM tag_pages WHERE live = 1 "
                           "ORDER BY updated_at DESC, page_id"));
  size_t rows = 0;
  const double cpu_before = process_cpu_ms();
  for (auto _ : state) {
    select.reset();
    rows = 0;
    while (checked(select.step())) ++rows;
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["cpu_ms"] =
      (process_cpu_ms() - cpu_before) / static_cast<double>(state.iterations());
  state.counters["load"] = load_average();
}

void run_page_tags(benchmark::State& state, const GeneratedWorkspace& workspace) {
  const double cpu_before = process_cpu_ms();
  run_command(state, "list_page_tags", Json::object(), workspace);
  state.counters["cpu_ms"] =
      (process_cpu_ms() - cpu_before) / static_cast<double>(state.iterations());
  state.counters["load"] = load_average();
}

void BM_ListPageTags(benchmark::State& state) { run_page_tags(state, tagged(large_workspace())); }
BENCHMARK(BM_ListPageTags)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_ListPageTagsBare(benchmark::State& state) {
  run_bare_page_tags(state, tagged(large_workspace()));
}
BENCHMARK(BM_ListPageTagsBare)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_ListPageTags50k(benchmark::State& state) { run_page_tags(state, tagged(huge_workspace())); }
BENCHMARK(BM_ListPageTags50k)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_ListPageTagsBare50k(benchmark::State& state) {
  run_bare_page_tags(state, tagged(huge_workspace()));
}
BENCHMARK(BM_ListPageTagsBare50k)->Unit(benchmark::kMillisecond)->UseRealTime();

// The open to-dos on a copy whose tagged blocks are to-dos (about 10,500 open among 52,600 at
// 50,000 pages; the answer holds the first 5,000): the command, beside the engine stepping through
// the same rows from the same index, and beside the plain scan the index replaced (every to-do
// block joined with its page and sorted).
void run_open_todos_sql(benchmark::State& state, const GeneratedWorkspace& workspace,
                        const char* sql) {
  Connection conn = checked(open_database_file(workspace.data_dir / kDatabaseFileName));
  Statement select = checked(conn.prepare(sql));
  size_t rows = 0;
  const double cpu_before = process_cpu_ms();
  for (auto _ : state) {
    select.reset();
    rows = 0;
    while (rows < 5000 && checked(select.step())) {
      benchmark::DoNotOptimize(select.text_view(2));
      ++rows;
    }
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["cpu_ms"] =
      (process_cpu_ms() - cpu_before) / static_cast<double>(state.iterations());
  state.counters["load"] = load_average();
}

void run_open_todos(benchmark::State& state, const GeneratedWorkspace& workspace) {
  const double cpu_before = process_cpu_ms();
  run_command(state, "list_open_todos", Json::object(), workspace);
  state.counters["cpu_ms"] =
      (process_cpu_ms() - cpu_before) / static_cast<double>(state.iterations());
  state.counters["load"] = load_average();
}

constexpr const char* kOpenTodoRows =
    "SELECT o.block_id, o.page_id, b.plain_text, b.props_json, p.title, p.icon "
    "FROM open_todos o CROSS JOIN blocks b CROSS JOIN pages p "
    "WHERE o.live = 1 AND b.id = o.block_id AND p.id = o.page_id "
    "ORDER BY o.updated_at DESC, o.sort_order ASC";
constexpr const char* kTodoScan =
    "SELECT b.id, b.page_id, b.plain_text, b.props_json, p.title, p.icon "
    "FROM blocks b JOIN pages p ON p.id = b.page_id "
    "WHERE b.block_type = 'todo' AND p.is_trashed = 0 "
    "ORDER BY p.updated_at DESC, b.sort_order ASC";

void BM_ListOpenTodos50k(benchmark::State& state) {
  run_open_todos(state, with_todos(huge_workspace()));
}
BENCHMARK(BM_ListOpenTodos50k)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_ListOpenTodosBare50k(benchmark::State& state) {
  run_open_todos_sql(state, with_todos(huge_workspace()), kOpenTodoRows);
}
BENCHMARK(BM_ListOpenTodosBare50k)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_ListOpenTodosScan50k(benchmark::State& state) {
  run_open_todos_sql(state, with_todos(huge_workspace()), kTodoScan);
}
BENCHMARK(BM_ListOpenTodosScan50k)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_ListOpenTodos10k(benchmark::State& state) {
  run_open_todos(state, with_todos(large_workspace()));
}
BENCHMARK(BM_ListOpenTodos10k)->Unit(benchmark::kMillisecond)->UseRealTime();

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
