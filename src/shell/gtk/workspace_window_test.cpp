// The interface's features in the desktop window over a real workspace, in a real (virtual) X
// session: storage, the graph and the mind map, the knowledge panel, settings, import, templates,
// the page tree, a new note's name field under a long sidebar, to-dos and sync.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "commands/commands.h"
#include "db/backups.h"
#include "db/database.h"
#include "folders/folders.h"
#include "importer/importer.h"
#include "kb/kb.h"
#include "shell/gtk/gtk_shell_test_support.h"
#include "support/fake_opener.h"
#include "support/recording_hooks.h"
#include "support/temp_dir.h"
#include "support/workspace.h"
#include "sync/sync_commands.h"
#include "templates/template_commands.h"

namespace quirlo {
namespace {

using window_testing::DesktopShellTest;
using window_testing::dispatch_calls;
using window_testing::main_window;
using window_testing::page_value;
using window_testing::spin_until;
using window_testing::wait_for_value;

// Once the link graph is drawn and settled: points at the first page's node and tells whether the
// canvas hovers it (null before).
constexpr const char* kHoverFirstPage = R"js(
  const hover_first_page = async () => {
    const canvas = document.querySelector(".nb-graph-canvas[data-drawn][data-settled]");
    if (!canvas) return null;
    const pages = await window.__QUIRLO_SHELL__.invoke("list_pages", {});
    const point = canvas.graphNode(pages[0].id);
    canvas.dispatchEvent(new PointerEvent("pointermove",
      { bubbles: true, clientX: point.clientX, clientY: point.clientY }));
    await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
    return canvas.getAttribute("data-hovered") === pages[0].id ? true : null;
  };
)js";

// Opens the to-do centre from the sidebar and answers what `check` answers about it, `centre`
// (null while it does not answer).
Json in_todo_centre(GtkShell& shell, const std::string& check) {
  EXPECT_EQ(wait_for_value(shell, "main",
                           std::string(window_testing::kClickByText) +
                               "return click('.nb-sidebar-quick-btn', '待办');"),
            true);
  return wait_for_value(shell, "main",
                        "const centre = document.querySelector('.nb-todo-center');"
                        "if (!centre) return null;" +
                            check);
}

TEST_F(DesktopShellTest, MainWindowShowsTheStoragePathOfARealWorkspace) {
  window_testing::ServedWorkspace served;
  testing::TestWorkspace& workspace = served.workspace;
  Dispatcher& dispatcher = served.dispatcher;
  window_testing::CallNames names;
  auto shell = make_gtk_shell(dispatch_calls(dispatcher, &names));
  ASSERT_TRUE(shell.ok());
  ASSERT_TRUE((*shell)->create_window(main_window()).ok());

  // The page renders, and on its own start asks for the storage information through the scheme.
  EXPECT_EQ(wait_for_value(**shell, "main",
                           "const root = document.getElementById('root');"
                           "return root && root.childElementCount > 0 ? true : null;"),
            true);
  ASSERT_TRUE(spin_until([&] {
    const std::vector<std::string> asked = names.list();
    return std::find(asked.begin(), asked.end(), "get_storage_info") != asked.end();
  }));
  Json info = *page_value(**shell, "main",
                          "return await window.__QUIRLO_SHELL__.invoke('get_storage_info', {});");
  EXPECT_EQ(info["dbFilePath"], (workspace.data_dir() / "quirlo.db").string());
  // The style sheet applied: without it the sidebar would be a plain block.
  EXPECT_EQ(wait_for_value(**shell, "main", R"js(
    const sidebar = document.querySelector(".nb-sidebar");
    if (!sidebar) return null;
    const style = getComputedStyle(sidebar);
    return style.display + " " + style.flexDirection;
  )js"),
            "flex column");
  // The body starts right below the title, and Enter in the title moves the caret into it.
  // The empty workspace's start view follows the start-up reads, which may come after the style.
  EXPECT_EQ(
      wait_for_value(**shell, "main",
                     "const button = document.querySelector('.nb-main-empty .nb-btn-primary');"
                     "if (!button) return null;"
                     "button.click();"
                     "return true;"),
      true);
  Json header = wait_for_value(**shell, "main", R"js(
    const title = document.querySelector(".nb-page-title");
    const row = document.querySelector(".nb-page-view .nb-editor-block-row");
    if (!title || !row) return null;
    const gap = row.getBoundingClientRect().top - title.getBoundingClientRect().bottom;
    title.focus();
    title.setSelectionRange(title.value.length, title.value.length);
    title.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
    const inBody = document.activeElement.closest(".nb-editor-list") !== null;
    return { gapBelow40: gap < 40, inBody };
  )js");
  // Members compared one by one: the page's object does not always keep its member order.
  EXPECT_EQ(header["gapBelow40"], true);
  EXPECT_EQ(header["inBody"], true);
  // A note page offers its mind map in the status bar, and the map opens from there.
  EXPECT_EQ(wait_for_value(**shell, "main", R"js(
    const button = [...document.querySelectorAll(".nb-statusbar button")]
      .find((candidate) => candidate.textContent.trim() === "导图");
    if (!button) return null;
    button.click();
    return true;
  )js"),
            true);
  EXPECT_EQ(
      wait_for_value(**shell, "main", "return document.querySelector('.nb-mind') ? true : null;"),
      true);
  // The link graph draws its picture in slices, settles, and a pointer over a node hovers it.
  ASSERT_TRUE(page_value(**shell, "main", R"js(
    document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
    [...document.querySelectorAll(".nb-sidebar-quick-btn")]
      .find((button) => button.textContent.includes("关系图谱")).click();
    return true;
  )js")
                  .ok());
  EXPECT_EQ(wait_for_value(**shell, "main",
                           std::string(kHoverFirstPage) + "return await hover_first_page();"),
            true);
  // What the page shows carries the workspace's folder (the database path starts with it).
  std::string folder = to_json_text(Json(workspace.data_dir().string()));
  EXPECT_EQ(
      wait_for_value(**shell, "main",
                     "return document.body.innerHTML.includes(" + folder + ") ? true : null;"),
      true);
}

// A graph large enough for the layout worker, opened by a click as soon as its button shows:
// its positions come from the worker, the picture follows them, the layout settles and a
// pointer over a node hovers it.
TEST_F(DesktopShellTest, ALargeGraphLaysOutInItsWorkerAndHovers) {
  window_testing::ServedWorkspace served;
  testing::TestWorkspace& workspace = served.workspace;
  constexpr int kPages = 400;
  std::vector<std::string> ids;
  for (int i = 0; i < kPages; ++i) ids.push_back(workspace.add_page("星图 " + std::to_string(i)));
  {
    Statement link =
        workspace.conn()
            .prepare("INSERT INTO page_links(source_page_id, target_page_id) VALUES (?1, ?2)")
            .value();
    for (int i = 0; i < kPages; ++i) {
      for (int to : {(i + 1) % kPages, (i + 37) % kPages}) {
        link.reset();
        link.bind(1, ids[i]).bind(2, ids[to]);
        auto ran = link.run();
        ASSERT_TRUE(ran.ok()) << ran.error().text();
      }
    }
  }
  auto shell = make_gtk_shell(dispatch_calls(served.dispatcher, nullptr));
  ASSERT_TRUE(shell.ok());
  ASSERT_TRUE((*shell)->create_window(main_window()).ok());
  EXPECT_EQ(wait_for_value(**shell, "main", R"js(
    const button = [...document.querySelectorAll(".nb-sidebar-quick-btn")]
      .find((candidate) => candidate.textContent.includes("关系图谱"));
    if (!button) return null;
    button.click();
    return true;
  )js"),
            true);
  EXPECT_EQ(wait_for_value(**shell, "main", std::string(kHoverFirstPage) + R"js(
    if (!(await hover_first_page())) return null;
    return document.querySelector(".nb-graph-count").textContent;
  )js"),
            "400 篇笔记 · 800 条链接");
}

TEST_F(DesktopShellTest, TheRelatedKnowledgePanelLoadsAndSuggestsAPage) {
  window_testing::ServedWorkspace served;
  testing::TestWorkspace& workspace = served.workspace;
  Dispatcher& dispatcher = served.dispatcher;
  auto& kb = served.kb;
  register_kb_commands(dispatcher);
  std::string open = workspace.add_page("星图周报");
  workspace.add_block(open, "paragraph", "<p>进展 #星图</p>", "进展 #星图");
  std::string other = workspace.add_page("路线图");
  workspace.add_block(other, "paragraph", "<p>规划 #星图</p>", "规划 #星图");
  ASSERT_TRUE(write_setting(workspace.db(), "kb_enabled", "true").ok());
  kb->enabled = true;
  kb_sync_if_enabled(*kb, workspace.db());
  auto shell = make_gtk_shell(dispatch_calls(dispatcher));
  ASSERT_TRUE(shell.ok());
  ASSERT_TRUE((*shell)->create_window(main_window()).ok());
  const std::string row = "[data-page-row-id=\"" + open + "\"]";
  EXPECT_EQ(wait_for_value(**shell, "main",
                           "const row = document.querySelector('" + row +
                               "'); if (!row) return null; row.click(); return true;"),
            true);
  // WebKit loads the panel's own file and shows the page that shares the tag.
  EXPECT_EQ(wait_for_value(**shell, "main", R"js(
    const card = document.querySelector(".nb-kb-panel .nb-kb-card .nb-kb-card-title");
    return card ? card.textContent : null;
  )js"),
            "路线图");
}

// The settings centre's storage section and the import dialog in WebKit: laid out without
// spilling sideways, and their actions reach the back end.
TEST_F(DesktopShellTest, StorageSettingsAndImportWorkInTheDesktopWindow) {
  window_testing::ServedWorkspace served;
  testing::TestWorkspace& workspace = served.workspace;
  register_import_commands(served.dispatcher, served.states, served.hooks);
  const std::string target = workspace.add_page("导入目标");
  auto shell = make_gtk_shell(dispatch_calls(served.dispatcher));
  ASSERT_TRUE(shell.ok());
  ASSERT_TRUE((*shell)->create_window(main_window()).ok());
  const std::string helpers =
      std::string(window_testing::kClickByText) + "const target = '" + target + "';" + R"js(
    const banner = () => document.querySelector(".nb-settings-banner")?.textContent ?? null;
  )js";
  EXPECT_EQ(wait_for_value(**shell, "main",
                           helpers + "return click('.nb-sidebar-footer-btn', '偏好设置');"),
            true);
  Json storage = wait_for_value(**shell, "main", R"js(
    const content = document.querySelector(".nb-settings-content");
    const mode = document.querySelector(".nb-storage-badge");
    if (!content || !mode || !content.textContent.includes(" 页 / ")) return null;
    return { mode: mode.textContent, sideways: content.scrollWidth > content.clientWidth };
  )js");
  EXPECT_EQ(storage["mode"], "便携模式（绿色免安装同目录）");
  EXPECT_EQ(storage["sideways"], false);
  // Each action is clicked once, then its banner awaited.
  ASSERT_TRUE(page_value(**shell, "main",
                         "document.querySelector('input[role=\"switch\"]').click(); return true;")
                  .ok());
  EXPECT_EQ(wait_for_value(**shell, "main", helpers + "return banner();"),
            "已关闭实时 .md 磁盘镜像同步");
  ASSERT_TRUE(
      page_value(**shell, "main", helpers + "return click('label', '内嵌 Base64 编码');").ok());
  EXPECT_EQ(wait_for_value(**shell, "main", helpers + R"js(
    const text = banner();
    return text === "粘贴图片将以 Base64 内嵌于文档中" ? text : null;
  )js"),
            "粘贴图片将以 Base64 内嵌于文档中");
  {
    Result<DbGuard> guard = lock_db(workspace.db());
    ASSERT_TRUE(guard.ok());
    EXPECT_FALSE((*guard)->config.auto_sync_markdown);
    EXPECT_EQ((*guard)->config.image_save_mode, "base64");
  }

