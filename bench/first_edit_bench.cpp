// The first rename and the first move of a page after a launch beside the second, on copies of the
// generated 10,000- and 50,000-page workspaces with the Markdown mirror on, and beside them the
// raw engine's own first UPDATE of the same row after the same kind of launch.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "bench_support.h"
#include "commands/commands.h"
#include "db/search_index.h"
#include "markdown/mirror.h"
#include "util/time.h"

namespace quirlo::bench {
namespace {

constexpr int kLaunches = 7;

struct Timing {
  double wall_ms = 0;
  double cpu_ms = 0;
};

// A copy of the workspace with the mirror on, every page mirrored by a first session that stopped
// cleanly (its mark left), as a user's earlier run leaves it.
class MirroredCopy {
 public:
  explicit MirroredCopy(const GeneratedWorkspace& workspace) : copy_(workspace) {
    Launch first(*this);
    first.stop();
  }

  std::filesystem::path file() const { return copy_.dir() / kDatabaseFileName; }
  std::filesystem::path folder() const { return copy_.dir() / "pages"; }

  // The workspace as the application's set-up opens it, and its launch work run to its end, as
  // it has by the time the user renames a page: the launch mirror and the search index's
  // catch-up. The commands answer through the real dispatcher.
  class Launch {
   public:
    explicit Launch(const MirroredCopy& copy)
        : commands_(open(copy), register_workspace_commands, std::make_unique<MirrorHooks>()) {
      commands_.configure([&](DbInner& inner) {
        inner.config.active_data_dir = copy.copy_.dir().string();
        inner.config.auto_sync_markdown = true;
        inner.config.markdown_sync_dir = copy.folder().string();
      });
      mirror_workspace_at_launch(commands_.database());
      refresh_search_index_in_steps(commands_.database());
    }

    // update_page through the dispatcher, timed (the command runs on the pool's thread).
    Timing update(const std::string& id, Json patch) {
      const auto started = std::chrono::steady_clock::now();
      const double cpu = process_cpu_ms();
      std::string error;
      std::optional<Json> answer =
          commands_.call("update_page", Json{{"id", id}, {"patch", std::move(patch)}}, error);
      const Timing timing{ms_since(started), process_cpu_ms() - cpu};
      if (!answer) throw std::runtime_error("update_page: " + error);
      return timing;
    }

    // A clean stop leaves the mirror's mark, as the application's end does.
    void stop() { leave_mirror_mark(*checked(lock_db(commands_.database()))); }

   private:
    static Connection open(const MirroredCopy& copy) {
      Connection conn = checked(open_database_file(copy.file()));
      checked(init_schema(conn, true));
      return conn;
    }

    BenchCommands commands_;
  };

