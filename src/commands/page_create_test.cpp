/*
 * Creates pages and compares the returned JSON with what the database tables then hold, covering
 * defaults, templates, sort order, failures and argument parsing. Two tests install an SQLite
 * authorizer on the workspace's connection to see which statements a create compiles, and must
 * remove it again because it points at a local counter. Others read the recorded follow-ups, which
 * are expected only after a create that succeeded.
 */
#include <sqlite3.h>

#include <string_view>

#include "commands/page_tree_test_support.h"
#include "db/search_index.h"

namespace quirlo::testing {
namespace {

using PageCreateTest = PageTreeTest;

// Runs the cases one after another in the same workspace. This works because the block and column
// counts are filtered by the new page's id.
TEST_F(PageCreateTest, DefaultsFromInputTypeAndTemplate) {
  struct Case {
    const char* name;
    Json input;
    const char* title;
    const char* icon;
    const char* page_type;
    int64_t blocks;   // stored blocks of the new page
    int64_t columns;  // stored columns of the new page
  };
  // A template id, even an unknown one, overrides `pageType`: "nope" with "database" still gives a
  // document with one empty paragraph. Template ids are trimmed but page types are not, so "
  // task-hub " is found while " database" means a document. The counts for template pages follow
  // the templates' content and change with it.
  const Case cases[] = {
      {"empty input", Json::object(), "无标题", "📄", "doc", 1, 0},
      {"nulls count as absent",
       Json{{"title", nullptr}, {"icon", nullptr}, {"pageType", nullptr}, {"templateId", nullptr}},
       "无标题", "📄", "doc", 1, 0},
      {"trimmed title and icon", Json{{"title", "  Plan \u3000"}, {"icon", " 🌱 "}}, "Plan", "🌱",
       "doc", 1, 0},
      {"blank title and icon", Json{{"title", "   "}, {"icon", "  "}}, "无标题", "📄", "doc", 1, 0},
      {"database page", Json{{"pageType", "database"}}, "无标题", "🗃️", "database", 0, 4},
      {"other letter case is a document", Json{{"pageType", "Database"}}, "无标题", "📄", "doc", 1,
       0},
      {"spaced type is a document", Json{{"pageType", " database"}}, "无标题", "📄", "doc", 1, 0},
      {"template decides the type", Json{{"templateId", "task-hub"}, {"pageType", "doc"}},
       "任务管理看板", "✅", "database", 0, 5},
      {"placeholder title takes the template's",
       Json{{"templateId", " task-hub "}, {"title", "无标题"}}, "任务管理看板", "✅", "database", 0,
       5},
      {"user title and icon win",
       Json{{"templateId", "meeting-notes"}, {"title", "Mon"}, {"icon", "🗒️"}}, "Mon",
       "🗒️", "doc", 7, 0},
      {"document template", Json{{"templateId", "cornell-notes"}}, "康奈尔深度读书笔记", "📖", "doc",
       11, 0},
      {"reading list", Json{{"templateId", "reading-list"}}, "阅读书单与笔记", "📚", "database", 0,
       5},
      {"unknown template", Json{{"templateId", "nope"}, {"pageType", "database"}}, "无标题", "📄",
       "doc", 1, 0},
      {"blank template is none", Json{{"templateId", "  "}, {"pageType", "database"}}, "无标题",
       "🗃️", "database", 0, 4},
  };
  for (const Case& c : cases) {
    const Json created = create(c.input);
    const std::string id = created["id"];
    EXPECT_EQ(created["title"], c.title) << c.name;
    EXPECT_EQ(created["icon"], c.icon) << c.name;
    EXPECT_EQ(created["pageType"], c.page_type) << c.name;
    // No case passes a parent or a cover, so both must come back as null.
    EXPECT_EQ(created["parentId"], nullptr) << c.name;
    EXPECT_EQ(created["cover"], nullptr) << c.name;
    EXPECT_EQ(created["isFavorite"], false) << c.name;
    EXPECT_EQ(created["isTrashed"], false) << c.name;
    // The insert binds one timestamp to both columns.
    EXPECT_EQ(created["createdAt"], created["updatedAt"]) << c.name;
    EXPECT_EQ(count("SELECT COUNT(*) FROM blocks WHERE page_id = ?1", id), c.blocks) << c.name;
    EXPECT_EQ(count("SELECT COUNT(*) FROM db_columns WHERE page_id = ?1", id), c.columns) << c.name;
  }
}

TEST_F(PageCreateTest, EmptyDocumentGetsOneEmptyParagraph) {
  const std::string id = create(Json::object())["id"];
  const Json blocks = detail(id)["blocks"];
  // Stops the test here on a wrong count, since the lines below index the first block.
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0]["blockType"], "paragraph");
  EXPECT_EQ(blocks[0]["content"], "");
  EXPECT_EQ(blocks[0]["plainText"], "");
  EXPECT_EQ(blocks[0]["sortOrder"], 0);
  // Read from the table, to check the stored text itself.
  EXPECT_EQ(text("SELECT props_json FROM blocks WHERE page_id = ?1", id), "{}");
}

