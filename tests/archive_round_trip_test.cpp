// A workspace archive restored into a fresh workspace gives back the whole workspace: every page
// with its place, fields and blocks, every database column, option, view and cell, the links
// between pages and the files under assets. Only the ids differ.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "commands/export_files.h"
#include "db/blocks.h"
#include "db/database_pages.h"
#include "db/links.h"
#include "db/pages.h"
#include "db/wiki_link.h"
#include "export/export_test_support.h"
#include "importer/importer.h"
#include "markdown/markdown.h"
#include "markdown/mirror.h"
#include "support/command_harness.h"
#include "support/temp_dir.h"
#include "util/base64.h"
#include "util/files.h"
#include "util/random.h"

namespace quirlo {
namespace {
namespace fs = std::filesystem;
using testing::CommandHarness;
using testing::TempDir;

// The workspace as lines of text, ids replaced by names made of what a user sees: a page by its
// path of titles, a block by its page and place, a column by its page and name, a row by its page
// and place. Any reference left pointing at an id of the other workspace shows as that id.
class WorkspaceDump {
 public:
  // The readers collect lines that still hold raw ids and, beside them, a map from id to name.
  // Names are put in later, by lines(), because a line may point at something read after it.
  // Columns and pages must be read before row cells, though, as those are named on the spot.
  WorkspaceDump(Connection& conn, const fs::path& data_dir) : conn_(conn) {
    read_pages();
    read_blocks();
    read_databases();
    read_links();
    read_files(data_dir / "assets");
  }

  // Sorted because expect_same_workspace needs sorted input, and because several of the queries
  // set no order of their own.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const std::string& line : lines_) out.push_back(named(line));
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  // NULL gets a visible word, so a value that comes back as an empty string instead of NULL shows
  // up as a difference.
  static std::string text(const Statement& row, int column) {
    return row.is_null(column) ? "NULL" : row.text(column).value();
  }
  static std::string number(const Statement& row, int column) {
    return std::to_string(row.integer(column).value());
  }

  // Prints each page's place among its siblings as a count from 0 rather than its stored
  // sort_order. A restore may therefore number pages differently as long as siblings keep their
  // order.
  void read_pages() {
    Statement pages =
        conn_
            .prepare(
                "SELECT id, parent_id, title, icon, cover, page_type, is_favorite FROM pages "
                "WHERE is_trashed = 0 ORDER BY parent_id, sort_order, created_at")
            .value();
    std::map<std::string, std::string> parent, title;
    std::map<std::string, int> places;
    while (pages.step().value()) {
      const std::string id = text(pages, 0);
      parent[id] = text(pages, 1);
      title[id] = text(pages, 2);
      lines_.push_back("page " + id + " | parent " + parent[id] + " | place " +
                       std::to_string(places[parent[id]]++) + " | icon " + text(pages, 3) +
                       " | cover " + text(pages, 4) + " | " + text(pages, 5) + " | favourite " +
                       number(pages, 6));
    }
    // Paths are built only after all rows are read, since a parent may be listed after its child.
    // The walk climbs until it meets a parent that is not in the map; for a top page that is the
    // "NULL" text. 计划 inside 项目 becomes ⟨项目/计划⟩.
    for (const auto& [id, name] : title) {
      std::string path = name;
      for (std::string at = parent[id]; parent.contains(at); at = parent[at])
        path = title[at] + "/" + path;
      names_[id] = "⟨" + path + "⟩";
    }
  }

  // A block's name holds its page's id, which named() later turns into the page's path. Unlike
  // pages, blocks also show their stored sort_order, so a restore has to bring back those exact
  // numbers.
  void read_blocks() {
    Statement blocks = conn_
                           .prepare(
                               "SELECT id, page_id, block_type, content, plain_text, props_json, "
                               "sort_order FROM blocks ORDER BY page_id, sort_order, rowid")
                           .value();
    std::map<std::string, int> places;
    while (blocks.step().value()) {
      const std::string page = text(blocks, 1);
      names_[text(blocks, 0)] = "⟨" + page + " block " + std::to_string(places[page]++) + "⟩";
      lines_.push_back("block " + text(blocks, 0) + " | " + text(blocks, 2) + " | " +
                       text(blocks, 3) + " | " + text(blocks, 4) + " | " + text(blocks, 5) +
                       " | order " + number(blocks, 6));
    }
  }