  // The dialog opened over a page imports under it: its select names that page, also after.
  EXPECT_EQ(wait_for_value(**shell, "main", helpers + R"js(
    document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
    if (document.querySelector(".nb-settings")) return null;
    const row = document.querySelector('[data-page-row-id="' + target + '"]');
    if (!row) return null;
    row.click();
    return true;
  )js"),
            true);
  EXPECT_EQ(wait_for_value(**shell, "main", helpers + R"js(
    const title = document.querySelector(".nb-page-title");
    if (!title || !title.textContent.includes("导入目标")) return null;
    return click(".nb-sidebar-footer-btn", "导入 / 导出");
  )js"),
            true);
  const std::string chosen_target = R"js(
    const select = document.querySelector(".nb-import-target select");
    const option = select && select.selectedOptions[0];
    return option ? { value: select.value, text: option.textContent.trim() } : null;
  )js";
  const Json before = wait_for_value(**shell, "main", chosen_target);
  EXPECT_EQ(before["value"], target);
  EXPECT_EQ(before["text"], "📄 导入目标");
  // A Markdown file chosen on the files tab (handed to its input as a chooser would).
  EXPECT_EQ(wait_for_value(**shell, "main", R"js(
    const input = document.querySelector('[data-testid="import-files-input"]');
    if (!input) return null;
    const transfer = new DataTransfer();
    transfer.items.add(new File(["# Window note\n\nbody"], "Window note.md"));
    input.files = transfer.files;
    input.dispatchEvent(new Event("change", { bubbles: true }));
    return input.files.length;
  )js"),
            1);
  EXPECT_EQ(wait_for_value(**shell, "main", helpers + "return click('.nb-btn', '立即导入 (1)');"),
            true);
  EXPECT_EQ(wait_for_value(**shell, "main", R"js(
    const figures = [...document.querySelectorAll(".nb-import-summary dd")];
    return figures.length ? figures.map((figure) => figure.textContent).join(",") : null;
  )js"),
            "1,0,1,0");
  EXPECT_EQ(wait_for_value(**shell, "main", R"js(
    return document.querySelectorAll(".nb-import-target option").length === 3 ? true : null;
  )js"),
            true);
  const Json after = wait_for_value(**shell, "main", chosen_target);
  EXPECT_EQ(after["value"], target);
  EXPECT_EQ(after["text"], "📄 导入目标");
}

