#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "db/mirror_files.h"
#include "db/mirror_mark.h"
#include "markdown/mirror_memory.h"
#include "markdown/mirror_stored_layout.h"
#include "markdown/mirror_test_support.h"
#include "util/files.h"

namespace quirlo {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::write_text;

class MirrorLaunch : public testing::MirrorHooks {
 protected:
  void SetUp() override {
    MirrorHooks::SetUp();
    plan_ = workspace_.add_page("Plan");
    child_ = workspace_.add_page("Step", plan_);
    workspace_.add_block(plan_, "paragraph", "first", "first");
    mirror_workspace_at_launch(workspace_.db());
    leave_mark();
    ASSERT_TRUE(mark());
  }
  void leave_mark() {
    with_inner([](DbInner& inner) { leave_mirror_mark(inner); });
  }
  std::optional<MirrorMark> mark() { return read_mirror_mark(workspace_.conn()).value(); }
  // A launch of a new process: nothing kept in memory from the run before.
  void launch() {
    with_inner([](DbInner& inner) { inner.mirror_memory.reset(); });
    mirror_workspace_at_launch(workspace_.db());
  }
  std::string plan_file() { return read_text(mirror() / "Plan.md"); }

  std::string plan_;
  std::string child_;
};

// With the mark stored and nothing in the folder touched, the launch renders nothing: a page
// changed behind a mark put back by hand stays as the folder has it.
TEST_F(MirrorLaunch, AStoredMarkSparesTheLaunchEveryPage) {
  const MirrorMark kept = *mark();
  workspace_.add_block(plan_, "paragraph", "unseen", "unseen");
  EXPECT_FALSE(mark());
  ASSERT_TRUE(write_mirror_mark(workspace_.conn(), kept).ok());
  launch();
  EXPECT_EQ(plan_file().find("unseen"), std::string::npos);
  // The run wrote nothing, so the mark stays with its time.
  leave_mark();
  EXPECT_EQ(mark(), kept);
}

// What changed while the program was not running is found, and the folder mirrors the workspace
// again; the next stop marks it.
TEST_F(MirrorLaunch, ChangesWhileClosedAreFound) {
  struct Case {
    const char* name;
    std::function<void()> change;
  };
  const std::vector<Case> cases = {
      {"a save the mirror never caught up with (crash)",
       [&] { workspace_.add_block(plan_, "paragraph", "late", "late"); }},
      {"a mirror file edited", [&] { write_text(mirror() / "Plan.md", "edited"); }},
      {"a mirror file deleted", [&] { fs::remove(mirror() / "Plan.md"); }},
      {"a mirror folder deleted", [&] { fs::remove_all(mirror() / "Plan"); }},
      {"the mirror folder deleted", [&] { fs::remove_all(mirror()); }},
      {"another mirror folder set", [&] { configure((dir_ / "other").string(), true); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    configure(mirror().string(), true);
    mirror_workspace_at_launch(workspace_.db());
    leave_mark();
    ASSERT_TRUE(mark());
    c.change();
    fs::path folder;
    with_inner([&](DbInner& inner) { folder = inner.config.markdown_sync_dir; });
    launch();
    const fs::path full = dir_ / "full";
    fs::remove_all(full);
    ASSERT_TRUE(mirror_pages_to_markdown(workspace_.conn(), full).ok());
    EXPECT_EQ(testing::tree_texts(folder), testing::tree_texts(full));
    leave_mark();
    ASSERT_TRUE(mark());
    EXPECT_EQ(mark()->folder, folder.string());
  }
}

// A process killed while its mirror was under way (one page written, the rest still waiting):
// the next launch writes exactly the pages changed since their files were written, also those
// an older build or another connection changed, and leaves every other file as the folder has
// it.
TEST_F(MirrorLaunch, AfterAKillTheLaunchWritesExactlyTheChangedPages) {
  const std::string other = workspace_.add_page("Other");
  workspace_.add_page("Untouched");
  mirror_workspace_at_launch(workspace_.db());  // the folder agrees again
  const fs::path database = workspace_.data_dir() / kDatabaseFileName;
  const fs::path folder = mirror();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Another process on the same workspace file, which dies without a word.
    DbInner inner;
    inner.conn = std::move(open_database_file(database)).value();
    inner.config.markdown_sync_dir = folder.string();
    inner.config.auto_sync_markdown = true;
    (void)inner.conn.exec("UPDATE pages SET title = 'Renamed step' WHERE id = '" + child_ + "'");
    (void)inner.conn.exec(
        "INSERT INTO blocks (id, page_id, block_type, content, plain_text, "
        "props_json, sort_order, created_at, updated_at) VALUES ('late', '" +
        plan_ + "', 'paragraph', 'late', 'late', '{}', 9, 't', 't')");
    (void)inner.conn.exec("UPDATE pages SET title = 'Other text' WHERE id = '" + other + "'");
    mirror_page_to_markdown(inner, other);  // written; the others wait
    (void)mirror_page_to_markdown_later(inner, plan_);
    ::raise(SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  // Changed by a program that keeps no mirror: a page added.
  const std::string fresh = workspace_.add_page("Fresh");
  // A user's edit of a page nothing changed: a launch that wrote every page would undo it.
  write_text(folder / "Untouched.md", "edited by hand");
  const ino_t other_file = testing::inode_of(folder / "Other text.md");
  launch();
  EXPECT_NE(plan_file().find("late"), std::string::npos);
  EXPECT_FALSE(fs::exists(folder / "Plan" / "Step.md"));
  EXPECT_TRUE(fs::exists(folder / "Plan" / "Renamed step.md"));
  EXPECT_TRUE(fs::exists(folder / "Fresh.md"));
  EXPECT_EQ(testing::inode_of(folder / "Other text.md"), other_file);
  EXPECT_EQ(read_text(folder / "Untouched.md"), "edited by hand");
  EXPECT_TRUE(read_mirror_changes(workspace_.conn()).value().content.empty());
  EXPECT_TRUE(read_mirror_changes(workspace_.conn()).value().layout.empty());
  leave_mark();
  EXPECT_TRUE(mark());
  EXPECT_EQ(testing::known_files(workspace_, folder).at(fresh), "Fresh.md");
}

// The first subtree change after a launch whose mark held (nothing of the mirror in memory)
// moves the subtree's files and renames the names it frees or takes, as a full mirror would,
// without writing the other pages again and without laying out every page: it follows the layout
// the workspace file keeps.
TEST_F(MirrorLaunch, TheFirstSubtreeChangeAfterALaunchWritesOnlyWhatMoved) {
  const std::string twin = workspace_.add_page("Plan");
  workspace_.add_page("Untouched");
  const std::string other = workspace_.add_page("Other");
  workspace_.add_page("Step", other);
  workspace_.add_page("Inside", workspace_.add_page("Notes.md"));
  // As an older workspace: the launch lays the pages out once and stores the layout.
  ASSERT_TRUE(drop_stored_layout(workspace_.conn()).ok());
  launch();
  ASSERT_TRUE(layout_stored(workspace_.conn()).value());
  leave_mark();
  struct Case {
    const char* what;
    std::string sql;
    std::string page;
  };
  const std::vector<Case> cases = {
      {"trash", "UPDATE pages SET is_trashed = 1 WHERE id IN ('" + plan_ + "', '" + child_ + "')",
       plan_},
      {"restore", "UPDATE pages SET is_trashed = 0 WHERE id IN ('" + plan_ + "', '" + child_ + "')",
       plan_},
      {"rename", "UPDATE pages SET title = 'Renamed' WHERE id = '" + plan_ + "'", plan_},
      {"move", "UPDATE pages SET parent_id = '" + twin + "' WHERE id = '" + child_ + "'", child_},
      {"move between folders beside a sibling of the same name",
       "UPDATE pages SET parent_id = '" + other + "' WHERE id = '" + child_ + "'", child_},
      {"rename beside a folder named like a file",
       "UPDATE pages SET title = 'notes' WHERE id = '" + other + "'", other},
      {"rename into a clash", "UPDATE pages SET title = 'NOTES' WHERE id = '" + twin + "'", twin},
      {"trash the page that held the name",
       "UPDATE pages SET is_trashed = 1 WHERE id = '" + twin + "'", twin},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_text(mirror() / "Untouched.md", "edited by hand");
    ASSERT_TRUE(workspace_.conn().exec(c.sql).ok());
    with_inner([](DbInner& inner) { inner.mirror_memory.reset(); });  // a new process
    mirror_page(c.page);
    with_inner([](DbInner& inner) {
      EXPECT_FALSE(inner.mirror_memory && inner.mirror_memory->layout) << "every page laid out";
    });
    EXPECT_EQ(read_text(mirror() / "Untouched.md"), "edited by hand");
    fs::remove(mirror() / "Untouched.md");
    const fs::path full = dir_ / "full";
    fs::remove_all(full);
    ASSERT_TRUE(mirror_pages_to_markdown(workspace_.conn(), full).ok());
    auto texts = testing::tree_texts(mirror());
    texts.erase("Untouched.md");
    auto expected = testing::tree_texts(full);
    expected.erase("Untouched.md");
    EXPECT_EQ(texts, expected);
  }
}

// What the connection compiles over the mirror's stored tables while `counting` is set: each
// statement's actions and tables, as its authorizer hears them while the statement is prepared. Put
// in place before the launch, since a new authorizer makes every prepared statement compile again.
class CompiledStatements {
 public:
  explicit CompiledStatements(Connection& conn) : conn_(conn) {
    sqlite3_set_authorizer(conn_.raw(), &CompiledStatements::heard, this);
  }
  ~CompiledStatements() { sqlite3_set_authorizer(conn_.raw(), nullptr, nullptr); }
  CompiledStatements(const CompiledStatements&) = delete;
  CompiledStatements& operator=(const CompiledStatements&) = delete;

  bool counting = false;
  std::set<std::string> heard_while_counting;
  int compiled_while_counting = 0;  // any table or none, a statement that fails too

 private:
  static int heard(void* self, int action, const char* object, const char*, const char*,
                   const char*) {
    auto& compiled = *static_cast<CompiledStatements*>(self);
    // A savepoint's BEGIN and RELEASE compile to a few instructions and read no table.
    if (compiled.counting && action != SQLITE_SAVEPOINT) ++compiled.compiled_while_counting;
    // The stored layout's tables and the folder's files (the connection's own temporary
    // tables aside).
    const std::string_view table = object ? object : "";
    if (compiled.counting && table.starts_with("mirror_") && !table.starts_with("mirror_layout")) {
      compiled.heard_while_counting.insert(std::to_string(action) + " " + (object ? object : ""));
    }
    return SQLITE_OK;
  }

  Connection& conn_;
};

// The workspace's connection opened anew, as a new process has it (nothing prepared yet), with
// `compiled` hearing what it compiles.
void reopen_heard(DbInner& inner, const fs::path& data_dir,
                  std::optional<CompiledStatements>& compiled) {
  Result<Connection> fresh = open_database_file(data_dir / kDatabaseFileName);
  ASSERT_TRUE(fresh.ok() && init_schema(*fresh, false).ok());
  inner.conn = std::move(fresh).value();
  compiled.emplace(inner.conn);
}

// The first rename and the first move after a launch whose mark holds compile nothing in the
// mirror's run: the launch prepared what a page's run reads, so the run costs what it changes.
TEST_F(MirrorLaunch, TheFirstChangeAfterALaunchCompilesNoStatement) {
  const std::string other = workspace_.add_page("Other");
  launch();
  leave_mark();
  const std::string changes[] = {
      "UPDATE pages SET title = 'Renamed' WHERE id = '" + plan_ + "'",
      "UPDATE pages SET parent_id = '" + other + "' WHERE id = '" + child_ + "'",
  };
  for (const std::string& change : changes) {
    SCOPED_TRACE(change);
    // A new process: a connection of its own, with nothing prepared yet.
    std::optional<CompiledStatements> compiled;
    with_inner([&](DbInner& inner) { reopen_heard(inner, workspace_.data_dir(), compiled); });
    launch();
    ASSERT_TRUE(workspace_.conn().exec(change).ok());
    compiled->counting = true;
    mirror_page(change.find("title") != std::string::npos ? plan_ : child_);
    compiled->counting = false;
    EXPECT_EQ(compiled->heard_while_counting, std::set<std::string>());
    with_inner([&](DbInner&) { compiled.reset(); });
    leave_mark();
  }
  EXPECT_TRUE(fs::exists(mirror() / "Renamed.md"));
  EXPECT_TRUE(fs::exists(mirror() / "Other" / "Step.md"));
}

// From the second rename or move after a launch on, a page's run compiles nothing at all: a
// statement prepared afresh, or one over the connection's change list that the launch never made
// and so failed to compile, was paid at every change.
TEST_F(MirrorLaunch, ChangesAfterTheFirstCompileNothing) {
  const std::string other = workspace_.add_page("Other");
  launch();
  leave_mark();
  std::optional<CompiledStatements> compiled;
  with_inner([&](DbInner& inner) { reopen_heard(inner, workspace_.data_dir(), compiled); });
  launch();
  const std::pair<std::string, std::string> changes[] = {
      {"UPDATE pages SET title = 'Renamed' WHERE id = '" + plan_ + "'", plan_},
      {"UPDATE pages SET title = 'Renamed again' WHERE id = '" + plan_ + "'", plan_},
      {"UPDATE pages SET parent_id = '" + other + "' WHERE id = '" + child_ + "'", child_},
  };
  bool first = true;
  for (const auto& [change, page] : changes) {
    SCOPED_TRACE(change);
    ASSERT_TRUE(workspace_.conn().exec(change).ok());
    compiled->counting = !std::exchange(first, false);
    mirror_page(page);
    compiled->counting = false;
  }
  EXPECT_EQ(compiled->compiled_while_counting, 0);
  with_inner([&](DbInner&) { compiled.reset(); });
  EXPECT_TRUE(fs::exists(mirror() / "Renamed again.md"));
  EXPECT_TRUE(fs::exists(mirror() / "Other" / "Step.md"));
}

// A write a killed run left half done is swept by the launch that finds the folder changed.
TEST_F(MirrorLaunch, ALaunchThatMirrorsAgainSweepsLeftovers) {
  const fs::path leftover = temporary_sibling(mirror() / "Plan.md");
  write_text(leftover, "half");
  fs::last_write_time(leftover, fs::file_time_type::clock::now() - std::chrono::hours(1));
  launch();
  EXPECT_FALSE(fs::exists(leftover));
  EXPECT_EQ(plan_file().find("half"), std::string::npos);
}

TEST_F(MirrorLaunch, TheMarkGoesWhenTheMirrorMayLag) {
  // A page file that cannot be written.
  fs::remove(mirror() / "Plan.md");
  fs::create_directories(mirror() / "Plan.md" / "in the way");
  workspace_.add_block(plan_, "paragraph", "second", "second");
  mirror_page(plan_);
  leave_mark();
  EXPECT_FALSE(mark());

  // Made whole again by a full run; then switched off.
  fs::remove_all(mirror() / "Plan.md");
  auto_sync();
  leave_mark();
  EXPECT_TRUE(mark());
  configure(mirror().string(), false);
  leave_mark();
  EXPECT_FALSE(mark());
}

// Every table a mirror file is made from drops the mark, whoever writes it; settings do not.
TEST_F(MirrorLaunch, ChangesToMirroredTablesDropTheMark) {
  const std::vector<std::pair<std::string, bool>> statements = {
      {"UPDATE app_settings SET value = 'dark' WHERE key = 'theme'", false},
      {"UPDATE pages SET is_favorite = 1 WHERE id = '" + plan_ + "'", true},
      {"DELETE FROM pages WHERE id = '" + child_ + "'", true},
      {"UPDATE blocks SET content = 'x'", true},
      {"INSERT INTO db_meta (page_id) VALUES ('" + plan_ + "')", true},
      {"INSERT INTO db_columns (id, page_id, name, col_type) VALUES ('c', '" + plan_ +
           "', 'Name', 'text')",
       true},
      {"INSERT INTO db_rows (id, page_id, created_at, updated_at) VALUES ('r', '" + plan_ +
           "', 't', 't')",
       true},
  };
  for (const auto& [sql, drops] : statements) {
    SCOPED_TRACE(sql);
    ASSERT_TRUE(write_mirror_mark(workspace_.conn(), {"/m", 1}).ok());
    ASSERT_TRUE(workspace_.conn().exec(sql).ok());
    EXPECT_EQ(mark().has_value(), !drops);
  }
}

// Every change a mirror file is rendered from or laid out by notes its page, whoever writes it: as
// laid out anew when its place or name can move, else as its text alone.
TEST_F(MirrorLaunch, ChangesNoteTheirPages) {
  const std::string block = query_single_text_or_empty(
      workspace_.conn(), "SELECT id FROM blocks WHERE page_id = '" + plan_ + "'");
  struct Case {
    std::string sql;
    std::vector<std::string> content;
    std::vector<std::string> layout;
  };
  const std::vector<Case> cases = {
      {"UPDATE app_settings SET value = 'dark' WHERE key = 'theme'", {}, {}},
      {"UPDATE pages SET is_favorite = 1 WHERE id = '" + plan_ + "'", {plan_}, {}},
      {"UPDATE pages SET title = 'Moved' WHERE id = '" + plan_ + "'", {}, {plan_}},
      {"UPDATE pages SET sort_order = 7 WHERE id = '" + child_ + "'", {}, {child_}},
      {"UPDATE blocks SET content = 'x'", {plan_}, {}},
      {"INSERT OR REPLACE INTO blocks (id, page_id, block_type, content, plain_text, props_json, "
       "sort_order, created_at, updated_at) VALUES ('" +
           block + "', '" + child_ + "', 'paragraph', 'y', 'y', '{}', 0, 't', 't')",
       {child_, plan_},
       {}},
      {"INSERT INTO db_meta (page_id) VALUES ('" + plan_ + "')", {plan_}, {}},
      {"INSERT INTO db_columns (id, page_id, name, col_type) VALUES ('c', '" + plan_ +
           "', 'Name', 'text')",
       {plan_},
       {}},
      {"INSERT INTO db_rows (id, page_id, created_at, updated_at) VALUES ('r', '" + plan_ +
           "', 't', 't')",
       {plan_},
       {}},
      {"DELETE FROM pages WHERE id = '" + child_ + "'", {}, {child_}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    ASSERT_TRUE(workspace_.conn().exec("DELETE FROM mirror_changes").ok());
    ASSERT_TRUE(workspace_.conn().exec(c.sql).ok());
    MirrorChanges noted = read_mirror_changes(workspace_.conn()).value();
    std::sort(noted.content.begin(), noted.content.end());
    std::vector<std::string> content = c.content;
    std::sort(content.begin(), content.end());
    EXPECT_EQ(noted.content, content);
    EXPECT_EQ(noted.layout, c.layout);
  }
}

}  // namespace
}  // namespace quirlo
