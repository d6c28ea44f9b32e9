/*
 * Checks seeding, loading and JSON output of database pages against a real workspace database.
 * Where a test needs a given stored state, add_column and add_row write it with plain SQL, so ids,
 * sort orders, timestamps and malformed JSON are stored exactly as the test spells them. The page
 * then goes through ensure_default_database or load_database_view, and the returned view, and in
 * places the stored text as well, is compared with what is expected. Loading is not read-only: a
 * page without a db_meta row gets one, so the order of calls within a test matters.
 */
#include "db/database_pages.h"

#include <gtest/gtest.h>

#include "support/workspace.h"
#include "util/time.h"

namespace quirlo {
namespace {

using testing::count_rows;
using testing::exec_sql;

// The first EXPECT_TRUE also performs the step that makes a row current, so it cannot be dropped
// as a mere check. The query must yield a row whose first column is text.
std::string stored_text(Connection& conn, const std::string& sql) {
  auto stmt = conn.prepare(sql);
  EXPECT_TRUE(stmt->step().value());
  return stmt->text(0).value();
}

// The arguments are pasted between single quotes, so none may contain one. The options text is
// stored unparsed, which lets a test plant JSON that is malformed or has the wrong shape.
void add_column(Connection& conn, const std::string& page, const std::string& id,
                const std::string& col_type, int64_t sort_order,
                const std::string& options_json = "[]") {
  exec_sql(conn,
           "INSERT INTO db_columns (id, page_id, name, col_type, options_json, width, sort_order) "
           "VALUES ('" +
               id + "', '" + page + "', 'n', '" + col_type + "', '" + options_json + "', 100, " +
               std::to_string(sort_order) + ")");
}

// Writes created_at into both timestamps and leaves the page link null. As in add_column, the
// cells text goes in unparsed and no argument may hold a single quote.
void add_row(Connection& conn, const std::string& page, const std::string& id,
             const std::string& cells_json, int64_t sort_order, const std::string& created_at) {
  exec_sql(conn,
           "INSERT INTO db_rows (id, page_id, cells_json, linked_page_id, sort_order, "
           "created_at, updated_at) VALUES ('" +
               id + "', '" + page + "', '" + cells_json + "', NULL, " + std::to_string(sort_order) +
               ", '" + created_at + "', '" + created_at + "')");
}

// Returns the keys in iteration order, so comparing the result with a list checks the order of the
// keys as well as their presence.
std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

// Column and option ids are not known in advance, so the expected cells and the expected grouping
// are built from the ids found in the loaded view itself.
TEST(DatabasePages, SeedsNewDatabasePage) {
  testing::TestWorkspace ws;
  Connection& c = ws.conn();
  std::string page = ws.add_page("DB", "", false, "database");
  // Both sample rows must carry this date in their date cell, so the seed has to use the UTC day
  // and not the local one.
  const std::string today = utc_date(system_now());

  DatabaseView view = ensure_default_database(c, page).value();

  struct ExpectedColumn {
    std::string name, col_type;
    int64_t width;
    std::vector<std::pair<std::string, std::string>> options;
  };
  const ExpectedColumn expected[] = {
      {"名称", "title", 240, {}},
      {"状态", "status", 150, {{"未开始", "gray"}, {"进行中", "blue"}, {"已完成", "green"}}},
      {"标签", "multi_select", 180, {{"重要", "red"}, {"设计", "purple"}, {"研发", "blue"}}},
      {"日期", "date", 140, {}},
  };
  // An ASSERT and not an EXPECT: the loop indexes four columns, and a shorter list must end the
  // test before that.
  ASSERT_EQ(view.columns.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    const DbColumn& column = view.columns[i];
    EXPECT_EQ(column.page_id, page);
    EXPECT_EQ(column.name, expected[i].name);
    EXPECT_EQ(column.col_type, expected[i].col_type);
    EXPECT_EQ(column.width, expected[i].width);
    EXPECT_EQ(column.sort_order, static_cast<int64_t>(i));
    ASSERT_EQ(column.options.size(), expected[i].options.size());
    for (size_t j = 0; j < column.options.size(); ++j) {
      EXPECT_EQ(column.options[j].label, expected[i].options[j].first);
      EXPECT_EQ(column.options[j].color, expected[i].options[j].second);
      EXPECT_EQ(column.options[j].id.size(), 36u);
    }
  }
  const DbColumn& title = view.columns[0];
  const DbColumn& status = view.columns[1];
  const DbColumn& tags = view.columns[2];
  const DbColumn& date = view.columns[3];
  EXPECT_EQ(view.active_view, "table");
  // Of the seeded columns only the one at index 1 has type status or select. The multi_select
  // column does not qualify for grouping.
  EXPECT_EQ(view.group_by_col_id, status.id);

  ASSERT_EQ(view.rows.size(), 2u);
  // The inner pair holds an index into status.options, then one into tags.options. For the first
  // row {1, 0} picks the second status option and the first tag.
  const std::pair<const char*, std::pair<size_t, size_t>> samples[] = {
      {"示例条目 1", {1, 0}},  // 进行中, 重要
      {"示例条目 2", {0, 2}},  // 未开始, 研发
  };
  for (size_t i = 0; i < 2; ++i) {
    const DbRow& row = view.rows[i];
    EXPECT_EQ(row.sort_order, static_cast<int64_t>(i));
    EXPECT_EQ(row.linked_page_id, std::nullopt);
    // A seeded row has not been changed since its creation, so one timestamp serves for both
    // fields.
    EXPECT_EQ(row.created_at, row.updated_at);
    EXPECT_TRUE(parse_rfc3339(row.created_at).has_value()) << row.created_at;
    Json cells = Json::object();
    cells[title.id] = samples[i].first;
    cells[status.id] = status.options[samples[i].second.first].id;
    // A multi_select cell is an array of option ids even when one option is chosen, while the
    // status cell above holds the bare id.
    cells[tags.id] = Json::array({tags.options[samples[i].second.second].id});
    cells[date.id] = today;
    // Sorting both sides takes key order out of this comparison. The stored text checked next is
    // compared as it stands, so there the order counts.
    EXPECT_EQ(to_json_text(sorted_keys(row.cells)), to_json_text(sorted_keys(cells)));
    // Stored compact, members in ascending key order.
    EXPECT_EQ(stored_text(c, "SELECT cells_json FROM db_rows WHERE id = '" + row.id + "'"),
              to_json_text(sorted_keys(cells)));
  }
  EXPECT_EQ(stored_text(c, "SELECT options_json FROM db_columns WHERE id = '" + status.id + "'"),
            serialize_select_options(status.options));
  EXPECT_EQ(count_db_rows(c, page).value(), 2);
}

TEST(DatabasePages, SeedingKeepsWhatExists) {
  // The three flags choose what is stored before the call, the two sizes what must be there after
  // it. With one column and no rows the result stays at 1 and 0: an existing column holds back the
  // sample rows as well as the default columns.
  struct Case {
    const char* name;
    bool one_column;
    bool rows;
    bool meta;
    size_t columns_after;
    size_t rows_after;
  };
  const Case cases[] = {
      {"page with a column is left alone", true, false, false, 1, 0},
      {"rows without columns get columns only", false, true, false, 4, 1},
      {"existing view settings stay", false, false, true, 4, 2},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    testing::TestWorkspace ws;
    Connection& c = ws.conn();
    std::string page = ws.add_page("DB", "", false, "database");
    if (test.one_column) add_column(c, page, "only", "text", 0);
    if (test.rows) add_row(c, page, "r1", R"({"old":1})", 5, "2024-01-01T00:00:00+00:00");
    if (test.meta) exec_sql(c, "INSERT INTO db_meta VALUES ('" + page + "', 'board', NULL)");

    DatabaseView view = ensure_default_database(c, page).value();
    EXPECT_EQ(view.columns.size(), test.columns_after);
    EXPECT_EQ(view.rows.size(), test.rows_after);
    if (test.one_column) {
      EXPECT_EQ(view.columns[0].id, "only");
    }
    if (test.rows) {
      EXPECT_EQ(view.rows[0].id, "r1");
    }
    if (test.meta) {
      EXPECT_EQ(view.active_view, "board");
      // The seed has just added a status column that could be grouped by, yet the stored null
      // stays. Defaults are for a missing db_meta row and do not fill in a null inside an existing
      // one.
      EXPECT_EQ(view.group_by_col_id, std::nullopt);
    }
  }
}

TEST(DatabasePages, SeedingFailures) {
  testing::TestWorkspace ws;
  Connection& c = ws.conn();
  auto missing = ensure_default_database(c, "nope");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(), "Not found: Page not found: nope");

