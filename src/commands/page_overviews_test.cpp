/*
 * Checks the two workspace-wide lists, open to-dos and page links. The to-do list is answered from
 * an index kept by triggers, so most of its tests change blocks or pages with SQL and compare the
 * answer with scanned_open_todos, which works the same answer out from the blocks and pages tables
 * alone. Other tests fix the rules by hand-written expectations, cover the upgrade of earlier
 * index layouts, and check which links are left out and how unusual ids are written.
 */
#include <random>

#include "commands/page_tree.h"
#include "commands/page_tree_test_support.h"
#include "db/blocks.h"
#include "db/database.h"
#include "util/json_text.h"
#include "util/unicode.h"

namespace quirlo::testing {
namespace {

using PageOverviewsTest = PageTreeTest;

// What list_open_todos answers, from a plain scan of every to-do block joined with its page, by
// the same rules: the answer the index must give after any change.
Json scanned_open_todos(Connection& conn) {
  // Shares no query with the code under test and never reads open_todos, so a trigger that misses
  // a change shows up as a difference. It applies no row limit, which is fine only while a test
  // holds no more than 5000 open to-dos.
  Json out = Json::array();
  Statement stmt = conn.prepare(
                           "SELECT b.id, b.page_id, b.plain_text, b.props_json, p.title, p.icon "
                           "FROM blocks b JOIN pages p ON p.id = b.page_id "
                           "WHERE b.block_type = 'todo' AND p.is_trashed = 0 "
                           "ORDER BY p.updated_at DESC, b.sort_order ASC, b.id ASC")
                       .value();
  // The same decisions as the list makes: a checked to-do is dropped, a blank due time counts as
  // none, and blank text is dropped unless a due time remains. The due time is trimmed only to
  // test it, and answered with its spaces.
  while (stmt.step().value()) {
    const BlockProps props = parse_block_props_or_empty(stmt.text(3).value());
    if (props.checked().value_or(false)) continue;
    const std::string text = stmt.text(2).value();
    Json due_at = nullptr;
    if (props.due_at() && !trim_white_space(*props.due_at()).empty()) due_at = *props.due_at();
    if (due_at.is_null() && trim_white_space(text).empty()) continue;
    out.push_back(Json{{"blockId", stmt.text(0).value()},
                       {"pageId", stmt.text(1).value()},
                       {"pageTitle", stmt.text(4).value()},
                       {"pageIcon", stmt.text(5).value()},
                       {"text", text},
                       {"dueAt", due_at}});
  }
  return out;
}

// The cases share one page and take rising sort orders, so the expected items come in the order of
// the table, with the unlisted ones simply missing.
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
    // The order advances before the unlisted cases are skipped, so each block keeps a place of its
    // own.
    const std::string block = workspace().add_block(page_id, "todo", "", c.text, c.props, order++);
    if (!c.listed) continue;
    expected.push_back(Json{{"blockId", block},
                            {"pageId", page_id},
                            {"pageTitle", "Tasks"},
                            {"pageIcon", "📄"},
                            {"text", c.text},
                            {"dueAt", c.due_at}});
  }
  // Neither of these may appear: one is of another block type, the other sits on a trashed page.
  workspace().add_block(page_id, "paragraph", "", "not a to-do");
  workspace().add_block(trashed, "todo", "", "on a trashed page");
  EXPECT_EQ(ok("list_open_todos"), Json(expected));
  // Sent as the text the items wrote when they were values.
  const Json answer = list_open_todos(workspace().db()).value();
  // Calls the function directly, as the answer is to be seen in its raw form: a value holding
  // finished text.
  ASSERT_TRUE(is_json_text_value(answer));
  // Compares text with text, so the order of the members and the escaping must match too, which a
  // comparison of parsed values could miss.
  EXPECT_EQ(answer_json_text(answer), to_json_text(Json(expected)));
}

