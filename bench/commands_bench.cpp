// Page-tree command figures on the generated 10,000-page workspace, through the dispatcher as the
// page calls them (arguments in, JSON answer out).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench_support.h"
#include "commands/commands.h"
#include "db/pages.h"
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

// With `warm`, one call before the measured ones opens the read connection and reads what it
// needs into its cache, as in a program that has run a while.
void run_command(benchmark::State& state, const std::string& name, const Json& args,
                 const GeneratedWorkspace& workspace = large_workspace(), bool warm = false) {
  CommandBench bench(workspace);
  std::optional<Json> answer;
  if (std::string error; warm && !bench.call(name, args, error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  const double cpu_before = process_cpu_ms();
  for (auto _ : state) {
    std::string error;
    answer = bench.call(name, args, error);
    if (!answer) {
      state.SkipWithError(error.c_str());
      return;
    }
    benchmark::DoNotOptimize(answer);
  }
  // The process's CPU per call: the command's own threads with the caller's.
  state.counters["cpu_ms"] =
      (process_cpu_ms() - cpu_before) / static_cast<double>(state.iterations());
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

// The rows `sql` selects, stepped bare: a command's reference. With `read_text`, each column's
// text is read too, as an answer that carries those columns reads it.
void run_bare_rows(benchmark::State& state, const GeneratedWorkspace& workspace, const char* sql,
                   bool read_text = false) {
  Connection conn = checked(open_database_file(workspace.data_dir / kDatabaseFileName));
  Statement select = checked(conn.prepare(sql));
  sqlite3_stmt* raw = select.raw();
  const int columns = sqlite3_column_count(raw);
  size_t rows = 0;
  size_t bytes = 0;
  const double cpu_before = process_cpu_ms();
  for (auto _ : state) {
    select.reset();
    rows = 0;
    bytes = 0;
    while (checked(select.step())) {
      ++rows;
      for (int column = 0; read_text && column < columns; ++column) {
        benchmark::DoNotOptimize(sqlite3_column_text(raw, column));
        bytes += static_cast<size_t>(sqlite3_column_bytes(raw, column));
      }
    }
  }
  if (read_text) state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["cpu_ms"] =
      (process_cpu_ms() - cpu_before) / static_cast<double>(state.iterations());
  state.counters["load"] = load_average();
}

void run_command_cpu(benchmark::State& state, const std::string& name,
                     const GeneratedWorkspace& workspace, bool warm = false) {
  run_command(state, name, Json::object(), workspace, warm);
  state.counters["load"] = load_average();
}

// The rows list_page_tags answers from, selected bare from the tag index in the answer's order, on
// a copy of the workspace with tags in about 5 % of its blocks (18 tags).
constexpr const char* kBarePageTags =
    "SELECT tag_key, page_id FROM tag_pages WHERE live = 1 ORDER BY updated_at DESC, page_id";
void run_bare_page_tags(benchmark::State& state, const GeneratedWorkspace& workspace) {
  run_bare_rows(state, workspace, kBarePageTags);
}
void run_page_tags(benchmark::State& state, const GeneratedWorkspace& workspace) {
  run_command_cpu(state, "list_page_tags", workspace);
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

// The link graph's links (20,000 on either workspace) beside the raw engine reading the same
// columns: the bare DISTINCT over the links, each row's two ids read as text.
constexpr const char* kBarePageLinks =
    "SELECT DISTINCT source_page_id, target_page_id FROM page_links";
void BM_ListPageLinks10k(benchmark::State& state) {
  run_command_cpu(state, "list_page_links", large_workspace(), true);
}
BENCHMARK(BM_ListPageLinks10k)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_ListPageLinksBare10k(benchmark::State& state) {
  run_bare_rows(state, large_workspace(), kBarePageLinks, true);
}
BENCHMARK(BM_ListPageLinksBare10k)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_ListPageLinks50k(benchmark::State& state) {
  run_command_cpu(state, "list_page_links", huge_workspace(), true);
}
BENCHMARK(BM_ListPageLinks50k)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_ListPageLinksBare50k(benchmark::State& state) {
  run_bare_rows(state, huge_workspace(), kBarePageLinks, true);
}
BENCHMARK(BM_ListPageLinksBare50k)->Unit(benchmark::kMillisecond)->UseRealTime();

// The open to-dos on a copy whose tagged blocks are to-dos (about 10,500 open among 52,600 at
// 50,000 pages, 2,100 among 10,500 at 10,000; the answer holds the first 5,000). Each figure is
// taken twice: called again and again (`ms`, `cpu_ms`: the connection's page cache holds what the
// last call read), and after the cache was let go (`cold_ms`, `cold_cpu_ms`), as after the other
// work a user's session does between two reads of the list; the file itself stays in the
// system's cache. CPU is the process's (the command runs on a pool thread); the load average is
// the machine's.
constexpr int kColdRounds = 20;

struct Timed {
  double wall_ms = 0;
  double cpu_ms = 0;
};

template <typename Call>
Timed time_each(int rounds, const std::function<void()>& before_each, Call&& call) {
  Timed total;
  for (int round = 0; round < rounds; ++round) {
    before_each();
    const double cpu = process_cpu_ms();
    const auto start = std::chrono::steady_clock::now();
    call();
    total.wall_ms +=
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    total.cpu_ms += process_cpu_ms() - cpu;
  }
  return {total.wall_ms / rounds, total.cpu_ms / rounds};
}

template <typename Call>
void run_timed(benchmark::State& state, const std::function<void()>& let_cache_go, Call&& call) {
  call();  // prepares the statements
  const double cpu_before = process_cpu_ms();
  for (auto _ : state) call();
  state.counters["cpu_ms"] =
      (process_cpu_ms() - cpu_before) / static_cast<double>(state.iterations());
  const Timed cold = time_each(kColdRounds, let_cache_go, call);
  state.counters["cold_ms"] = cold.wall_ms;
  state.counters["cold_cpu_ms"] = cold.cpu_ms;
  state.counters["load"] = load_average();
}

// The engine stepping the rows of a SELECT (at most 5,000), reading their text columns.
void run_open_todos_sql(benchmark::State& state, const GeneratedWorkspace& workspace,
                        const char* sql) {
  Connection conn = checked(open_database_file(workspace.data_dir / kDatabaseFileName));
  Statement select = checked(conn.prepare(sql));
  const int columns = sqlite3_column_count(select.raw());
  size_t rows = 0;
  run_timed(
      state, [&conn] { checked(conn.exec("PRAGMA shrink_memory")); },
      [&] {
        select.reset();
        rows = 0;
        while (rows < 5000 && checked(select.step())) {
          for (int column = 0; column < columns; ++column)
            benchmark::DoNotOptimize(sqlite3_column_text(select.raw(), column));
          ++rows;
        }
      });
  state.counters["rows"] = static_cast<double>(rows);
}

void run_open_todos(benchmark::State& state, const GeneratedWorkspace& workspace) {
  CommandBench bench(workspace);
  std::optional<Json> answer;
  run_timed(
      state, [&bench] { checked(bench.conn().exec("PRAGMA shrink_memory")); },
      [&] {
        std::string error;
        answer = bench.call("list_open_todos", Json::object(), error);
        if (!answer) throw std::runtime_error(error);
        benchmark::DoNotOptimize(answer);
      });
  state.counters["items"] = static_cast<double>(answer_items(*answer));
}

// The index's rows in the answer's order, bare.
constexpr const char* kOpenTodoWalk =
    "SELECT block_id, page_id, plain_text, props_json, page_title, page_icon FROM open_todos "
    "WHERE live = 1 ORDER BY updated_at DESC, sort_order ASC, block_id ASC";
// The same rows with their texts looked up in blocks and pages, as the index of ids alone needed.
constexpr const char* kOpenTodoLookups =
    "SELECT o.block_id, o.page_id, b.plain_text, b.props_json, p.title, p.icon "
    "FROM open_todos o CROSS JOIN blocks b CROSS JOIN pages p "
    "WHERE o.live = 1 AND b.id = o.block_id AND p.id = o.page_id "
    "ORDER BY o.updated_at DESC, o.sort_order ASC, o.block_id ASC";
// The plain scan the index replaced: every to-do block joined with its page and sorted.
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
  run_open_todos_sql(state, with_todos(huge_workspace()), kOpenTodoWalk);
}
BENCHMARK(BM_ListOpenTodosBare50k)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_ListOpenTodosLookups50k(benchmark::State& state) {
  run_open_todos_sql(state, with_todos(huge_workspace()), kOpenTodoLookups);
}
BENCHMARK(BM_ListOpenTodosLookups50k)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_ListOpenTodosScan50k(benchmark::State& state) {
  run_open_todos_sql(state, with_todos(huge_workspace()), kTodoScan);
}
BENCHMARK(BM_ListOpenTodosScan50k)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_ListOpenTodos10k(benchmark::State& state) {
  run_open_todos(state, with_todos(large_workspace()));
}
BENCHMARK(BM_ListOpenTodos10k)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_ListOpenTodosBare10k(benchmark::State& state) {
  run_open_todos_sql(state, with_todos(large_workspace()), kOpenTodoWalk);
}
BENCHMARK(BM_ListOpenTodosBare10k)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_ListOpenTodosLookups10k(benchmark::State& state) {
  run_open_todos_sql(state, with_todos(large_workspace()), kOpenTodoLookups);
}
BENCHMARK(BM_ListOpenTodosLookups10k)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_ListOpenTodosScan10k(benchmark::State& state) {
  run_open_todos_sql(state, with_todos(large_workspace()), kTodoScan);
}
BENCHMARK(BM_ListOpenTodosScan10k)->Unit(benchmark::kMillisecond)->UseRealTime();

// The wall time of a command from its send to its answer, sent as a transport sends it: on the
// calling thread, where the dispatcher runs a command that is not asynchronous.
double call_wall_ms(BenchCommands& commands, const std::string& name, Json args) {
  const auto start = std::chrono::steady_clock::now();
  std::string error;
  if (!commands.call(name, std::move(args), error)) throw std::runtime_error(name + ": " + error);
  return ms_since(start);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// Signals each time a connection begins the list's SELECT (the engine's trace of a statement's
// first step), so that a save can be sent while the list runs. The list may read on a connection
// the workspace opens beside its own: every connection opened while the watch lives is traced.
class ListStartWatch {
 public:
  explicit ListStartWatch(Connection& conn) {
    std::lock_guard lock(mutex_);
    watch_ = this;
    trace(conn.raw());
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(&ListStartWatch::on_open));
  }
  ~ListStartWatch() {
    sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&ListStartWatch::on_open));
    std::lock_guard lock(mutex_);
    watch_ = nullptr;
  }
  ListStartWatch(const ListStartWatch&) = delete;
  ListStartWatch& operator=(const ListStartWatch&) = delete;

  std::future<void> next() {
    std::lock_guard lock(mutex_);
    started_ = std::promise<void>();
    waiting_ = true;
    return started_.get_future();
  }

 private:
  static void trace(sqlite3* db) {
    sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &ListStartWatch::on_statement, nullptr);
  }
  static int on_open(sqlite3* db, const char**, const void*) {
    trace(db);
    return SQLITE_OK;
  }
  static int on_statement(unsigned, void*, void*, void* sql) {
    const std::string_view text(static_cast<const char*>(sql));
    if (!text.starts_with("SELECT") || text.find("FROM open_todos") == std::string_view::npos)
      return 0;
    std::lock_guard lock(mutex_);
    if (watch_ != nullptr && std::exchange(watch_->waiting_, false)) watch_->started_.set_value();
    return 0;
  }

  // Connections outlive the watch: their trace finds it gone.
  static inline std::mutex mutex_;
  static inline ListStartWatch* watch_ = nullptr;
  std::promise<void> started_;
  bool waiting_ = false;
};