  // Column, row and page ids are replaced by names, but the ids of select options are not in the
  // map. They are compared as stored, both in options_json and in the cells that use them.
  void read_databases() {
    Statement columns = conn_
                            .prepare(
                                "SELECT id, page_id, name, col_type, options_json, width, "
                                "sort_order FROM db_columns")
                            .value();
    while (columns.step().value()) {
      names_[text(columns, 0)] = "⟨" + text(columns, 1) + " column " + text(columns, 2) + "⟩";
      lines_.push_back("column " + text(columns, 0) + " | " + text(columns, 3) + " | " +
                       text(columns, 4) + " | width " + number(columns, 5) + " | order " +
                       number(columns, 6));
    }
    Statement meta =
        conn_.prepare("SELECT page_id, active_view, group_by_col_id FROM db_meta").value();
    while (meta.step().value())
      lines_.push_back("view " + text(meta, 0) + " | " + text(meta, 1) + " | " + text(meta, 2));
    Statement rows = conn_
                         .prepare(
                             "SELECT id, page_id, cells_json, linked_page_id, sort_order FROM "
                             "db_rows ORDER BY page_id, sort_order")
                         .value();
    std::map<std::string, int> places;
    while (rows.step().value()) {
      const std::string page = text(rows, 1);
      names_[text(rows, 0)] = "⟨" + page + " row " + std::to_string(places[page]++) + "⟩";
      // Cells by their columns' names, whatever order their keys were stored in.
      std::map<std::string, std::string> cells;
      const Json stored = parse_json(text(rows, 2)).value();
      // The keys are column ids, which differ between the two workspaces and so would sort
      // differently. Naming them here, with the columns already read above, lets the map sort the
      // cells by name. Values are written as JSON, which keeps the text "7" apart from the number
      // 7.
      for (const auto& [column, value] : stored.items()) cells[named(column)] = to_json_text(value);
      std::string shown;
      for (const auto& [column, value] : cells) shown += column + "=" + value + "; ";
      lines_.push_back("row " + text(rows, 0) + " | " + shown + " | linked " + text(rows, 3) +
                       " | order " + number(rows, 4));
    }
  }

  void read_links() {
    Statement links =
        conn_.prepare("SELECT source_page_id, target_page_id, excerpt FROM page_links").value();
    while (links.step().value())
      lines_.push_back("link " + text(links, 0) + " -> " + text(links, 1) + " | " + text(links, 2));
  }

  // Each file's whole content becomes part of its line, so a changed byte counts as a difference.
  // Empty folders leave no line.
  void read_files(const fs::path& assets) {
    if (!fs::exists(assets)) return;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(assets)) {
      if (entry.is_regular_file())
        lines_.push_back("file " + fs::relative(entry.path(), assets).string() + " | " +
                         read_file(entry.path(), 16 << 20).value());
    }
  }

  // Ids become names; a page's name is its path, which holds its parent's.
  std::string named(std::string line) const {
    // Two passes are needed because the name of a block, column or row contains a page id. If that
    // page's id sorts earlier in the map, the first pass has already gone by it when the name is
    // inserted, and the second pass replaces it.
    for (int pass = 0; pass < 2; ++pass) {
      for (const auto& [id, name] : names_) {
        // The search resumes at the start of the inserted name, so the loop ends only because no
        // name contains the id it stands for.
        for (size_t at = line.find(id); at != std::string::npos; at = line.find(id, at))
          line.replace(at, id.size(), name);
      }
    }
    return line;
  }

  Connection& conn_;
  std::vector<std::string> lines_;
  std::map<std::string, std::string> names_;
};

// Both lists must be sorted. Repeated lines count: one present twice before and once after is
// reported as lost once. The failures do not stop the test, so one run lists all the differences.
void expect_same_workspace(const std::vector<std::string>& before,
                           const std::vector<std::string>& after) {
  std::vector<std::string> missing, extra;
  std::set_difference(before.begin(), before.end(), after.begin(), after.end(),
                      std::back_inserter(missing));
  std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                      std::back_inserter(extra));
  for (const std::string& line : missing) ADD_FAILURE() << "lost: " << line;
  for (const std::string& line : extra) ADD_FAILURE() << "came back as: " << line;
}

// Creates the folders on the way, since relative may be nested, as in "attachments/2024/年报.pdf". A
// failed assertion leaves only this helper, not the test that called it.
void write_asset(const fs::path& data_dir, const std::string& relative, const std::string& bytes) {
  const fs::path path = data_dir / "assets" / relative;
  fs::create_directories(path.parent_path());
  ASSERT_TRUE(write_file_atomic(path, bytes).ok());
}