 private:
  WorkspaceCopy copy_;
};

// The columns update_page writes, as it binds them.
struct PageRow {
  std::string id;
  std::string title;
  std::string icon;
  std::optional<std::string> parent;
  int64_t sort_order = 0;
};

PageRow read_row(const std::filesystem::path& file, const std::string& where) {
  Connection conn = checked(open_database_file(file));
  Statement select = checked(conn.prepare(
      "SELECT id, title, icon, parent_id, sort_order, cover, is_favorite FROM pages WHERE " +
      where));
  if (!checked(select.step())) throw std::runtime_error("no page " + where);
  PageRow row{checked(select.text(0)), checked(select.text(1)), checked(select.text(2)),
              checked(select.optional_text(3)), checked(select.integer(4))};
  if (checked(select.optional_text(5)) || checked(select.integer(6)) != 0) {
    throw std::runtime_error("the page has a cover or is a favourite");
  }
  return row;
}

Json patch_of(const PageRow& row) {
  Json parent = row.parent ? Json(*row.parent) : Json(nullptr);
  return Json{{"title", row.title}, {"parentId", parent}, {"sortOrder", row.sort_order}};
}

// The raw engine after the same kind of launch: sqlite3 opened on the file and its schema read (as
// the program's launch reads it), then update_page's own UPDATE of the row bound as it binds it,
// twice, in a transaction rolled back.
std::pair<Timing, Timing> raw_updates(const std::filesystem::path& file, const PageRow& first,
                                      const PageRow& second) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
      sqlite3_exec(db, "SELECT COUNT(*) FROM sqlite_master; BEGIN", nullptr, nullptr, nullptr) !=
          SQLITE_OK) {
    throw std::runtime_error("sqlite3 open");
  }
  Timing timings[2];
  const PageRow* rows[2] = {&first, &second};
  for (int round = 0; round < 2; ++round) {
    const PageRow& row = *rows[round];
    const std::string now = now_rfc3339();
    const auto started = std::chrono::steady_clock::now();
    const double cpu = thread_cpu_ms();
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db,
                       "UPDATE pages SET title = ?1, icon = ?2, cover = ?3, is_favorite = ?4, "
                       "parent_id = ?5, sort_order = ?6, updated_at = ?7 WHERE id = ?8",
                       -1, &stmt, nullptr);
    sqlite3_bind_text(stmt, 1, row.title.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 2, row.icon.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_null(stmt, 3);
    sqlite3_bind_int64(stmt, 4, 0);
    if (row.parent) sqlite3_bind_text(stmt, 5, row.parent->c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(stmt, 6, row.sort_order);
    sqlite3_bind_text(stmt, 7, now.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 8, row.id.c_str(), -1, SQLITE_TRANSIENT);
    const int rc = sqlite3_step(stmt);
    sqlite3_finalize(stmt);
    timings[round] = {ms_since(started), thread_cpu_ms() - cpu};
    if (rc != SQLITE_DONE) throw std::runtime_error("raw UPDATE failed");
  }
  sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close_v2(db);
  return {timings[0], timings[1]};
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Over kLaunches launches: a leaf page four levels down renamed (or moved under another page)
// twice, each change timed, then put back untimed before the clean stop; after each launch, the
// raw UPDATEs of the same row. One line per launch, and the medians and worst ratio as counters.
void first_edit_after_launch(benchmark::State& state, const GeneratedWorkspace& workspace,
                             int pages, bool move) {
  MirroredCopy copy(workspace);
  const PageRow page = read_row(copy.file(), "sort_order = " + std::to_string(pages * 4 / 5));
  PageRow first = page;
  PageRow second = page;
  if (move) {
    // Leaves at the top level, outside the page's subtree.
    first.parent = read_row(copy.file(), "sort_order = " + std::to_string(pages * 3 / 5 + 1)).id;
    second.parent = read_row(copy.file(), "sort_order = " + std::to_string(pages * 3 / 5 + 3)).id;
    first.sort_order = second.sort_order = 0;
  } else {
    first.title = "Renamed once " + page.title;
    second.title = "Renamed twice " + page.title;
  }
  std::vector<double> firsts, seconds, ratios, raw_firsts, launches;
  for (auto _ : state) {
    for (int launch = 0; launch < kLaunches; ++launch) {
      const auto started = std::chrono::steady_clock::now();
      const double cpu = process_cpu_ms();
      MirroredCopy::Launch session(copy);
      const Timing launched{ms_since(started), process_cpu_ms() - cpu};
      const Timing one = session.update(page.id, patch_of(first));
      const Timing two = session.update(page.id, patch_of(second));
      session.update(page.id, patch_of(page));
      session.stop();
      const auto [raw_one, raw_two] = raw_updates(copy.file(), first, second);
      std::printf(
          "  %s launch %d: first %.2f ms CPU / %.2f wall, second %.2f / %.2f, first / second "
          "%.2fx CPU %.2fx wall; raw first UPDATE %.2f ms CPU / %.2f wall, second %.2f / %.2f; "
          "launch %.0f ms CPU / %.0f wall; load %.1f\n",
          move ? "move" : "rename", launch + 1, one.cpu_ms, one.wall_ms, two.cpu_ms, two.wall_ms,
          one.cpu_ms / two.cpu_ms, one.wall_ms / two.wall_ms, raw_one.cpu_ms, raw_one.wall_ms,
          raw_two.cpu_ms, raw_two.wall_ms, launched.cpu_ms, launched.wall_ms, load_average());
      std::fflush(stdout);
      firsts.push_back(one.cpu_ms);
      seconds.push_back(two.cpu_ms);
      ratios.push_back(one.cpu_ms / two.cpu_ms);
      raw_firsts.push_back(raw_one.cpu_ms);
      launches.push_back(launched.cpu_ms);
    }
  }
  state.counters["first_cpu_ms"] = median(firsts);
  state.counters["second_cpu_ms"] = median(seconds);
  state.counters["ratio_median"] = median(ratios);
  state.counters["ratio_worst"] = *std::max_element(ratios.begin(), ratios.end());
  state.counters["raw_first_cpu_ms"] = median(raw_firsts);
  state.counters["launch_cpu_ms"] = median(launches);
  state.counters["load"] = load_average();
}

void BM_FirstRenameAfterLaunch10k(benchmark::State& state) {
  first_edit_after_launch(state, large_workspace(), 10'000, false);
}
BENCHMARK(BM_FirstRenameAfterLaunch10k)->Unit(benchmark::kMillisecond)->Iterations(1);
void BM_FirstMoveAfterLaunch10k(benchmark::State& state) {
  first_edit_after_launch(state, large_workspace(), 10'000, true);
}
BENCHMARK(BM_FirstMoveAfterLaunch10k)->Unit(benchmark::kMillisecond)->Iterations(1);
void BM_FirstRenameAfterLaunch50k(benchmark::State& state) {
  first_edit_after_launch(state, huge_workspace(), 50'000, false);
}
BENCHMARK(BM_FirstRenameAfterLaunch50k)->Unit(benchmark::kMillisecond)->Iterations(1);
void BM_FirstMoveAfterLaunch50k(benchmark::State& state) {
  first_edit_after_launch(state, huge_workspace(), 50'000, true);
}
BENCHMARK(BM_FirstMoveAfterLaunch50k)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace quirlo::bench