// The props reader's forms and their neighbours, each read as the props reader reads it: the
// scanned forms, and texts read the long way (unknown keys, keys twice, other types, escapes).
TEST_F(PageOverviewsTest, OpenTodoPropsReadAsTheBlockPropsReader) {
  const std::string page_id = add_page("Props");
  const char* const props[] = {
      R"({"dueAt":"2026-03-05"})",
      R"({"checked":false,"dueAt":"2026-03-05"})",
      R"({"dueAt":"2026-03-05","checked":false})",
      R"( { "checked" : false , "dueAt" : "2026-03-05" } )",
      R"({"dueAt":"2026\u002d03\n05 \"a\""})",
      R"({"dueAt":"二〇二六年"})",
      R"({"dueAt":null})",
      R"({"dueAt":5})",
      R"({"dueAt":"a","dueAt":"b"})",
      R"({"checked":false,"checked":false,"dueAt":"a"})",
      R"({"checked":"false","dueAt":"a"})",
      R"({"checked":null,"dueAt":"a"})",
      R"({"color":"red","dueAt":"a"})",
      R"({"color":5,"dueAt":"a"})",
      R"({"due\u0041t":"a"})",
      R"({"dueAt":"a"} x)",
      R"({"dueAt":"a",})",
      R"([])",
      R"("text")",
      "",
  };
  int64_t order = 0;
  // Each to-do has blank text, so it is listed only if a due time is read from its props; a
  // misread due time therefore changes the answer.
  for (const char* text : props) workspace().add_block(page_id, "todo", "", "", text, order++);
  const Json answer = ok("list_open_todos");
  EXPECT_EQ(answer, scanned_open_todos(workspace().conn()));
  // Guards against both sides agreeing on an empty or nearly empty list, which would prove
  // nothing.
  EXPECT_GE(answer.size(), 5u);
}

// Block c is added before b but has the higher sort order, so insertion order would give a
// different answer. The page edited later comes first as a whole, giving b, c and then a.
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
  // The recursion runs from 0 to 5000 and so adds 5001 checked to-dos, one more than the list
  // examines. They belong to the page edited last and come first; if they counted, the single open
  // to-do on the quiet page would never be reached.
  exec(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
      "INSERT INTO blocks (id, page_id, block_type, content, plain_text, props_json, sort_order, "
      "created_at, updated_at) SELECT 'done-' || i, '" +
      busy + "', 'todo', '', 'done', '{\"checked\":true}', i, 't', 't' FROM n");
  const std::string open = workspace().add_block(quiet, "todo", "", "still open");
  EXPECT_EQ(ids(ok("list_open_todos"), "blockId"), (std::vector<std::string>{open}));
}

// Builds an UPDATE of one row by its id. The assignment is pasted in as it is, so callers put the
// quotes around their own text values.
std::string set_sql(const char* table, const std::string& assignment, const std::string& id) {
  return std::string("UPDATE ") + table + " SET " + assignment + " WHERE id = '" + id + "'";
}

// The open to-dos come from an index the triggers keep, each row with the fields it answers;
// after each kind of change it must answer what a plain scan of every to-do block answers.
TEST_F(PageOverviewsTest, OpenTodoIndexFollowsEveryChange) {
  const std::string work = add_page("Work");
  const std::string home = add_page("Home");
  exec("UPDATE pages SET updated_at = '2026-01-01T00:00:00+00:00' WHERE id = '" + work + "'");
  exec("UPDATE pages SET updated_at = '2026-01-02T00:00:00+00:00' WHERE id = '" + home + "'");
  const std::string a = workspace().add_block(work, "todo", "", "a", "{}", 0);
  const std::string b = workspace().add_block(work, "todo", "", "b", "{}", 1);
  const std::string c = workspace().add_block(home, "todo", "", "c", "{}", 0);
  const std::string p = workspace().add_block(home, "paragraph", "", "p", "{}", 1);
  const auto set = set_sql;
  // The changes build on each other, so their order matters: the page is retitled while in the
  // trash, and its restoration then shows whether the index kept the title up to date while the
  // page was hidden. The replacement uses INSERT OR REPLACE, for which SQLite fires no delete
  // trigger unless recursive triggers are on, so the old entry has to go by way of the insert.
  const std::vector<std::pair<const char*, std::string>> changes = {
      {"checked", set("blocks", "props_json = '{\"checked\":true}'", a)},
      {"unchecked", set("blocks", "props_json = '{\"checked\":false}'", a)},
      {"text edited", set("blocks", "plain_text = 'a, reworded'", a)},
      {"due date set", set("blocks", "props_json = '{\"dueAt\":\"2026-05-01T09:00\"}'", a)},
      {"due date edited", set("blocks", "props_json = '{\"dueAt\":\"2026-06-01\"}'", a)},
      {"text emptied with a due date", set("blocks", "plain_text = ' '", a)},
      {"due date cleared", set("blocks", "props_json = '{}'", a)},
      {"page retitled", set("pages", "title = 'Work, renamed'", work)},
      {"icon changed", set("pages", "icon = '🗂'", work)},
      {"turned into a paragraph", set("blocks", "block_type = 'paragraph'", b)},
      {"turned into a to-do", set("blocks", "block_type = 'todo'", p)},
      {"reordered", set("blocks", "sort_order = 9", c)},
      {"moved to another page", set("blocks", "page_id = '" + work + "'", c)},
      {"page edited", set("pages", "updated_at = '2026-03-01T00:00:00+00:00'", work)},
      {"page trashed", set("pages", "is_trashed = 1", work)},
      {"retitled in the trash", set("pages", "title = 'Binned'", work)},
      {"page restored", set("pages", "is_trashed = 0", work)},
      {"replaced by a paragraph",
       "INSERT OR REPLACE INTO blocks (id, page_id, block_type, content, plain_text, props_json, "
       "sort_order, created_at, updated_at) VALUES ('" +
           a + "', '" + work + "', 'paragraph', '', 'a', '{}', 0, 't', 't')"},
      {"deleted", "DELETE FROM blocks WHERE id = '" + p + "'"},
      {"page deleted", "DELETE FROM pages WHERE id = '" + home + "'"},
  };
  // Checked once before any change, so that a difference inside the loop can be put down to the
  // change it names.
  ASSERT_EQ(ok("list_open_todos"), scanned_open_todos(workspace().conn()));
  for (const auto& [name, sql] : changes) {
    exec(sql);
    EXPECT_EQ(ok("list_open_todos"), scanned_open_todos(workspace().conn())) << name;
  }
}