// Bytes that do not compress, as photos do not.
std::string noise(size_t size, uint32_t seed) {
  std::string out(size, '\0');
  for (char& c : out) {
    // Unsigned arithmetic wraps modulo 2^32, so the same seed gives the same bytes on every run.
    // The top byte is used because the low bits of such a generator repeat after short periods.
    seed = seed * 1664525 + 1013904223;
    c = static_cast<char>(seed >> 24);
  }
  return out;
}

// Holds a source workspace whose save dialog is answered with zip_. The helpers write most rows
// directly into its database, and expect_restored_whole() then makes the trip and compares. The
// counters give each new item a number of its own, so items that swap places are noticed.
class ArchiveRoundTrip : public ::testing::Test {
 protected:
  // bounds is copied into the outer lambda because the default argument is a temporary that ends
  // with the constructor call. The dialog lambda reads zip_ when the export asks for a path.
  explicit ArchiveRoundTrip(const ImportBounds& bounds = {})
      : source_(
            [&, bounds](Dispatcher& dispatcher, WorkspaceHooks&) {
              register_workspace_archive_command(
                  dispatcher,
                  [&](const SaveDialogSpec&) -> Result<std::optional<std::string>> {
                    return std::optional<std::string>(zip_);
                  },
                  bounds);
            },
            true) {}

  Connection& conn() { return source_.workspace().conn(); }

  // A page placed after every page made before it, with its icon.
  std::string page(const std::string& title, const std::string& parent = "",
                   const std::string& icon = "📄", const std::string& type = "doc") {
    const std::string id = source_.workspace().add_page(title, parent, false, type);
    set(id, "icon", icon);
    Statement order = conn().prepare("UPDATE pages SET sort_order = ?1 WHERE id = ?2").value();
    // The first page gets 100, the next 99 and so on, so in sort_order a later page stands ahead
    // of the siblings made before it.
    order.bind(1, static_cast<int64_t>(100 - pages_made_++)).bind(2, id);
    EXPECT_TRUE(order.run().ok());
    return id;
  }
  // A column name cannot be bound as a parameter, so it is joined into the SQL; pass only literal
  // column names. The value itself is bound.
  void set(const std::string& id, const std::string& column, const std::string& value) {
    Statement set = conn().prepare("UPDATE pages SET " + column + " = ?1 WHERE id = ?2").value();
    set.bind(1, value).bind(2, id);
    ASSERT_TRUE(set.run().ok());
  }
  // One counter numbers the blocks of all pages, so a page's numbers need not start at 0: in the
  // first test 计划 takes 0 and 1, and 笔记 begins at 2. The dump compares these numbers, so a restore
  // that counted afresh on each page would fail.
  std::string block(const std::string& page, const std::string& type, const std::string& content,
                    const std::string& plain, const std::string& props = "{}") {
    // Stored as a save stores them.
    return source_.workspace().add_block(page, type, content, plain,
                                         serialize_block_props(parse_block_props(props).value()),
                                         blocks_made_++);
  }
  // Widths and orders rise together: the first column gets width 150 and order 0, the second 151
  // and 1. A width that fell back to a default, or moved to another column, shows in the dump.
  DbColumn column(const std::string& page, const std::string& name, const std::string& type,
                  std::vector<SelectOption> options = {}) {
    DbColumn made{new_uuid(),          page,         name, type, std::move(options),
                  150 + columns_made_, columns_made_};
    ++columns_made_;
    EXPECT_TRUE(insert_db_column(conn(), page, made).ok());
    return made;
  }
  // An empty linked is stored as NULL. The timestamps are left blank, which does no harm here
  // because the dump does not read them.
  void row(const std::string& page, const Json& cells, const std::optional<std::string>& linked) {
    Statement insert = conn()
                           .prepare(
                               "INSERT INTO db_rows (id, page_id, cells_json, linked_page_id, "
                               "sort_order, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, "
                               "'', '')")
                           .value();
    insert.bind(1, new_uuid())
        .bind(2, page)
        .bind(3, to_json_text(cells))
        .bind(4, linked)
        .bind(5, static_cast<int64_t>(rows_made_++));
    ASSERT_TRUE(insert.run().ok());
  }

