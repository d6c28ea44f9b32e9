/*
 * Checks writing and deleting database records through the command layer, from argument errors to
 * stored rows, page versions and follow-ups. The row helper sends a record to the test's page and
 * returns the reply; direct SQL then confirms what was stored or ages timestamps to simulate
 * elapsed time. Because one write can touch the page, record a version and queue follow-ups, tests
 * reset those traces after their setup and before the call they examine.
 */
#include <gtest/gtest.h>

#include "commands/content_test_support.h"

namespace quirlo::testing {
namespace {

using Strings = std::vector<std::string>;

class DbRowCommandsTest : public ContentCommandsTest {
 protected:
  void SetUp() override { page_ = workspace().add_page("Tasks", "", false, "database"); }

  // An explicit pageId is left alone, which is how a test names a different page for an existing
  // record.
  Json row(Json input) {
    if (!input.contains("pageId")) input["pageId"] = page_;
    return ok("upsert_db_row", {{"row", std::move(input)}});
  }

  int64_t versions(const std::string& page) {
    return count("SELECT COUNT(*) FROM page_versions WHERE page_id = ?1", page);
  }

  std::string page_;
};

TEST_F(DbRowCommandsTest, NewRecordsGoAfterTheLast) {
  Json first = row({{"id", "  r1 "}});
  EXPECT_EQ(first["id"], "r1");
  EXPECT_EQ(first["sortOrder"], 0);
  EXPECT_EQ(first["cells"], Json::object());
  EXPECT_EQ(first["linkedPageId"], nullptr);
  EXPECT_EQ(first["createdAt"], first["updatedAt"]);

  // Leaves a gap after position 0. The next record must get 7, one past the highest, and not 2,
  // the number of records. Its id of one blank counts as no id, so a new one is made.
  row({{"sortOrder", 6}});
  Json third = row({{"id", " "}});
  EXPECT_EQ(third["id"].get<std::string>().size(), 36u);
  EXPECT_EQ(third["sortOrder"], 7);
}

TEST_F(DbRowCommandsTest, ARewriteReplacesTheCellsAndKeepsTheRest) {
  row({{"id", "r1"}, {"cells", {{"b", 1}, {"a", "x"}}}, {"sortOrder", 3}, {"linkedPageId", "p1"}});
  // An old creation time makes it visible if a rewrite replaces it with the current time.
  exec("UPDATE db_rows SET created_at = '2020-01-01T00:00:00+00:00'");
  EXPECT_EQ(text("SELECT cells_json FROM db_rows WHERE id = 'r1'"), R"({"a":"x","b":1})");

  struct Case {
    Json input;
    Json cells;
    Json link;
    int64_t sort_order;
  };
  // Applied in order to the same record. The first keeps link p1 and position 3; the second
  // removes the link by null, while a null position keeps 3; the third stores a link to a page
  // that does not exist, since links are not checked. Cells left out come back empty.
  const Case cases[] = {
      {{{"cells", {{"c", true}}}}, {{"c", true}}, "p1", 3},
      {{{"linkedPageId", nullptr}, {"sortOrder", nullptr}}, Json::object(), nullptr, 3},
      {{{"linkedPageId", "no-such-page"}, {"sortOrder", 1}}, Json::object(), "no-such-page", 1},
  };
  for (const Case& c : cases) {
    Json input = c.input;
    input["id"] = "r1";
    Json stored = row(input);
    EXPECT_EQ(stored["cells"], c.cells) << input;
    EXPECT_EQ(stored["linkedPageId"], c.link) << input;
    EXPECT_EQ(stored["sortOrder"], c.sort_order) << input;
    EXPECT_EQ(stored["createdAt"], "2020-01-01T00:00:00+00:00");
    // The record and its page are stamped with one timestamp, so they match exactly.
    EXPECT_EQ(stored["updatedAt"], page_updated_at(page_));
    EXPECT_EQ(
        text("SELECT linked_page_id FROM db_rows WHERE id = 'r1'"),
        c.link.is_null() ? std::nullopt : std::optional<std::string>(c.link.get<std::string>()));
  }
}

TEST_F(DbRowCommandsTest, UpsertVersionsThePageBeforeTheEditAtMostOncePerTenMinutes) {
  row({{"id", "r1"}, {"cells", {{"a", "first"}}}});
  ASSERT_EQ(versions(page_), 1);
  // The version is taken before the write, so the new cell text must not be in it.
  std::string snapshot = text("SELECT snapshot_json FROM page_versions").value();
  EXPECT_EQ(snapshot.find("first"), std::string::npos);

  row({{"id", "r1"}, {"cells", {{"a", "second"}}}});
  EXPECT_EQ(versions(page_), 1);

  // Ageing the version past the ten-minute window lets the next write record another. That one
  // holds "second", the state just before "third" is stored.
  exec("UPDATE page_versions SET created_at = '2000-01-01T00:00:00+00:00'");
  row({{"id", "r1"}, {"cells", {{"a", "third"}}}});
  EXPECT_EQ(versions(page_), 2);
  EXPECT_NE(
      text("SELECT snapshot_json FROM page_versions ORDER BY created_at DESC")->find("second"),
      std::string::npos);
}

TEST_F(DbRowCommandsTest, ARowRewriteNamingAnotherPageStaysWithItsStoredPage) {
  std::string other = workspace().add_page("Other", "", false, "database");
  row({{"id", "r1"}});
  exec("UPDATE pages SET updated_at = 'before'");
  // Creating r1 has just recorded a version of page_, which would block another within ten
  // minutes. Removing it means the count of 1 below comes from the rewrite.
  exec("DELETE FROM page_versions");
  forget_follow_ups();

  Json rewritten = row({{"id", "r1"}, {"pageId", other}, {"cells", {{"a", 1}}}});
  EXPECT_EQ(rewritten["pageId"], page_);
  EXPECT_EQ(text("SELECT page_id FROM db_rows WHERE id = 'r1'"), page_);
  EXPECT_NE(page_updated_at(page_), "before");
  EXPECT_EQ(page_updated_at(other), "before");
  EXPECT_EQ(versions(page_), 1);
  EXPECT_EQ(versions(other), 0);
  // Record writes ask for the delayed mirror, unlike column writes, which ask for the immediate
  // one.
  EXPECT_EQ(follow_ups(), (Strings{"mirror_soon:" + page_, "kb_index:" + page_}));
}

TEST_F(DbRowCommandsTest, ANewRecordOnAMissingPageFailsWithoutFollowUps) {
  // Trouble with saving the version never stops an edit, so this error comes from the insert and
  // its foreign key.
  EXPECT_EQ(error("upsert_db_row", {{"row", {{"pageId", "nope"}}}}),
            "SQLite error: FOREIGN KEY constraint failed");
  EXPECT_TRUE(follow_ups().empty());
  EXPECT_EQ(count("SELECT COUNT(*) FROM db_rows"), 0);
}

TEST_F(DbRowCommandsTest, DeleteMirrorsOnlyAnExistingRecordAndAlwaysSyncs) {
  row({{"id", "r1"}});
  exec("UPDATE pages SET updated_at = 'before'");
  forget_follow_ups();

  // With no record there is no page to mirror, but the sync is still requested.
  EXPECT_EQ(ok("delete_db_row", {{"id", "missing"}}), nullptr);
  EXPECT_EQ(follow_ups(), Strings{"kb_sync"});

  forget_follow_ups();
  EXPECT_EQ(ok("delete_db_row", {{"id", "r1"}}), nullptr);
  EXPECT_EQ(follow_ups(), (Strings{"mirror_page:" + page_, "kb_sync"}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM db_rows"), 0);
  // Deleting a record mirrors its page without changing the page's updated_at.
  EXPECT_EQ(page_updated_at(page_), "before");
}

TEST_F(DbRowCommandsTest, ArgumentErrorsNameTheKeyAndRecordNoVersion) {
  struct Case {
    const char* args;
    const char* text;
  };
  // A null is refused for cells, while a rewrite accepts it for linkedPageId and sortOrder; those
  // two fail only on a wrong type.
  const Case cases[] = {
      {R"({"row":{"cells":{}}})",
       "invalid args `row` for command `upsert_db_row`: missing field `pageId`"},
      {R"({"row":{"pageId":"p","cells":null}})",
       "invalid args `row` for command `upsert_db_row`: invalid type: null, expected a map"},
      {R"({"row":{"pageId":"p","linkedPageId":5}})",
       "invalid args `row` for command `upsert_db_row`: invalid type: integer `5`, expected a "
       "string"},
      {R"({"row":{"pageId":"p","sortOrder":"1"}})",
       "invalid args `row` for command `upsert_db_row`: invalid type: string \"1\", expected i64"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error("upsert_db_row", parse_json(c.args).value()), c.text) << c.args;
  }
  EXPECT_EQ(error("delete_db_row", {{"id", nullptr}}),
            "invalid args `id` for command `delete_db_row`: invalid type: null, expected a string");
  // Decoding fails before the version step is reached, so rejected input leaves no trace.
  EXPECT_EQ(count("SELECT COUNT(*) FROM page_versions"), 0);
}

}  // namespace
}  // namespace quirlo::testing
