/*
 * Drives the page-reading commands by name against a fixture workspace and checks the JSON they
 * answer: the live and trashed lists, the same list as plain rows, and one page's detail, whole or
 * in parts. Tests add pages through the fixture's helpers, then overwrite columns with raw SQL
 * where an order, an odd stored value or a broken parent link has to be exact. The helper ok hands
 * back a command's answer and error its message text, so both the shape of answers and the wording
 * of failures are held fixed here.
 */
#include "commands/page_tree_test_support.h"

namespace quirlo::testing {
namespace {

using PageReadsTest = PageTreeTest;

// With a row count of zero the answer must still be an empty array, not null.
TEST_F(PageReadsTest, EmptyWorkspaceListsNothing) {
  EXPECT_EQ(ok("list_pages"), Json::array());
  EXPECT_EQ(ok("list_trashed_pages"), Json::array());
}

// The two lists are ordered by different means: live pages are sorted while they are written,
// trashed ones by the query's ORDER BY.
TEST_F(PageReadsTest, ListsSplitLiveAndTrashedInTheirOrders) {
  const std::string a = add_page("A");
  const std::string b = add_page("B", a);
  const std::string c = add_page("C");
  const std::string old_trash = add_page("Old", "", true);
  const std::string new_trash = add_page("New", "", true);
  // Equal sort orders fall back to creation time.
  exec("UPDATE pages SET sort_order = 1, created_at = '2026-01-02T00:00:00+00:00' WHERE id = '" +
       a + "'");
  exec("UPDATE pages SET sort_order = 1, created_at = '2026-01-01T00:00:00+00:00' WHERE id = '" +
       c + "'");
  // Update times a month apart keep the expected trash order from depending on when the pages were
  // added.
  exec("UPDATE pages SET updated_at = '2026-01-01T00:00:00+00:00' WHERE id = '" + old_trash + "'");
  exec("UPDATE pages SET updated_at = '2026-02-01T00:00:00+00:00' WHERE id = '" + new_trash + "'");

  const Json live = ok("list_pages");
  // a and c tie at sort order 1, so c, created a day earlier, comes before a. b is a child of a
  // yet precedes it: the list is flat and sorted across parents.
  EXPECT_EQ(ids(live), (std::vector<std::string>{b, c, a}));
  EXPECT_EQ(live[0]["parentId"], a);
  EXPECT_EQ(ids(ok("list_trashed_pages")), (std::vector<std::string>{new_trash, old_trash}));
}

// The key order is part of the check, which needs a Json that keeps insertion order; a sorting one
// would put cover first.
TEST_F(PageReadsTest, PageRecordWritesEveryFieldInOrder) {
  const std::string id = add_page("Plan");
  exec("UPDATE pages SET is_favorite = 7, cover = 'c.png' WHERE id = '" + id + "'");
  const Json record = ok("list_pages")[0];
  std::vector<std::string> keys;
  for (auto it = record.begin(); it != record.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "parentId", "title", "icon", "cover", "pageType",
                                            "isFavorite", "isTrashed", "sortOrder", "createdAt",
                                            "updatedAt"}));
  // The stored 7 has to come out as the JSON boolean true, which the number 7 would not equal.
  EXPECT_EQ(record["isFavorite"], true);
  EXPECT_EQ(record["parentId"], nullptr);
  EXPECT_EQ(record["cover"], "c.png");
}

// The rows form gives each page as an array of values in the order of the record's keys, with the
// two flags as 0 or 1 instead of booleans. Comparing by index also proves that both forms list the
// pages in the same order.
TEST_F(PageReadsTest, ListsTheSamePagesInRows) {
  const std::string a = add_page("甲");
  const std::string b = add_page("B", a);
  add_page("Gone", "", true);
  exec("UPDATE pages SET is_favorite = 1 WHERE id = '" + b + "'");
  const Json rows = ok("list_pages", Json{{"form", "rows"}});
  const Json records = ok("list_pages");
  ASSERT_EQ(rows.size(), records.size());
  ASSERT_EQ(rows.size(), 2u);
  for (size_t i = 0; i < rows.size(); ++i) {
    const Json& record = records[i];
    EXPECT_EQ(rows[i], (Json{record["id"], record["parentId"], record["title"], record["icon"],
                             record["cover"], record["pageType"], record["isFavorite"] ? 1 : 0,
                             record["isTrashed"] ? 1 : 0, record["sortOrder"], record["createdAt"],
                             record["updatedAt"]}));
  }
  // Finds b by its id, so its place in the list does not matter, and reads isFavorite at index 6.
  // The loop above would also pass if both forms lost the flag.
  EXPECT_EQ((rows[0][0] == b ? rows[0] : rows[1])[6], 1);
  EXPECT_EQ(error("list_pages", Json{{"form", "columns"}}),
            "Validation error: form must be \"rows\"");
}

