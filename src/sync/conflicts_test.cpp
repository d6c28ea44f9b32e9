/*
 * Pins the text rules of labels and edit times, then checks that a conflict copy shares no page,
 * block or column id with its source while its cells and grouping still match its columns.
 * Snapshots are built by hand with just the fields each case needs.
 */
#include "sync/conflicts.h"

#include <gtest/gtest.h>

namespace quirlo {
namespace {

TEST(ConflictLabel, CutsToTheMinute) {
  struct Case {
    const char* device;
    const char* time;
    const char* label;
  } cases[] = {
      {"Mac", "2024-05-01T10:20:30.123+00:00", "Mac 2024-05-01 10:20"},
      {"", "2024-05-01T10:20:30+00:00", "2024-05-01 10:20"},
      {"d", "2024T1", "d 2024 1"},
      {"d", "2024-05-01 10:2é", "d 2024-05-01 10:2é"},  // the 17th byte continues a character
  };
  for (const Case& c : cases) EXPECT_EQ(conflict_label(c.device, c.time), c.label);
}

TEST(LatestEditTime, TakesNewestOfPageBlocksAndRows) {
  PageSnapshot s;
  s.page.updated_at = "2024-01-01";
  // The creation time is later than every edit time here, which shows that it is ignored.
  s.blocks.push_back({.id = "b", .created_at = "2030", .updated_at = "2024-03-01"});
  s.db_rows.push_back({.id = "r", .updated_at = "2024-02-01"});
  EXPECT_EQ(latest_edit_time(s), "2024-03-01");
  // A longer text beats its own prefix, so the row now wins over the block: the order is by bytes,
  // not by date.
  s.db_rows[0].updated_at = "2024-03-01x";
  EXPECT_EQ(latest_edit_time(s), "2024-03-01x");
}

TEST(ConflictCopy, FreshIdsAndCellsFollowColumns) {
  PageSnapshot s;
  s.page = {.id = "p", .title = "Plan", .page_type = "database", .is_favorite = 1, .is_trashed = 1};
  s.blocks.push_back({.id = "b1", .content = "x"});
  s.db_meta = DbMetaRow{"table", "c1"};
  s.db_columns.push_back({.id = "c1", .name = "Name"});
  // "zz" matches no column and keeps its key, but moves behind the renamed one because rewritten
  // cells have sorted keys. The next two rows hold cells that cannot be translated.
  s.db_rows.push_back({.id = "r1", .cells_json = R"({"zz":1,"c1":"a"})", .linked_page_id = "sub"});
  s.db_rows.push_back({.id = "r2", .cells_json = "[1,2]"});
  s.db_rows.push_back({.id = "r3", .cells_json = "not json"});
  PageSnapshot copy = make_conflict_copy(s, "Mac 2024-05-01 10:20");
  EXPECT_EQ(copy.page.title, "Plan（冲突副本 · Mac 2024-05-01 10:20）");
  EXPECT_EQ(copy.page.is_favorite, 0);
  EXPECT_EQ(copy.page.is_trashed, 1);
  EXPECT_NE(copy.page.id, "p");
  EXPECT_NE(copy.blocks[0].id, "b1");
  const std::string& col = copy.db_columns[0].id;
  EXPECT_NE(col, "c1");
  EXPECT_EQ(copy.db_meta->group_by_col_id, col);
  EXPECT_EQ(copy.db_rows[0].cells_json, "{\"" + col + "\":\"a\",\"zz\":1}");
  EXPECT_EQ(copy.db_rows[0].linked_page_id, "sub");
  EXPECT_EQ(copy.db_rows[1].cells_json, "[1,2]");
  EXPECT_EQ(copy.db_rows[2].cells_json, "not json");
  EXPECT_EQ(s.page.id, "p");  // the source is untouched
  PageSnapshot second = make_conflict_copy(s, "Mac 2024-05-01 10:20");
  EXPECT_NE(second.page.id, copy.page.id);
  // Even with equal page ids the two copies differ, because their children get new random ids each
  // time.
  second.page.id = copy.page.id;
  EXPECT_NE(second, copy);
}

}  // namespace
}  // namespace quirlo