// Compiling an insert compiles every trigger on its table: a new page's inserts stay prepared.
TEST_F(PageCreateTest, LaterPagesCompileNoInsertAgain) {
  int compiled = 0;  // inserts into pages or blocks compiled
  // SQLite calls the authorizer while it compiles a statement, not while it runs one, so reusing a
  // prepared insert adds nothing. The lambda captures nothing because it must convert to a C
  // function pointer; the counter arrives through the first argument.
  const auto count_inserts = [](void* count, int action, const char* table, const char*,
                                const char*, const char*) {
    // Some actions pass no table name, and a string_view must not be built from null.
    const std::string_view name = table == nullptr ? "" : table;
    if (action == SQLITE_INSERT && (name == "pages" || name == "blocks"))
      ++*static_cast<int*>(count);
    // Permits the action: the hook only counts.
    return SQLITE_OK;
  };
  sqlite3* db = workspace().conn().raw();
  // Setting an authorizer expires every prepared statement: the first page compiles them again.
  sqlite3_set_authorizer(db, count_inserts, &compiled);
  create(Json::object());
  // Proves that the hook sees these inserts; without it the zero expected below could pass for the
  // wrong reason.
  EXPECT_GT(compiled, 0);
  compiled = 0;
  create(Json{{"title", "Second"}});
  // The connection belongs to the fixture and outlives `compiled`, so the hook has to go before
  // the test returns.
  sqlite3_set_authorizer(db, nullptr, nullptr);
  EXPECT_EQ(compiled, 0);
}

// A new page names no title, so its create leaves the queued titles to the next search: indexing
// them prepared the index's statements anew for every page.
TEST_F(PageCreateTest, LeavesTheSearchIndexToTheNextSearch) {
  // Leaves one title waiting in the queue, so an index refresh during the next create would have
  // work to do and be noticed.
  create(Json::object());
  int touched = 0;  // statements compiled that read or write the indexed texts
  const auto count_index = [](void* count, int, const char* table, const char*, const char*,
                              const char*) {
    // Matching by prefix also counts tables whose names merely begin with "search_text".
    if (table != nullptr && std::string_view(table).starts_with("search_text"))
      ++*static_cast<int*>(count);
    return SQLITE_OK;
  };
  sqlite3* db = workspace().conn().raw();
  // Installing the hook expires the prepared statements, so even a cached index statement would be
  // compiled again and counted.
  sqlite3_set_authorizer(db, count_index, &touched);
  const std::string id = create(Json{{"title", "Plan"}})["id"];
  // Removed before the refresh below, which does use the index.
  sqlite3_set_authorizer(db, nullptr, nullptr);
  EXPECT_EQ(touched, 0);
  // The title waits in the queue, and is indexed at the next look-up.
  EXPECT_EQ(count("SELECT COUNT(*) FROM search_pending WHERE item = ?1", "p:" + id), 1);
  ASSERT_TRUE(refresh_search_index_titles(workspace().conn()).ok());
  // The index stores the title in lower case, under the page id with a "p:" prefix.
  EXPECT_EQ(text("SELECT lowered FROM search_text WHERE item = ?1", "p:" + id), "plan");
}

TEST_F(PageCreateTest, GoesLastAmongLiveSiblingsAndKeepsParentAndCover) {
  // The parent is itself trashed, which must not stop the create.
  const std::string parent = add_page("Parent", "", true);
  const std::string live = add_page("Live", parent);
  const std::string gone = add_page("Gone", parent, true);
  // The live sibling at 4 and the trashed one at 9 tell the rules apart: the new page gets 4 + 1 =
  // 5, where counting trashed pages would give 10.
  exec("UPDATE pages SET sort_order = 4 WHERE id = '" + live + "'");
  exec("UPDATE pages SET sort_order = 9 WHERE id = '" + gone + "'");
  // Both values are padded with spaces: the parent id is trimmed, the cover is stored as given.
  const Json created = create(Json{{"parentId", " " + parent + " "}, {"cover", " c.png "}});
  EXPECT_EQ(created["parentId"], parent);
  EXPECT_EQ(created["sortOrder"], 5);
  EXPECT_EQ(created["cover"], " c.png ");
  // A page does not inherit the trashed state of its parent.
  EXPECT_EQ(created["isTrashed"], false);

  // Top level: one past the largest live top-level sort order; a missing parent is kept as given.
  EXPECT_EQ(create(Json::object())["sortOrder"], 0);
  // A blank parent means the top level, so this page follows the one just created at 0.
  EXPECT_EQ(create(Json{{"parentId", "   "}})["sortOrder"], 1);
  EXPECT_EQ(create(Json{{"parentId", "no-such-page"}})["parentId"], "no-such-page");
  // Seven pages exist by now; the trashed Parent and Gone are not listed, the page with the
  // unknown parent is.
  EXPECT_EQ(ids(ok("list_pages")).size(), 5u);
}

