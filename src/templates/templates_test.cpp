/*
 * Checks the templates against a real workspace database. Most tests add a page, write template
 * content into it, and read the stored rows back through the fixture's query helpers, which give
 * each column as text. The built-in templates are compared with fixed expected content, while
 * custom payloads are parsed from JSON first, so those tests cover the reader and the page writer
 * together. The remaining tests cover the catalogue lookup, the payload reader alone and the
 * loading of stored templates.
 */
#include "templates/templates.h"

#include <gtest/gtest.h>

#include <set>

#include "support/workspace.h"

namespace quirlo {
namespace {

using testing::TestWorkspace;

// Half an hour before midnight in UTC. The expected 2026-03-05 in the sample content shows that
// the date is taken as it stands here; a zone an hour ahead would already give the 6th.
constexpr const char* kNow = "2026-03-05T23:30:00+00:00";

// Each test gets a fixture of its own, and with it a separate workspace, so pages and templates
// from one test are not seen by another.
class TemplatesTest : public ::testing::Test {
 protected:
  Connection& conn() { return workspace_.conn(); }

  std::string page(const std::string& page_type = "doc") {
    return workspace_.add_page("T", "", false, page_type);
  }

  // Every row of a query (bound to the page id when one is given), each column read as text.
  std::vector<std::vector<std::string>> rows(const std::string& sql, const std::string& page_id,
                                             int columns) {
    Statement stmt = conn().prepare(sql).value();
    // Queries over whole tables pass an empty page id and have no ?1 to bind.
    if (!page_id.empty()) stmt.bind(1, page_id);
    std::vector<std::vector<std::string>> out;
    while (stmt.step().value()) {
      std::vector<std::string> row;
      // A NULL column becomes the text "NULL", which keeps it apart from an empty string; the view
      // and grouping checks depend on that difference.
      for (int i = 0; i < columns; ++i)
        row.push_back(stmt.is_null(i) ? "NULL" : stmt.text(i).value());
      out.push_back(std::move(row));
    }
    return out;
  }

  std::vector<std::vector<std::string>> blocks(const std::string& page_id) {
    return rows(
        "SELECT block_type, content, plain_text, props_json, CAST(sort_order AS TEXT), created_at "
        "FROM blocks WHERE page_id = ?1 ORDER BY sort_order",
        page_id, 6);
  }

  // Ordered by rowid, that is by insertion, because a payload may give its columns any sort order:
  // the repair test stores 4, 0 and 0 and still expects the first column first.
  std::vector<std::vector<std::string>> columns(const std::string& page_id) {
    return rows(
        "SELECT id, name, col_type, CAST(width AS TEXT), options_json, CAST(sort_order AS TEXT) "
        "FROM db_columns WHERE page_id = ?1 ORDER BY rowid",
        page_id, 6);
  }

  std::vector<std::string> meta(const std::string& page_id) {
    auto found =
        rows("SELECT active_view, group_by_col_id FROM db_meta WHERE page_id = ?1", page_id, 2);
    // An empty vector means that the page has no settings row at all, as opposed to a row holding
    // empty or NULL values.
    return found.empty() ? std::vector<std::string>{} : found[0];
  }

  std::vector<Json> cells(const std::string& page_id) {
    std::vector<Json> out;
    for (const auto& row : rows("SELECT cells_json, linked_page_id FROM db_rows WHERE page_id = ?1 "
                                "ORDER BY sort_order",
                                page_id, 2)) {
      // Rows made from a template must not be linked to a page; checking it here covers each test
      // that reads cells.
      EXPECT_EQ(row[1], "NULL");
      out.push_back(parse_json(row[0]).value());
    }
    return out;
  }