// The backup panel's restore in WebKit: its question over the settings centre, then the banner
// naming the copy of what the restore replaced.
TEST_F(DesktopShellTest, TheBackupPanelAsksBeforeItRestoresAndNamesTheCopyItKept) {
  window_testing::ServedWorkspace served;
  testing::TestWorkspace& workspace = served.workspace;
  ASSERT_TRUE(create_backup_file(workspace.conn(), workspace.data_dir() / "backups", 10).ok());
  auto shell = make_gtk_shell(dispatch_calls(served.dispatcher));
  ASSERT_TRUE(shell.ok());
  ASSERT_TRUE((*shell)->create_window(main_window()).ok());
  const std::string click = window_testing::kClickByText;
  EXPECT_EQ(wait_for_value(**shell, "main",
                           click + "return click('.nb-sidebar-footer-btn', '偏好设置');"),
            true);
  EXPECT_EQ(wait_for_value(**shell, "main", click + "return click('button', '备份与数据安全');"),
            true);
  EXPECT_EQ(wait_for_value(**shell, "main",
                           click + "return click('.nb-backup-row button', '一键还原此备份');"),
            true);
  Json question = wait_for_value(**shell, "main", R"js(
    const asked = document.querySelector('[role="alertdialog"].nb-restore-question');
    if (!asked) return null;
    const box = asked.getBoundingClientRect();
    return { text: asked.textContent, inView: box.top >= 0 && box.bottom <= innerHeight,
             onTop: document.elementFromPoint(box.left + box.width / 2, box.top + 8)?.closest(
               ".nb-restore-question") !== null };
  )js");
  EXPECT_NE(question["text"].get<std::string>().find("之后的更改不在其中"), std::string::npos);
  EXPECT_NE(question["text"].get<std::string>().find("-pre-restore.db"), std::string::npos);
  EXPECT_EQ(question["inView"], true);
  EXPECT_EQ(question["onTop"], true);
  EXPECT_EQ(wait_for_value(**shell, "main",
                           click + "return click('.nb-restore-question button', '还原');"),
            true);
  Json told = wait_for_value(**shell, "main", R"js(
    const line = [...document.querySelectorAll(".nb-settings-banner div")].find((element) =>
      element.textContent.startsWith("还原前的工作区已另存为备份："));
    return line ? line.textContent : null;
  )js");
  const std::string copy =
      told.get<std::string>().substr(std::string("还原前的工作区已另存为备份：").size());
  EXPECT_TRUE(copy.ends_with("-pre-restore.db")) << copy;
  EXPECT_TRUE(std::filesystem::is_regular_file(copy)) << copy;
}