// Random changes of every kind over a few pages whose times and block orders often tie, the
// answer compared with the scan's after each.
TEST_F(PageOverviewsTest, OpenTodoIndexFollowsRandomChanges) {
  // A fixed seed makes a failing run repeatable with the same standard library.
  std::mt19937 rng(17);
  // Gives an index from 0 to n - 1; n must not be 0, as n - 1 would wrap around.
  const auto pick = [&rng](size_t n) {
    return static_cast<size_t>(std::uniform_int_distribution<size_t>(0, n - 1)(rng));
  };
  std::vector<std::string> pages;
  pages.reserve(4);
  for (int i = 0; i < 4; ++i) pages.push_back(add_page("Page " + std::to_string(i)));
  // All pages start with one edit time, so the order between them rests on the later sort keys,
  // sort order and block id, from the first step on.
  exec("UPDATE pages SET updated_at = '2026-01-01T00:00:00+00:00'");
  std::vector<std::string> blocks;
  const char* const kTexts[] = {"call", "write", " ", "", "读书", "review #work"};
  const char* const kProps[] = {"{}",
                                R"({"checked":true})",
                                R"({"checked":false})",
                                R"({"dueAt":"2026-03-05T10:00"})",
                                R"({"checked":false,"dueAt":" "})",
                                "{not json"};
  const char* const kTypes[] = {"todo", "todo", "paragraph"};
  const auto quoted = [](const std::string& text) { return "'" + text + "'"; };
  for (int step = 0; step < 400; ++step) {
    const std::string page = pages[pick(pages.size())];
    // Ids of deleted blocks stay in the list, so a later step may pick one; its statement then
    // matches no row and the answer must stay as it was.
    const std::string block = blocks.empty() ? "" : blocks[pick(blocks.size())];
    std::string sql;
    // The first step always adds a block, since the other block changes need one to work on. After
    // that, 0 to 10 are equally likely and 10 falls to the default, which trashes or restores a
    // page.
    switch (blocks.empty() ? 0 : pick(11)) {
      case 0: {
        // Sort orders run only from 0 to 3, so blocks often tie and the order by id is put to use.
        // The block is written here at once, which leaves sql empty.
        blocks.push_back(workspace().add_block(page, kTypes[pick(3)], "", kTexts[pick(6)],
                                               kProps[pick(6)], static_cast<int64_t>(pick(4))));
        break;
      }
      case 1:
        sql = set_sql("blocks", "plain_text = " + quoted(kTexts[pick(6)]), block);
        break;
      case 2:
        sql = set_sql("blocks", "props_json = " + quoted(kProps[pick(6)]), block);
        break;
      case 3:
        sql = set_sql("blocks", "block_type = " + quoted(kTypes[pick(3)]), block);
        break;
      case 4:
        sql = set_sql("blocks", "sort_order = " + std::to_string(pick(4)), block);
        break;
      case 5:
        sql = set_sql("blocks", "page_id = " + quoted(page), block);
        break;
      case 6:
        sql = "DELETE FROM blocks WHERE id = " + quoted(block);
        break;
      case 7:
        sql = set_sql("pages", "title = 'Title " + std::to_string(pick(3)) + "'", page);
        break;
      case 8:
        sql = set_sql("pages", pick(2) ? "icon = '📄'" : "icon = '✅'", page);
        break;
      case 9:
        // Only three dates are used, so pages keep falling back into ties.
        sql = set_sql("pages", "updated_at = '2026-01-0" + std::to_string(1 + pick(3)) + "'", page);
        break;
      default:
        // The comparison yields 1 one time in three, so pages are restored more often than trashed
        // and the list seldom runs empty.
        sql = set_sql("pages", "is_trashed = " + std::to_string(pick(3) == 0), page);
        break;
    }
    if (!sql.empty()) exec(sql);
    // Stops at the first difference, as later steps would only repeat it; the message names the
    // step and the statement that led there.
    ASSERT_EQ(ok("list_open_todos"), scanned_open_todos(workspace().conn()))
        << "step " << step << ": " << sql;
  }
}