TEST_F(PageCreateTest, CustomTemplateGivesTypeDefaultsAndContent) {
  // Must exist before the template is applied, so that its [[Target]] link has a page to resolve
  // to.
  const std::string target = add_page("Target");
  exec(
      "INSERT INTO custom_templates (id, title, icon, description, page_type, payload_json, "
      "created_at, updated_at) VALUES ('t1', 'Weekly', '🧭', '', 'doc', "
      "'{\"blocks\":[{\"blockType\":\"paragraph\",\"content\":\"see [[Target]]\"}]}', 'c', 'u'), "
      "('t2', 'Board', '📋', '', 'database', '{}', 'c', 'u')");
  const Json doc = create(Json{{"templateId", "custom:t1"}});
  EXPECT_EQ(doc["title"], "Weekly");
  EXPECT_EQ(doc["icon"], "🧭");
  EXPECT_EQ(detail(doc["id"])["blocks"][0]["plainText"], "see [[Target]]");
  // A document's links are rebuilt in the same transaction.
  EXPECT_EQ(text("SELECT target_page_id FROM page_links WHERE source_page_id = ?1",
                 doc["id"].get<std::string>()),
            target);

  // The payload of t2 is empty, yet the page gets the four columns of a default database. The
  // given title wins over the template's "Board".
  const Json database = create(Json{{"templateId", "custom:t2"}, {"title", "Mine"}});
  EXPECT_EQ(database["title"], "Mine");
  EXPECT_EQ(database["pageType"], "database");
  EXPECT_EQ(count("SELECT COUNT(*) FROM db_columns WHERE page_id = ?1",
                  database["id"].get<std::string>()),
            4);
}

TEST_F(PageCreateTest, FailuresLeaveNothingAndFireNoFollowUps) {
  // The template is loaded before anything is inserted, so this failure happens with no row
  // written.
  EXPECT_EQ(error("create_page", Json{{"input", Json{{"templateId", "custom:missing"}}}}),
            "SQLite error: Query returned no rows");
  exec(
      "CREATE TRIGGER block_writes BEFORE INSERT ON blocks BEGIN SELECT RAISE(ABORT, 'blocked'); "
      "END");
  // Here the page row is already inserted when the trigger aborts the first block, so the zero
  // count below shows that the transaction was rolled back.
  EXPECT_EQ(error("create_page", Json{{"input", Json{{"templateId", "eng-spec"}}}}),
            "SQLite error: blocked");
  EXPECT_EQ(count("SELECT COUNT(*) FROM pages"), 0);
  EXPECT_TRUE(follow_ups().empty());
}

// The new page's file is left to the delayed mirror write that saves use, then it is indexed.
TEST_F(PageCreateTest, FollowUpsMirrorSoonThenIndexTheNewPage) {
  const std::string id = create(Json{{"templateId", "task-hub"}})["id"];
  // Comparing whole lists checks the order too, and that nothing else was fired.
  EXPECT_EQ(follow_ups(), (std::vector<std::string>{"mirror_soon:" + id, "kb_index:" + id}));
}

TEST_F(PageCreateTest, ArgumentErrors) {
  const std::string prefix = "invalid args `input` for command `create_page`: ";
  struct Case {
    Json args;
    std::string reason;
  };
  // From a missing key through wrong types to an array one element longer than the six fields.
  const Case cases[] = {
      {Json::object(), "command create_page missing required key input"},
      {Json{{"input", nullptr}}, "invalid type: null, expected struct CreatePageInput"},
      {Json{{"input", "x"}}, "invalid type: string \"x\", expected struct CreatePageInput"},
      {Json{{"input", Json{{"title", 5}}}}, "invalid type: integer `5`, expected a string"},
      {Json{{"input", Json{{"pageType", true}}}},
       "invalid type: boolean `true`, expected a string"},
      {Json{{"input", Json::array({nullptr, "t", "i", nullptr, "doc", nullptr, 1})}},
       "invalid length 7, expected struct CreatePageInput with 6 elements"},
  };
  for (const Case& c : cases) EXPECT_EQ(error("create_page", c.args), prefix + c.reason);
  // Checked once after the loop: no case may have left a page behind.
  EXPECT_EQ(count("SELECT COUNT(*) FROM pages"), 0);
}

TEST_F(PageCreateTest, InputMayComeAsAnArrayOfItsFields) {
  // Elements are taken in field order: parentId, title, icon, cover, pageType, templateId. A
  // shorter array leaves the remaining fields absent, whereas one that is too long is refused.
  const Json created = create(Json::array({nullptr, "Listed", "🌿"}));
  EXPECT_EQ(created["title"], "Listed");
  EXPECT_EQ(created["icon"], "🌿");
}

// The dispatcher refuses deep nesting before the command reads its input.
TEST_F(PageCreateTest, DeeplyNestedInputIsRefused) {
  Json deep = Json::array();
  // Wraps the empty array 130 times, giving 131 nested arrays inside the argument objects.
  for (int i = 0; i < 130; ++i) deep = Json::array({deep});
  // An array is no valid cover either, so getting the recursion message rather than a type error
  // shows that depth is checked first.
  EXPECT_EQ(error("create_page", Json{{"input", Json{{"cover", deep}}}}),
            "invalid args `input` for command `create_page`: recursion limit exceeded");
  EXPECT_EQ(count("SELECT COUNT(*) FROM pages"), 0);
}

}  // namespace
}  // namespace quirlo::testing