// The template centre and the to-do centre in the real window: a page created from a built-in
// template, and the selector rule that lifts the due-time picker above the centre.
TEST_F(DesktopShellTest, TemplateAndToDoCentresWorkInTheDesktopWindow) {
  window_testing::ServedWorkspace served;
  Dispatcher& dispatcher = served.dispatcher;
  register_template_commands(dispatcher);
  auto shell = make_gtk_shell(dispatch_calls(dispatcher));
  ASSERT_TRUE(shell.ok());
  ASSERT_TRUE((*shell)->create_window(main_window()).ok());
  const std::string click_by_text = window_testing::kClickByText;
  EXPECT_EQ(wait_for_value(**shell, "main",
                           click_by_text + "return click('.nb-sidebar-quick-btn', '模板中心');"),
            true);
  EXPECT_EQ(wait_for_value(**shell, "main",
                           click_by_text + "return click('.nb-templates-row', '任务管理看板');"),
            true);
  EXPECT_EQ(wait_for_value(**shell, "main",
                           click_by_text + "return click('.nb-btn', '用这个模板新建页面');"),
            true);
  EXPECT_EQ(wait_for_value(**shell, "main", R"js(
    const pages = await window.__QUIRLO_SHELL__.invoke("list_pages", {});
    return pages.some((page) => page.title === "任务管理看板" && page.pageType === "database")
      ? true : null;
  )js"),
            true);
  EXPECT_EQ(in_todo_centre(**shell, R"js(
    if (!centre.textContent.includes("所有待办都完成了。")) return null;
    return CSS.supports("selector(body:has(.nb-todo-center))");
  )js"),
            true);
}

