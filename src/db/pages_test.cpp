/*
 * Checks how page and block rows stored in SQLite become records and JSON, and in what order they
 * are listed. Each test fills its own TestWorkspace through add_page or add_block, or with raw SQL
 * where it needs odd flags, blobs or broken UTF-8. The two list tests read the same rows along two
 * paths and compare the texts or the errors, so the plainer path supplies the expected answer.
 */
#include "db/pages.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/workspace.h"
#include "util/json_text.h"

namespace quirlo {
namespace {

TEST(PageRows, JsonFormAndFlags) {
  testing::TestWorkspace ws;
  std::string id = ws.add_page("Root", "", true);
  // Flags are read as "not 0", so a stored 2 has to come out as true; a comparison with 1 would
  // lose it.
  ASSERT_TRUE(ws.conn().exec("UPDATE pages SET is_favorite = 2").ok());
  Page page = get_page(ws.conn(), id).value();
  EXPECT_TRUE(page.is_favorite);
  EXPECT_TRUE(page.is_trashed);
  Json json = page_to_json(page);
  std::vector<std::string> keys;
  for (auto it = json.begin(); it != json.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "parentId", "title", "icon", "cover", "pageType",
                                            "isFavorite", "isTrashed", "sortOrder", "createdAt",
                                            "updatedAt"}));
  EXPECT_TRUE(json["parentId"].is_null());
  EXPECT_TRUE(json["cover"].is_null());
}

TEST(PageRows, MissingPageAndWrongStorageClass) {
  testing::TestWorkspace ws;
  auto missing = get_page(ws.conn(), "nope");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(), "Not found: Page not found: nope");
  std::string id = ws.add_page("T");
  // x'41' is the byte of "A", but SQLite keeps a blob a blob even in a text column, so the read
  // refuses it. Index 2 in the message is title's place in kPageColumns, counted from 0.
  ASSERT_TRUE(ws.conn().exec("UPDATE pages SET title = x'41'").ok());
  auto bad = get_page(ws.conn(), id);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().kind(), ErrorKind::Sqlite);
  EXPECT_NE(bad.error().message().find("Invalid column type Blob at index: 2"), std::string::npos);
}