  TestWorkspace workspace_;
};

TEST_F(TemplatesTest, CatalogueGivesTypeTitleAndIcon) {
  struct Case {
    const char* id;
    const char* page_type;
    const char* title;
    const char* icon;
  };
  const Case cases[] = {
      {"eng-spec", "doc", "技术方案设计 RFC", "⚙️"},
      {"task-hub", "database", "任务管理看板", "✅"},
      {"reading-list", "database", "阅读书单与笔记", "📚"},
      {"meeting-notes", "doc", "团队周会纪要", "📝"},
      {"cornell-notes", "doc", "康奈尔深度读书笔记", "📖"},
      {"weekly-journal", "doc", "每周复盘与计划", "🗓️"},
      {"product-roadmap", "database", "产品路线图", "🗺️"},
  };
  for (const Case& c : cases) {
    const BuiltinTemplate* entry = find_builtin_template(c.id);
    ASSERT_NE(entry, nullptr) << c.id;
    EXPECT_EQ(entry->page_type, c.page_type);
    EXPECT_EQ(entry->title, c.title);
    EXPECT_EQ(entry->icon, c.icon);
  }
  // Ids are matched exactly, including their case.
  EXPECT_EQ(find_builtin_template("Task-Hub"), nullptr);
  EXPECT_EQ(find_builtin_template(""), nullptr);
}

TEST_F(TemplatesTest, DocumentTemplatesWriteTheirBlocks) {
  struct Case {
    const char* id;
    size_t count;
    size_t index;                    // one block checked in full
    std::vector<std::string> block;  // type, content, plain text, props_json
  };
  // Each case checks the number of blocks and one of them in full, chosen to cover different block
  // types and properties. The last two ids are outside the catalogue and must give a single empty
  // paragraph.
  const Case cases[] = {
      {"meeting-notes",
       7,
       0,
       {"callout", "日期：2026-03-05 ｜ 参会人：产品、研发、设计",
        "日期：2026-03-05 ｜ 参会人：产品、研发、设计", R"({"calloutIcon":"📅","color":"gray"})"}},
      {"meeting-notes",
       7,
       6,
       {"todo", "跟进客户端性能优化压测报告", "跟进客户端性能优化压测报告",
        R"({"checked":false})"}},
      {"eng-spec",
       7,
       4,
       {"code",
        "pub struct DocumentEngine {\n    pub wal_enabled: bool,\n    pub fts_indexed: bool,\n}",
        "pub struct DocumentEngine {\n    pub wal_enabled: bool,\n    pub fts_indexed: bool,\n}",
        R"({"language":"rust"})"}},
      {"eng-spec",
       7,
       6,
       {"table", "",
        "潜在风险 影响等级 缓解措施 历史数据迁移耗时 中 采用增量事务批处理与断点续传 "
        "全文索引体积增长 "
        "低 定期执行 FTS5 optimize 压缩",
        R"({"headers":["潜在风险","影响等级","缓解措施"],"rows":[["历史数据迁移耗时","中","采用增量事务批处理与断点续传"],["全文索引体积增长","低","定期执行 FTS5 optimize 压缩"]]})"}},
      {"weekly-journal",
       7,
       3,
       {"quote", "把复杂问题拆解为可验证的小步迭代。", "把复杂问题拆解为可验证的小步迭代。", "{}"}},
      {"cornell-notes",
       11,
       10,
       {"todo", "提炼 1 个可在未来 7 天内实践的具体改变并验证效果",
        "提炼 1 个可在未来 7 天内实践的具体改变并验证效果", R"({"checked":false})"}},
      {"not-a-template", 1, 0, {"paragraph", "", "", "{}"}},
      {"", 1, 0, {"paragraph", "", "", "{}"}},
  };
  for (const Case& c : cases) {
    const std::string id = page();
    ASSERT_TRUE(apply_builtin_template(conn(), id, c.id, kNow).ok()) << c.id;
    auto written = blocks(id);
    ASSERT_EQ(written.size(), c.count) << c.id;
    for (size_t i = 0; i < written.size(); ++i) {
      // Sort orders run from 0 without gaps, in the order of the blocks.
      EXPECT_EQ(written[i][4], std::to_string(i)) << c.id;
      EXPECT_EQ(written[i][5], kNow) << c.id;
    }
    // Only the first four columns are compared with the case; sort order and time were checked in
    // the loop.
    std::vector<std::string> checked(written[c.index].begin(), written[c.index].begin() + 4);
    EXPECT_EQ(checked, c.block) << c.id;
  }
}

TEST_F(TemplatesTest, DatabaseTemplatesWriteColumnsViewAndSampleRows) {
  struct Case {
    const char* id;
    const char* view;
    const char* title_column;
    const char* first_status;
    const char* first_row_title;
  };
  const Case cases[] = {
      {"task-hub", "board", "事项名称", "待处理", "完成核心交互原型评审"},
      {"product-roadmap", "table", "事项名称", "待处理", "完成核心交互原型评审"},
      {"reading-list", "gallery", "书名 / 文章", "想读", "《设计数据密集型应用》DDIA"},
  };
  for (const Case& c : cases) {
    const std::string id = page("database");
    ASSERT_TRUE(apply_builtin_template(conn(), id, c.id, kNow).ok()) << c.id;
    auto cols = columns(id);
    ASSERT_EQ(cols.size(), 5u) << c.id;
    EXPECT_EQ(cols[0][1], c.title_column);
    // Type, width, options and sort order that all three templates share. An empty options text
    // means "not compared", because those options carry freshly made ids; they are parsed and
    // checked further down.
    const std::vector<std::vector<std::string>> shapes = {{"title", "250", "[]", "0"},
                                                          {"status", "150", "", "1"},
                                                          {"select", "150", "", "2"},
                                                          {"date", "140", "[]", "3"},
                                                          {"checkbox", "100", "[]", "4"}};
    for (size_t i = 0; i < 5; ++i) {
      EXPECT_EQ(cols[i][2], shapes[i][0]);
      EXPECT_EQ(cols[i][3], shapes[i][1]);
      if (!shapes[i][2].empty()) {
        EXPECT_EQ(cols[i][4], shapes[i][2]);
      }
      EXPECT_EQ(cols[i][5], shapes[i][3]);
    }
    Json status = parse_json(cols[1][4]).value();
    Json choice = parse_json(cols[2][4]).value();
    ASSERT_EQ(status.size(), 3u);
    ASSERT_EQ(choice.size(), 2u);
    EXPECT_EQ(status[0]["label"], c.first_status);
    EXPECT_EQ(status[0]["color"], "gray");
    EXPECT_EQ(choice[1]["color"], "amber");
    // The page is grouped by its status column, and the stored id must be the one that column
    // received on this page.
    EXPECT_EQ(meta(id), (std::vector<std::string>{c.view, cols[1][0]}));

    auto sample = cells(id);
    ASSERT_EQ(sample.size(), 2u);
    // Cells are keyed by column id, and the status and select cells hold an option id rather than
    // a label. The first sample row has the second status and the first choice, the second row the
    // reverse.
    EXPECT_EQ(sample[0][cols[0][0]], c.first_row_title);
    EXPECT_EQ(sample[0][cols[1][0]], status[1]["id"]);
    EXPECT_EQ(sample[0][cols[2][0]], choice[0]["id"]);
    EXPECT_EQ(sample[1][cols[1][0]], status[0]["id"]);
    EXPECT_EQ(sample[1][cols[2][0]], choice[1]["id"]);
    for (const Json& row : sample) {
      EXPECT_EQ(row.size(), 5u);
      // The date cell is the date part of kNow.
      EXPECT_EQ(row[cols[3][0]], "2026-03-05");
      EXPECT_EQ(row[cols[4][0]], false);
    }
  }
}

TEST_F(TemplatesTest, TwoPagesFromOneTemplateShareNoIds) {
  const std::string first = page("database");
  const std::string second = page("database");
  ASSERT_TRUE(apply_builtin_template(conn(), first, "task-hub", kNow).ok());
  ASSERT_TRUE(apply_builtin_template(conn(), second, "task-hub", kNow).ok());
  std::set<std::string> ids;
  size_t total = 0;
  // Gathers the ids of columns, rows and select options in one list. The options have no table of
  // their own, so json_each unpacks them from options_json.
  for (const auto& row : rows("SELECT id FROM db_columns UNION ALL SELECT id FROM db_rows "
                              "UNION ALL SELECT json_extract(value, '$.id') FROM db_columns, "
                              "json_each(db_columns.options_json)",
                              "", 1)) {
    ids.insert(row[0]);
    ++total;
  }
  // Each page adds 5 columns, 2 rows and 5 options (3 for the status, 2 for the choice), which
  // makes 24 ids for the two pages. The set is as large as the list only if none repeats, within a
  // page or across both.
  EXPECT_EQ(total, 2u * (5 + 2 + 5));
  EXPECT_EQ(ids.size(), total);
}

TEST_F(TemplatesTest, PayloadReaderTakesDefaultsAndRefusesWrongTypes) {
  TemplatePayload empty = parse_template_payload_json("{}").value();
  EXPECT_TRUE(empty.blocks.empty() && empty.columns.empty() && empty.rows.empty());
  // Both optionals must be unset, not merely empty strings.
  EXPECT_FALSE(empty.active_view || empty.group_by_col_id);

  TemplatePayload todo =
      parse_template_payload_json(R"({"blocks":[{"blockType":"todo"}]})").value();
  ASSERT_EQ(todo.blocks.size(), 1u);
  EXPECT_EQ(todo.blocks[0].block_type, "todo");
  EXPECT_EQ(todo.blocks[0].sort_order, 0);

  // The array form gives values by position, for the payload as well as for the column inside it:
  // no blocks, one column, then the view. The grouping and the rows are left off the end and take
  // their defaults.
  TemplatePayload array_form =
      parse_template_payload_json(R"([[], [["c1", "Name", "title", [], 90, -3]], "board"])")
          .value();
  ASSERT_EQ(array_form.columns.size(), 1u);
  EXPECT_EQ(array_form.columns[0].width, 90);
  EXPECT_EQ(array_form.columns[0].sort_order, -3);
  EXPECT_EQ(array_form.active_view, "board");

  // In order: text for an integer, a fraction for an integer, an array for the cells, null for a
  // list, an option without its color, and a member given twice. One bad value deep inside is
  // enough to refuse the whole payload.
  const char* refused[] = {
      R"({"blocks":[{"sortOrder":"1"}]})",
      R"({"columns":[{"width":1.5}]})",
      R"({"rows":[{"cells":[]}]})",
      R"({"blocks":null})",
      R"({"columns":[{"options":[{"id":"a","label":"b"}]}]})",
      R"({"blocks":[],"blocks":[]})",
  };
  for (const char* text : refused) EXPECT_FALSE(parse_template_payload_json(text).ok()) << text;
}

// Covers the repairs made while a payload is written: an empty column type becomes text, and a
// width of 0 or below becomes 180. A positive width is kept even when it is 1, and so is an
// unknown type.
TEST_F(TemplatesTest, CustomDatabasePayloadGetsNewIdsAndRepairs) {
  const TemplatePayload payload = parse_template_payload_json(R"({
      "columns": [
        {"id": "c1", "name": "Name", "colType": "", "width": 0, "sortOrder": 4},
        {"id": "c2", "name": "State", "colType": "status", "width": -5,
         "options": [{"id": "o1", "label": "Open", "color": "red"}]},
        {"id": "c3", "name": "Tiny", "colType": "odd", "width": 1}],
      "activeView": "", "groupByColId": "c2",
      "rows": [{"cells": {"c1": "x", "c2": "o1", "c9": 5}, "sortOrder": 7}]})")
                                      .value();
  const std::string id = page("database");
  ASSERT_TRUE(insert_default_page_content(conn(), id, payload, kNow).ok());
  auto cols = columns(id);
  ASSERT_EQ(cols.size(), 3u);
  EXPECT_EQ((std::vector<std::string>{cols[0][2], cols[0][3], cols[0][5]}),
            (std::vector<std::string>{"text", "180", "4"}));
  EXPECT_EQ(cols[1][3], "180");
  // Option ids are kept as they are, unlike column ids, so the cell value "o1" still points to its
  // option without being rewritten.
  EXPECT_EQ(cols[1][4], R"([{"id":"o1","label":"Open","color":"red"}])");
  EXPECT_EQ((std::vector<std::string>{cols[2][2], cols[2][3]}),
            (std::vector<std::string>{"odd", "1"}));
  for (const auto& column : cols) {
    EXPECT_TRUE(column[0] != "c1" && column[0] != "c2" && column[0] != "c3") << column[0];
  }
  // An empty view is stored as given, since only an unset one falls back to table. The grouping
  // follows c2 to its new id.
  EXPECT_EQ(meta(id), (std::vector<std::string>{"", cols[1][0]}));
  auto sample = cells(id);
  ASSERT_EQ(sample.size(), 1u);
  // The cells move to the new column ids, and the cell under c9 is dropped because no column has
  // that id. Sorting both sides leaves key order out of the comparison.
  EXPECT_EQ(sorted_keys(sample[0]), sorted_keys(Json{{cols[0][0], "x"}, {cols[1][0], "o1"}}));
}

TEST_F(TemplatesTest, CustomViewAndGroupingFallBack) {
  struct Case {
    const char* payload;
    std::vector<std::string> meta;  // "GROUP" stands for the new id of c2
  };
  // An unset view becomes table. A grouping that names no column of the payload is stored as NULL,
  // just like one that is not given.
  const Case cases[] = {
      {R"({"columns":[{"id":"c2"}],"activeView":null,"groupByColId":"c9"})", {"table", "NULL"}},
      {R"({"columns":[{"id":"c2"}],"activeView":"board"})", {"board", "NULL"}},
      {R"({"columns":[{"id":"c2"}],"groupByColId":"c2"})", {"table", "GROUP"}},
  };
  for (const Case& c : cases) {
    const std::string id = page("database");
    ASSERT_TRUE(insert_default_page_content(conn(), id,
                                            parse_template_payload_json(c.payload).value(), kNow)
                    .ok());
    std::vector<std::string> expected = c.meta;
    // The new id is known only after the page is written, so the placeholder is filled in here.
    if (expected[1] == "GROUP") expected[1] = columns(id)[0][0];
    EXPECT_EQ(meta(id), expected) << c.payload;
  }
}

// One payload with rows and blocks but no columns is written into both kinds of page, so any
// difference in the result comes from the page's stored type.
TEST_F(TemplatesTest, CustomContentFollowsThePageType) {
  const TemplatePayload rows_only =
      parse_template_payload_json(R"({"rows":[{"cells":{"a":1}}],"blocks":[{"blockType":"todo"}]})")
          .value();
  // A database page without template columns gets the default database.
  const std::string database = page("database");
  ASSERT_TRUE(insert_default_page_content(conn(), database, rows_only, kNow).ok());
  EXPECT_EQ(columns(database).size(), 4u);
  // The blocks of the payload must not end up on a database page.
  EXPECT_TRUE(blocks(database).empty());
  // A document page takes the blocks, whatever else the payload holds.
  const std::string doc = page("doc");
  ASSERT_TRUE(insert_default_page_content(conn(), doc, rows_only, kNow).ok());
  auto written = blocks(doc);
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0][0], "todo");
  EXPECT_TRUE(columns(doc).empty());
}