// A one-block save of a page with an open to-do, sent as list_open_todos at 50k begins its
// SELECT (so it waits for whatever of the list holds the workspace): the save's wall from its
// send to its answer, beside the same save alone and the list's own wall, medians over the
// rounds. The connection's page cache is let go before each list, as after a user's other work.
void BM_SaveWhileListingOpenTodos50k(benchmark::State& state) {
  WorkspaceCopy copy(with_todos(huge_workspace()));
  BenchCommands commands(copy.open(), register_workspace_commands);
  const std::string page = query_single_text_or_empty(
      commands.conn(), "SELECT page_id FROM open_todos WHERE live = 1 LIMIT 1");
  Json blocks = Json::array();
  for (const Block& block : checked(list_page_blocks(commands.conn(), page))) {
    blocks.push_back({{"id", block.id},
                      {"blockType", block.block_type},
                      {"content", block.content},
                      {"plainText", block.plain_text},
                      {"props", block_props_to_json(block.props)},
                      {"sortOrder", block.sort_order}});
  }
  size_t edited = 0;
  while (edited + 1 < blocks.size() && blocks[edited]["blockType"] == "todo") ++edited;
  const std::string original = blocks[edited]["content"].get<std::string>();
  int64_t edit = 0;
  const auto save_args = [&] {
    const std::string text = original + " edit " + std::to_string(edit++);
    blocks[edited]["content"] = text;
    blocks[edited]["plainText"] = text;
    return Json{{"pageId", page}, {"blocks", blocks}};
  };
  const auto let_cache_go = [&commands] { checked(commands.conn().exec("PRAGMA shrink_memory")); };
  ListStartWatch watch(commands.conn());
  call_wall_ms(commands, "list_open_todos", Json::object());  // prepares the statements
  BlockingPool transport;  // threads kept between requests, as a transport keeps them
  std::vector<double> alone, behind, listing;
  for (auto _ : state) {
    alone.push_back(call_wall_ms(commands, "save_page_blocks", save_args()));
    Json args = save_args();
    let_cache_go();
    std::future<void> started = watch.next();
    // The list comes in on a transport's thread of its own; the save once the list has begun.
    auto listed = std::make_shared<std::promise<double>>();
    std::future<double> list = listed->get_future();
    transport.spawn([&commands, listed] {
      try {
        listed->set_value(call_wall_ms(commands, "list_open_todos", Json::object()));
      } catch (...) {
        listed->set_exception(std::current_exception());
      }
    });
    started.get();
    const double save = call_wall_ms(commands, "save_page_blocks", std::move(args));
    listing.push_back(list.get());
    behind.push_back(save);
    state.SetIterationTime(save / 1e3);
  }
  state.counters["save_alone_ms"] = median(alone);
  state.counters["save_behind_list_ms"] = median(behind);
  state.counters["save_behind_list_max_ms"] = *std::max_element(behind.begin(), behind.end());
  state.counters["list_ms"] = median(listing);
  state.counters["load"] = load_average();
}
BENCHMARK(BM_SaveWhileListingOpenTodos50k)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(40);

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
