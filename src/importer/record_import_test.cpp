// Pages restored from the records of workspace archives: every copy of a page or block the
// archive repeats restored under an id of its own, records held to the bounds the page commands
// keep (their pages read from their Markdown otherwise), and a long record written in short steps.
#include <sqlite3.h>

#include "importer/import_test_support.h"

namespace quirlo::testing {
namespace {

Json block(const std::string& id, const std::string& type, const std::string& content,
           int64_t order, Json props = Json::object()) {
  return {{"id", id},       {"blockType", type}, {"content", content}, {"plainText", content},
          {"props", props}, {"sortOrder", order}};
}

// A record as the archive writer writes it, with `fields` over the plain page's.
std::string record(const std::string& id, const std::string& title, const Json& blocks,
                   const Json& fields = Json::object()) {
  Json value = {{"format", 1},      {"id", id},          {"title", title},      {"icon", "📄"},
                {"cover", nullptr}, {"pageType", "doc"}, {"isFavorite", false}, {"blocks", blocks}};
  for (const auto& [key, field] : fields.items()) value[key] = field;
  return to_json_text(value);
}

class RecordImportTest : public ImportCommandsTest {
 protected:
  std::vector<std::string> contents(const std::string& title) {
    std::vector<std::string> out;
    Statement stmt = workspace()
                         .conn()
                         .prepare(
                             "SELECT b.content FROM blocks b JOIN pages p ON p.id = b.page_id "
                             "WHERE p.title = ?1 ORDER BY p.rowid, b.sort_order")
                         .value();
    stmt.bind(1, title);
    while (stmt.step().value()) out.push_back(stmt.text(0).value());
    return out;
  }
};

// One zip holding two exports of one workspace, as zipping two export folders gives: the same
// page and block ids in both, and a block id a record repeats itself.
TEST_F(RecordImportTest, TwoExportsOfOneWorkspaceZippedTogetherRestoreEveryCopy) {
  auto plan = [](const std::string& word) {
    return record(
        "p-plan", "计划",
        Json::array({block("b-goal", "heading1", word, 0), block("b-twice", "paragraph", "一", 1),
                     block("b-twice", "paragraph", "二", 2)}));
  };
  const std::string notes =
      record("p-notes", "笔记",
             Json::array(
                 {block("b-ref", "ref", "", 0, {{"refPageId", "p-plan"}, {"refBlockId", "b-goal"}}),
                  block("b-link", "paragraph",
                        "<a href=\"quirlo://block/p-plan/b-goal\">↪</a> 和 [[计划#^b-goal]]", 1)}));
  std::vector<ZipItem> items;
  for (const std::string day : {"周一", "周二"}) {
    items.push_back({day + "/计划.md", "# 计划\n\n" + day});
    items.push_back({day + "/计划.quirlo-page.json", plan(day)});
    items.push_back({day + "/笔记.md", "# 笔记\n\n见计划"});
    items.push_back({day + "/笔记.quirlo-page.json", notes});
  }
  const Json answer = archive(items);
  EXPECT_FALSE(answer.contains("warnings")) << answer.dump();
  EXPECT_EQ(answer["importedBlocks"], 2 * 5 + 2);  // and the two folder pages' empty lines
  EXPECT_EQ(contents("计划"), (std::vector<std::string>{"周一", "一", "二", "周二", "一", "二"}));
  // Every reference names a block that is there: the first copy of the one it named.
  const std::string goal =
      text(
          "SELECT b.id FROM blocks b JOIN pages p ON p.id = b.page_id WHERE p.title = '计划' "
          "AND b.content = '周一'")
          .value_or("");
  EXPECT_EQ(count("SELECT COUNT(*) FROM blocks WHERE json_extract(props_json, '$.refBlockId') = ?1",
                  goal),
            2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM blocks WHERE block_type = 'paragraph' AND content LIKE "
                  "'%quirlo://block/%/' || ?1 || '\">%#^' || ?1 || ']]'",
                  goal),
            2);
}

// A record past what the page commands take, or holding what no save writes, is not used: its
// page comes from its Markdown, and the answer says so.
TEST_F(RecordImportTest, RecordsPastTheCommandsBoundsFallBackToTheirMarkdown) {
  const Json plain = Json::array({block("b", "paragraph", "来自记录", 0)});
  const std::string nul(1, '\0');
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"long title", record("p", std::string(100000, 'T'), plain)},
      {"title of 1,001", record("p", std::string(1001, 'T'), plain)},
      {"large icon", record("p", "页", plain, {{"icon", std::string(1 << 20, 'i')}})},
      {"large cover",
       record("p", "页", plain, {{"cover", "https://x/" + std::string(1 << 20, 'c')}})},
      {"script cover", record("p", "页", plain, {{"cover", "javascript:alert(1)"}})},
      {"cover ending its rule", record("p", "页", plain, {{"cover", "red;background:url(x)"}})},
      {"NUL in the title", record("p", "页" + nul + "x", plain)},
      {"page type", record("p", "页", plain, {{"pageType", "<evil>"}})},
      {"markup block type",
       record("p", "页", Json::array({block("b", "<img src=x onerror=alert(1)>", "x", 0)}))},
      {"NUL in a block type", record("p", "页", Json::array({block("b", "para" + nul, "x", 0)}))},
      {"NUL in content", record("p", "页", Json::array({block("b", "paragraph", "a" + nul, 0)}))},
  };
  for (size_t i = 0; i < refused.size(); ++i) {
    SCOPED_TRACE(refused[i].first);
    const std::string name = "页" + std::to_string(i);
    const Json answer = archive({{name + ".md", "# " + name + "\n\n来自 Markdown"},
                                 {name + ".quirlo-page.json", refused[i].second}});
    EXPECT_EQ(answer["warnings"],
              Json::array({"“" + name + ".md”的页面记录无法使用，已按 Markdown 导入"}));
    EXPECT_EQ(contents(name), (std::vector<std::string>{"来自 Markdown"}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM pages WHERE title = ?1 AND cover IS NULL AND "
                    "page_type = 'doc' AND length(icon) < 10",
                    name),
              1);
  }
  // Covers the cover menu sets, a title of 1,000 characters and the block types of the editor
  // are restored as recorded.
  const std::vector<std::string> covers = {"linear-gradient(135deg, #f6d365, #fda085)",
                                           "https://example.com/cover.png",
                                           "data:image/png;base64,iVBORw0KGgo="};
  for (size_t i = 0; i < covers.size(); ++i) {
    const std::string name = "留" + std::to_string(i);
    const Json answer = archive(
        {{name + ".md", "# " + name + "\n\n来自 Markdown"},
         {name + ".quirlo-page.json",
          record("p", name,
                 Json::array({block("b1", "heading1", "来自记录", 0), block("b2", "todo", "x", 1),
                              block("b3", "mermaid", "graph TD", 2)}),
                 {{"cover", covers[i]}})}});
    EXPECT_FALSE(answer.contains("warnings")) << answer.dump();
    EXPECT_EQ(text("SELECT cover FROM pages WHERE title = ?1", name), covers[i]);
  }
  const std::string title(1000, 'T');
  archive({{"long.md", "# long\n\n来自 Markdown"},
           {"long.quirlo-page.json", record("p", title, plain)}});
  EXPECT_EQ(contents(title), (std::vector<std::string>{"来自记录"}));
}