  // A failing statement is returned; inside a transaction nothing of the seed remains.
  std::string page = ws.add_page("DB", "", false, "database");
  // This page has no rows, so the seed has to insert its samples into db_rows, and the trigger
  // turns that insert into an error.
  exec_sql(
      c,
      "CREATE TRIGGER block_rows BEFORE INSERT ON db_rows BEGIN SELECT RAISE(ABORT, 'blocked'); "
      "END");
  {
    // The transaction is never committed, so its writes are undone when this block ends. The
    // counts below therefore have to come after the closing brace.
    Transaction tx = Transaction::begin(c).value();
    auto failed = ensure_default_database(c, page);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().text(), "SQLite error: blocked");
  }
  // Counting the whole table is enough here, since the workspace holds no other database page. It
  // also shows that the failed call for the missing page left nothing behind.
  EXPECT_EQ(count_rows(c, "SELECT COUNT(*) FROM db_columns"), 0);
  EXPECT_EQ(count_rows(c, "SELECT COUNT(*) FROM db_meta"), 0);
}

TEST(DatabasePages, MissingViewSettingsAreRecreated) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> columns;  // id, type, in sort order
    std::optional<std::string> group;
  };
  // Sort order decides, not type: with text, select, status in that order the group is "b", the
  // select column, although a status column follows. A different letter case or multi_select does
  // not count as a match.
  const Case cases[] = {
      {"first select wins", {{"a", "text"}, {"b", "select"}, {"c", "status"}}, "b"},
      {"status first", {{"a", "status"}, {"b", "select"}}, "a"},
      {"type must match exactly", {{"a", "Status"}, {"b", "multi_select"}}, std::nullopt},
      {"no columns", {}, std::nullopt},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    testing::TestWorkspace ws;
    Connection& c = ws.conn();
    std::string page = ws.add_page("DB", "", false, "database");
    int64_t order = 0;
    for (const auto& [id, type] : test.columns) add_column(c, page, id, type, order++);

    // Calls load and not ensure, so the case without columns stays without them and gets null as
    // its group.
    DatabaseView view = load_database_view(c, page).value();
    EXPECT_EQ(view.active_view, "table");
    EXPECT_EQ(view.group_by_col_id, test.group);
    // Reads the table as well as the returned view, to prove that the default settings were stored
    // and not just filled into the result.
    auto stmt = c.prepare("SELECT active_view, group_by_col_id FROM db_meta WHERE page_id = ?1");
    stmt->bind(1, page);
    ASSERT_TRUE(stmt->step().value());
    EXPECT_EQ(stmt->text(0).value(), "table");
    EXPECT_EQ(stmt->optional_text(1).value(), test.group);
  }
}