// A file from before the index, or with the index of ids alone that came before this one, has it
// made and filled once, at its next open; the answer is the same.
TEST_F(PageOverviewsTest, OpenTodoIndexIsFilledForAnEarlierFile) {
  const std::string work = add_page("Work");
  const std::string home = add_page("Home", "", true);
  workspace().add_block(work, "todo", "", "open", R"({"dueAt":"2026-03-05"})", 0);
  workspace().add_block(work, "todo", "", "done", R"({"checked":true})", 1);
  workspace().add_block(work, "paragraph", "", "text", "{}", 2);
  workspace().add_block(home, "todo", "", "binned", "{}", 0);
  // Worked out from blocks and pages, which the schema changes below leave alone, so the same
  // value holds for each of the openings that follow.
  const Json expected = scanned_open_todos(workspace().conn());
  ASSERT_EQ(expected.size(), 1u);
  EXPECT_EQ(ok("list_open_todos"), expected);

  // Takes away the table and its six triggers, which leaves the file as it would be had there
  // never been an index.
  exec(
      "DROP TRIGGER trg_todo_block_added; DROP TRIGGER trg_todo_block_changed; "
      "DROP TRIGGER trg_todo_block_removed; DROP TRIGGER trg_todo_page_added; "
      "DROP TRIGGER trg_todo_page_removed; DROP TRIGGER trg_todo_page_changed; "
      "DROP TABLE open_todos");
  // Does the work of the next open: it must create the table, fill it from the blocks already
  // there and set up the triggers.
  ASSERT_TRUE(init_schema(workspace().conn(), false).ok());
  EXPECT_EQ(ok("list_open_todos"), expected);

  // The first index: ids, page and order, its triggers keeping them.
  exec(R"sql(
DROP TRIGGER trg_todo_block_added; DROP TRIGGER trg_todo_block_changed;
DROP TRIGGER trg_todo_page_added; DROP TRIGGER trg_todo_page_changed; DROP TABLE open_todos;
CREATE TABLE open_todos (block_id TEXT PRIMARY KEY, page_id TEXT NOT NULL,
  sort_order INTEGER NOT NULL, updated_at TEXT, live INTEGER) WITHOUT ROWID;
CREATE INDEX open_todos_by_page ON open_todos(page_id);
CREATE INDEX open_todos_in_order ON open_todos(live, updated_at DESC, sort_order);
CREATE TRIGGER trg_todo_block_added AFTER INSERT ON blocks BEGIN
  DELETE FROM open_todos WHERE block_id = new.id;
END;
CREATE TRIGGER trg_todo_page_changed AFTER UPDATE OF updated_at, is_trashed ON pages BEGIN
  UPDATE open_todos SET updated_at = new.updated_at, live = new.is_trashed = 0
    WHERE page_id = new.id;
END;
INSERT INTO open_todos VALUES ('stale', 'gone', 0, 'T', 1);
)sql");
  // The table now exists under its usual name but without the text, props and title columns, so
  // finding a table called open_todos is not enough to skip the rebuild. The planted row 'stale'
  // names a page that does not exist and is marked live; the answer matches only if the old
  // content is thrown away.
  ASSERT_TRUE(init_schema(workspace().conn(), false).ok());
  EXPECT_EQ(ok("list_open_todos"), expected);
  // Shows that the table itself was replaced, not merely read in another way.
  EXPECT_EQ(count("SELECT COUNT(*) FROM pragma_table_info('open_todos') WHERE name = 'page_title'"),
            1);
  // The triggers are the current ones: a retitled page shows at once.
  exec(set_sql("pages", "title = 'Work, renamed'", work));
  // The earlier trigger fired only on a change of updated_at or is_trashed, so a new title would
  // not have reached the index through it.
  EXPECT_EQ(ok("list_open_todos")[0]["pageTitle"], "Work, renamed");
  EXPECT_EQ(ok("list_open_todos"), scanned_open_todos(workspace().conn()));
}

