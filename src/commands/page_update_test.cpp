/*
 * Tests update_page through the dispatcher: how absent, null and given patch members differ, which
 * moves are refused, the follow-ups queued and the error texts. Two tests also use SQLite's
 * authorizer, which is called while a statement is compiled, to show that repeated and prepared
 * updates compile nothing new. The fixture gives its page values unlike the defaults, so that a
 * kept member can be told from a cleared one.
 */
#include <sqlite3.h>

#include <set>
#include <string>
#include <string_view>

#include "commands/page_tree.h"
#include "commands/page_tree_test_support.h"
#include "db/database.h"

namespace quirlo::testing {
namespace {

// Counts pieces, not bytes: 1001 times "标" is 1001 characters but 3003 bytes in UTF-8.
std::string repeated(const std::string& piece, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

class PageUpdateTest : public PageTreeTest {
 protected:
  // Also called by hand in the table test to get a new parent and page; pages made earlier stay in
  // the database.
  void SetUp() override {
    parent_ = add_page("Parent");
    id_ = add_page("Page", parent_);
    // The old fixed time lets a test see that an update stamped a new one without waiting for the
    // clock to move.
    exec(
        "UPDATE pages SET icon = '🌱', cover = 'c.png', is_favorite = 1, sort_order = 3, "
        "updated_at = '2000-01-01T00:00:00+00:00' WHERE id = '" +
        id_ + "'");
  }

  Json update(const std::string& id, Json patch) {
    return ok("update_page", Json{{"id", id}, {"patch", std::move(patch)}});
  }

  std::string parent_;
  std::string id_;
};

TEST_F(PageUpdateTest, PatchMembersAbsentNullOrGiven) {
  struct Case {
    const char* name;
    Json patch;
    const char* key;  // the member of the answer that is checked
    Json expected;
  };
  // Page ids are known only at run time, so "SELF" and "PARENT" stand for them and are replaced in
  // the loop.
  const Case cases[] = {
      {"title absent", Json::object(), "title", "Page"},
      {"title null keeps", Json{{"title", nullptr}}, "title", "Page"},
      {"title stored untrimmed", Json{{"title", " New "}}, "title", " New "},
      {"empty title accepted", Json{{"title", ""}}, "title", ""},
      {"icon null keeps", Json{{"icon", nullptr}}, "icon", "🌱"},
      {"icon given", Json{{"icon", "🔥"}}, "icon", "🔥"},
      {"cover absent keeps", Json{{"title", "x"}}, "cover", "c.png"},
      {"cover null clears", Json{{"cover", nullptr}}, "cover", nullptr},
      {"cover given", Json{{"cover", "d.png"}}, "cover", "d.png"},
      {"favourite null keeps", Json{{"isFavorite", nullptr}}, "isFavorite", true},
      {"favourite given", Json{{"isFavorite", false}}, "isFavorite", false},
      {"sort order null keeps", Json{{"sortOrder", nullptr}}, "sortOrder", 3},
      {"sort order given", Json{{"sortOrder", -2}}, "sortOrder", -2},
      {"parent absent keeps", Json::object(), "parentId", "PARENT"},
      {"parent null moves to the top", Json{{"parentId", nullptr}}, "parentId", nullptr},
      {"parent itself is ignored", Json{{"parentId", "SELF"}}, "parentId", "PARENT"},
      {"parent may be missing", Json{{"parentId", "no-such-page"}}, "parentId", "no-such-page"},
  };
  for (const Case& c : cases) {
    // Each case starts from a newly made page, so the change of one case cannot reach the next.
    // id_ and parent_ now name the new pair.
    SetUp();
    Json patch = c.patch;
    if (patch.contains("parentId") && patch["parentId"] == "SELF") patch["parentId"] = id_;
    Json expected = c.expected == "PARENT" ? Json(parent_) : c.expected;
    const Json updated = update(id_, patch);
    EXPECT_EQ(updated[c.key], expected) << c.name;
    // Read again through get_page_detail, so the stored row is checked as well as the answer.
    EXPECT_EQ(page(id_)[c.key], expected) << c.name;
    EXPECT_NE(updated["updatedAt"], "2000-01-01T00:00:00+00:00") << c.name;
  }
}

TEST_F(PageUpdateTest, EmptyPatchOnlyStampsTheTime) {
  Json before = page(id_);
  Json after = update(id_, Json::object());
  EXPECT_NE(after["updatedAt"], before["updatedAt"]);
  // The time is the one member allowed to differ; with it gone, the whole records must match.
  after.erase("updatedAt");
  before.erase("updatedAt");
  EXPECT_EQ(after, before);
}

TEST_F(PageUpdateTest, MovesKeepTheSortOrderAndTheSubtree) {
  const std::string child = add_page("Child", id_);
  const std::string other = add_page("Other");
  const Json moved = update(id_, Json{{"parentId", other}});
  EXPECT_EQ(moved["parentId"], other);
  // The 3 comes from SetUp: the patch holds only a parent, so the page is not renumbered among its
  // new siblings.
  EXPECT_EQ(moved["sortOrder"], 3);
  EXPECT_EQ(page(child)["parentId"], id_);
  // Under a trashed page the page stays live and listed.
  const std::string trashed = add_page("Bin", "", true);
  EXPECT_EQ(update(id_, Json{{"parentId", trashed}})["isTrashed"], false);
  // The four are Parent, Page, Child and Other. Bin is trashed and left out, while Page is listed
  // although its parent is now Bin.
  EXPECT_EQ(ids(ok("list_pages")).size(), 4u);
}

// A rename or move keeps what it runs prepared: compiling an UPDATE of pages compiles every
// trigger of the table, at each call when the statement was prepared afresh.
TEST_F(PageUpdateTest, ChangesAfterTheFirstCompileNothing) {
  const std::string other = add_page("Other");
  int compiled = 0;
  // SQLite calls this while it compiles a statement, not when it runs one already prepared, so a
  // count of zero means that nothing was compiled. SQLITE_OK lets each action through.
  const auto count = [](void* n, int, const char*, const char*, const char*, const char*) {
    ++*static_cast<int*>(n);
    return SQLITE_OK;
  };
  sqlite3* db = workspace().conn().raw();
  sqlite3_set_authorizer(db, count, &compiled);
  // Title and parent change together so that this call compiles both the UPDATE and the subtree
  // walk, which runs only for a move to another page. The count above zero proves that the counter
  // hears compilation, without which the later zero would mean little.
  update(id_, Json{{"title", "Once"}, {"parentId", other}});
  EXPECT_GT(compiled, 0);
  compiled = 0;
  update(id_, Json{{"title", "Twice"}});
  update(id_, Json{{"parentId", parent_}});
  // Removed before page() below, whose queries are not part of the measurement, and before the
  // counter it points to goes out of scope.
  sqlite3_set_authorizer(db, nullptr, nullptr);
  EXPECT_EQ(compiled, 0);
  EXPECT_EQ(page(id_)["title"], "Twice");
}

// What a new process's connection compiles, as its authorizer hears each statement's actions
// while it is prepared: the tables read and written, and the transaction's own statements. The
// full-text module's statements over its own tables, which it prepares at its first write on a
// connection whatever the program does, are left out.
class FreshConnection {
 public:
  explicit FreshConnection(TestWorkspace& workspace) : workspace_(workspace) {
    // The lock is held while the connection is replaced, and released at the end of the
    // constructor.
    DbGuard guard = lock_db(workspace_.db()).value();
    Result<Connection> fresh = open_database_file(workspace_.data_dir() / kDatabaseFileName);
    EXPECT_TRUE(fresh.ok() && init_schema(*fresh, false).ok());
    guard->conn = std::move(fresh).value();
    // Installed after init_schema, so the schema's own statements are not heard. SQLite keeps the
    // pointer to this object, which is why it cannot be copied and the destructor has to clear the
    // callback.
    sqlite3_set_authorizer(guard->conn.raw(), &FreshConnection::heard, this);
  }
  ~FreshConnection() { sqlite3_set_authorizer(workspace_.conn().raw(), nullptr, nullptr); }
  FreshConnection(const FreshConnection&) = delete;
  FreshConnection& operator=(const FreshConnection&) = delete;

  // Holds the action number and the name, such as "23 pages" for an UPDATE of pages or "22 BEGIN"
  // for a transaction's start. Being a set, it shows repeats once.
  std::set<std::string> compiled;

 private:
  static int heard(void* self, int action, const char* object, const char*, const char*,
                   const char*) {
    // SQLite passes null here for some actions, such as SQLITE_SELECT, and a string_view must not
    // be built from null.
    const std::string_view name = object ? object : "";
    const bool table = action == SQLITE_READ || action == SQLITE_INSERT ||
                       action == SQLITE_UPDATE || action == SQLITE_DELETE;
    if ((table && !name.starts_with("pages_fts_")) || action == SQLITE_TRANSACTION) {
      static_cast<FreshConnection*>(self)->compiled.insert(std::to_string(action) + " " +
                                                           std::string(name));
    }
    return SQLITE_OK;
  }
  TestWorkspace& workspace_;
};

// Once the launch has prepared them, the first rename and the first move of a process compile
// nothing of their own: the first used to compile the UPDATE with every trigger of pages, its
// transaction's statements and the subtree walk.
TEST_F(PageUpdateTest, ThePreparedFirstRenameAndMoveCompileNothing) {
  const std::string other = add_page("Other");
  FreshConnection fresh(workspace());
  // The connection is fetched after FreshConnection has swapped it, so the statements are prepared
  // on the one that the updates use.
  prepare_page_update(workspace().conn());
  // Drops what the preparation itself compiled; only the two updates are measured.
  fresh.compiled.clear();
  update(id_, Json{{"title", "Renamed"}});
  update(id_, Json{{"parentId", other}, {"sortOrder", 0}});
  // Compared as sets so that a failure prints which tables or transaction statements were
  // compiled. It must come before the page() calls, whose reads would add entries.
  EXPECT_EQ(fresh.compiled, std::set<std::string>());
  EXPECT_EQ(page(id_)["title"], "Renamed");
  EXPECT_EQ(page(id_)["parentId"], other);
}

TEST_F(PageUpdateTest, MoveIntoOwnSubtreeIsRefused) {
  const std::string child = add_page("Child", id_);
  const std::string grandchild = add_page("Grandchild", child);
  const Json before = page(id_);
  forget_follow_ups();
  for (const std::string& target : {child, grandchild}) {
    // The title is sent along to show that a refused move drops the whole patch: the parent is
    // checked before the UPDATE runs.
    EXPECT_EQ(
        error("update_page", Json{{"id", id_}, {"patch", {{"title", "x"}, {"parentId", target}}}}),
        "Validation error: Cannot move a page inside its own descendant");
  }
  // The whole record is compared, so the old updatedAt must have survived too.
  EXPECT_EQ(page(id_), before);
  EXPECT_TRUE(follow_ups().empty());
  // Its current parent and a sibling are fine.
  const std::string sibling = add_page("Sibling", parent_);
  EXPECT_EQ(update(id_, Json{{"parentId", parent_}})["parentId"], parent_);
  EXPECT_EQ(update(id_, Json{{"parentId", sibling}})["parentId"], sibling);
}

// Parent links that already form a cycle (written by an import or a sync) must not hang the check.
TEST_F(PageUpdateTest, MoveCheckEndsOnACycleOfParentLinks) {
  const std::string a = add_page("A");
  const std::string b = add_page("B", a);
  // A and B are now each other's parent. The walk from A lists A and B once each and ends, so B is
  // found and refused.
  exec("UPDATE pages SET parent_id = '" + b + "' WHERE id = '" + a + "'");
  EXPECT_EQ(error("update_page", Json{{"id", a}, {"patch", {{"parentId", b}}}}),
            "Validation error: Cannot move a page inside its own descendant");
  // Page is outside that subtree, so the move is accepted, and it opens the cycle: B stays under
  // A, and A hangs under Page.
  EXPECT_EQ(update(a, Json{{"parentId", id_}})["parentId"], id_);
}

TEST_F(PageUpdateTest, FollowUpsMirrorThePageAndWhatItMovedThenIndexIt) {
  forget_follow_ups();
  update(id_, Json{{"title", "T"}});
  // The list is compared in order: the mirror job comes before the index job.
  EXPECT_EQ(follow_ups(), (std::vector<std::string>{"mirror_page:" + id_, "kb_index:" + id_}));
}

TEST_F(PageUpdateTest, ErrorsAnswerTheirTexts) {
  const std::string prefix = "invalid args `patch` for command `update_page`: ";
  struct Case {
    Json args;
    std::string text;
  };
  // These are whole argument objects, since some cases leave out id or patch. The unknown id comes
  // with a valid patch, so it passes decoding and fails at the page lookup; the others fail while
  // their arguments are read.
  const Case cases[] = {
      {Json{{"id", "nope"}, {"patch", Json::object()}}, "Not found: Page not found: nope"},
      {Json{{"patch", Json::object()}},
       "invalid args `id` for command `update_page`: command update_page missing required key id"},
      {Json{{"id", id_}}, prefix + "command update_page missing required key patch"},
      {Json{{"id", id_}, {"patch", "x"}},
       prefix + "invalid type: string \"x\", expected struct UpdatePagePatch"},
      {Json{{"id", id_}, {"patch", {{"isFavorite", "yes"}}}},
       prefix + "invalid type: string \"yes\", expected a boolean"},
      {Json{{"id", id_}, {"patch", {{"sortOrder", 1.5}}}},
       prefix + "invalid type: floating point `1.5`, expected i64"},
      {Json{{"id", id_}, {"patch", {{"cover", 3}}}},
       prefix + "invalid type: integer `3`, expected a string"},
      {Json{{"id", id_}, {"patch", {{"title", repeated("标", 1001)}}}},
       prefix + "Validation error: 标题过长：最多 1000 个字符"},
      {Json{{"id", id_}, {"patch", {{"icon", repeated("x", 101)}}}},
       prefix + "Validation error: 图标过长：最多 100 个字符"},
  };
  forget_follow_ups();
  for (const Case& c : cases) EXPECT_EQ(error("update_page", c.args), c.text);
  // Covers both kinds of failure: neither a rejected argument nor a page that is not found queues
  // a job.
  EXPECT_TRUE(follow_ups().empty());
  // A title at the limit counts characters, not bytes.
  EXPECT_EQ(update(id_, {{"title", repeated("标", 1000)}})["title"], repeated("标", 1000));
}

}  // namespace
}  // namespace quirlo::testing