TEST(DatabasePages, UnreadableStoredJsonLoadsEmpty) {
  struct Case {
    const char* options_json;
    size_t options;
  };
  // A missing, null or repeated color makes the option unreadable, while an unknown extra key is
  // ignored. An option written as an array of three strings is read by position, as id, label and
  // color.
  const Case option_cases[] = {
      {R"([{"id":"o","label":"L"}])", 0},
      {R"([{"id":"a-long-option-identifier","label":"a label longer than sixteen bytes"}])", 0},
      {R"([{"id":"o","label":"L","color":"red","extra":1}])", 1},
      {R"([["o","L","red"]])", 1},
      {R"([{"id":"o","label":"L","color":null}])", 0},
      {R"([{"id":"o","label":"L","color":"red","color":"blue"}])", 0},
      {R"({"id":"o"})", 0},
      {"[] x", 0},
      {"not json", 0},
  };
  testing::TestWorkspace ws;
  Connection& c = ws.conn();
  std::string page = ws.add_page("DB", "", false, "database");
  int64_t order = 0;
  for (const Case& test : option_cases) {
    // The sort order is the index of the case, so view.columns[i] below lines up with
    // option_cases[i]. The rows further down are numbered the same way.
    add_column(c, page, "col" + std::to_string(order), "select", order, test.options_json);
    ++order;
  }
  // Stored text, then the cells expected in the JSON. An array, broken JSON and two objects in a
  // row all give an empty object; in the last case the keys come out sorted inside the nested
  // object too.
  const std::pair<const char*, const char*> cell_cases[] = {
      {"[1,2]", "{}"},
      {"{broken", "{}"},
      {"{} {}", "{}"},
      {R"({"b":1,"a":{"z":true,"y":null}})", R"({"a":{"y":null,"z":true},"b":1})"},
  };
  order = 0;
  for (const auto& [stored, _] : cell_cases) {
    add_row(c, page, "row" + std::to_string(order), stored, order, "2024-01-01T00:00:00+00:00");
    ++order;
  }

  DatabaseView view = load_database_view(c, page).value();
  ASSERT_EQ(view.columns.size(), std::size(option_cases));
  for (size_t i = 0; i < view.columns.size(); ++i) {
    EXPECT_EQ(view.columns[i].options.size(), option_cases[i].options)
        << option_cases[i].options_json;
  }
  EXPECT_EQ(view.columns[2].options[0], (SelectOption{"o", "L", "red"}));
  ASSERT_EQ(view.rows.size(), std::size(cell_cases));
  for (size_t i = 0; i < view.rows.size(); ++i) {
    EXPECT_EQ(to_json_text(db_row_to_json(view.rows[i])["cells"]), cell_cases[i].second)
        << cell_cases[i].first;
  }
}

