#include "commands/page_tree_test_support.h"
#include "db/blocks.h"
#include "db/database.h"

namespace quirlo::testing {
namespace {

using PageOverviewsTest = PageTreeTest;

TEST_F(PageOverviewsTest, OpenTodosFollowTheirRules) {
  const std::string page_id = add_page("Tasks");
  const std::string trashed = add_page("Old", "", true);
  struct Case {
    const char* name;
    std::string text;
    std::string props;
    bool listed;
    Json due_at;
  };
  const Case cases[] = {
      {"open", "write", "{}", true, nullptr},
      {"checked", "done", R"({"checked":true})", false, nullptr},
      {"unchecked", "later", R"({"checked":false})", true, nullptr},
      {"blank with due", " ", R"({"dueAt":"2026-03-05T10:00"})", true, "2026-03-05T10:00"},
      {"blank with blank due", "", R"({"dueAt":" \u3000 "})", false, nullptr},
      {"due keeps its spaces", "call", R"({"dueAt":" 2026-03-05 "})", true, " 2026-03-05 "},
      {"blank due reads as none", "read", R"({"dueAt":"  "})", true, nullptr},
      {"unreadable props", "fix", "{not json", true, nullptr},
      {"wrong kind of checked", "odd", R"({"checked":"yes"})", true, nullptr},
  };
  std::vector<Json> expected;
  int64_t order = 0;
  for (const Case& c : cases) {
    const std::string block = workspace().add_block(page_id, "todo", "", c.text, c.props, order++);
    if (!c.listed) continue;
    expected.push_back(Json{{"blockId", block},
                            {"pageId", page_id},
                            {"pageTitle", "Tasks"},
                            {"pageIcon", "📄"},
                            {"text", c.text},
                            {"dueAt", c.due_at}});
  }
  workspace().add_block(page_id, "paragraph", "", "not a to-do");
  workspace().add_block(trashed, "todo", "", "on a trashed page");
  EXPECT_EQ(ok("list_open_todos"), Json(expected));
}

TEST_F(PageOverviewsTest, OpenTodosComeByPageEditThenDocumentOrder) {
  const std::string older = add_page("Older");
  const std::string newer = add_page("Newer");
  exec("UPDATE pages SET updated_at = '2026-01-01T00:00:00+00:00' WHERE id = '" + older + "'");
  exec("UPDATE pages SET updated_at = '2026-02-01T00:00:00+00:00' WHERE id = '" + newer + "'");
  const std::string a = workspace().add_block(older, "todo", "", "a", "{}", 0);
  const std::string c = workspace().add_block(newer, "todo", "", "c", "{}", 2);
  const std::string b = workspace().add_block(newer, "todo", "", "b", "{}", 1);
  EXPECT_EQ(ids(ok("list_open_todos"), "blockId"), (std::vector<std::string>{b, c, a}));
}

// Finished to-dos on recently edited pages must not push open ones past the row limit.
TEST_F(PageOverviewsTest, CheckedTodosDoNotCountTowardsTheLimit) {
  const std::string busy = add_page("Busy");
  const std::string quiet = add_page("Quiet");
  exec("UPDATE pages SET updated_at = '2026-02-01T00:00:00+00:00' WHERE id = '" + busy + "'");
  exec("UPDATE pages SET updated_at = '2026-01-01T00:00:00+00:00' WHERE id = '" + quiet + "'");
  exec(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
      "INSERT INTO blocks (id, page_id, block_type, content, plain_text, props_json, sort_order, "
      "created_at, updated_at) SELECT 'done-' || i, '" +
      busy + "', 'todo', '', 'done', '{\"checked\":true}', i, 't', 't' FROM n");
  const std::string open = workspace().add_block(quiet, "todo", "", "still open");
  EXPECT_EQ(ids(ok("list_open_todos"), "blockId"), (std::vector<std::string>{open}));
}

// The open to-dos come from an index the triggers keep; after each kind of change it must answer
// what a plain scan of every to-do block answers.
TEST_F(PageOverviewsTest, OpenTodoIndexFollowsEveryChange) {
  const std::string work = add_page("Work");
  const std::string home = add_page("Home");
  exec("UPDATE pages SET updated_at = '2026-01-01T00:00:00+00:00' WHERE id = '" + work + "'");
  exec("UPDATE pages SET updated_at = '2026-01-02T00:00:00+00:00' WHERE id = '" + home + "'");
  const std::string a = workspace().add_block(work, "todo", "", "a", "{}", 0);
  const std::string b = workspace().add_block(work, "todo", "", "b", "{}", 1);
  const std::string c = workspace().add_block(home, "todo", "", "c", "{}", 0);
  const std::string p = workspace().add_block(home, "paragraph", "", "p", "{}", 1);
  const auto scanned = [&] {
    std::vector<std::string> out;
    Statement stmt =
        workspace()
            .conn()
            .prepare(
                "SELECT b.id, b.props_json FROM blocks b JOIN pages p ON p.id = b.page_id "
                "WHERE b.block_type = 'todo' AND p.is_trashed = 0 "
                "ORDER BY p.updated_at DESC, b.sort_order ASC")
            .value();
    while (stmt.step().value()) {
      if (!parse_block_props_or_empty(stmt.text(1).value()).checked().value_or(false))
        out.push_back(stmt.text(0).value());
    }
    return out;
  };
  const auto set = [](const char* table, const std::string& assignment, const std::string& id) {
    return std::string("UPDATE ") + table + " SET " + assignment + " WHERE id = '" + id + "'";
  };
  const std::vector<std::pair<const char*, std::string>> changes = {
      {"checked", set("blocks", "props_json = '{\"checked\":true}'", a)},
      {"unchecked", set("blocks", "props_json = '{\"checked\":false}'", a)},
      {"turned into a paragraph", set("blocks", "block_type = 'paragraph'", b)},
      {"turned into a to-do", set("blocks", "block_type = 'todo'", p)},
      {"reordered", set("blocks", "sort_order = 9", c)},
      {"moved to another page", set("blocks", "page_id = '" + work + "'", c)},
      {"page edited", set("pages", "updated_at = '2026-03-01T00:00:00+00:00'", work)},
      {"page trashed", set("pages", "is_trashed = 1", work)},
      {"page restored", set("pages", "is_trashed = 0", work)},
      {"replaced by a paragraph",
       "INSERT OR REPLACE INTO blocks (id, page_id, block_type, content, plain_text, props_json, "
       "sort_order, created_at, updated_at) VALUES ('" +
           a + "', '" + work + "', 'paragraph', '', 'a', '{}', 0, 't', 't')"},
      {"deleted", "DELETE FROM blocks WHERE id = '" + p + "'"},
      {"page deleted", "DELETE FROM pages WHERE id = '" + home + "'"},
  };
  ASSERT_EQ(ids(ok("list_open_todos"), "blockId"), scanned());
  for (const auto& [name, sql] : changes) {
    exec(sql);
    EXPECT_EQ(ids(ok("list_open_todos"), "blockId"), scanned()) << name;
  }
  // A file from before the index has it filled once, at its next open.
  exec("DROP TABLE open_todos");
  ASSERT_TRUE(init_schema(workspace().conn(), false).ok());
  EXPECT_EQ(ids(ok("list_open_todos"), "blockId"), scanned());
  EXPECT_FALSE(scanned().empty());
}

TEST_F(PageOverviewsTest, PageLinksLeaveOutSelfLinksAndTrashedEnds) {
  const std::string a = add_page("A");
  const std::string b = add_page("B");
  const std::string trashed = add_page("T", "", true);
  exec("INSERT INTO page_links (source_page_id, target_page_id) VALUES ('" + a + "','" + b +
       "'), ('" + b + "','" + a + "'), ('" + a + "','" + a + "'), ('" + a + "','" + trashed +
       "'), ('" + trashed + "','" + b + "')");
  Json links = ok("list_page_links");
  std::vector<std::string> pairs;
  for (const Json& link : links) {
    std::vector<std::string> keys;
    for (auto it = link.begin(); it != link.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"source", "target"}));
    pairs.push_back(link["source"].get<std::string>() + ">" + link["target"].get<std::string>());
  }
  std::sort(pairs.begin(), pairs.end());
  std::vector<std::string> expected = {a + ">" + b, b + ">" + a};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(pairs, expected);
}

}  // namespace
}  // namespace quirlo::testing