// A page opened from the tree in the real window: its children show below it at once and the
// recent pages list it; a new page shows in the tree; the to-do centre lists the to-dos of the
// workspace.
TEST_F(DesktopShellTest, APageOpenedFromTheTreeShowsItsChildrenAndTheToDoCentreItsToDos) {
  window_testing::ServedWorkspace served;
  const std::string parent = served.workspace.add_page("项目计划");
  served.workspace.add_page("第一阶段", parent);
  served.workspace.add_page("第二阶段", parent);
  served.workspace.add_block(parent, "todo", "<p>写周报</p>", "写周报");
  auto shell = make_gtk_shell(dispatch_calls(served.dispatcher));
  ASSERT_TRUE(shell.ok());
  ASSERT_TRUE((*shell)->create_window(main_window()).ok());
  const std::string click_by_text = window_testing::kClickByText;
  EXPECT_EQ(
      wait_for_value(**shell, "main",
                     click_by_text + "return click('.nb-page-tree .nb-tree-row', '项目计划');"),
      true);
  EXPECT_EQ(wait_for_value(**shell, "main", R"js(
    if (document.querySelector(".nb-page-title")?.value !== "项目计划") return null;
    const rows = [...document.querySelectorAll(".nb-page-tree .nb-tree-title")]
      .map((title) => title.textContent.trim());
    const recent = document.querySelector('[aria-label="最近访问"]');
    if (!rows.includes("第二阶段") || !recent?.textContent.includes("项目计划")) return null;
    return rows.indexOf("第一阶段") === rows.indexOf("项目计划") + 1;
  )js"),
            true);
  // A new page is patched into the tree's rows: last at the top level, shown as the open page,
  // first under a pending id, then under the one the back end gave it.
  EXPECT_EQ(wait_for_value(**shell, "main",
                           click_by_text + "return click('.nb-sidebar-quick-btn', '新建页面');"),
            true);
  EXPECT_EQ(wait_for_value(**shell, "main", R"js(
    const row = document.querySelector(".nb-page-tree .nb-tree-row.is-active");
    const active = row?.querySelector(".nb-tree-title");
    if (active?.textContent.trim() !== "无标题" || row.dataset.pageRowId.startsWith("pending:"))
      return null;
    const rows = [...document.querySelectorAll(".nb-page-tree .nb-tree-title")]
      .map((title) => title.textContent.trim());
    return rows.at(-1) === "无标题" && rows.indexOf("第二阶段") === rows.indexOf("第一阶段") + 1;
  )js"),
            true);
  EXPECT_EQ(in_todo_centre(**shell, R"js(
    const item = centre.querySelector(".nb-todo-item");
    return item?.textContent.includes("写周报") && item.textContent.includes("项目计划")
      ? true : null;
  )js"),
            true);
}