// A database page whose record is refused keeps its rows: they come from the table beside it,
// which a restored record's page leaves out.
TEST_F(RecordImportTest, ARefusedDatabaseRecordLeavesItsRowsToItsTable) {
  const Json database = {
      {"activeView", "table"},
      {"columns", Json::array({{{"id", "c"}, {"name", "名称"}, {"colType", "title"}}})},
      {"rows", Json::array({{{"id", "r"}, {"cells", {{"c", "来自记录"}}}}})}};
  const std::string table = "名称\n来自表格\n";
  const std::vector<std::string> covers = {"javascript:alert(1)", "https://example.com/c.png"};
  for (size_t i = 0; i < covers.size(); ++i) {
    SCOPED_TRACE(covers[i]);
    const std::string name = "任务" + std::to_string(i);
    const Json answer = archive(
        {{name + ".md", "# " + name + "\n\n| 名称 |\n| --- |\n| 来自表格 |"},
         {name + ".csv", table},
         {name + ".quirlo-page.json",
          record("p", name, Json::array(),
                 {{"pageType", "database"}, {"database", database}, {"cover", covers[i]}})}});
    EXPECT_EQ(answer["importedDatabases"], 1);
    const std::string cells =
        text(
            "SELECT group_concat(r.cells_json, ' ') FROM db_rows r JOIN pages p ON "
            "p.id = r.page_id WHERE p.title = ?1 AND p.page_type = 'database'",
            name)
            .value_or("");
    EXPECT_EQ(cells.find(i == 0 ? "来自记录" : "来自表格"), std::string::npos) << cells;
    EXPECT_NE(cells.find(i == 0 ? "来自表格" : "来自记录"), std::string::npos) << cells;
  }
}