// Rows go by sort_order, then by created_at: "r-first" leads with -1 despite its latest date, and
// "r-early" precedes "r-late" although it was inserted after it.
TEST(DatabasePages, LoadOrderAndStorageClasses) {
  testing::TestWorkspace ws;
  Connection& c = ws.conn();
  std::string page = ws.add_page("DB", "", false, "database");
  std::string other = ws.add_page("Other", "", false, "database");
  add_column(c, page, "z", "text", 1);
  add_column(c, page, "y", "text", 0);
  add_column(c, page, "x", "text", 1);  // same order as "z": insertion order decides
  add_column(c, other, "elsewhere", "text", 0);
  add_row(c, page, "r-late", "{}", 0, "2024-02-01T00:00:00+00:00");
  add_row(c, page, "r-early", "{}", 0, "2024-01-01T00:00:00+00:00");
  add_row(c, page, "r-first", "{}", -1, "2025-01-01T00:00:00+00:00");

  DatabaseView view = load_database_view(c, page).value();
  std::vector<std::string> columns, rows;
  for (const DbColumn& column : view.columns) columns.push_back(column.id);
  for (const DbRow& row : view.rows) rows.push_back(row.id);
  EXPECT_EQ(columns, (std::vector<std::string>{"y", "z", "x"}));
  EXPECT_EQ(rows, (std::vector<std::string>{"r-first", "r-early", "r-late"}));

  // The index in each message is the zero-based position in the SELECT list: width is 5 among the
  // column fields, cells_json is 2 and sort_order 4 among the row fields. Cells stored as a blob
  // are an error, unlike unreadable text, which loads as empty.
  const std::pair<const char*, const char*> broken[] = {
      {"UPDATE db_columns SET width = 'wide' WHERE id = 'z'",
       "Invalid column type Text at index: 5"},
      {"UPDATE db_rows SET cells_json = x'7b7d' WHERE id = 'r-late'",
       "Invalid column type Blob at index: 2"},
      {"UPDATE db_rows SET sort_order = 1.5 WHERE id = 'r-late'",
       "Invalid column type Real at index: 4"},
  };
  for (const auto& [sql, message] : broken) {
    SCOPED_TRACE(sql);
    // Undone at the end of each pass, so every case meets its own damage alone and not that of the
    // case before.
    Transaction tx = Transaction::begin(c).value();
    exec_sql(c, sql);
    auto result = load_database_view(c, page);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind(), ErrorKind::Sqlite);
    EXPECT_NE(result.error().message().find(message), std::string::npos)
        << result.error().message();
  }
}