// Wiki links typed with a label or a heading link their page in the window's editor, showing the
// label; a note wins over an import's folder page of the same title.
TEST_F(DesktopShellTest, LabelledWikiLinksLinkTheirPageInTheWindow) {
  window_testing::ServedWorkspace served;
  testing::TestWorkspace& workspace = served.workspace;
  const std::string folder = workspace.add_page("导入笔记");
  const std::string note = workspace.add_page("导入笔记");
  const std::string table = workspace.add_page("表格视图");
  ASSERT_TRUE(
      workspace.conn().exec("UPDATE pages SET icon = '📁' WHERE id = '" + folder + "'").ok());
  const std::string source = workspace.add_page("链接");
  const std::string text = "见 [[表格视图|表格]] 与 [[导入笔记#开始]]";
  workspace.add_block(source, "paragraph", text, text);
  auto shell = make_gtk_shell(dispatch_calls(served.dispatcher));
  ASSERT_TRUE(shell.ok());
  ASSERT_TRUE((*shell)->create_window(main_window()).ok());
  EXPECT_EQ(wait_for_value(**shell, "main",
                           std::string(window_testing::kClickByText) +
                               "return click('.nb-page-tree .nb-tree-row', '链接');"),
            true);
  EXPECT_EQ(wait_for_value(**shell, "main", R"js(
    const links = [...document.querySelectorAll(".nb-page-view a.nb-wiki-link")];
    if (links.length < 2) return null;
    return links.map((link) => link.textContent + " " + link.dataset.pageId).join(", ");
  )js"),
            "📄 表格 " + table + ", 📄 导入笔记 " + note);
}

TEST_F(DesktopShellTest, TheSyncSectionSavesAFolderAndTheFirstRunFillsIt) {
  testing::TestWorkspace workspace;
  testing::RecordingHooks hooks;
  testing::TempDir target;
  StateRegistry states;
  BlockingPool pool;
  Dispatcher dispatcher(states, pool);
  states.manage(workspace.shared_db());
  states.manage(std::make_shared<KbEngine>());
  register_workspace_commands(dispatcher, hooks);
  register_sync_commands(dispatcher, hooks);
  workspace.add_page("窗口里的笔记");
  auto shell = make_gtk_shell(dispatch_calls(dispatcher));
  ASSERT_TRUE(shell.ok());
  ASSERT_TRUE((*shell)->create_window(main_window()).ok());
  const std::string helpers = R"js(
    const find = (selector, text) => [...document.querySelectorAll(selector)]
      .find((element) => element.textContent.includes(text));
    const click = (selector, text) => {
      const found = find(selector, text);
      if (!found) return null;
      found.click();
      return true;
    };
  )js";
  EXPECT_EQ(wait_for_value(**shell, "main", helpers + "return click('button', '偏好设置');"), true);
  EXPECT_EQ(
      wait_for_value(**shell, "main", helpers + "return click('.nb-settings-nav-item', '同步');"),
      true);
  EXPECT_EQ(
      wait_for_value(**shell, "main", helpers + "return click('.nb-sync-mode', '网盘文件夹');"),
      true);
  // React reads a typed value through the input event and the element's own value setter.
  std::string folder = to_json_text(Json(target.path().string()));
  EXPECT_EQ(wait_for_value(**shell, "main", R"js(
    const field = document.querySelector("input[aria-label='同步文件夹']");
    if (!field) return null;
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
    setter.call(field, )js" + folder + R"js();
    field.dispatchEvent(new Event("input", { bubbles: true }));
    return true;
  )js"),
            true);
  EXPECT_EQ(wait_for_value(**shell, "main", helpers + "return click('button', '保存并启用');"),
            true);
  // Automatic sync is on by default: the first run starts by itself and the status bar says so.
  EXPECT_EQ(wait_for_value(**shell, "main", R"js(
    const item = document.querySelector("[data-testid='status-sync']");
    const done = item && /刚刚|失败/.test(item.textContent);
    return done ? item.textContent : null;
  )js"),
            "已同步 · 刚刚");
  EXPECT_TRUE(std::filesystem::exists(target.path() / "QuirloSync"));
  EXPECT_EQ(wait_for_value(**shell, "main", R"js(
    const status = document.querySelector("[data-testid='sync-status']");
    return status && status.textContent.includes("上传") ? status.textContent.includes("下载 0")
                                                          : null;
  )js"),
            true);
}