// The text writer against the records and the value tree, on odd rows and on every error.
TEST(PageRows, JsonTextEqualsTheRecordsWrittenAsJson) {
  testing::TestWorkspace ws;
  const std::string root = ws.add_page("Root");
  ws.add_page("child \"q\" \\ \t\n\x01 中文 😀 \x7f", root);
  const std::string odd = ws.add_page("");
  // The sort order is -(2^53 + 1), which a double cannot hold: passed through one it would end in
  // 992.
  ASSERT_TRUE(ws.conn()
                  .exec("UPDATE pages SET is_favorite = 7, sort_order = -9007199254740993, "
                        "cover = 'c\"\\u.png', icon = '' WHERE id = '" +
                        odd + "'")
                  .ok());
  const std::string sql = "SELECT " + std::string(kPageColumns) + " FROM pages ORDER BY title";
  auto as_text = [&](PageListForm form = PageListForm::records) -> Result<std::string> {
    Statement rows = ws.conn().prepare(sql).value();
    // With 0 expected rows only 2 bytes are reserved, so the answer also has to come out right
    // when it grows.
    return answer_json_text(TRY(pages_json_value(rows, 0, form)));
  };
  // The rows form read back into records: the same list, written in ASCII only.
  auto rows_as_records = [&]() -> Result<std::string> {
    const std::string text = TRY(as_text(PageListForm::rows));
    // Where char is signed, a byte such as 0xe4 is negative and would count as below 0x80, hence
    // the cast.
    EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](char c) {
      return static_cast<unsigned char>(c) < 0x80;
    })) << text;
    const Json rows = TRY(parse_json(text));
    static const char* const kKeys[] = {"id",        "parentId",  "title",      "icon",
                                        "cover",     "pageType",  "isFavorite", "isTrashed",
                                        "sortOrder", "createdAt", "updatedAt"};
    Json records = Json::array();
    for (const Json& row : rows) {
      EXPECT_EQ(row.size(), std::size(kKeys));
      Json record = Json::object();
      for (size_t column = 0; column < std::size(kKeys); ++column) {
        const Json& value = row[column];
        // The flags go back to booleans, since a 1 would be written as 1 and not as the tree's
        // true.
        const bool flag = column == 6 || column == 7;
        if (flag) EXPECT_TRUE(value == 0 || value == 1) << value;
        record[kKeys[column]] = flag ? Json(value == 1) : value;
      }
      records.push_back(std::move(record));
    }
    return to_json_text(records);
  };
  auto as_tree = [&]() -> Result<std::string> {
    Statement rows = ws.conn().prepare(sql).value();
    std::vector<Page> pages;
    while (TRY(rows.step())) pages.push_back(TRY(page_from_row(rows)));
    return to_json_text(pages_to_json(pages));
  };
  EXPECT_EQ(as_text().value(), as_tree().value());
  EXPECT_EQ(rows_as_records().value(), as_tree().value());
  ASSERT_TRUE(ws.conn().exec("DELETE FROM pages").ok());
  EXPECT_EQ(as_text().value(), "[]");
  EXPECT_EQ(as_text(PageListForm::rows).value(), "[]");

  // The damages reach different reads: broken UTF-8, a blob where null is allowed, text and a
  // fraction in place of integers, and a blob in the last column, met when ten values are already
  // written.
  for (const char* damage :
       {"title = CAST(x'ff41' AS TEXT)", "cover = x'00'", "icon = CAST(x'c3' AS TEXT)",
        "is_favorite = 'yes'", "sort_order = 1.5", "updated_at = x'00'"}) {
    ASSERT_TRUE(ws.conn().exec("DELETE FROM pages").ok());
    const std::string id = ws.add_page("T");
    ASSERT_TRUE(ws.conn()
                    .exec("UPDATE pages SET " + std::string(damage) + " WHERE id = '" + id + "'")
                    .ok());
    for (PageListForm form : {PageListForm::records, PageListForm::rows}) {
      Result<std::string> text = as_text(form);
      ASSERT_FALSE(text.ok()) << damage;
      EXPECT_EQ(text.error().text(), as_tree().error().text()) << damage;
    }
  }
}

// Sorted here, the list is the engine's sort with the table's order between equal places, in
// both forms, past the first guess of its size (its scratch space grown), and fails as the
// engine's does on damaged rows.
TEST(PageRows, ListedByPlaceAsTheEngineSortsThem) {
  testing::TestWorkspace ws;
  ASSERT_TRUE(ws.conn()
                  .exec("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n "
                        "WHERE i < 999) "
                        "INSERT INTO pages (id, title, icon, sort_order, created_at, updated_at) "
                        "SELECT printf('p%05d', 999 - i), printf('%d %40s', i, ''), '', "
                        "CASE i % 4 WHEN 0 THEN 0 WHEN 1 THEN -1 WHEN 2 THEN 9007199254740993 "
                        "ELSE i % 3 END, "
                        "CASE i % 7 WHEN 0 THEN '2026-01-01T00:00:00+00:00' "
                        "WHEN 1 THEN '2026-01-01T00:00:00.5+00:00' WHEN 2 THEN '2025-12-31' "
                        "WHEN 3 THEN '2026\"q\\' WHEN 4 THEN '二〇二六' WHEN 5 THEN '' "
                        "ELSE '2026-01-01T00:00:00+00:00' END, '2026' FROM n")
                  .ok());
  auto text = [&](const std::string& tail, PageListForm form, PageOrder order,
                  size_t expected) -> Result<std::string> {
    Statement rows =
        ws.conn().prepare("SELECT " + std::string(kPageColumns) + " FROM pages " + tail).value();
    return answer_json_text(TRY(pages_json_value(rows, expected, form, order)));
  };
  auto check = [&](const std::string& what) {
    for (PageListForm form : {PageListForm::records, PageListForm::rows}) {
      // rowid as the last key spells out the tie rule; without it SQLite promises no order among
      // equal rows.
      Result<std::string> engine =
          text("ORDER BY sort_order, created_at, rowid", form, PageOrder::as_read, 0);
      // No guess, one far too small and an exact one: the guess may change the allocations but not
      // the list.
      for (size_t expected : {size_t{0}, size_t{10}, size_t{1000}}) {
        // NOT INDEXED keeps SQLite from walking an index, so the rows arrive by rowid and ties
        // keep that order.
        Result<std::string> placed = text("NOT INDEXED", form, PageOrder::by_place, expected);
        // A failed ASSERT leaves only this lambda, before *placed or *engine is read on a side
        // that failed.
        ASSERT_EQ(placed.ok(), engine.ok()) << what;
        if (engine.ok()) {
          EXPECT_EQ(*placed, *engine) << what << " guessing " << expected;
        } else {
          EXPECT_EQ(placed.error().text(), engine.error().text()) << what;
        }
      }
    }
  };
  check("1,000 pages");
  ASSERT_TRUE(ws.conn().exec("DELETE FROM pages WHERE rowid > 20").ok());
  // p00992 was made with i = 999 - 992 = 7, the eighth row, so it is among the twenty kept.
  ASSERT_TRUE(ws.conn().exec("UPDATE pages SET created_at = x'00' WHERE id = 'p00992'").ok());
  check("a creation time stored as bytes");
  // The blob is replaced too, and the rows now share one place and one time, which leaves rowid
  // alone to order them.
  ASSERT_TRUE(ws.conn().exec("UPDATE pages SET created_at = '', sort_order = '7'").ok());
  check("a sort order stored as text");
  ASSERT_TRUE(ws.conn().exec("DELETE FROM pages").ok());
  check("no pages");
  EXPECT_EQ(text("", PageListForm::rows, PageOrder::by_place, 0).value(), "[]");
}