// The answer written as text must be the value tree's text, whatever the stored cells hold.
TEST(DatabasePages, JsonTextEqualsTheWrittenView) {
  testing::TestWorkspace ws;
  Connection& c = ws.conn();
  std::string page = ws.add_page("DB", "", false, "database");
  add_column(c, page, "t", "title", 0);
  add_column(c, page, "s", "select", 1, R"([{"id":"o","label":"L","color":"red"}])");
  const char* cells[] = {
      R"({"s":"o","t":"plain"})",
      R"({"t":"plain","s":"o"})",
      R"({ "t" : "spaced" })",
      R"({"n":1.5,"t":"\u00e9\/\u0041"})",
      R"({"a":[1,{"z":null,"y":-0}],"b":1E5})",
      R"({"t":"x","t":"y"})",
      "[1]",
      "not json",
      "",
  };
  int64_t order = 0;
  for (const char* stored : cells) {
    // The nine rows share three sort orders and one timestamp: rows 0, 3 and 6 all have order 0.
    // The text form must therefore break ties exactly as the loaded view does.
    add_row(c, page, "r" + std::to_string(order), stored, order % 3, "2024-01-01T00:00:00+00:00");
    ++order;
  }
  // The id mixes a non-ASCII character, a control character and a slash to test the escaping. The
  // slash is no hex digit, so the \x01 escape ends before it.
  add_row(c, page, "行\x01/1", "{}", 0, "2024-01-01T00:00:00+08:00");
  exec_sql(c, "UPDATE db_rows SET linked_page_id = 'p\"1' WHERE id = 'r1'");
  std::string empty = ws.add_page("Seeded", "", false, "database");
  for (const std::string& id : {page, empty}) {
    // The text is asked for before the view is loaded, so whatever this call may store for the new
    // page is also in the view it is compared with.
    Result<std::string> text = database_view_json_text(c, id);
    ASSERT_TRUE(text.ok()) << text.error().text();
    EXPECT_EQ(*text, to_json_text(database_view_to_json(load_database_view(c, id).value())));
  }

  Transaction tx = Transaction::begin(c).value();
  exec_sql(c, "UPDATE db_rows SET sort_order = 1.5 WHERE id = 'r2'");
  Result<std::string> broken = database_view_json_text(c, page);
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error().text(), load_database_view(c, page).error().text());
  // Here a missing page is reported as not found, while load_database_view reports a foreign key
  // error for the same id, as the next test shows.
  EXPECT_EQ(database_view_json_text(c, "nope").error().text(), "Not found: Page not found: nope");
}

TEST(DatabasePages, LoadOfMissingOrDocumentPage) {
  testing::TestWorkspace ws;
  Connection& c = ws.conn();
  auto missing = load_database_view(c, "nope");
  ASSERT_FALSE(missing.ok());
  // Load does not look the page up first. It finds no view settings for "nope", tries to write the
  // defaults, and the foreign key from db_meta refuses them.
  EXPECT_EQ(missing.error().text(), "SQLite error: FOREIGN KEY constraint failed");

  // The page type is not checked either: a document page loads as an empty view and gains a
  // db_meta row by being loaded.
  std::string doc = ws.add_page("Doc");
  DatabaseView view = load_database_view(c, doc).value();
  EXPECT_TRUE(view.columns.empty());
  EXPECT_TRUE(view.rows.empty());
  EXPECT_EQ(count_rows(c, "SELECT COUNT(*) FROM db_meta WHERE page_id = '" + doc +
                              "' AND active_view = 'table' AND group_by_col_id IS NULL"),
            1);
}

TEST(DatabasePages, JsonForms) {
  // The braces fill the struct in declaration order, so moving a field of DbColumn, DbRow or
  // DatabaseView changes what these initializers mean.
  DbColumn column{"c1", "p1", "状态", "status", {{"o1", "进行中", "blue"}}, 150, 1};
  EXPECT_EQ(
      to_json_text(db_column_to_json(column)),
      R"({"id":"c1","pageId":"p1","name":"状态","colType":"status",)"
      R"("options":[{"id":"o1","label":"进行中","color":"blue"}],"width":150,"sortOrder":1})");

  // The cells are given with c2 before c1, so the expected text shows that writing sorts them. A
  // missing link is written as null and not left out.
  DbRow row{"r1",
            "p1",
            parse_json(R"({"c2":[1],"c1":"x"})").value(),
            std::nullopt,
            3,
            "2024-01-01T00:00:00+00:00",
            "2024-01-02T00:00:00+00:00"};
  EXPECT_EQ(to_json_text(db_row_to_json(row)),
            R"({"id":"r1","pageId":"p1","cells":{"c1":"x","c2":[1]},"linkedPageId":null,)"
            R"("sortOrder":3,"createdAt":"2024-01-01T00:00:00+00:00",)"
            R"("updatedAt":"2024-01-02T00:00:00+00:00"})");
  row.linked_page_id = "p2";
  EXPECT_EQ(db_row_to_json(row)["linkedPageId"], "p2");

  DatabaseView view{"p1", "board", std::nullopt, {column}, {row}};
  Json json = database_view_to_json(view);
  EXPECT_EQ(keys_of(json),
            (std::vector<std::string>{"pageId", "activeView", "groupByColId", "columns", "rows"}));
  EXPECT_TRUE(json["groupByColId"].is_null());
  EXPECT_EQ(json["columns"][0], db_column_to_json(column));
  EXPECT_EQ(json["rows"][0], db_row_to_json(row));
}

}  // namespace
}  // namespace quirlo
