/*
 * Drives the database-page commands (reading a database, saving its view, writing and deleting
 * columns) from JSON arguments to stored rows. A test calls a command through ok or error, checks
 * the reply, then reads the tables with text, count or meta_group to see that storage agrees. The
 * pages' updated_at is stamped 'before', so a later comparison shows whether a command touched a
 * page. Follow-ups pile up across calls, so tests that list them exactly first drop those caused
 * by their own setup.
 */
#include <gtest/gtest.h>

#include "commands/content_test_support.h"

namespace quirlo::testing {
namespace {

using Strings = std::vector<std::string>;

class DatabaseCommandsTest : public ContentCommandsTest {
 protected:
  void SetUp() override {
    page_ = workspace().add_page("Tasks", "", false, "database");
    exec("UPDATE pages SET updated_at = 'before'");
  }

  // Fills only keys that are missing. An explicit null counts as present and reaches the command,
  // which lets a test pass null for a field that has a default here.
  Json column(Json input) {
    if (!input.contains("pageId")) input["pageId"] = page_;
    if (!input.contains("name")) input["name"] = "Column";
    if (!input.contains("colType")) input["colType"] = "text";
    return ok("upsert_db_column", {{"column", std::move(input)}});
  }

  // Turns an absent value into the text "NULL", so an ungrouped database can be compared with a
  // plain string.
  std::string meta_group(const std::string& page) {
    return text("SELECT group_by_col_id FROM db_meta WHERE page_id = ?1", page).value_or("NULL");
  }

