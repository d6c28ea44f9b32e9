// A workspace archive imported into a fresh workspace gives back the same pages: tree, titles,
// icons, block texts, database rows and the pages each page links to.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>

#include "commands/export_files.h"
#include "db/database_pages.h"
#include "db/links.h"
#include "importer/importer.h"
#include "support/command_harness.h"
#include "support/temp_dir.h"

namespace quirlo {
namespace {
using testing::CommandHarness;
using testing::TempDir;

// What a user sees of one page, keyed by its path of titles.
struct PageShape {
  std::string icon;
  std::string type;
  std::vector<std::string> blocks;  // type and plain text
  std::set<std::string> links;      // paths of the pages linked to
  std::vector<std::string> rows;    // database rows, their title cells in order
  bool operator==(const PageShape&) const = default;
};

std::ostream& operator<<(std::ostream& out, const PageShape& page) {
  out << page.icon << " " << page.type << " [";
  for (const std::string& block : page.blocks) out << block << "; ";
  out << "] links [";
  for (const std::string& link : page.links) out << link << "; ";
  out << "] rows [";
  for (const std::string& row : page.rows) out << row << "; ";
  return out << "]";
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
                             "SELECT page_id, block_type, plain_text, content FROM blocks ORDER BY "
                             "page_id, sort_order")
                         .value();
  while (blocks.step().value()) {
    // A page link leaves as "[[title]]" and comes back as that text, which the editor resolves:
    // links are compared by their targets, the text around them here.
    std::string text = blocks.text(2).value();
    const std::string content = blocks.text(3).value();
    if (content.find("nb-wiki-link") != std::string::npos || text.find("[[") != std::string::npos)
      text = std::regex_replace(
          content, std::regex("<a [^>]*nb-wiki-link[^>]*>.*?</a>|\\[\\[.*?\\]\\]"), "");
    // A folder's empty paragraph is no content.
    if (!text.empty())
      by_id[blocks.text(0).value()].blocks.push_back(blocks.text(1).value() + ": " + text);
  }
  Statement links = conn.prepare("SELECT source_page_id, target_page_id FROM page_links").value();
  while (links.step().value())
    by_id[links.text(0).value()].links.insert(path_of(links.text(1).value()));
  std::map<std::string, PageShape> out;
  for (auto& [id, shape] : by_id) {
    if (shape.type == "database") {
      DatabaseView view = load_database_view(conn, id).value();
      for (const DbRow& row : view.rows) {
        for (const DbColumn& column : view.columns)
          if (column.col_type == "title")
            shape.rows.push_back(row.cells.value(column.id, Json("")).get<std::string>());
      }
    }
    out[path_of(id)] = std::move(shape);
  }
  return out;
}

TEST(ArchiveRoundTrip, ImportedArchiveGivesBackEveryPage) {
  TempDir out;
  const std::string zip = (out / "backup.zip").string();
  CommandHarness source([&](Dispatcher& dispatcher, WorkspaceHooks&) {
    register_workspace_archive_command(
        dispatcher, [&](const SaveDialogSpec&) -> Result<std::optional<std::string>> {
          return std::optional<std::string>(zip);
        });
  });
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
  ASSERT_TRUE(rebuild_page_links(conn, notes).ok());
  const std::string tasks = ws.add_page("任务", project, false, "database");
  icon(tasks, "🗃️");
  ASSERT_TRUE(ensure_default_database(conn, tasks).ok());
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
  CommandHarness target([&](Dispatcher& dispatcher, WorkspaceHooks& hooks) {
    register_import_commands(dispatcher, states, hooks);
  });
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
}

}  // namespace
}  // namespace quirlo