// A block with an empty type is skipped, even though it has content. The plain text is derived
// from the content, so the markup is stripped from the paragraph and the "other" given for the
// code block is ignored. Unknown properties are dropped.
TEST_F(TemplatesTest, CustomDocumentBlocksKeepOrderAndDeriveText) {
  const TemplatePayload payload = parse_template_payload_json(R"({"blocks":[
      {"blockType":"", "content":"skipped"},
      {"blockType":"paragraph", "content":"<b>Hi</b> there", "sortOrder": 9},
      {"blockType":"code", "content":"x = 1", "plainText":"other", "sortOrder": 9,
       "props":{"language":"py","unknown":1}}]})")
                                      .value();
  const std::string id = page();
  ASSERT_TRUE(insert_default_page_content(conn(), id, payload, kNow).ok());
  auto written = blocks(id);
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written[0], (std::vector<std::string>{"paragraph", "<b>Hi</b> there", "Hi there", "{}",
                                                  "9", kNow}));
  EXPECT_EQ(written[1], (std::vector<std::string>{"code", "x = 1", "x = 1", R"({"language":"py"})",
                                                  "9", kNow}));

  // When every block is skipped the page still gets one empty paragraph, with sort order 0, so a
  // document is not left without blocks.
  const std::string blank = page();
  ASSERT_TRUE(insert_default_page_content(
                  conn(), blank, parse_template_payload_json(R"({"blocks":[{}]})").value(), kNow)
                  .ok());
  EXPECT_EQ(blocks(blank),
            (std::vector<std::vector<std::string>>{{"paragraph", "", "", "{}", "0", kNow}}));
}