  // Exports the source, restores the archive into a fresh workspace and compares the two; the
  // restore counts every link it gave back.
  void expect_restored_whole() {
    // The fixture inserts blocks without going through a save, so the links are rebuilt here for
    // each page. This has to come before both the count and the dump, which read page_links.
    Statement pages = conn().prepare("SELECT id FROM pages").value();
    while (pages.step().value())
      ASSERT_TRUE(rebuild_page_links(conn(), pages.text(0).value()).ok());
    Statement links = conn().prepare("SELECT COUNT(*) FROM page_links").value();
    ASSERT_TRUE(links.step().value());
    const int64_t link_count = links.integer(0).value();
    // Taken before the export, so the restored workspace is compared with what the source held
    // when the export began.
    const std::vector<std::string> before =
        WorkspaceDump(conn(), source_.workspace().data_dir()).lines();
    testing::Answer exported = source_.call("export_workspace_zip_dialog");
    ASSERT_TRUE(exported.ok) << exported.error;

    // The assertions inside this lambda leave only the lambda. The target workspace exists just
    // for this call, so its dump must be made here as well.
    in_fresh_workspace([&](CommandHarness& target) {
      testing::Answer answer = target.call("import_local_paths", Json{{"paths", {zip_}}});
      ASSERT_TRUE(answer.ok) << answer.error;
      EXPECT_EQ(answer.value["resolvedLinks"], link_count);
      expect_same_workspace(
          before, WorkspaceDump(target.workspace().conn(), target.workspace().data_dir()).lines());
    });
  }

  // Hands `use` a fresh workspace that imports.
  static void in_fresh_workspace(const std::function<void(CommandHarness&)>& use) {
    // The registry comes before the harness, since the registration lambda refers to it, and is
    // destroyed after it. The database can be handed over only once the harness exists, and that
    // must happen before `use` calls a command.
    StateRegistry states;
    CommandHarness target(
        [&](Dispatcher& dispatcher, WorkspaceHooks& hooks) {
          register_import_commands(dispatcher, states, hooks);
        },
        true);
    states.manage(target.workspace().shared_db());
    use(target);
  }

  // The order of these three matters: zip_ is built from out_, and the commands registered in
  // source_ refer to zip_. Destruction runs the other way round, so the folder outlives the
  // workspace that writes into it.
  TempDir out_;
  const std::string zip_ = (out_ / "backup.zip").string();
  CommandHarness source_;
  int pages_made_ = 0;
  int64_t blocks_made_ = 0;
  int64_t columns_made_ = 0;
  int64_t rows_made_ = 0;
};