TEST_F(PageOverviewsTest, PageLinksLeaveOutSelfLinksAndTrashedEnds) {
  const std::string a = add_page("A");
  const std::string b = add_page("B");
  const std::string trashed = add_page("T", "", true);
  const std::string being_written = add_page("W");
  // Any value but 0 hides a page; 2 stands for a page still being written, and its links must stay
  // out just like those of the trashed one.
  exec("UPDATE pages SET is_trashed = 2 WHERE id = '" + being_written + "'");
  // Seven links: two between live pages, one from a page to itself, and two each touching the
  // trashed page and the unfinished one, with the hidden page once as source and once as target.
  // Only the first two may be answered.
  exec("INSERT INTO page_links (source_page_id, target_page_id) VALUES ('" + a + "','" + b +
       "'), ('" + b + "','" + a + "'), ('" + a + "','" + a + "'), ('" + a + "','" + trashed +
       "'), ('" + trashed + "','" + b + "'), ('" + being_written + "','" + a + "'), ('" + b +
       "','" + being_written + "')");
  Json links = ok("list_page_links");
  std::vector<std::string> pairs;
  for (const Json& link : links) {
    std::vector<std::string> keys;
    for (auto it = link.begin(); it != link.end(); ++it) keys.push_back(it.key());
    // The member order is part of what is checked: source first, then target.
    EXPECT_EQ(keys, (std::vector<std::string>{"source", "target"}));
    pairs.push_back(link["source"].get<std::string>() + ">" + link["target"].get<std::string>());
  }
  // Both sides are sorted because the ids are made anew on each run and the order of the links is
  // not what this test is about.
  std::sort(pairs.begin(), pairs.end());
  std::vector<std::string> expected = {a + ">" + b, b + ">" + a};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(pairs, expected);
}

// Ids an imported workspace may bring are written as any text is; one that is not UTF-8 fails the
// read as every text read does.
TEST_F(PageOverviewsTest, PageLinksWriteIdsThatNeedEscapesAndRefuseIdsThatAreNotText) {
  const std::string plain = add_page("Plain");
  const std::string quoted = add_page("Quoted");
  const std::string chinese = add_page("Chinese");
  // Contains quotes, a backslash and a tab, each of which JSON must escape, but no single quote,
  // since the id is pasted into SQL text.
  const std::string quoted_id = "imported \"7\" \\ tab\t";
  const std::string chinese_id = "页面-一";
  exec("UPDATE pages SET id = '" + quoted_id + "' WHERE id = '" + quoted + "'");
  exec("UPDATE pages SET id = '" + chinese_id + "' WHERE id = '" + chinese + "'");
  // One link has its unusual id as the target and the other as the source, so both ends are
  // covered.
  exec("INSERT INTO page_links (source_page_id, target_page_id) VALUES ('" + plain + "','" +
       quoted_id + "'), ('" + chinese_id + "','" + plain + "')");
  Json links = ok("list_page_links");
  std::sort(links.begin(), links.end());
  Json expected = Json::array({Json{{"source", plain}, {"target", quoted_id}},
                               Json{{"source", chinese_id}, {"target", plain}}});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(links, expected);

  const std::string bad = add_page("Bad");
  // The byte ff can never occur in UTF-8, and the cast keeps the bytes as they are while marking
  // the value as text.
  exec("UPDATE pages SET id = CAST(x'ff41' AS TEXT) WHERE id = '" + bad + "'");
  exec("INSERT INTO page_links (source_page_id, target_page_id) VALUES ('" + plain +
       "', CAST(x'ff41' AS TEXT))");
  // One such id makes the whole call fail with an error, rather than the link being left out or
  // its bytes passed on; the two good links are not answered either.
  EXPECT_NE(error("list_page_links").find("invalid utf-8"), std::string::npos);
}

}  // namespace
}  // namespace quirlo::testing