TEST_F(TemplatesTest, CustomTemplateLoads) {
  ASSERT_TRUE(conn()
                  .exec("INSERT INTO custom_templates (id, title, icon, description, page_type, "
                        "payload_json, created_at, updated_at) VALUES "
                        "('good', 'Plan', '🧭', 'd', 'doc', "
                        "'{\"blocks\":[{\"blockType\":\"todo\"}]}', 'c', 'u'),"
                        "('bad', 'Broken', '🧱', '', 'doc', 'not json', 'c', 'u')")
                  .ok());
  CustomTemplate good = load_custom_template(conn(), "good").value();
  EXPECT_EQ(good.title, "Plan");
  EXPECT_EQ(good.icon, "🧭");
  EXPECT_EQ(good.payload.blocks.size(), 1u);
  // Unreadable payload text does not fail the load; the template comes back with its other fields
  // and an empty payload.
  CustomTemplate bad = load_custom_template(conn(), "bad").value();
  EXPECT_TRUE(bad.payload.blocks.empty());
  // A missing template, by contrast, is an error, and its exact text is part of what is checked.
  auto missing = load_custom_template(conn(), "nope");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(), "SQLite error: Query returned no rows");
}

TEST_F(TemplatesTest, MissingPageFailsCustomContent) {
  // The page type is read from the database before any content is chosen, so an unknown page fails
  // even with an empty payload.
  auto written = insert_default_page_content(conn(), "no-such-page", TemplatePayload{}, kNow);
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().text(), "SQLite error: Query returned no rows");
}

}  // namespace
}  // namespace quirlo
