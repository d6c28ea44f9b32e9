/*
 * Runs the duplicate_page command against a workspace and checks the outcome from three sides: the
 * JSON it answers, the rows it leaves in the database and the follow-up work it queues. Pages and
 * blocks are set up through the fixture's helpers, while raw SQL plants states such as odd sort
 * orders, stored links and a failing trigger. Each test also looks for what must not be carried
 * over, such as sub-pages, incoming links and flags.
 */
#include "commands/page_tree_test_support.h"

namespace quirlo::testing {
namespace {

using PageDuplicateTest = PageTreeTest;

Json duplicate_args(const std::string& id) { return Json{{"id", id}}; }

// The sibling stands at 4 and the trashed page at 9; the copy is expected at 5, so trashed pages
// do not push it further down. The copy of the copy then lands at 6. The sub-page is there to show
// that only the page itself is duplicated, which the empty children list confirms.
TEST_F(PageDuplicateTest, CopyGoesLastUnderTheSameParentAndIsPlain) {
  const std::string parent = add_page("Parent");
  const std::string source = add_page("Plan", parent);
  const std::string sibling = add_page("Sibling", parent);
  const std::string gone = add_page("Gone", parent, true);
  exec("UPDATE pages SET is_favorite = 1, icon = '🌱', cover = 'c.png' WHERE id = '" + source + "'");
  exec("UPDATE pages SET sort_order = 4 WHERE id = '" + sibling + "'");
  exec("UPDATE pages SET sort_order = 9 WHERE id = '" + gone + "'");
  add_page("Sub-page", source);

  const Json copy = ok("duplicate_page", duplicate_args(source));
  EXPECT_NE(copy["id"], source);
  EXPECT_EQ(copy["parentId"], parent);
  EXPECT_EQ(copy["title"], "Plan (副本)");
  EXPECT_EQ(copy["icon"], "🌱");
  EXPECT_EQ(copy["cover"], "c.png");
  EXPECT_EQ(copy["pageType"], "doc");
  EXPECT_EQ(copy["sortOrder"], 5);
  EXPECT_EQ(copy["isFavorite"], false);
  EXPECT_EQ(copy["isTrashed"], false);
  EXPECT_EQ(detail(copy["id"])["children"], Json::array());

  // The suffix is appended to whatever title the source has, so a copy of a copy carries it twice.
  const Json again = ok("duplicate_page", duplicate_args(copy["id"]));
  EXPECT_EQ(again["title"], "Plan (副本) (副本)");
  EXPECT_EQ(again["sortOrder"], 6);
}

// The copy stays under the source's parent, but its row is written with is_trashed 0 whatever the
// source holds.
TEST_F(PageDuplicateTest, TrashedSourceGivesALiveCopy) {
  const std::string parent = add_page("Parent");
  const std::string source = add_page("Old", parent, true);
  const Json copy = ok("duplicate_page", duplicate_args(source));
  EXPECT_EQ(copy["isTrashed"], false);
  EXPECT_EQ(copy["parentId"], parent);
}

TEST_F(PageDuplicateTest, DocumentBlocksAreCopiedWithNewIdsAndLinksRebuilt) {
  const std::string target = add_page("Target");
  const std::string source = add_page("Source");
  const std::string linker = add_page("Linker");
  workspace().add_block(source, "paragraph", "see [[Target]]", "see [[Target]]", "{}", 0);
  // Holds a key the block props do not know, and its known keys in another order than the
  // canonical one, so the stored text of the copy shows that props are read and written again.
  workspace().add_block(source, "todo", "do", "do", R"({"dueAt":"d","unknown":1,"checked":true})",
                        1);
  // Props that cannot be read must not stop the copy; they end up stored as an empty object.
  workspace().add_block(source, "quote", "q", "q", "{broken", 2);
  // One link out of the source and one into it: the copy should gain the first, found again from
  // its [[Target]] text, and not the second, since Linker still names only the source.
  exec("INSERT INTO page_links (source_page_id, target_page_id) VALUES ('" + source + "','" +
       target + "'), ('" + linker + "','" + source + "')");

  const std::string copy = ok("duplicate_page", duplicate_args(source))["id"];
  const Json copied = detail(copy)["blocks"];
  const Json original = detail(source)["blocks"];
  // An assertion rather than an expectation, because the loop below indexes three blocks.
  ASSERT_EQ(copied.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_NE(copied[i]["id"], original[i]["id"]);
    EXPECT_EQ(copied[i]["pageId"], copy);
    // Props compare equal here even where the stored text differs, because both sides are answered
    // after being read; the canonical text is checked further down.
    for (const char* key : {"blockType", "content", "plainText", "sortOrder", "props"}) {
      EXPECT_EQ(copied[i][key], original[i][key]) << key;
    }
  }
  // Properties are stored again in their canonical form.
  EXPECT_EQ(text("SELECT props_json FROM blocks WHERE page_id = ?1 AND sort_order = 1", copy),
            R"({"checked":true,"dueAt":"d"})");
  EXPECT_EQ(text("SELECT props_json FROM blocks WHERE page_id = ?1 AND sort_order = 2", copy),
            "{}");
  EXPECT_EQ(text("SELECT target_page_id FROM page_links WHERE source_page_id = ?1", copy), target);
  EXPECT_EQ(count("SELECT COUNT(*) FROM page_links WHERE target_page_id = ?1", copy), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM blocks WHERE page_id = ?1", source), 3);
}

// Plants one case for each rule of the database copy: a grouping by c2 that must follow its new
// id, a cell key zz that names no column and must stay, a linked page that must become NULL, an
// extra option key that is dropped, and a block on the database page that is left behind.
TEST_F(PageDuplicateTest, DatabaseCopyMapsColumnsGroupingAndCells) {
  const std::string linked = add_page("Linked");
  const std::string source = add_page("Tasks", "", false, "database");
  exec(
      "INSERT INTO db_columns (id, page_id, name, col_type, options_json, width, sort_order) "
      "VALUES ('c1', '" +
      source +
      "', 'Name', 'title', '[]', 240, 0), "
      "('c2', '" +
      source +
      "', 'State', 'status', "
      "'[{\"id\":\"o1\",\"label\":\"Open\",\"color\":\"red\",\"extra\":1}]', 150, 1)");
  exec("INSERT INTO db_meta (page_id, active_view, group_by_col_id) VALUES ('" + source +
       "', 'board', 'c2')");
  exec(
      "INSERT INTO db_rows (id, page_id, cells_json, linked_page_id, sort_order, created_at, "
      "updated_at) VALUES ('r1', '" +
      source + "', '{\"c1\":\"a\",\"c2\":\"o1\",\"zz\":[1]}', '" + linked + "', 3, 't', 't')");
  workspace().add_block(source, "paragraph", "not copied", "not copied");

  const std::string copy = ok("duplicate_page", duplicate_args(source))["id"];
  const std::string new_c1 =
      text("SELECT id FROM db_columns WHERE page_id = ?1 AND name = 'Name'", copy).value();
  const std::string new_c2 =
      text("SELECT id FROM db_columns WHERE page_id = ?1 AND name = 'State'", copy).value();
  EXPECT_NE(new_c1, "c1");
  EXPECT_NE(new_c2, "c2");
  EXPECT_EQ(text("SELECT options_json FROM db_columns WHERE id = ?1", new_c2),
            R"([{"id":"o1","label":"Open","color":"red"}])");
  EXPECT_EQ(
      text("SELECT active_view || ' ' || group_by_col_id FROM db_meta WHERE page_id = ?1", copy),
      "board " + new_c2);
  const Json cells =
      parse_json(text("SELECT cells_json FROM db_rows WHERE page_id = ?1", copy).value()).value();
  EXPECT_EQ(sorted_keys(cells),
            sorted_keys(Json{{new_c1, "a"}, {new_c2, "o1"}, {"zz", Json::array({1})}}));
  // The row keeps its place, 3, but gets an id of its own and no linked page.
  EXPECT_EQ(count("SELECT COUNT(*) FROM db_rows WHERE page_id = ?1 AND linked_page_id IS NULL "
                  "AND sort_order = 3 AND id <> 'r1'",
                  copy),
            1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM blocks WHERE page_id = ?1", copy), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM page_links WHERE source_page_id = ?1", copy), 0);
}

// The source has no db_meta row. Loading its view stores one for the source itself, "table"
// grouped by c1, so duplicating also writes to the source; the copy's settings are then derived
// from those, with c1 replaced by its new id.
TEST_F(PageDuplicateTest, DatabaseWithoutViewSettingsGetsThemFirst) {
  const std::string source = add_page("Tasks", "", false, "database");
  exec(
      "INSERT INTO db_columns (id, page_id, name, col_type, options_json, width, sort_order) "
      "VALUES ('c1', '" +
      source + "', 'Pick', 'select', '[]', 100, 0)");
  const std::string copy = ok("duplicate_page", duplicate_args(source))["id"];
  EXPECT_EQ(
      text("SELECT active_view || ' ' || group_by_col_id FROM db_meta WHERE page_id = ?1", source),
      "table c1");
  const std::string new_c1 = text("SELECT id FROM db_columns WHERE page_id = ?1", copy).value();
  EXPECT_EQ(text("SELECT group_by_col_id FROM db_meta WHERE page_id = ?1", copy), new_c1);
}

// The order matters in this comparison: the mirror of the new page is queued before its indexing,
// and nothing is queued for the source.
TEST_F(PageDuplicateTest, FollowUpsMirrorAndIndexTheCopy) {
  const std::string source = add_page("Source");
  const std::string copy = ok("duplicate_page", duplicate_args(source))["id"];
  EXPECT_EQ(follow_ups(), (std::vector<std::string>{"mirror_page:" + copy, "kb_index:" + copy}));
}

TEST_F(PageDuplicateTest, FailuresCopyNothing) {
  EXPECT_EQ(error("duplicate_page", duplicate_args("nope")), "Not found: Page not found: nope");
  const std::string source = add_page("Source");
  workspace().add_block(source, "paragraph", "a", "a", "{}", 0);
  workspace().add_block(source, "paragraph", "b", "b", "{}", 1);
  // Lets the page row and block "a" of the copy go in, then aborts on "b", so the failure comes
  // with part of the copy already written.
  exec(
      "CREATE TRIGGER block_second BEFORE INSERT ON blocks WHEN NEW.content = 'b' "
      "BEGIN SELECT RAISE(ABORT, 'blocked'); END");
  EXPECT_EQ(error("duplicate_page", duplicate_args(source)), "SQLite error: blocked");
  // One page and two blocks are the source's own, so everything written before the abort was
  // rolled back.
  EXPECT_EQ(count("SELECT COUNT(*) FROM pages"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM blocks"), 2);
  EXPECT_TRUE(follow_ups().empty());
}

}  // namespace
}  // namespace quirlo::testing