// "新建 Markdown 文件" under a sidebar longer than the window: the new note's name field shows in
// view with the caret in it, also once the folder's entries, read after it showed, sit above it.
TEST_F(DesktopShellTest, ANewNotesNameFieldShowsInViewUnderALongSidebar) {
  window_testing::ServedWorkspace served;
  testing::FakeOpener opener;
  register_folder_commands(served.dispatcher, served.hooks, opener);
  for (int i = 0; i < 60; ++i) served.workspace.add_page("页 " + std::to_string(i));
  testing::TempDir shelf;
  for (int i = 0; i < 20; ++i) std::filesystem::create_directory(shelf / ("d" + std::to_string(i)));
  testing::write_text(shelf / "Old.md", "# Old\n");
  const Json folders = Json::array({{{"path", shelf.path().string()}, {"name", "Shelf"}}});
  ASSERT_TRUE(write_setting(served.workspace.db(), "workspaceFolders", to_json_text(folders)).ok());
  auto shell = make_gtk_shell(dispatch_calls(served.dispatcher));
  ASSERT_TRUE(shell.ok());
  ASSERT_TRUE((*shell)->create_window(main_window()).ok());

  EXPECT_EQ(wait_for_value(**shell, "main", R"js(
    const button = document.querySelector("button[aria-label='新建 Markdown 文件']");
    if (!button || !document.querySelector(".nb-folder-root")) return null;
    button.click();
    return true;
  )js"),
            true);
  const Json shown = wait_for_value(**shell, "main", R"js(
    const field = document.querySelector("input[aria-label='文件名（不写扩展名时为 .md 笔记）']");
    const old = [...document.querySelectorAll(".nb-folder-row")]
      .some((row) => row.dataset.folderPath?.endsWith("/Old.md"));
    if (!field || !old || document.activeElement !== field) return null;
    const box = field.getBoundingClientRect();
    const view = field.closest(".nb-sidebar-body").getBoundingClientRect();
    const shown = box.top >= view.top && box.bottom <= Math.min(view.bottom, innerHeight);
    return shown ? true : null;
  )js");
  if (shown != true) {
    // What the window showed instead, for the failure's message.
    Result<Json> state = page_value(**shell, "main", R"js(
      const field = document.querySelector("input[aria-label='文件名（不写扩展名时为 .md 笔记）']");
      const body = document.querySelector(".nb-sidebar-body");
      const active = document.activeElement;
      return JSON.stringify({
        field: field ? field.getBoundingClientRect().toJSON() : null,
        body: body ? body.getBoundingClientRect().toJSON() : null,
        scrollTop: body?.scrollTop, innerHeight,
        active: active ? `${active.tagName}.${active.className} ${active.getAttribute("aria-label") ?? ""}` : null,
        rows: [...document.querySelectorAll(".nb-folder-row")].map((row) => row.dataset.folderPath?.split("/").pop()),
        toast: document.querySelector(".nb-toast")?.textContent ?? null,
      });
    )js");
    ADD_FAILURE() << "the name field is not in view and focused: "
                  << (state.ok() ? state->dump() : state.error().message());
  }
}

}  // namespace
}  // namespace quirlo