TEST(PageRows, BlocksOrderAndUnreadableProps) {
  testing::TestWorkspace ws;
  std::string p = ws.add_page("P");
  std::string other = ws.add_page("Other");
  std::string late = ws.add_block(p, "paragraph", "b", "b", "{}", 1);
  // The text after the closing brace makes the props unreadable: the block is still listed, with
  // empty props.
  std::string bad = ws.add_block(p, "paragraph", "a", "a", "{\"checked\":true} trailing", 1);
  ws.add_block(other, "paragraph", "x", "x");
  std::string first = ws.add_block(p, "todo", "c", "c", R"({"checked":true})", 0);
  // bad was added after late with the same sort order, so only the earlier time can put it in
  // front.
  ASSERT_TRUE(ws.conn()
                  .exec("UPDATE blocks SET created_at = '2020-01-01T00:00:00+00:00' WHERE id = '" +
                        bad + "'")
                  .ok());
  auto blocks = list_page_blocks(ws.conn(), p).value();
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[0].id, first);
  EXPECT_EQ(blocks[0].props.checked(), true);
  EXPECT_EQ(blocks[1].id, bad);
  EXPECT_EQ(blocks[1].props, BlockProps{});
  EXPECT_EQ(blocks[2].id, late);
  EXPECT_TRUE(list_page_blocks(ws.conn(), "none").value().empty());
}

TEST(PageRows, NextSortOrder) {
  testing::TestWorkspace ws;
  std::string parent = ws.add_page("Parent");
  ws.add_page("trashed child", parent, true);
  // The trashed child is not counted, and MAX over no rows gives a row holding NULL, which is
  // answered as 0.
  EXPECT_EQ(next_page_sort_order(ws.conn(), parent).value(), 0);
  // The largest is neither last nor the number of children: counting them or adding one to the
  // newest would give 3, not 6.
  for (int order : {0, 5, 2}) {
    std::string child = ws.add_page("c", parent);
    ASSERT_TRUE(ws.conn()
                    .exec("UPDATE pages SET sort_order = " + std::to_string(order) +
                          " WHERE id = '" + child + "'")
                    .ok());
  }
  EXPECT_EQ(next_page_sort_order(ws.conn(), parent).value(), 6);
  // Root pages: Parent at 0 only; the children have a parent.
  EXPECT_EQ(next_page_sort_order(ws.conn(), std::nullopt).value(), 1);
}

}  // namespace
}  // namespace quirlo