  std::string page_;
};

TEST_F(DatabaseCommandsTest, GetDatabaseCreatesTheDefaultsOnce) {
  Json view = ok("get_database", {{"pageId", page_}});
  ASSERT_EQ(view["columns"].size(), 4u);
  EXPECT_EQ(view["pageId"], page_);
  EXPECT_EQ(view["activeView"], "table");
  EXPECT_EQ(view["columns"][0]["name"], "名称");
  // The default grouping is the second column, which later tests pick up as the status column
  // through columns[1].
  EXPECT_EQ(view["groupByColId"], view["columns"][1]["id"]);
  EXPECT_EQ(view["rows"].size(), 2u);

  // Comparing the whole view includes the generated column ids, so a second read that built the
  // defaults again would fail here. Creating them leaves the page's updated_at alone and queues
  // nothing.
  EXPECT_EQ(ok("get_database", {{"pageId", page_}}), view);
  EXPECT_EQ(page_updated_at(page_), "before");
  EXPECT_TRUE(follow_ups().empty());
}

TEST_F(DatabaseCommandsTest, GetDatabaseOfAPageWithRowsButNoColumnsAddsNoSamples) {
  // One row and no columns: the four default columns are still added, but the two sample rows are
  // not, so the row count stays 1.
  exec(
      "INSERT INTO db_rows (id, page_id, cells_json, sort_order, created_at, updated_at) "
      "VALUES ('r', '" +
      page_ + "', '{}', 0, 't', 't')");
  // 'kept' names no existing column. Reading returns the stored grouping as it is; only saving a
  // view replaces an unknown column.
  exec(
      "INSERT INTO db_meta (page_id, active_view, group_by_col_id) "
      "VALUES ('" +
      page_ + "', 'board', 'kept')");
  Json view = ok("get_database", {{"pageId", page_}});
  EXPECT_EQ(view["columns"].size(), 4u);
  EXPECT_EQ(view["rows"].size(), 1u);
  EXPECT_EQ(view["activeView"], "board");
  EXPECT_EQ(view["groupByColId"], "kept");
}

TEST_F(DatabaseCommandsTest, AMissingPageWritesNothing) {
  EXPECT_EQ(error("get_database", {{"pageId", "nope"}}), "Not found: Page not found: nope");
  EXPECT_EQ(error("update_database_view", {{"pageId", "nope"}, {"activeView", "board"}}),
            "Not found: Page not found: nope");
  // Counts cannot be negative, so a sum of 0 proves both tables are empty: neither command left
  // defaults behind before it found the page missing.
  EXPECT_EQ(count("SELECT COUNT(*) FROM db_columns") + count("SELECT COUNT(*) FROM db_meta"), 0);
}

TEST_F(DatabaseCommandsTest, UpdateDatabaseViewStoresTheViewWithAColumnOfThePage) {
  const Json columns = ok("get_database", {{"pageId", page_}})["columns"];
  const Json status = columns[1]["id"];
  const Json date = columns[3]["id"];
  const std::string other = workspace().add_page("Other", "", false, "database");
  // A real column id that belongs to another page. It shows that the check is for a column of this
  // page, not just for a column that exists.
  const Json foreign = ok("get_database", {{"pageId", other}})["columns"][3]["id"];
  struct Case {
    Json group_by;  // a discarded value means the key is left out
    std::string view;
    Json stored;
  };
  // A column the page does not have gives way to its first status or select column.
  const Case cases[] = {
      {date, "calendar", date},
      {"ghost-column", "timeline", status},
      {foreign, "timeline", status},
      {nullptr, "board", nullptr},
      {Json::value_t::discarded, "", nullptr},
  };
  // The cases run in order on one page, so each starts from the grouping the one before it stored.
  // The ghost-column case begins with the date column stored and must end on the status column,
  // which tells the fallback apart from keeping the old value.
  for (const Case& c : cases) {
    Json args = {{"pageId", page_}, {"activeView", c.view}};
    // A discarded value only marks the case; it is never put into the arguments, so the command
    // sees no groupByColId key at all rather than null.
    if (!c.group_by.is_discarded()) args["groupByColId"] = c.group_by;
    Json view = ok("update_database_view", args);
    EXPECT_EQ(view["activeView"], c.view);
    EXPECT_EQ(view["groupByColId"], c.stored) << c.group_by;
    EXPECT_EQ(meta_group(page_), c.stored.is_null() ? "NULL" : c.stored.get<std::string>());
    EXPECT_EQ(view["columns"].size(), 4u);
  }
  EXPECT_TRUE(follow_ups().empty());
}

TEST_F(DatabaseCommandsTest, AViewSavedAfterItsColumnWasDeletedDoesNotBringItBack) {
  const std::string status = ok("get_database", {{"pageId", page_}})["columns"][1]["id"];
  // Gives the grouping somewhere to go once the status column is deleted. Without it no status or
  // select column would be left, as the end of this test shows.
  column({{"id", "select9"}, {"colType", "select"}, {"sortOrder", 9}});
  ok("delete_db_column", {{"id", status}});
  // A view save sent before the delete and stored after it.
  Json view = ok("update_database_view",
                 {{"pageId", page_}, {"activeView", "board"}, {"groupByColId", status}});
  EXPECT_EQ(view["groupByColId"], "select9");
  EXPECT_EQ(meta_group(page_), "select9");

  // With the last select column gone the fallback finds nothing, so the stale id is stored as no
  // grouping instead of being kept.
  ok("delete_db_column", {{"id", "select9"}});
  ok("update_database_view",
     {{"pageId", page_}, {"activeView", "board"}, {"groupByColId", "select9"}});
  EXPECT_EQ(meta_group(page_), "NULL");
}

TEST_F(DatabaseCommandsTest, UpsertColumnFillsWidthAndPosition) {
  // Blanks around a given id are trimmed. With no width and no position the column gets 180 and,
  // as the first on its page, position 0.
  Json first = column({{"id", "  c1  "}});
  EXPECT_EQ(first["id"], "c1");
  EXPECT_EQ(first["width"], 180);
  EXPECT_EQ(first["sortOrder"], 0);

  // An empty id asks for a new one, 36 characters long like a UUID in text form. The position is
  // one past the highest so far: 0 + 1 = 1.
  Json second = column({{"id", ""}, {"width", 90}});
  EXPECT_EQ(second["id"].get<std::string>().size(), 36u);
  EXPECT_EQ(second["width"], 90);
  EXPECT_EQ(second["sortOrder"], 1);

  Json options = Json::array({{{"id", "o1"}, {"label", "Open"}, {"color", "blue"}}});
  Json placed = column({{"sortOrder", 7}, {"options", options}, {"colType", "select"}});
  EXPECT_EQ(placed["sortOrder"], 7);
  EXPECT_EQ(placed["options"], options);
  // The stored text is compared exactly, so the field order id, label, color and the lack of
  // spaces are part of what is checked.
  EXPECT_EQ(text("SELECT options_json FROM db_columns WHERE id = ?1", placed["id"]),
            R"([{"id":"o1","label":"Open","color":"blue"}])");
}

// A null width or position keeps the stored value, but options are replaced as a whole: leaving
// them out empties the list.
TEST_F(DatabaseCommandsTest, RewritingAColumnKeepsWhatIsNotGiven) {
  Json options = Json::array({{{"id", "o1"}, {"label", "Open"}, {"color", "blue"}}});
  column({{"id", "c1"}, {"width", 90}, {"sortOrder", 4}, {"options", options}});
  struct Case {
    Json width;
    Json sort_order;
    int64_t stored_width;
    int64_t stored_order;
  };
  // Each case builds on the one before. The first keeps 90 and 4, the second stores 120 and 2, and
  // the third gives only position 9, so the width stays at 120 and not at the original 90.
  // Reordering the cases breaks the expected numbers.
  const Case cases[] = {{nullptr, nullptr, 90, 4}, {120, 2, 120, 2}, {nullptr, 9, 120, 9}};
  for (const Case& c : cases) {
    Json rewritten = column(
        {{"id", "c1"}, {"name", "Renamed"}, {"width", c.width}, {"sortOrder", c.sort_order}});
    EXPECT_EQ(rewritten["width"], c.stored_width);
    EXPECT_EQ(rewritten["sortOrder"], c.stored_order);
    EXPECT_EQ(rewritten["options"], Json::array());
  }
  EXPECT_EQ(text("SELECT options_json FROM db_columns WHERE id = 'c1'"), "[]");
  EXPECT_EQ(count("SELECT COUNT(*) FROM db_columns"), 1);
}

TEST_F(DatabaseCommandsTest, AColumnRewriteNamingAnotherPageStaysWithItsStoredPage) {
  std::string other = workspace().add_page("Other", "", false, "database");
  exec("UPDATE pages SET updated_at = 'before'");
  column({{"id", "c1"}});
  // Creating c1 touched page_, so the stamp is set again; otherwise the check that the rewrite
  // touches page_ would pass without it.
  exec("UPDATE pages SET updated_at = 'before'");
  forget_follow_ups();

  // The id decides which column is rewritten, and the stored page wins over the one in the input.
  // The reply, the touched page and the follow-ups must then agree on page_, while the other page
  // stays as it was.
  Json rewritten = column({{"id", "c1"}, {"pageId", other}});
  EXPECT_EQ(rewritten["pageId"], page_);
  EXPECT_EQ(text("SELECT page_id FROM db_columns WHERE id = 'c1'"), page_);
  EXPECT_NE(page_updated_at(page_), "before");
  EXPECT_EQ(page_updated_at(other), "before");
  EXPECT_EQ(follow_ups(), (Strings{"mirror_page:" + page_, "kb_index:" + page_}));
}

TEST_F(DatabaseCommandsTest, ANewColumnOnAMissingPageFails) {
  // Writing a column does not answer "Not found" as the view commands do; the foreign key on the
  // page refuses the insert, and a failed edit queues no follow-ups.
  EXPECT_EQ(error("upsert_db_column",
                  {{"column", {{"pageId", "nope"}, {"name", "n"}, {"colType", "text"}}}}),
            "SQLite error: FOREIGN KEY constraint failed");
  EXPECT_TRUE(follow_ups().empty());
}

TEST_F(DatabaseCommandsTest, DeletingAColumnRemovesItsCellsAndMovesTheGrouping) {
  // Insertion order differs from sort order on purpose: select4 is created before status2 but
  // sorts after it (4 against 2). The grouping must therefore move to status2 first.
  column({{"id", "gone"}, {"colType", "status"}, {"sortOrder", 0}});
  column({{"id", "select4"}, {"colType", "select"}, {"sortOrder", 4}});
  column({{"id", "status2"}, {"colType", "status"}, {"sortOrder", 2}});
  exec("INSERT INTO db_meta (page_id, active_view, group_by_col_id) VALUES ('" + page_ +
       "', 'board', 'gone')");
  // The odd spacing would vanish if the cells were parsed and written again, so an exact match
  // proves that a row without the deleted column's key is not rewritten.
  const std::string untouched = R"({ "other" : 1 })";
  // 'with' holds a value for the deleted column and a nested object with unsorted keys; its
  // rewrite drops "gone" and sorts keys at both levels. 'broken' contains the column's id but is
  // not JSON, and it must neither change nor make the deletion fail.
  exec(
      "INSERT INTO db_rows (id, page_id, cells_json, sort_order, created_at, updated_at) VALUES "
      "('with', '" +
      page_ +
      R"(', '{"select4":"x","gone":"y","a":{"z":1,"b":2}}', 0, 't', 't'),)"
      "('without', '" +
      page_ + "', '" + untouched +
      "', 1, 't', 't'),"
      "('broken', '" +
      page_ + "', 'not json gone', 2, 't', 't')");
  exec("UPDATE pages SET updated_at = 'before'");
  forget_follow_ups();

  EXPECT_EQ(ok("delete_db_column", {{"id", "gone"}}), nullptr);
  EXPECT_EQ(text("SELECT cells_json FROM db_rows WHERE id = 'with'"),
            R"({"a":{"b":2,"z":1},"select4":"x"})");
  EXPECT_EQ(text("SELECT cells_json FROM db_rows WHERE id = 'without'"), untouched);
  EXPECT_EQ(text("SELECT cells_json FROM db_rows WHERE id = 'broken'"), "not json gone");
  // Removing a cell along with its column does not count as an edit of the row, so its own time
  // stays.
  EXPECT_EQ(text("SELECT updated_at FROM db_rows WHERE id = 'with'"), "t");
  EXPECT_EQ(meta_group(page_), "status2");
  // Row events name their columns, so the page is indexed again.
  EXPECT_EQ(follow_ups(), (Strings{"mirror_page:" + page_, "kb_index:" + page_}));

  // The fallback is chosen again at each deletion: status2 gives way to select4, and with that
  // gone the grouping becomes null.
  ok("delete_db_column", {{"id", "status2"}});
  EXPECT_EQ(meta_group(page_), "select4");
  ok("delete_db_column", {{"id", "select4"}});
  EXPECT_EQ(meta_group(page_), "NULL");
  // Three deletions later the page still has its stamp: unlike writing a column, deleting one does
  // not touch the page.
  EXPECT_EQ(page_updated_at(page_), "before");
}

TEST_F(DatabaseCommandsTest, DeletingAMissingColumnDoesNothing) {
  // An unknown id is a success with a null answer and, with no page to name, no follow-ups.
  EXPECT_EQ(ok("delete_db_column", {{"id", "missing"}}), nullptr);
  EXPECT_TRUE(follow_ups().empty());
}

TEST_F(DatabaseCommandsTest, ArgumentErrorsNameTheKey) {
  struct Case {
    const char* command;
    const char* args;
    const char* text;
  };
  // No page "p" is created, yet the errors are about arguments: decoding comes before the database
  // is asked. A null list of options is refused, although null is accepted for width and
  // sortOrder. A key missing inside the column reads differently from one missing at the top
  // level, which also names the command.
  const Case cases[] = {
      {"upsert_db_column", R"({"column":{"pageId":"p","colType":"text"}})",
       "invalid args `column` for command `upsert_db_column`: missing field `name`"},
      {"upsert_db_column", R"({"column":{"pageId":"p","name":"n","colType":"t","options":null}})",
       "invalid args `column` for command `upsert_db_column`: invalid type: null, expected a "
       "sequence"},
      {"upsert_db_column",
       R"({"column":{"pageId":"p","name":"n","colType":"t","options":[{"id":"o","label":"l"}]}})",
       "invalid args `column` for command `upsert_db_column`: missing field `color`"},
      {"upsert_db_column", R"({"column":{"pageId":"p","name":"n","colType":"t","width":1.5}})",
       "invalid args `column` for command `upsert_db_column`: invalid type: floating point "
       "`1.5`, expected i64"},
      {"update_database_view", R"({"pageId":"p"})",
       "invalid args `activeView` for command `update_database_view`: command "
       "update_database_view missing required key activeView"},
      {"delete_db_column", R"({})",
       "invalid args `id` for command `delete_db_column`: command delete_db_column missing "
       "required key id"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error(c.command, parse_json(c.args).value()), c.text) << c.args;
  }
}

}  // namespace
}  // namespace quirlo::testing