// Counts, on the workspace's connection, the rows each transaction inserts into a table.
class InsertsPerTransaction {
 public:
  explicit InsertsPerTransaction(sqlite3* db) : db_(db) {
    sqlite3_update_hook(db_, &InsertsPerTransaction::changed, this);
    sqlite3_commit_hook(db_, &InsertsPerTransaction::committed, this);
  }
  ~InsertsPerTransaction() {
    sqlite3_update_hook(db_, nullptr, nullptr);
    sqlite3_commit_hook(db_, nullptr, nullptr);
  }
  // Per committed transaction that inserted any, how many rows went into the table.
  std::vector<int64_t> of(const std::string& table) const {
    std::vector<int64_t> out;
    for (const auto& step : committed_)
      if (auto found = step.find(table); found != step.end()) out.push_back(found->second);
    return out;
  }

 private:
  static void changed(void* self, int op, const char*, const char* table, sqlite3_int64) {
    if (op == SQLITE_INSERT) ++static_cast<InsertsPerTransaction*>(self)->open_[table];
  }
  static int committed(void* self) {
    auto* counts = static_cast<InsertsPerTransaction*>(self);
    counts->committed_.push_back(std::move(counts->open_));
    counts->open_.clear();
    return 0;
  }
  sqlite3* db_;
  std::map<std::string, int64_t> open_;
  std::vector<std::map<std::string, int64_t>> committed_;
};

// A record of many blocks, or of a database of many rows, is written as a text entry is: in short
// steps, each a transaction of its own that lets commands in between.
TEST_F(RecordImportTest, ALongRecordIsWrittenInShortSteps) {
  constexpr int kMany = 10000;
  Json blocks = Json::array();
  for (int i = 0; i < kMany; ++i)
    blocks.push_back(block("b" + std::to_string(i), "paragraph", "行", i));
  Json rows = Json::array();
  for (int i = 0; i < kMany; ++i)
    rows.push_back({{"id", "r" + std::to_string(i)},
                    {"cells", {{"c1", std::to_string(i)}}},
                    {"sortOrder", i}});
  const Json database = {
      {"activeView", "table"},
      {"columns", Json::array({{{"id", "c1"}, {"name", "名称"}, {"colType", "title"}}})},
      {"rows", rows}};
  InsertsPerTransaction inserts(workspace().conn().raw());
  const Json answer = archive(
      {{"长.md", "# 长\n\n行"},
       {"长.quirlo-page.json", record("p-long", "长", blocks)},
       {"表.md", "# 表\n\n| 名称 |\n| --- |\n| 0 |"},
       {"表.quirlo-page.json", record("p-table", "表", Json::array(),
                                      {{"pageType", "database"}, {"database", database}})}});
  EXPECT_FALSE(answer.contains("warnings")) << answer.dump();
  EXPECT_EQ(answer["importedBlocks"], kMany);
  EXPECT_EQ(count("SELECT COUNT(*) FROM blocks b JOIN pages p ON p.id = b.page_id WHERE "
                  "p.title = '长'"),
            kMany);
  EXPECT_EQ(count("SELECT COUNT(*) FROM db_rows r JOIN pages p ON p.id = r.page_id WHERE "
                  "p.title = '表' AND json_extract(r.cells_json, '$.' || (SELECT id FROM "
                  "db_columns WHERE page_id = p.id)) IS NOT NULL"),
            kMany);
  for (const std::string table : {"blocks", "db_rows"}) {
    SCOPED_TRACE(table);
    const std::vector<int64_t> steps = inserts.of(table);
    EXPECT_GT(steps.size(), 1u);
    EXPECT_LT(*std::max_element(steps.begin(), steps.end()), kMany);
  }
}

}  // namespace
}  // namespace quirlo::testing
