// The Markdown mirror on the generated 10,000- and 50,000-page workspaces.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bench_support.h"
#include "db/database.h"
#include "db/mirror_files.h"
#include "db/mirror_mark.h"
#include "markdown/mirror.h"
#include "workspace_generator.h"

namespace quirlo::bench {
namespace {

// Every page of the workspace mirrored into the configured folder once, as a finished launch
// leaves it; the folder then agrees with the workspace but for what changes later.
void mirror_once(DbInner& inner) {
  Result<MirrorFolderState> state =
      mirror_folder_state(inner.conn, inner.config.markdown_sync_dir, false,
                          [] { return std::vector<std::pair<std::string, std::string>>(); });
  if (state.ok() && state->known && state->complete) return;
  (void)mirror_workspace_pages(inner, inner.config.markdown_sync_dir);
}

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

// The 10,000-page workspace with the mirror on and every page mirrored once.
DbInner mirrored_workspace() {
  DbInner inner;
  inner.conn = open_database_file(large_workspace().data_dir / kDatabaseFileName).value();
  inner.config.auto_sync_markdown = true;
  inner.config.markdown_sync_dir = mirror_folder().string();
  mirror_once(inner);
  return inner;
}

void BM_MirrorOnePage(benchmark::State& state) {
  DbInner inner = mirrored_workspace();
  for (auto _ : state) mirror_page_to_markdown(inner, large_workspace().big_page_id);
}
BENCHMARK(BM_MirrorOnePage)->Unit(benchmark::kMillisecond);

// A page added and mirrored, as create_page does it: only the new page's place is laid out. The
// pages are added inside a transaction that is rolled back, so the cache stays as generated. With
// a depth, the pages go to the bottom of a chain of that many pages.
void mirror_page_added(benchmark::State& state, const GeneratedWorkspace& workspace, int depth,
                       std::filesystem::path folder = {}) {
  DbInner inner;
  inner.conn = open_database_file(workspace.data_dir / kDatabaseFileName).value();
  inner.config.auto_sync_markdown = true;
  if (folder.empty()) folder = workspace.data_dir.parent_path() / "bench-mirror-added";
  inner.config.markdown_sync_dir = folder.string();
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

// The same with every page mirrored first, so that the manifest holds 10,000 entries: each added
// page appends one line to its journal.
void BM_MirrorPageAddedBesideAFullManifest10k(benchmark::State& state) {
  Connection conn = open_database_file(large_workspace().data_dir / kDatabaseFileName).value();
  const std::filesystem::path folder = mirror_folder().string() + "-full";
  if (!mirror_pages_to_markdown(conn, folder).ok()) state.SkipWithError("full mirror failed");
  conn.close();
  GeneratedWorkspace workspace = large_workspace();
  mirror_page_added(state, workspace, 0, folder);
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_MirrorPageAddedBesideAFullManifest10k)->Unit(benchmark::kMillisecond)->Iterations(300);

// Beside it, what each change cost before: the whole 10,000-entry manifest written again.
void BM_WholeManifestWritten10k(benchmark::State& state) {
  Connection conn = open_database_file(large_workspace().data_dir / kDatabaseFileName).value();
  const SyncManifest manifest = [&] {
    std::map<std::string, std::string> paths = assign_mirror_paths(list_live_pages(conn).value());
    return SyncManifest(paths.begin(), paths.end());
  }();
  const std::filesystem::path folder = mirror_folder().string() + "-manifest";
  std::filesystem::create_directories(folder);
  for (auto _ : state) write_sync_manifest(folder, manifest);
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_WholeManifestWritten10k)->Unit(benchmark::kMillisecond);

// The page with the most children, and its subtree trashed (?2 = 1) or restored (?2 = 0).
constexpr const char* kWidestParent =
    "SELECT parent_id FROM pages WHERE parent_id IS NOT NULL GROUP BY parent_id "
    "ORDER BY COUNT(*) DESC LIMIT 1";
constexpr const char* kTrashSubtree =
    "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION SELECT p.id FROM pages p JOIN tree t ON "
    "p.parent_id = t.id) UPDATE pages SET is_trashed = ?2 WHERE id IN (SELECT id FROM tree)";

// Trashing a page with its subtree and restoring it, each followed by its mirror run, beside the
// same UPDATEs alone (the counter, per trash and restore pair). Rolled back afterwards.
void BM_MirrorTrashAndRestore10k(benchmark::State& state) {
  DbInner inner = mirrored_workspace();
  const std::string page = query_single_text_or_empty(inner.conn, kWidestParent);
  Statement set_trashed = inner.conn.prepare(kTrashSubtree).value();
  mirror_page_to_markdown(inner, page);  // lays out every page once
  if (!inner.conn.exec("BEGIN").ok()) state.SkipWithError("no transaction");
  double sql_seconds = 0;
  for (auto _ : state) {
    for (int trashed : {1, 0}) {
      const auto started = std::chrono::steady_clock::now();
      set_trashed.reset();
      set_trashed.bind(1, page).bind(2, trashed);
      if (!set_trashed.run().ok()) state.SkipWithError("update failed");
      sql_seconds +=
          std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      mirror_page_to_markdown(inner, page);
    }
  }
  (void)inner.conn.exec("ROLLBACK");
  state.counters["subtree_pages"] = static_cast<double>(
      query_single_count(inner.conn,
                         "WITH RECURSIVE tree(id) AS (SELECT '" + page +
                             "' UNION SELECT p.id FROM pages p JOIN tree t ON p.parent_id = t.id) "
                             "SELECT COUNT(*) FROM tree")
          .value());
  state.counters["sql_only_ms"] = sql_seconds * 1000 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_MirrorTrashAndRestore10k)->Unit(benchmark::kMillisecond);
// A fixed count: every added page joins one naming group, whose cost grows with it.
BENCHMARK(BM_MirrorPageAdded10k)->Unit(benchmark::kMillisecond)->Iterations(300);
void BM_MirrorPageAdded50k(benchmark::State& state) {
  mirror_page_added(state, huge_workspace(), 0);
}
BENCHMARK(BM_MirrorPageAdded50k)->Unit(benchmark::kMillisecond);
void BM_MirrorPageAddedAtDepth1000(benchmark::State& state) {
  mirror_page_added(state, huge_workspace(), 1000);
}
BENCHMARK(BM_MirrorPageAddedAtDepth1000)->Unit(benchmark::kMillisecond);

// The 50,000-page workspace with the mirror on and every page mirrored once.
DbInner mirrored_huge_workspace() {
  DbInner inner;
  inner.conn = checked(open_database_file(huge_workspace().data_dir / kDatabaseFileName));
  const std::filesystem::path folder = huge_workspace().data_dir.parent_path() / "bench-mirror-50k";
  inner.config.auto_sync_markdown = true;
  inner.config.markdown_sync_dir = folder.string();
  mirror_once(inner);
  return inner;
}

// The first trash of a page with its subtree after a launch whose mirror mark held (nothing of the
// mirror in memory), beside the second one, with every page mirrored once, and beside the bare
// UPDATE that trashes the subtree (sql_ms). Each trash is restored with its mirror run; rolled
// back afterwards. Wall and CPU of each run.
void first_trash_after_launch(benchmark::State& state, DbInner inner) {
  const std::string page = query_single_text_or_empty(inner.conn, kWidestParent);
  Statement set_trashed = checked(inner.conn.prepare(kTrashSubtree));
  auto change = [&](int trashed) {
    set_trashed.reset();
    set_trashed.bind(1, page).bind(2, trashed);
    if (!set_trashed.run().ok()) state.SkipWithError("update failed");
  };
  double first_ms = 0, second_ms = 0, first_cpu_ms = 0, second_cpu_ms = 0, sql_ms = 0;
  for (auto _ : state) {
    inner.mirror_memory.reset();  // a new process
    if (!inner.conn.exec("BEGIN").ok()) state.SkipWithError("no transaction");
    for (int round = 0; round < 2; ++round) {
      const auto updated = std::chrono::steady_clock::now();
      change(1);
      sql_ms +=
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - updated)
              .count();
      const auto started = std::chrono::steady_clock::now();
      const double cpu = thread_cpu_ms();
      mirror_page_to_markdown(inner, page);
      const double ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
              .count();
      (round == 0 ? first_ms : second_ms) += ms;
      (round == 0 ? first_cpu_ms : second_cpu_ms) += thread_cpu_ms() - cpu;
      change(0);
      mirror_page_to_markdown(inner, page);
    }
    (void)inner.conn.exec("ROLLBACK");
  }
  const auto runs = static_cast<double>(state.iterations());
  state.counters["first_ms"] = first_ms / runs;
  state.counters["second_ms"] = second_ms / runs;
  state.counters["first_cpu_ms"] = first_cpu_ms / runs;
  state.counters["second_cpu_ms"] = second_cpu_ms / runs;
  state.counters["sql_ms"] = sql_ms / runs / 2;
  state.counters["load"] = load_average();
}
void BM_MirrorFirstTrashAfterLaunch10k(benchmark::State& state) {
  first_trash_after_launch(state, mirrored_workspace());
}
BENCHMARK(BM_MirrorFirstTrashAfterLaunch10k)->Unit(benchmark::kMillisecond)->Iterations(2);
void BM_MirrorFirstTrashAfterLaunch50k(benchmark::State& state) {
  first_trash_after_launch(state, mirrored_huge_workspace());
}
BENCHMARK(BM_MirrorFirstTrashAfterLaunch50k)->Unit(benchmark::kMillisecond)->Iterations(2);

// A launch after a session of 15 new pages (each mirrored as create_page does) that stopped
// without leaving the mirror's mark (killed, or a start stopped before its launch mirror ended),
// the launch's mirror work, its CPU beside its wall time (the counters; the iteration's time
// includes the session). The pages are removed again afterwards.
void launch_without_mark(benchmark::State& state, DbInner inner) {
  Database db(std::move(inner));
  double cpu_ms = 0;
  double wall_ms = 0;
  for (auto _ : state) {
    std::vector<std::string> added;
    {
      DbGuard guard = checked(lock_db(db));
      Statement insert = checked(guard->conn.prepare(
          "INSERT INTO pages (id, title, icon, sort_order, created_at, updated_at) VALUES (?1, "
          "?2, '', 1000000 + ?3, '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z')"));
      for (int i = 0; i < 15; ++i) {
        added.push_back("bench-session-" + std::to_string(i));
        insert.reset();
        insert.bind(1, added.back()).bind(2, "Session page " + std::to_string(i)).bind(3, i);
        if (!insert.run().ok()) state.SkipWithError("insert failed");
        mirror_page_to_markdown(*guard, added.back());
      }
      guard->mirror_memory.reset();  // a new process
      (void)drop_mirror_mark(guard->conn);
    }
    const auto started = std::chrono::steady_clock::now();
    const double cpu = process_cpu_ms();
    mirror_workspace_at_launch(db);
    cpu_ms += process_cpu_ms() - cpu;
    wall_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
                   .count();
    DbGuard guard = checked(lock_db(db));
    for (const std::string& id : added) {
      (void)guard->conn.exec("DELETE FROM pages WHERE id = '" + id + "'");
    }
    mirror_page_to_markdown(*guard, "");
  }
  state.counters["cpu_ms"] = cpu_ms / static_cast<double>(state.iterations());
  state.counters["wall_ms"] = wall_ms / static_cast<double>(state.iterations());
  state.counters["load"] = load_average();
}
void BM_MirrorLaunchWithoutMark10k(benchmark::State& state) {
  launch_without_mark(state, mirrored_workspace());
}
BENCHMARK(BM_MirrorLaunchWithoutMark10k)->Unit(benchmark::kMillisecond)->Iterations(1);
void BM_MirrorLaunchWithoutMark50k(benchmark::State& state) {
  launch_without_mark(state, mirrored_huge_workspace());
}
BENCHMARK(BM_MirrorLaunchWithoutMark50k)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace quirlo::bench