TEST_F(PageReadsTest, DetailHoldsBlocksCrumbsBacklinksAndChildren) {
  const std::string root = add_page("Root");
  const std::string page_id = add_page("Page", root);
  const std::string child = add_page("Child", page_id);
  add_page("Gone", page_id, true);
  const std::string linker = add_page("Linker");
  const std::string trashed_linker = add_page("Hidden", "", true);
  // Added in reverse of their sort order, so insertion order would fail the checks on the blocks.
  workspace().add_block(page_id, "paragraph", "second", "second", "{}", 1);
  workspace().add_block(page_id, "paragraph", "first", "first", "{}", 0);
  // Stored properties come out in their declared order, unknown keys dropped; unreadable ones
  // as none.
  workspace().add_block(page_id, "image", "", "", R"({"url":"a.png","bogus":1,"checked":true})", 2);
  workspace().add_block(page_id, "paragraph", "x", "x", "{not json", 3);
  // Three links lead to the page: from a live page, from a trashed one, which the query filters
  // out, and from the page to itself, which is kept. That leaves two backlinks.
  exec("INSERT INTO page_links (source_page_id, target_page_id, excerpt) VALUES ('" + linker +
       "', '" + page_id + "', 'see Page'), ('" + trashed_linker + "', '" + page_id + "', 'x'), ('" +
       page_id + "', '" + page_id + "', '')");
  exec("UPDATE pages SET updated_at = '2000-01-01T00:00:00+00:00' WHERE id = '" + page_id + "'");

  const Json result = detail(page_id);
  std::vector<std::string> keys;
  for (auto it = result.begin(); it != result.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys,
            (std::vector<std::string>{"page", "blocks", "breadcrumbs", "backlinks", "children"}));
  EXPECT_EQ(result["page"]["id"], page_id);
  ASSERT_EQ(result["blocks"].size(), 4u);
  EXPECT_EQ(result["blocks"][0]["content"], "first");
  EXPECT_EQ(result["blocks"][0]["pageId"], page_id);
  EXPECT_EQ(result["blocks"][1]["sortOrder"], 1);
  EXPECT_EQ(result["blocks"][2]["props"], (Json{{"checked", true}, {"url", "a.png"}}));
  EXPECT_EQ(result["blocks"][3]["props"], Json::object());
  // The trail runs from the root down and ends with the page itself.
  EXPECT_EQ(result["breadcrumbs"], (Json{{{"id", root}, {"title", "Root"}, {"icon", "📄"}},
                                         {{"id", page_id}, {"title", "Page"}, {"icon", "📄"}}}));
  // The linker was edited more recently than the page itself, so it comes first.
  EXPECT_EQ(result["backlinks"], (Json{{{"sourcePageId", linker},
                                        {"sourceTitle", "Linker"},
                                        {"sourceIcon", "📄"},
                                        {"excerpt", "see Page"}},
                                       {{"sourcePageId", page_id},
                                        {"sourceTitle", "Page"},
                                        {"sourceIcon", "📄"},
                                        {"excerpt", ""}}}));
  // The trashed child is left out.
  EXPECT_EQ(ids(result["children"]), (std::vector<std::string>{child}));
}

TEST_F(PageReadsTest, BreadcrumbsEndAtMissingOrTrashedParentsAndCycles) {
  const std::string top = add_page("Top");
  const std::string trashed = add_page("Trashed", top, true);
  const std::string under_trash = add_page("Under", trashed);
  const std::string orphan = add_page("Orphan", "no-such-page");
  const std::string a = add_page("A");
  const std::string b = add_page("B", a);
  // Closes a loop: a is now the child of b, and b the child of a.
  exec("UPDATE pages SET parent_id = '" + b + "' WHERE id = '" + a + "'");

  struct Case {
    std::string page;
    std::vector<std::string> crumbs;
  };
  // A trashed parent ends the walk without being shown, so Top is not reached from Under either.
  // In the loop the walk from a collects a, then b, then meets a again and stops; reversed, that
  // gives b, a.
  const Case cases[] = {
      {under_trash, {under_trash}},
      {trashed, {top, trashed}},  // a trashed page still shows its live ancestors
      {orphan, {orphan}},
      {a, {b, a}},
  };
  for (const Case& c : cases) EXPECT_EQ(ids(detail(c.page)["breadcrumbs"]), c.crumbs) << c.page;
}

