// A workspace archive imported into a fresh workspace gives back the same pages: tree, titles,
// icons, every block with its properties, database rows, the files under assets and the pages
// each page links to.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>

#include "commands/export_files.h"
#include "db/database_pages.h"
#include "db/links.h"
#include "importer/importer.h"
#include "support/command_harness.h"
#include "support/temp_dir.h"
#include "util/files.h"
#include "util/random.h"

namespace quirlo {
namespace {
namespace fs = std::filesystem;
using testing::CommandHarness;
using testing::TempDir;

// What a user sees of one page, keyed by its path of titles.
struct PageShape {
  std::string icon;
  std::string type;
  std::vector<std::string> blocks;  // type, content, plain text and properties
  std::set<std::string> links;      // paths of the pages linked to
  std::vector<std::string> rows;    // database rows: their title and text cells in order
  bool operator==(const PageShape&) const = default;
};

std::ostream& operator<<(std::ostream& out, const PageShape& page) {
  out << page.icon << " " << page.type << " [\n";
  for (const std::string& block : page.blocks) out << "  " << block << "\n";
  out << "] links [";
  for (const std::string& link : page.links) out << link << "; ";
  out << "] rows [";
  for (const std::string& row : page.rows) out << row << "; ";
  return out << "]";
}

// A page link leaves as "[[title]]" and comes back as that text, which the editor resolves:
// the anchor is compared as the text it leaves as, and its target through the link table.
std::string wiki_text(const std::string& content) {
  static const std::regex anchor("<a [^>]*nb-wiki-link[^>]*>(?:\\S+ )?(.*?)</a>");
  return std::regex_replace(content, anchor, "[[$1]]");
}

std::map<std::string, PageShape> snapshot(Connection& conn) {
  std::map<std::string, std::string> parent, title;
  std::map<std::string, PageShape> by_id;
  Statement pages =
      conn.prepare("SELECT id, parent_id, title, icon, page_type FROM pages WHERE is_trashed = 0")
          .value();
  while (pages.step().value()) {
    const std::string id = pages.text(0).value();
    if (!pages.is_null(1)) parent[id] = pages.text(1).value();
    title[id] = pages.text(2).value();
    by_id[id] = {pages.text(3).value(), pages.text(4).value(), {}, {}, {}};
  }
  auto path_of = [&](std::string id) {
    std::string path = title[id];
    while (parent.contains(id)) {
      id = parent[id];
      path = title[id] + "/" + path;
    }
    return path;
  };
  Statement blocks = conn.prepare(
                             "SELECT page_id, block_type, content, plain_text, props_json FROM "
                             "blocks ORDER BY page_id, sort_order")
                         .value();
  while (blocks.step().value()) {
    const std::string type = blocks.text(1).value();
    const std::string content = wiki_text(blocks.text(2).value());
    // The plain text of a page link is its shown title before and its text after.
    const std::string plain = content.find("[[") == std::string::npos ? blocks.text(3).value() : "";
    const std::string props = to_json_text(sorted_keys(parse_json(blocks.text(4).value()).value()));
    // A folder's empty paragraph is no content.
    if (type == "paragraph" && content.empty() && blocks.text(3).value().empty()) continue;
    by_id[blocks.text(0).value()].blocks.push_back(type + " | " + content + " | " + plain + " | " +
                                                   props);
  }
  Statement links = conn.prepare("SELECT source_page_id, target_page_id FROM page_links").value();
  while (links.step().value())
    by_id[links.text(0).value()].links.insert(path_of(links.text(1).value()));
  std::map<std::string, PageShape> out;
  for (auto& [id, shape] : by_id) {
    if (shape.type == "database") {
      DatabaseView view = load_database_view(conn, id).value();
      for (const DbRow& row : view.rows) {
        std::string cells;
        for (const DbColumn& column : view.columns) {
          if (column.col_type == "title" || column.col_type == "text")
            cells +=
                column.name + "=" + row.cells.value(column.id, Json("")).get<std::string>() + ";";
        }
        shape.rows.push_back(cells);
      }
    }
    // Two pages at one path (a page imported beside its twin) stay apart.
    std::string path = path_of(id);
    while (out.contains(path)) path += " (twin)";
    out[path] = std::move(shape);
  }
  return out;
}

// Every file under the assets folder: its path there and its bytes.
std::map<std::string, std::string> asset_files(const fs::path& data_dir) {
  std::map<std::string, std::string> files;
  const fs::path assets = data_dir / "assets";
  if (!fs::exists(assets)) return files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(assets)) {
    if (entry.is_regular_file())
      files[fs::relative(entry.path(), assets).string()] = read_file(entry.path(), 1 << 20).value();
  }
  return files;
}

void write_asset(const fs::path& data_dir, const std::string& relative, const std::string& bytes) {
  const fs::path path = data_dir / "assets" / relative;
  fs::create_directories(path.parent_path());
  ASSERT_TRUE(write_file_atomic(path, bytes).ok());
}

TEST(ArchiveRoundTrip, ImportedArchiveGivesBackEveryPage) {
  TempDir out;
  const std::string zip = (out / "backup.zip").string();
  // Both workspaces start with the welcome page, as new ones do.
  CommandHarness source(
      [&](Dispatcher& dispatcher, WorkspaceHooks&) {
        register_workspace_archive_command(
            dispatcher, [&](const SaveDialogSpec&) -> Result<std::optional<std::string>> {
              return std::optional<std::string>(zip);
            });
      },
      true);
  auto& ws = source.workspace();
  Connection& conn = ws.conn();
  auto icon = [&](const std::string& id, const std::string& value) {
    Statement set = conn.prepare("UPDATE pages SET icon = ?1 WHERE id = ?2").value();
    set.bind(1, value).bind(2, id);
    ASSERT_TRUE(set.run().ok());
  };
  const std::string project = ws.add_page("项目");
  icon(project, "🚀");
  const std::string plan = ws.add_page("计划", project);
  icon(plan, "📝");
  ws.add_block(plan, "heading1", "目标", "目标", "{}", 0);
  ws.add_block(plan, "paragraph", "本周 <b>完成</b> 导入", "本周 完成 导入", "{}", 1);
  const std::string notes = ws.add_page("笔记", project);
  ws.add_block(notes, "paragraph",
               "见 <a href=\"#\" data-page-id=\"" + plan + "\" class=\"nb-wiki-link\">📝 计划</a>",
               "见 📝 计划");
  // A labelled wiki link is kept as its text.
  ws.add_block(notes, "paragraph", "也见 [[计划|这份计划]]", "也见 [[计划|这份计划]]", "{}", 1);
  ASSERT_TRUE(rebuild_page_links(conn, notes).ok());

  // Every kind of block, with the properties the Markdown form carries.
  const std::string all = ws.add_page("全部块");
  const std::string svg =
      "data:image/svg+xml;base64,PHN2ZyB4bWxucz0iaHR0cDovL3d3dy53My5vcmcvMjAw"
      "MC9zdmciIHdpZHRoPSIxIiBoZWlnaHQ9IjEiLz4=";
  const std::string png =
      "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAA"
      "DUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";
  const std::vector<std::array<std::string, 4>> kinds = {
      {"heading1", "一级", "一级", "{}"},
      {"heading2", "二级", "二级", "{}"},
      {"heading3", "三级", "三级", "{}"},
      {"paragraph", "代码里的 <code>&amp;lt;br&amp;gt;</code> 和 <code>&amp;nbsp;</code>",
       "代码里的 &lt;br&gt; 和 &nbsp;", "{}"},
      {"bullet", "要点", "要点", "{}"},
      {"numbered", "第一", "第一", "{}"},
      {"numbered", "第二", "第二", "{}"},
      {"todo", "已办", "已办", R"({"checked":true})"},
      {"todo", "待办", "待办", R"({"checked":false})"},
      {"quote", "引用", "引用", "{}"},
      {"callout", "小心", "小心", R"({"calloutIcon":"🔥"})"},
      {"callout", "", "", R"({"calloutIcon":"✨"})"},
      {"toggle", "折叠", "折叠", R"({"collapsed":true,"childrenText":"里面的话"})"},
      {"divider", "", "", "{}"},
      {"code", "int a = 1 < 2;", "int a = 1 < 2;", R"({"language":"cpp"})"},
      {"mermaid", "graph TD\nA-->B", "graph TD\nA-->B", "{}"},
      {"math", "e = mc^2", "e = mc^2", "{}"},
      {"image", "图", "图", R"({"url":")" + png + R"(","caption":"图","imageWidth":"full"})"},
      {"image", "矢量", "矢量", R"({"url":")" + svg + R"(","caption":"矢量","imageWidth":"full"})"},
      {"bookmark", "", "文档 https://example.com/docs",
       R"({"url":"https://example.com/docs","bookmarkTitle":"文档","bookmarkSite":"example.com"})"},
      {"embed", "", "演讲 https://www.youtube.com/watch?v=abc",
       R"({"url":"https://www.youtube.com/watch?v=abc","embedProvider":"youtube","caption":"演讲"})"},
      {"file", "", "季度 报告.pdf",
       R"({"filePath":"attachments/季度 报告.pdf","fileName":"季度 报告.pdf"})"},
      {"ref", "", "", R"({"refPageId":")" + plan + R"(","refBlockId":"b1"})"},
      {"table", "", "名称 数量 苹果 3",
       R"({"headers":["名称","数量"],"rows":[["苹果","3"]],"colAlignments":["left","right"]})"},
  };
  for (size_t i = 0; i < kinds.size(); ++i)
    ws.add_block(all, kinds[i][0], kinds[i][1], kinds[i][2], kinds[i][3], static_cast<int64_t>(i));
  write_asset(ws.data_dir(), "attachments/季度 报告.pdf", "%PDF-1.4 report");
  write_asset(ws.data_dir(), "image-1.png", "png bytes");

  // Cells that spreadsheets would run come back as they were.
  const std::string tasks = ws.add_page("任务", project, false, "database");
  icon(tasks, "🗃️");
  DbColumn name{new_uuid(), tasks, "名称", "title", {}, 240, 0};
  DbColumn note{new_uuid(), tasks, "备注", "text", {}, 175, 1};
  ASSERT_TRUE(insert_db_column(conn, tasks, name).ok());
  ASSERT_TRUE(insert_db_column(conn, tasks, note).ok());
  const std::vector<std::pair<std::string, std::string>> cells = {
      {"=SUM(A1)", "+86 138 0000 0000"},
      {"@home", "=1+1"},
      {"普通", "-item"},
      {"负数", "-12"},
      {"'=x", "'@y"},
  };
  for (size_t i = 0; i < cells.size(); ++i) {
    Statement row = conn.prepare(
                            "INSERT INTO db_rows (id, page_id, cells_json, sort_order, created_at, "
                            "updated_at) VALUES (?1, ?2, ?3, ?4, '', '')")
                        .value();
    row.bind(1, new_uuid())
        .bind(2, tasks)
        .bind(3, to_json_text(Json{{name.id, cells[i].first}, {note.id, cells[i].second}}))
        .bind(4, static_cast<int64_t>(i));
    ASSERT_TRUE(row.run().ok());
  }
  const std::string folder = ws.add_page("资料");
  icon(folder, "📁");
  const std::string family = ws.add_page("家庭", folder);
  icon(family, "👨‍👩‍👧");
  ws.add_block(family, "todo", "买菜", "买菜", R"({"checked":true})");
  const std::string plain = ws.add_page("Plain title");
  ws.add_block(plain, "paragraph", "text", "text");
  const std::map<std::string, PageShape> before = snapshot(conn);
  ASSERT_TRUE(source.call("export_workspace_zip_dialog").ok);

  StateRegistry states;
  CommandHarness target(
      [&](Dispatcher& dispatcher, WorkspaceHooks& hooks) {
        register_import_commands(dispatcher, states, hooks);
      },
      true);
  states.manage(target.workspace().shared_db());
  testing::Answer answer = target.call("import_local_paths", Json{{"paths", {zip}}});
  ASSERT_TRUE(answer.ok) << answer.error;
  const std::map<std::string, PageShape> after = snapshot(target.workspace().conn());
  for (const auto& [path, page] : before) {
    auto found = after.find(path);
    if (found == after.end()) {
      ADD_FAILURE() << "missing " << path;
      continue;
    }
    EXPECT_EQ(found->second, page) << path;
  }
  for (const auto& [path, page] : after)
    EXPECT_TRUE(before.contains(path)) << "extra " << path << " " << page;
  EXPECT_EQ(asset_files(target.workspace().data_dir()), asset_files(ws.data_dir()));
}

}  // namespace
}  // namespace quirlo