// No expected values are written out; the source's own dump is the expectation. Content added
// before the final call is therefore checked without further assertions.
TEST_F(ArchiveRoundTrip, RestoredArchiveGivesBackTheWholeWorkspace) {
  // Siblings in an order that is not their names' order.
  const std::string project = page("项目", "", "🚀");
  const std::string plan = page("计划", project, "📝");
  // The id is kept because the notes below point at this block, so a restore must replace it with
  // the new block's id in each place.
  const std::string goal = block(plan, "heading1", "目标", "目标");
  block(plan, "paragraph", "本周 <b>完成</b> 导入", "本周 完成 导入");
  const std::string notes = page("笔记", project);
  block(notes, "paragraph",
        "见 <a href=\"#\" data-page-id=\"" + plan + "\" class=\"nb-wiki-link\">📝 计划</a>",
        "见 📝 计划");
  // One link goes by title with a label of its own, the other by title plus a block id. That id is
  // plain text inside the content, so it has to be rewritten there too.
  block(notes, "paragraph", "也见 [[计划|这份计划]] 和 [[计划#^" + goal + "]]",
        "也见 [[计划|这份计划]] 和 [[计划#^" + goal + "]]");
  block(notes, "paragraph", "<a href=\"quirlo://block/" + plan + "/" + goal + "\">↪ 块引用</a>",
        "↪ 块引用");
  // This block keeps its target only in its properties, as a page id and a block id; its content
  // and plain text are empty.
  block(notes, "ref", "", "", R"({"refPageId":")" + plan + R"(","refBlockId":")" + goal + R"("})");
  set(notes, "cover", "linear-gradient(135deg, #f6d365, #fda085)");
  set(notes, "is_favorite", "1");
  // Titles a file name cannot hold as they are.
  block(page("A|B 对比"), "paragraph", "竖线", "竖线");
  block(page("<T> 模板"), "paragraph", "尖括号", "尖括号");
  // Titles holding "#", and links to them as the editor writes them.
  block(page("C# 入门"), "paragraph", "井号", "井号");
  block(page("Issue #42"), "paragraph", "问题", "问题");
  // Differs from the linked title only after the "#", so a link cut at that mark could not tell
  // the two pages apart.
  block(page("Issue #41"), "paragraph", "前一个", "前一个");
  // In the stored text a single backslash stands before each "#". Without it the "#" would begin
  // the part that names a place in the page, as in the [[计划#^...]] link above.
  block(notes, "paragraph", "读 [[C\\# 入门]] 和 [[Issue \\#42]]",
        "读 [[C\\# 入门]] 和 [[Issue \\#42]]");

  // Every kind of block, with the properties the editor gives it.
  const std::string all = page("全部块", "", "🧱");
  // The restored block must hold this same data URL, because the dump compares properties as text.
  const std::string png =
      "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAA"
      "DUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";
  // Each entry gives type, content, plain text and properties. The paragraph with code shows text
  // that itself looks like an entity: its plain form is "&lt;br&gt;", so decoding once too often
  // would turn it into a "<br>" tag. The spaces inside the first code element must survive as
  // well.
  const std::vector<std::array<std::string, 4>> kinds = {
      {"heading1", "一级", "一级", "{}"},
      {"heading2", "二级", "二级", R"({"color":"red"})"},
      {"heading3", "三级", "三级", "{}"},
      {"paragraph", "代码 <code> a </code> 和 <code>&amp;lt;br&amp;gt;</code>",
       "代码  a  和 &lt;br&gt;", "{}"},
      {"bullet", "要点", "要点", "{}"},
      {"numbered", "第一", "第一", "{}"},
      {"todo", "已办", "已办", R"({"checked":true,"dueAt":"2025-01-02"})"},
      {"todo", "待办", "待办", R"({"checked":false})"},
      {"quote", "引用", "引用", "{}"},
      {"callout", "小心", "小心", R"({"calloutIcon":"🔥"})"},
      {"toggle", "折叠", "折叠", R"({"collapsed":true,"childrenText":"里面的话"})"},
      {"divider", "", "", "{}"},
      {"code", "int a = 1 < 2;", "int a = 1 < 2;", R"({"language":"cpp","wordWrap":true})"},
      {"mermaid", "graph TD\nA-->B", "graph TD\nA-->B", R"({"mermaidView":"split"})"},
      {"math", "e = mc^2", "e = mc^2", "{}"},
      {"image", "图", "图", R"({"url":")" + png + R"(","caption":"图","imageWidth":"half"})"},
      {"bookmark", "", "文档 https://example.com/docs",
       R"({"url":"https://example.com/docs","bookmarkTitle":"文档","bookmarkDesc":"说明",)"
       R"("bookmarkSite":"example.com","bookmarkIcon":"https://example.com/i.png"})"},
      {"embed", "", "演讲 https://www.youtube.com/watch?v=abc",
       R"({"url":"https://www.youtube.com/watch?v=abc","embedProvider":"youtube","caption":"演讲"})"},
      {"file", "", "季度 报告.pdf",
       R"({"filePath":"attachments/季度 报告.pdf","fileName":"季度 报告.pdf","fileSize":15,)"
       R"("mimeType":"application/pdf"})"},
      {"file", "", "年报.pdf",
       R"({"filePath":"attachments/2024/年报.pdf","fileName":"年报.pdf","fileSize":11,)"
       R"("mimeType":"application/pdf"})"},
      {"table", "", "名称 数量 苹果 3",
       R"({"headers":["名称","数量"],"rows":[["苹果","3"]],"colAlignments":["left","right"]})"},
  };
  for (const auto& [type, content, plain, props] : kinds) block(all, type, content, plain, props);
  // The content is 15 bytes long and the next file's is 11, matching the fileSize values of the
  // two file blocks above.
  write_asset(source_.workspace().data_dir(), "attachments/季度 报告.pdf", "%PDF-1.4 report");
  write_asset(source_.workspace().data_dir(), "attachments/2024/年报.pdf", "%PDF-1.4 ye");
  // No block refers to this file; it must be carried all the same.
  write_asset(source_.workspace().data_dir(), "image-1.png", "png bytes");

  // A database with every column type, options, empty columns and a grouped board view.
  const std::string tasks = page("任务", project, "🗃️", "database");
  const DbColumn name = column(tasks, "名称", "title");
  const DbColumn note = column(tasks, "备注", "text");
  const DbColumn count = column(tasks, "数量", "number");
  const DbColumn due = column(tasks, "截止", "date");
  const DbColumn done = column(tasks, "完成", "checkbox");
  const DbColumn link = column(tasks, "链接", "url");
  const DbColumn kind =
      column(tasks, "类别", "select", {{"s1", "工作", "blue"}, {"s2", "家", "red"}});
  // An option is given as id, name and colour. Cells store the id, so "t2" in a row below means
  // 进行中.
  const DbColumn state =
      column(tasks, "状态", "status", {{"t1", "未开始", "gray"}, {"t2", "进行中", "yellow"}});
  const DbColumn tags =
      column(tasks, "标签", "multi_select", {{"m1", "甲", "green"}, {"m2", "乙", "purple"}});
  // No row fills this column or the next, so no cell value could hint at their types.
  column(tasks, "空日期", "date");
  column(tasks, "空标签", "multi_select");
  // "=SUM(A1)" and "007" look like a formula and a number but are text and must stay so, while the
  // count 7 is a real number. The row is also linked to the 计划 page, whose id changes on restore.
  row(tasks,
      Json{{name.id, "=SUM(A1)"},
           {note.id, "007"},
           {count.id, 7},
           {due.id, "2025-03-04"},
           {done.id, true},
           {link.id, "https://example.com"},
           {kind.id, "s2"},
           {state.id, "t2"},
           {tags.id, Json::array({"m1", "m2"})}},
      plan);
  // done is stored as false, which is not the same as having no cell; the columns left out here
  // must stay without one.
  row(tasks, Json{{name.id, "空的"}, {note.id, "-12"}, {done.id, false}}, std::nullopt);
  {
    // Works whether or not the page already has a row in db_meta. The grouping column is stored by
    // id, so the restore has to point it at the column's new id.
    Statement meta = conn()
                         .prepare(
                             "INSERT OR REPLACE INTO db_meta (page_id, active_view, "
                             "group_by_col_id) VALUES (?1, 'board', ?2)")
                         .value();
    meta.bind(1, tasks).bind(2, state.id);
    ASSERT_TRUE(meta.run().ok());
  }
  // The inner call runs first, making the parent whose id the outer call needs. The icon consists
  // of several code points joined into one sign, which must not be split.
  const std::string family = page("家庭", page("资料", "", "📁"), "👨‍👩‍👧");
  block(family, "todo", "买菜", "买菜", R"({"checked":true})");
  block(page("Plain title"), "paragraph", "text", "text");
  // Titles that name folders of tools, hidden files or what an archiver adds, with sub-pages.
  for (const std::string title : {"node_modules", ".git", "__MACOSX", ".DS_Store", "dist"})
    block(page("子页", page(title)), "paragraph", title, title);
  expect_restored_whole();
}

// Links to pages of every kind of title, beside pages of the same titles elsewhere: the archive
// gives each back to its own page, and the mirror's Markdown, imported as a folder, to a page of
// that title.
TEST_F(ArchiveRoundTrip, WikiLinksToAnyTitleLandOnTheirPages) {
  // Nearly all of these hold marks that wiki links use themselves: "#" starts a heading, "|" a
  // label, "]]" closes the link and a backslash escapes. In C++ source each backslash is doubled,
  // so "末尾\\" ends in a single one, right where the closing brackets follow.
  const std::vector<std::string> titles = {
      "C# 入门", "Issue #42", "A|B 对比",  "a]]b", "列表[1]", "[草稿] 计划",    "x[[y",
      "末尾\\",  "C:\\dir",   "学习 笔记", "a\\]", "] ]",     "Box<T> 与 Rc<T>"};
  const std::string home = page("索引");
  const std::string targets = page("目标", "", "📁");
  const std::string decoys = page("诱饵", "", "📁");
  for (const std::string& title : titles) {
    const std::string target = page(title, targets);
    // The same title under another parent, never linked to. A link restored by title alone could
    // land here, and the dump would then show a path beginning with 诱饵 instead of 目标.
    page(title, decoys);
    // Titles such as "Box<T> 与 Rc<T>" would otherwise be read as tags. The escaped text also goes
    // into a double-quoted attribute below, so keep quotation marks out of the list or check that
    // the escape covers them.
    const std::string shown = escape_html_text(title);
    // Two links to the same page: one showing just the title, the other with a heading and a label
    // that contain marks of their own.
    block(home, "paragraph",
          "见 <a href=\"#\" data-page-id=\"" + target + "\" class=\"nb-wiki-link\">📄 " + shown +
              "</a> 与 <a href=\"#\" data-page-id=\"" + target + "\" data-wiki-target=\"" + shown +
              "\" data-wiki-heading=\"第 #1 节]]\" class=\"nb-wiki-link\">📄 看[这]里]]</a>",
          "见 " + title);
  }
  // Pages named like a title cut at a mark.
  for (const std::string cut : {"C", "Issue", "A", "a", "列表", "x", "末尾", "C:"}) page(cut);
  expect_restored_whole();

  // The mirror's files, imported as a folder into another workspace.
  const std::vector<Page> live = list_live_pages(conn()).value();
  // Keyed by page id. The at() below throws for a page without a path, so each live page must have
  // been given one.
  std::map<std::string, std::string> paths = assign_mirror_paths(live);
  Json entries = Json::array();
  for (const Page& live_page : live) {
    entries.push_back({{"relativePath", "镜像/" + paths.at(live_page.id)},
                       {"content", render_page_for_mirror(conn(), live_page).value()}});
  }
  const std::string mirrored =
      render_page_for_mirror(conn(), get_page(conn(), home).value()).value();
  for (const std::string& title : titles) {
    // In the mirror's Markdown a link carries the title rather than an id. Both forms written
    // above must appear, escaped the way wiki_link_markdown does it.
    EXPECT_NE(mirrored.find(wiki_link_markdown(title, "", "")), std::string::npos) << mirrored;
    EXPECT_NE(mirrored.find(wiki_link_markdown(title, "第 #1 节]]", "看[这]里]]")),
              std::string::npos)
        << mirrored;
  }
  // Declared outside the lambda because the target workspace is gone once in_fresh_workspace
  // returns.
  std::vector<std::string> reached;
  in_fresh_workspace([&](CommandHarness& target) {
    ASSERT_TRUE(target.call("import_markdown_tree", Json{{"entries", entries}}).ok);
    // Looks the source page up by its title, since the import gave it a new id. Comparing titles
    // also accepts a page of the same name from either folder, as the Markdown does not say which
    // one was meant.
    Statement linked = target.workspace()
                           .conn()
                           .prepare(
                               "SELECT p.title FROM page_links l JOIN pages p ON p.id = "
                               "l.target_page_id JOIN pages s ON s.id = l.source_page_id "
                               "WHERE s.title = '索引' ORDER BY p.title")
                           .value();
    while (linked.step().value()) reached.push_back(linked.text(0).value());
  });
  std::vector<std::string> wanted = titles;
  // SQLite's default text order and std::string both compare bytes, so the two lists are sorted
  // alike. Each title is expected once although its block links to the page twice: page_links is
  // expected to hold one row for a pair of pages.
  std::sort(wanted.begin(), wanted.end());
  EXPECT_EQ(reached, wanted);
}

// The bounds of a restore, lowered so that the images of the workspace below pass the text a
// restore holds many times over while its pages' own text does not.
constexpr ImportBounds kSmallText{uint64_t{1} << 30, 100000, 256 * 1024};

class SmallTextArchiveRoundTrip : public ArchiveRoundTrip {
 protected:
  // The bounds reach only the export command; in_fresh_workspace registers the import without
  // them. A text bound that was passed therefore shows as a refused export.
  SmallTextArchiveRoundTrip() : ArchiveRoundTrip(kSmallText) {}
};

TEST_F(SmallTextArchiveRoundTrip, ImagesAndAttachmentsAreCarriedOnceAndRestore) {
  // Several MB of images held as data URLs: one shown on two pages, one that is also the
  // workspace's own pasted file, one past the 2 MB an imported image may have; and attachments.
  const std::vector<std::pair<std::string, std::string>> images = {
      {"image/png", noise(1500000, 1)},
      {"image/png", noise(1400000, 2)},
      {"image/jpeg", noise(1200000, 3)},
      {"image/webp", noise(3000000, 4)},
      {"image/svg+xml", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>"}};
  // Base64 turns 3 bytes into 4 characters, so the first image of 1,500,000 bytes alone makes a
  // URL of 2,000,000 characters, against a text bound of 262,144.
  auto image = [&](const std::string& page_id, size_t i, const std::string& caption) {
    const std::string url =
        "data:" + images[i].first + ";base64," + encode_base64(images[i].second);
    block(page_id, "image", "", caption,
          R"({"url":")" + url + R"(","caption":")" + caption + R"("})");
  };
  const std::string album = page("相册", "", "🖼️");
  const std::string trip = page("旅行 (2024)", album);
  image(album, 0, "封面");
  // The same bytes as the album's cover under another caption, so two blocks have to share one
  // file in the archive.
  image(trip, 0, "又见封面");
  image(trip, 1, "贴上的图");
  image(album, 2, "照片");
  image(trip, 3, "大图");
  image(trip, 4, "图标");
  // Gives the workspace a link, so the restore's link count is compared with something other than
  // 0.
  block(trip, "paragraph", "回到 [[相册]]", "回到 [[相册]]");
  const fs::path data_dir = source_.workspace().data_dir();
  // The same bytes as the second image. The spaces in the name matter further down, where the
  // Markdown must write them as %20.
  write_asset(data_dir, "pasted image 1.png", images[1].second);
  write_asset(data_dir, "attachments/录音.m4a", noise(2000000, 5));
  write_asset(data_dir, "attachments/资料/扫描.pdf", noise(1500000, 6));

  // The dump compares the blocks' properties, so images that travel as files must come back as the
  // data URLs they were.
  expect_restored_whole();

  // Each image is one file of the archive, which the Markdown and the record name; the pasted
  // one is the workspace's own file.
  const std::vector<testing::ZipEntry> entries = testing::read_zip(read_file(zip_).value());
  uint64_t text = 0;
  for (const testing::ZipEntry& entry : entries) {
    // Markdown and JSON are the entries counted as text here; an image left inside either of them
    // would show as ";base64,".
    if (entry.name.ends_with(".md") || entry.name.ends_with(".json")) {
      text += entry.bytes.size();
      EXPECT_EQ(entry.bytes.find(";base64,"), std::string::npos) << entry.name;
    }
  }
  EXPECT_LT(text, kSmallText.text);
  for (const auto& [mime, bytes] : images) {
    std::vector<std::string> carriers;
    for (const testing::ZipEntry& entry : entries)
      if (entry.bytes == bytes) carriers.push_back(entry.name);
    // A count of 0 would mean changed bytes and 2 an image stored twice. The assertion also guards
    // the carriers[0] below.
    ASSERT_EQ(carriers.size(), 1u) << mime;
    if (bytes == images[1].second) EXPECT_EQ(carriers[0], "assets/pasted image 1.png");
  }
  // The page lies inside the folder of its parent 相册, so its links climb one level to reach
  // assets.
  const std::string markdown = testing::zip_entry(entries, "相册/旅行 (2024).md").bytes;
  EXPECT_NE(markdown.find("](../assets/pasted%20image%201.png)"), std::string::npos) << markdown;
  EXPECT_NE(markdown.find("](../assets/images/"), std::string::npos) << markdown;
}

TEST(ArchiveBounds, AnArchiveARestoreCouldNotReadIsRefusedAndNotWritten) {
  struct Case {
    ImportBounds bounds;
    std::string refusal;
  };
  // Each case lowers one bound and leaves the others wide, so the refusal must name that one. In
  // the first, a single attachment of 2,097,152 bytes would fit under 3,145,728, but the two
  // together make 4,194,304.
  const std::vector<Case> cases = {
      {{uint64_t{3} << 20, 100000, 256 << 20}, "3 MB"},        // the attachments alone
      {{uint64_t{1} << 30, 100000, 64 * 1024}, "64 KB 文本"},  // the page's text
      // the archive, the page (its record goes with it) and the two files
      {{uint64_t{1} << 30, 3, 256 << 20}, "3 个文件"},
  };
  // A new folder for each case, so the check for emptiness at the end sees only what this export
  // left behind.
  for (const Case& test : cases) {
    TempDir out;
    const std::string zip = (out / "backup.zip").string();
    CommandHarness source(
        [&](Dispatcher& dispatcher, WorkspaceHooks&) {
          register_workspace_archive_command(
              dispatcher,
              [&](const SaveDialogSpec&) -> Result<std::optional<std::string>> {
                return std::optional<std::string>(zip);
              },
              test.bounds);
        },
        true);
    const std::string page = source.workspace().add_page("长文", "", false, "doc");
    // 102,400 bytes of text, above the 65,536 of the second case and far below the bound of the
    // other two.
    source.workspace().add_block(page, "paragraph", std::string(100 * 1024, 'a'), "", "{}", 0);
    // Noise hardly shrinks when packed, so the two files pass 3 MB whether they are counted before
    // or after compression.
    write_asset(source.workspace().data_dir(), "attachments/a.bin", noise(2 << 20, 7));
    write_asset(source.workspace().data_dir(), "attachments/b.bin", noise(2 << 20, 8));
    testing::Answer answer = source.call("export_workspace_zip_dialog");
    EXPECT_FALSE(answer.ok) << test.refusal;
    EXPECT_NE(answer.error.find("整库归档会超过一次导入能读入的 " + test.refusal),
              std::string::npos)
        << answer.error;
    // The folder itself must be empty: neither an archive nor a half-written or temporary file may
    // remain after a refusal.
    EXPECT_TRUE(fs::is_empty(out.path())) << test.refusal;
  }
}

}  // namespace
}  // namespace quirlo