// A long page is read in parts: put together they are the whole answer's blocks, each part
// says how many the page has, and only the first carries where the page sits.
TEST_F(PageReadsTest, DetailInPartsAddsUpToTheWholePage) {
  const std::string parent = add_page("Parent");
  const std::string page_id = add_page("Page", parent);
  add_page("Child", page_id);
  // Adds the blocks last first, each named after its sort order, so the parts are cut from the
  // sorted list and not from insertion order.
  for (int at = 4; at >= 0; --at) {
    const std::string text = "block " + std::to_string(at);
    workspace().add_block(page_id, "paragraph", text, text, "{}", at);
  }
  const Json whole = detail(page_id);
  const auto keys = [](const Json& answer) {
    std::vector<std::string> out;
    for (auto it = answer.begin(); it != answer.end(); ++it) out.push_back(it.key());
    return out;
  };
  // The expected blocks are the slice of the whole answer that starts at first and holds count
  // blocks.
  struct Case {
    Json args;
    size_t first;
    size_t count;
    std::vector<std::string> keys;
  };
  const std::vector<std::string> first_part{"page",        "blocks",    "blockCount",
                                            "breadcrumbs", "backlinks", "children"};
  const std::vector<std::string> later_part{"page", "blocks", "blockCount"};
  // With five blocks, from 4 with limit 2 leaves one, and from 9 leaves none without being an
  // error. A limit of 0 also gives no blocks but still carries the breadcrumbs, backlinks and
  // children, because only a start above 0 drops them.
  const Case cases[] = {
      {Json{{"limit", 2}}, 0, 2, first_part},
      {Json{{"from", 0}}, 0, 5, first_part},
      {Json{{"from", 2}, {"limit", 2}}, 2, 2, later_part},
      {Json{{"from", 4}, {"limit", 2}}, 4, 1, later_part},
      {Json{{"from", 9}}, 0, 0, later_part},
      {Json{{"limit", 0}}, 0, 0, first_part},
  };
  for (const Case& c : cases) {
    Json args = c.args;
    args["id"] = page_id;
    const Json part = ok("get_page_detail", args);
    EXPECT_EQ(keys(part), c.keys) << c.args;
    // The count is the page's total, not the size of the part, even when the part is empty.
    EXPECT_EQ(part["blockCount"], 5) << c.args;
    EXPECT_EQ(part["page"], whole["page"]) << c.args;
    Json expected = Json::array();
    for (size_t at = c.first; at < c.first + c.count; ++at) expected.push_back(whole["blocks"][at]);
    EXPECT_EQ(part["blocks"], expected) << c.args;
    if (c.keys == first_part) EXPECT_EQ(part["children"], whole["children"]) << c.args;
  }
  // Finding the text at position 0 makes this a prefix check, so the reason that follows it stays
  // open.
  EXPECT_EQ(error("get_page_detail", Json{{"id", page_id}, {"from", -1}})
                .rfind("invalid args `from` for command `get_page_detail`", 0),
            0u);
}

// An unknown id passes the argument check and fails in the lookup; a missing or wrongly typed one
// is refused with the argument and command named.
TEST_F(PageReadsTest, DetailArgumentAndLookupErrors) {
  EXPECT_EQ(error("get_page_detail", Json{{"id", "nope"}}), "Not found: Page not found: nope");
  EXPECT_EQ(error("get_page_detail"),
            "invalid args `id` for command `get_page_detail`: command get_page_detail missing "
            "required key id");
  EXPECT_EQ(error("get_page_detail", Json{{"id", 5}}),
            "invalid args `id` for command `get_page_detail`: invalid type: integer `5`, expected "
            "a string");
}

// Edits queue follow-up work such as mirroring and re-indexing, and reads must queue none. The
// single check comes after all five reads, so a failure does not say which one was at fault.
TEST_F(PageReadsTest, ReadsChangeNothingAndFireNoFollowUps) {
  const std::string id = add_page("A");
  ok("list_pages");
  ok("list_trashed_pages");
  detail(id);
  ok("list_open_todos");
  ok("list_page_links");
  EXPECT_TRUE(follow_ups().empty());
}

}  // namespace
}  // namespace quirlo::testing
