// Single-page runs after an edit: the layout remembered between runs follows every change,
// and the folder ends as a full mirror would leave it.
#include "markdown/mirror.h"
#include "markdown/mirror_layout.h"

#include <gtest/gtest.h>

#include <random>

#include "markdown/mirror_test_support.h"
#include "util/json.h"

namespace quirlo {
namespace {

namespace fs = std::filesystem;
using testing::files_under;
using testing::MirrorHooks;
using testing::read_text;
using testing::set_title;
using testing::set_trashed;
using testing::TempDir;
using testing::TestWorkspace;
using testing::tree_texts;
using testing::write_text;

// Runs "UPDATE pages SET <assignment> WHERE id = <id>" on the connection.
void update_page(Connection& conn, const std::string& id, const std::string& assignment) {
  auto stmt = conn.prepare("UPDATE pages SET " + assignment + " WHERE id = ?1");
  ASSERT_TRUE(stmt.ok()) << stmt.error().text();
  stmt->bind(1, id);
  ASSERT_TRUE(stmt->run().ok());
}

TEST_F(MirrorHooks, SinglePageRenames) {
  const std::pair<std::string, std::string> renames[] = {{"Old", "New"}, {"old", "Old"}};
  for (const auto& [from, to] : renames) {
    fs::remove_all(mirror());
    std::string id = workspace_.add_page(from);
    mirror_page(id);
    EXPECT_TRUE(fs::exists(mirror() / (from + ".md")));
    set_title(workspace_, id, to);
    mirror_page(id);
    EXPECT_EQ(files_under(mirror()), (std::set<std::string>{to + ".md"})) << from << " " << to;
    EXPECT_EQ(known_files(workspace_, mirror()), (SyncManifest{{id, to + ".md"}}));
    set_trashed(workspace_, id);
    mirror_page(id);  // a trashed page loses its file
    EXPECT_TRUE(files_under(mirror()).empty());
  }
}

// The page's path after a single-page run: in the workspace's files, on disk, and as a fresh layout
// of the whole workspace gives it.
std::string mirrored_path(TestWorkspace& workspace, const fs::path& mirror, const std::string& id) {
  std::string relative = known_files(workspace, mirror)[id];
  EXPECT_TRUE(fs::exists(mirror / relative)) << relative;
  Result<std::vector<Page>> pages = list_live_pages(workspace.conn());
  EXPECT_TRUE(pages.ok());
  EXPECT_EQ(relative, assign_mirror_paths(*pages).at(id));
  return relative;
}

TEST_F(MirrorHooks, RememberedLayoutFollowsEveryPageChange) {
  std::string folder = workspace_.add_page("Folder");
  std::string id = workspace_.add_page("Plan", folder);
  std::string rival;
  update_page(workspace_.conn(), id, "sort_order = 5");
  mirror_page(id);
  ASSERT_EQ(mirrored_path(workspace_, mirror(), id), "Folder/Plan.md");

  struct Change {
    const char* what;
    std::function<void()> apply;
    const char* path;
  };
  const Change changes[] = {
      {"an earlier page takes the name", [&] { rival = workspace_.add_page("Plan", folder); },
       "Folder/Plan (2).md"},
      {"the folder page is retitled", [&] { set_title(workspace_, folder, "Work"); },
       "Work/Plan (2).md"},
      {"the rival moves behind it",
       [&] { update_page(workspace_.conn(), rival, "sort_order = 9"); }, "Work/Plan.md"},
      {"the rival moves in front again",
       [&] { update_page(workspace_.conn(), rival, "created_at = '', sort_order = 5"); },
       "Work/Plan (2).md"},
      {"the rival is trashed", [&] { set_trashed(workspace_, rival); }, "Work/Plan.md"},
      {"the page moves to the top", [&] { update_page(workspace_.conn(), id, "parent_id = NULL"); },
       "Plan.md"},
      {"a new top page of the same name comes first", [&] { workspace_.add_page("plan"); },
       "Plan (2).md"},
  };
  for (const Change& change : changes) {
    change.apply();
    mirror_page(id);
    EXPECT_EQ(mirrored_path(workspace_, mirror(), id), change.path) << change.what;
  }
  EXPECT_EQ(files_under(mirror()).count("Work/Plan.md"), 0u);
}

// A restored version writes its page with an upsert, whose conflict policy the change triggers
// inherit: a page changed twice before the next run must not fail the second write.
TEST_F(MirrorHooks, UpsertsOfAPageAlreadyChangedSucceed) {
  std::string id = workspace_.add_page("Start");
  mirror_page(id);
  for (const char* title : {"One", "Two"}) {
    Status written = workspace_.conn().exec(
        "INSERT INTO pages (id, title, icon, created_at, updated_at) VALUES ('" + id + "', '" +
        title + "', '', '', '') ON CONFLICT(id) DO UPDATE SET title = excluded.title");
    ASSERT_TRUE(written.ok()) << written.error().text();
  }
  mirror_page(id);
  EXPECT_EQ(mirrored_path(workspace_, mirror(), id), "Two.md");
}

TEST_F(MirrorHooks, RememberedLayoutFollowsOtherConnections) {
  std::string id = workspace_.add_page("Start");
  mirror_page(id);
  // A copy of the workspace under a new connection, as after a restore, with the page retitled.
  fs::path copy = dir_ / "copy.db";
  ASSERT_TRUE(vacuum_into(workspace_.conn(), copy).ok());
  Result<Connection> restored = open_database_file(copy);
  ASSERT_TRUE(restored.ok());
  update_page(*restored, id, "title = 'Restored'");
  with_inner([&](DbInner& inner) { inner.conn = std::move(*restored); });
  mirror_page(id);
  EXPECT_EQ(mirrored_path(workspace_, mirror(), id), "Restored.md");

  Result<Connection> other = open_database_file(copy);
  ASSERT_TRUE(other.ok());
  update_page(*other, id, "title = 'Elsewhere'");
  mirror_page(id);
  EXPECT_EQ(mirrored_path(workspace_, mirror(), id), "Elsewhere.md");
  EXPECT_EQ(files_under(mirror()), (std::set<std::string>{"Elsewhere.md"}));
}

TEST_F(MirrorHooks, SwitchedOffOrWithoutFolderDoNothing) {
  std::string id = workspace_.add_page("A");
  configure(mirror().string(), false);
  mirror_page(id);
  auto_sync();
  EXPECT_FALSE(fs::exists(mirror()));
  configure("", true);
  mirror_page(id);
  auto_sync();
  EXPECT_FALSE(fs::exists(mirror()));
  configure(mirror().string(), true);
  auto_sync();
  EXPECT_EQ(files_under(mirror()), (std::set<std::string>{"A.md"}));
}

// A tree of a few hundred pages with clashing names, changed at random: after every change the
// layout updated for the changed page only equals a fresh layout of every page.
TEST_F(MirrorHooks, UpdatedLayoutEqualsAFreshOne) {
  std::mt19937 rng(11);
  auto below = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  const std::vector<std::string> titles = {"Plan",        "plan", "Plan.md", "Plan (2)",
                                           "plan (2).md", "a/b",  "ΟΔΟΣ",    "x"};
  std::vector<std::string> ids;
  for (int i = 0; i < 120; ++i) {
    ids.push_back(workspace_.add_page(titles[below(titles.size())],
                                      ids.empty() || below(3) == 0 ? "" : ids[below(ids.size())]));
  }
  MirrorLayout layout = MirrorLayout::of_workspace(workspace_.conn()).value();
  const std::vector<std::string> changes = {
      "title = 'Plan'",  "title = 'Plan.md'", "is_trashed = 1",   "is_trashed = 0",
      "sort_order = -1", "sort_order = 7",    "parent_id = NULL", "parent_id = ?2"};
  for (int step = 0; step < 150; ++step) {
    const size_t at = below(ids.size());
    std::string id = ids[at];
    if (step % 25 == 24) {
      ids.push_back(workspace_.add_page("Plan", id));
      id = ids.back();
    } else if (step % 37 == 36) {
      ASSERT_TRUE(workspace_.conn().exec("DELETE FROM pages WHERE id = '" + id + "'").ok());
    } else {
      const std::string& change = changes[below(changes.size())];
      auto stmt = workspace_.conn().prepare("UPDATE pages SET " + change + " WHERE id = ?1");
      ASSERT_TRUE(stmt.ok());
      stmt->bind(1, id);
      // Parents come earlier in the list: a circle would only ever be laid out from scratch.
      if (change.ends_with("?2")) stmt->bind(2, ids[below(std::max<size_t>(at, 1))]);
      ASSERT_TRUE(stmt->run().ok());
    }
    ASSERT_TRUE(layout.update(workspace_.conn(), {id}).ok());
    Result<std::vector<Page>> pages = list_live_pages(workspace_.conn());
    ASSERT_TRUE(pages.ok());
    ASSERT_EQ(layout.paths(), assign_mirror_paths(*pages)) << "after step " << step;
  }
}

// After a retitle, a move or a trash, the single-page run leaves the folder as a full mirror does:
// the subtree's files move along, clashing names are renumbered, files of gone pages go.
TEST_F(MirrorHooks, SinglePageRunAfterLayoutChangesEqualsAFullMirror) {
  const std::string top = workspace_.add_page("Top");
  const std::string twin = workspace_.add_page("Plan");
  const std::string plan = workspace_.add_page("Plan", top);
  workspace_.add_block(workspace_.add_page("Leaf", plan), "paragraph", "leaf text", "leaf text");
  const std::string other = workspace_.add_page("Other");
  TempDir full_dir;
  const fs::path full = full_dir / "pages";
  mirror_page(top);  // lays out and writes once
  ASSERT_TRUE(mirror_pages_to_markdown(workspace_.conn(), mirror()).ok());
  struct Step {
    const char* what;
    std::function<void()> apply;
    std::string page;
  };
  const Step steps[] = {
      {"retitle a parent", [&] { set_title(workspace_, top, "Renamed"); }, top},
      {"move a subtree beside its twin",
       [&] { update_page(workspace_.conn(), plan, "parent_id = NULL"); }, plan},
      {"move it under another page",
       [&] { update_page(workspace_.conn(), plan, "parent_id = '" + other + "'"); }, plan},
      {"trash the twin", [&] { set_trashed(workspace_, twin); }, twin},
      {"trash a subtree", [&] { set_trashed(workspace_, other); }, other},
  };
  for (const Step& step : steps) {
    step.apply();
    mirror_page(step.page);
    fs::remove_all(full);
    ASSERT_TRUE(mirror_pages_to_markdown(workspace_.conn(), full).ok());
    EXPECT_EQ(tree_texts(mirror()), tree_texts(full)) << step.what;
  }
}

// A database page remembers its record lines between single-page runs; after each kind of change
// its file must still be what a full mirror writes.
TEST_F(MirrorHooks, DatabasePageRunAfterRecordChangesEqualsAFullMirror) {
  const std::string table = workspace_.add_page("Table", "", false, "database");
  ASSERT_TRUE(ensure_default_database(workspace_.conn(), table).ok());  // columns and two records
  const std::string other = workspace_.add_page("Other table", "", false, "database");
  ASSERT_TRUE(ensure_default_database(workspace_.conn(), other).ok());
  auto run = [&](const std::string& sql) { ASSERT_TRUE(workspace_.conn().exec(sql).ok()) << sql; };
  auto first_title_column = [&] {
    auto stmt = workspace_.conn().prepare(
        "SELECT id FROM db_columns WHERE page_id = ?1 AND col_type = 'title'");
    EXPECT_TRUE(stmt.ok());
    stmt->bind(1, table);
    EXPECT_TRUE(stmt->step().value());
    return stmt->text(0).value();
  };
  const std::string title_column = first_title_column();
  const std::string where = "page_id = '" + table + "'";
  struct Step {
    const char* what;
    std::string sql;
    std::string page;
    bool elsewhere = false;  // another connection commits it
  };
  const Step steps[] = {
      {"edit a record",
       "UPDATE db_rows SET cells_json = json_set(cells_json, '$." + title_column +
           "', 'Edited | cell') WHERE rowid = (SELECT MIN(rowid) FROM db_rows WHERE " + where + ")",
       table},
      {"add a record",
       "INSERT INTO db_rows (id, page_id, cells_json, sort_order, created_at, updated_at) "
       "VALUES ('r-new', '" +
           table + "', '{\"" + title_column + "\":\"New\"}', -1, '2026-01-01', '2026-01-01')",
       table},
      {"reorder records", "UPDATE db_rows SET sort_order = 100 - sort_order WHERE " + where, table},
      {"a record tied in the order",
       "INSERT INTO db_rows (id, page_id, cells_json, sort_order, created_at, updated_at) "
       "SELECT 'r-tie', page_id, cells_json, sort_order, created_at, updated_at FROM db_rows "
       "WHERE " +
           where + " ORDER BY sort_order LIMIT 1",
       table},
      {"move one record",
       "UPDATE db_rows SET sort_order = sort_order + 1000 WHERE rowid = (SELECT MIN(rowid) FROM "
       "db_rows WHERE " +
           where + ")",
       table},
      {"unreadable cells", "UPDATE db_rows SET cells_json = 'not json' WHERE id = 'r-new'", table},
      {"rename a column",
       "UPDATE db_columns SET name = 'Renamed' WHERE id = '" + title_column + "'", table},
      {"relabel an option",
       "UPDATE db_columns SET options_json = replace(options_json, '\"label\":\"', "
       "'\"label\":\"X ') WHERE " +
           where,
       table},
      {"another table in between", "UPDATE pages SET title = 'Other' WHERE id = '" + other + "'",
       other},
      {"delete a record", "DELETE FROM db_rows WHERE id = 'r-new'", table},
      {"another connection edits a record",
       "UPDATE db_rows SET cells_json = '{}' WHERE id = 'r-tie'", table, true},
      {"a record moves to the other table",
       "UPDATE db_rows SET page_id = '" + other + "' WHERE id = 'r-tie'", other},
  };
  mirror_page(table);  // lays out and fills the memo
  ASSERT_TRUE(mirror_pages_to_markdown(workspace_.conn(), mirror()).ok());
  TempDir full_dir;
  const fs::path full = full_dir / "pages";
  for (const Step& step : steps) {
    if (step.elsewhere) {
      Result<Connection> second = Connection::open_file(workspace_.data_dir() / "quirlo.db");
      ASSERT_TRUE(second.ok());
      ASSERT_TRUE(second->exec(step.sql).ok()) << step.sql;
    } else {
      run(step.sql);
    }
    mirror_page(step.page);
    mirror_page(table);
    fs::remove_all(full);
    ASSERT_TRUE(mirror_pages_to_markdown(workspace_.conn(), full).ok());
    EXPECT_EQ(tree_texts(mirror()), tree_texts(full)) << step.what;
  }
}

// When the last child of "Plan.md" goes, so does its folder, and the page "Plan" gets "Plan.md".
TEST_F(MirrorHooks, UpdatedLayoutFreesAFolderName) {
  const std::string plain = workspace_.add_page("Plan");
  const std::string dotted = workspace_.add_page("Plan.md");
  const std::string child = workspace_.add_page("c", dotted);
  MirrorLayout layout = MirrorLayout::of_workspace(workspace_.conn()).value();
  EXPECT_EQ(layout.paths().at(plain), "Plan (2).md");
  set_trashed(workspace_, child);
  ASSERT_TRUE(layout.update(workspace_.conn(), {child}).ok());
  EXPECT_EQ(layout.paths().at(plain), "Plan.md");
  EXPECT_EQ(layout.paths(), assign_mirror_paths(list_live_pages(workspace_.conn()).value()));
  // A title that looks like a numbered name competes with the numbered names.
  const std::string numbered = workspace_.add_page("Plan (2)");
  const std::string twin = workspace_.add_page("plan");
  ASSERT_TRUE(layout.update(workspace_.conn(), {numbered, twin}).ok());
  EXPECT_EQ(layout.paths().at(numbered), "Plan (2).md");
  EXPECT_EQ(layout.paths().at(twin), "plan (3).md");
  EXPECT_EQ(layout.paths(), assign_mirror_paths(list_live_pages(workspace_.conn()).value()));
}

}  // namespace
}  // namespace quirlo
