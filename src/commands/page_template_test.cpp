// Custom templates saved from pages made by the page commands, and pages created from them.
#include <map>

#include "commands/commands.h"
#include "templates/template_commands_test_support.h"

namespace quirlo::testing {
namespace {

// Passes the workspace commands to the base fixture, because these tests make and read pages
// through commands such as create_page and get_database.
class TemplatePagesTest : public TemplateCommandsTest {
 protected:
  TemplatePagesTest() : TemplateCommandsTest(register_workspace_commands) {}
};

// Saving over a template takes page type and payload from the new page, but keeps the id, creation
// time and the title, icon and description that were not given.
TEST_F(TemplatePagesTest, ReplacingKeepsTheIdAndNamesUnlessGiven) {
  const std::string first = doc_page("First", "🌱");
  const Json original = save(first, Json{{"title", "Kept"}, {"description", "about"}});
  const std::string id = original["id"];
  // Moves time on, so the second save gets a different update time.
  tick();
  const std::string database = ok("create_page", Json{{"input", {{"pageType", "database"}}}})["id"];
  const Json replaced = save(database, nullptr, id);
  EXPECT_EQ(replaced["id"], id);
  EXPECT_EQ(replaced["title"], "Kept");
  EXPECT_EQ(replaced["icon"], "🌱");
  EXPECT_EQ(replaced["description"], "about");
  EXPECT_EQ(replaced["pageType"], "database");
  EXPECT_EQ(replaced["payload"]["columns"].size(), 4u);
  EXPECT_EQ(replaced["createdAt"], original["createdAt"]);
  EXPECT_NE(replaced["updatedAt"], original["updatedAt"]);

  // A replaceId of blanks is looked up and not found, while an empty one counts as not given and
  // saves a new template. Hence two are stored at the end.
  EXPECT_EQ(error("save_page_as_template", Json{{"pageId", first}, {"replaceId", "  "}}),
            kNotFound);
  EXPECT_NE(save(first, nullptr, "")["id"], id);
  EXPECT_EQ(stored(), 2);
}

TEST_F(TemplatePagesTest, DatabasePageRoundTripGetsFreshIds) {
  const std::string source = ok("create_page", Json{{"input", {{"pageType", "database"}}}})["id"];
  exec("UPDATE db_meta SET active_view = 'board' WHERE page_id = '" + source + "'");
  const Json saved = save(source);
  const Json& payload = saved["payload"];
  ASSERT_EQ(payload["columns"].size(), 4u);
  ASSERT_FALSE(payload["rows"].empty());
  EXPECT_EQ(payload["activeView"], "board");
  // Must name a column, or the translated id compared further down would prove nothing.
  ASSERT_TRUE(payload["groupByColId"].is_string());

  const Json page = ok(
      "create_page", Json{{"input", {{"templateId", "custom:" + saved["id"].get<std::string>()}}}});
  const Json view = ok("get_database", Json{{"pageId", page["id"]}});
  ASSERT_EQ(view["columns"].size(), 4u);
  std::map<std::string, std::string> new_ids;  // old column id -> new one, matched by position
  for (size_t i = 0; i < 4; ++i) {
    const std::string old_id = payload["columns"][i]["id"];
    const std::string new_id = view["columns"][i]["id"];
    // Fresh ids keep the new database's columns apart from the saved ones.
    EXPECT_NE(old_id, new_id);
    EXPECT_EQ(view["columns"][i]["name"], payload["columns"][i]["name"]);
    EXPECT_EQ(view["columns"][i]["options"], payload["columns"][i]["options"]);
    new_ids[old_id] = new_id;
  }
  EXPECT_EQ(view["activeView"], "board");
  // The grouping refers to a column by id, so it has to follow that column to its new id.
  EXPECT_EQ(view["groupByColId"], new_ids[payload["groupByColId"]]);
  ASSERT_EQ(view["rows"].size(), payload["rows"].size());
  // Cells are keyed by column id, so the saved keys are translated before comparing, and sorted
  // because their order may differ.
  for (size_t i = 0; i < view["rows"].size(); ++i) {
    Json expected = Json::object();
    for (const auto& [key, value] : payload["rows"][i]["cells"].items())
      expected[new_ids[key]] = value;
    EXPECT_EQ(sorted_keys(view["rows"][i]["cells"]), sorted_keys(expected));
  }
  EXPECT_EQ(error("create_page", Json{{"input", {{"templateId", "custom:gone"}}}}),
            "SQLite error: Query returned no rows");
}

}  // namespace
}  // namespace quirlo::testing
