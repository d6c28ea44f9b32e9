// The desktop shell in a real (virtual) X session: real windows, the real embedded interface,
// WebKit's own processes.
#include "shell/gtk/gtk_shell.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "commands/commands.h"
#include "dispatch/dispatcher.h"
#include "importer/importer.h"
#include "kb/kb.h"
#include "shell/assets/embedded_assets.h"
#include "shell/gtk/window_test_support.h"
#include "shell/gtk/xvfb_display.h"
#include "support/recording_hooks.h"
#include "support/temp_dir.h"
#include "support/workspace.h"
#include "sync/sync_commands.h"
#include "templates/template_commands.h"
#include "util/files.h"
#include "util/json_text.h"

// Last: Xlib's macros (None, Status, ...) would clash with the headers above.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#undef Status

namespace quirlo {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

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

class DesktopShellTest : public window_testing::WindowTest {
 protected:
  // A shell whose page calls are answered by `answer` on the main thread and recorded.
  std::unique_ptr<GtkShell> make_shell(std::function<CommandReply(const std::string&)> answer) {
    auto shell =
        make_gtk_shell([this, answer](const std::string& name, Json, const std::string& label,
                                      std::function<void(CommandReply)> done) {
          calls.push_back(label + ":" + name);
          done(answer(name));
        });
    EXPECT_TRUE(shell.ok());
    return shell.ok() ? std::move(shell).value() : nullptr;
  }

  std::unique_ptr<GtkShell> open_main(std::function<CommandReply(const std::string&)> answer) {
    auto shell = make_shell(std::move(answer));
    EXPECT_TRUE(shell->create_window(main_window()).ok());
    EXPECT_EQ(wait_for_value(*shell, "main", "return window.__QUIRLO_SHELL__ ? true : null;"),
              true);
    return shell;
  }

  static CommandReply not_found(const std::string& name) {
    return CommandReply::failure(command_not_found_text(name));
  }

  std::vector<std::string> calls;
};

TEST_F(DesktopShellTest, MainWindowShowsTheStoragePathOfARealWorkspace) {
  window_testing::ServedWorkspace served;
  testing::TestWorkspace& workspace = served.workspace;
  Dispatcher& dispatcher = served.dispatcher;
  std::vector<std::string> names;
  auto shell = make_gtk_shell(dispatch_calls(dispatcher, &names));
  ASSERT_TRUE(shell.ok());
  ASSERT_TRUE((*shell)->create_window(main_window()).ok());

  // The page renders, and on its own start asks for the storage information through the scheme.
  EXPECT_EQ(wait_for_value(**shell, "main",
                           "const root = document.getElementById('root');"
                           "return root && root.childElementCount > 0 ? true : null;"),
            true);
  ASSERT_TRUE(spin_until(
      [&] { return std::find(names.begin(), names.end(), "get_storage_info") != names.end(); }));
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
  auto shell = make_gtk_shell(dispatch_calls(served.dispatcher));
  ASSERT_TRUE(shell.ok());
  ASSERT_TRUE((*shell)->create_window(main_window()).ok());
  const std::string helpers = std::string(window_testing::kClickByText) + R"js(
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

  // A Markdown file dropped on the dialog's zone imports and the summary shows its figures.
  EXPECT_EQ(wait_for_value(**shell, "main", helpers + R"js(
    document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
    if (document.querySelector(".nb-settings")) return null;
    return click(".nb-sidebar-footer-btn", "导入 / 导出");
  )js"),
            true);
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
}

TEST_F(DesktopShellTest, EveryKindOfInterfaceFileArrivesWithItsType) {
  auto shell = open_main(not_found);
  struct Kind {
    std::string extension;
    std::string type;
    bool always_built;  // the interface build has no SVG or JSON file today
  };
  const Kind kinds[] = {{".html", "text/html; charset=utf-8", true},
                        {".css", "text/css; charset=utf-8", true},
                        {".js", "text/javascript; charset=utf-8", true},
                        {".woff2", "font/woff2", true},
                        {".woff", "font/woff", true},
                        {".ttf", "font/ttf", true},
                        {".svg", "image/svg+xml", false},
                        {".json", "application/json", false}};
  for (const Kind& kind : kinds) {
    auto entry =
        std::find_if(embedded_asset_entries().begin(), embedded_asset_entries().end(),
                     [&](const EmbeddedAssetEntry& e) { return e.key.ends_with(kind.extension); });
    if (entry == embedded_asset_entries().end()) {
      EXPECT_FALSE(kind.always_built) << "no " << kind.extension << " file in the build";
      continue;
    }
    SCOPED_TRACE(std::string(entry->key));
    Json answer =
        *page_value(*shell, "main",
                    "const res = await fetch('quirlo://localhost" + std::string(entry->key) +
                        "'); await res.arrayBuffer();"
                        "return [res.status, res.headers.get('Content-Type'),"
                        " res.headers.get('X-Content-Type-Options')];");
    EXPECT_EQ(answer, Json::array({200, entry->content_type, "nosniff"}));
    EXPECT_EQ(entry->content_type, kind.type);
  }
}

TEST_F(DesktopShellTest, InvokeRejectsWithTheBackEndsTextAndEventsReachTheirWindow) {
  auto shell = open_main(not_found);
  Json rejected =
      *page_value(*shell, "main",
                  "try { await window.__QUIRLO_SHELL__.invoke('no_such', {}); return 'resolved'; }"
                  "catch (e) { return {type: typeof e, text: e}; }");
  EXPECT_EQ(rejected["type"], "string");
  EXPECT_EQ(rejected["text"], "Command no_such not found");
  EXPECT_THAT(calls, ElementsAre("main:no_such"));

  ASSERT_TRUE(page_value(*shell, "main",
                         "window.got = [];"
                         "window.__QUIRLO_SHELL__.listen('test:ping', e => window.got.push(e));"
                         "return true;")
                  .ok());
  std::thread([&] {
    shell->emit_to("elsewhere", "test:ping", Json{{"n", 0}});
    shell->emit("test:ping", Json{{"n", 1}});
  }).join();
  Json got = wait_for_value(*shell, "main", "return window.got.length ? window.got : null;");
  // The page's objects keep no particular key order.
  EXPECT_EQ(nlohmann::json::parse(got.dump()),
            nlohmann::json::parse(R"([{"event":"test:ping","payload":{"n":1}}])"));
}

TEST_F(DesktopShellTest, BinaryAnswersReachThePageAsBytesAFontFaceTakes) {
  std::string font = testing::read_text("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  auto shell = open_main([&font](const std::string& name) {
    return name == "bytes"
               ? CommandReply::success(Json::binary(std::vector<uint8_t>(font.begin(), font.end())))
               : not_found(name);
  });
  Result<Json> got =
      page_value(*shell, "main",
                 "const v = await window.__QUIRLO_SHELL__.invoke('bytes', {});"
                 "const face = await new FontFace('QuirloUserCustomFont', v).load();"
                 "document.fonts.add(face);"
                 "return {array: v instanceof Uint8Array, size: v.length,"
                 "  head: Array.from(v.slice(0, 4)), status: face.status,"
                 "  registered: document.fonts.check('16px QuirloUserCustomFont')};");
  ASSERT_TRUE(got.ok()) << got.error().text();
  EXPECT_EQ((*got)["array"], true);
  EXPECT_EQ((*got)["size"], font.size());
  EXPECT_EQ((*got)["head"], Json::parse("[0,1,0,0]"));
  EXPECT_EQ((*got)["status"], "loaded");
  EXPECT_EQ((*got)["registered"], true);
}

// An answer already written as JSON text reaches the page as the value, not as bytes.
TEST_F(DesktopShellTest, JsonTextAnswersReachThePageAsValues) {
  auto shell = open_main([](const std::string& name) {
    return name == "text" ? CommandReply::success(json_text_value(R"({"a":[1,"中"]})"))
                          : not_found(name);
  });
  Result<Json> got = page_value(*shell, "main",
                                "const v = await window.__QUIRLO_SHELL__.invoke('text', {});"
                                "return {a: v.a, bytes: v instanceof Uint8Array};");
  ASSERT_TRUE(got.ok()) << got.error().text();
  // Member by member: the script's result crosses from the web process with its members in no
  // fixed order.
  EXPECT_EQ(to_json_text((*got)["a"]), R"([1,"中"])");
  EXPECT_EQ((*got)["bytes"], false);
}

TEST_F(DesktopShellTest, SubFramesAndForeignPagesCannotInvokeCommands) {
  auto shell = open_main([](const std::string&) { return CommandReply::success(nullptr); });
  Json frame = *page_value(*shell, "main", R"js(
    const frame = document.createElement("iframe");
    document.body.appendChild(frame);
    const child = frame.contentWindow;
    const status = async (headers) => {
      try {
        const res = await child.fetch("quirlo://localhost/__shell/ipc/refused_probe",
                                      { method: "POST", headers, body: "{}" });
        return res.status;
      } catch (error) {
        return "refused";
      }
    };
    return {
      global: typeof child.__QUIRLO_SHELL__,
      noKey: await status({}),
      guessedKey: await status({ "X-Quirlo-Key": "0".repeat(40) }),
    };
  )js");
  EXPECT_EQ(frame["global"], "undefined");
  EXPECT_EQ(frame["noKey"], 403);
  EXPECT_EQ(frame["guessedKey"], 403);

  // A top-level page that is not the application's own gets neither the global nor the key.
  ASSERT_TRUE(page_value(*shell, "main", "location.href = 'about:blank'; return true;").ok());
  Json foreign = wait_for_value(*shell, "main", R"js(
    if (location.href !== "about:blank") return null;
    let status;
    try {
      const res = await fetch("quirlo://localhost/__shell/ipc/refused_probe",
                              { method: "POST", body: "{}" });
      status = res.status;
    } catch (error) {
      status = "refused";
    }
    return { global: typeof window.__QUIRLO_SHELL__, status };
  )js");
  EXPECT_EQ(foreign["global"], "undefined");
  EXPECT_NE(foreign["status"], 200);
  EXPECT_THAT(calls, Not(Contains("main:refused_probe")));
}

TEST_F(DesktopShellTest, CloseAsksTheApplicationThenRunsThePagesHandlers) {
  auto shell = open_main([](const std::string&) { return CommandReply::success(nullptr); });
  std::vector<std::string> asked;
  bool keep = true;
  shell->set_close_request_handler([&](const std::string& label) {
    asked.push_back(label);
    return keep;
  });
  ASSERT_TRUE(
      page_value(*shell, "main",
                 "const s = window.__QUIRLO_SHELL__;"
                 "s.window.onCloseRequested(() => new Promise(done => setTimeout(done, 200))"
                 "  .then(() => s.invoke('flush', {})));"
                 "await s.window.close(); return true;")
          .ok());
  ASSERT_TRUE(spin_until([&] { return !asked.empty(); }));
  EXPECT_TRUE(shell->window_exists("main"));
  EXPECT_THAT(calls, Not(Contains("main:flush")));

  keep = false;
  ASSERT_TRUE(
      page_value(*shell, "main", "await window.__QUIRLO_SHELL__.window.close(); return true;")
          .ok());
  ASSERT_TRUE(spin_until([&] { return !shell->window_exists("main"); }));
  EXPECT_THAT(asked, ElementsAre("main", "main"));
  EXPECT_THAT(calls, Contains("main:flush"));  // the page finished its work before it went
  EXPECT_EQ(shell->run(), 0);                  // the last window closed: the program ends
}

TEST_F(DesktopShellTest, WindowsAreFoundByLabel) {
  auto shell = make_shell(not_found);
  const WindowSpec quick = window_testing::quick_window();
  ASSERT_TRUE(shell->create_window(quick).ok());
  EXPECT_EQ(shell->create_window(quick).error().text(), "a window labelled quick already exists");
  EXPECT_EQ(
      wait_for_value(*shell, "quick",
                     "return window.__QUIRLO_SHELL__ ? window.__QUIRLO_SHELL__.label : null;"),
      "quick");

  EXPECT_TRUE(*shell->is_window_visible("quick"));
  ASSERT_TRUE(shell->hide_window("quick").ok());
  EXPECT_FALSE(*shell->is_window_visible("quick"));
  ASSERT_TRUE(shell->show_window("quick").ok());
  EXPECT_TRUE(shell->center_window("quick").ok());
  EXPECT_TRUE(shell->focus_window("quick").ok());
  EXPECT_TRUE(*shell->is_window_visible("quick"));

  EXPECT_EQ(shell->focus_window("nowhere").error().text(), "window not found: nowhere");
  EXPECT_FALSE(shell->is_window_focused("nowhere").ok());
  ASSERT_TRUE(shell->destroy_window("quick").ok());
  EXPECT_FALSE(shell->window_exists("quick"));
}

TEST_F(DesktopShellTest, TrayNeedsATrayHost) {
  auto shell = make_shell(not_found);
  TraySpec spec{
      "main-tray", "栖页笔记", {{"quick", "快速记录"}, {"", ""}, {"quit", "退出栖页笔记"}}, {}, {}};
  Status refused = shell->create_tray(spec);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(), kNoTraySupport);
  EXPECT_FALSE(shell->tray_exists("main-tray"));

  // Another client takes the screen's tray manager selection, as an XEmbed tray does.
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  Window manager = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(display, XInternAtom(display, "_NET_SYSTEM_TRAY_S0", False), manager,
                     CurrentTime);
  XSync(display, False);
  EXPECT_TRUE(shell->create_tray(spec).ok());
  EXPECT_TRUE(shell->tray_exists("main-tray"));
  EXPECT_FALSE(shell->create_tray(spec).ok());
  shell->remove_tray("main-tray");
  EXPECT_FALSE(shell->tray_exists("main-tray"));
  XCloseDisplay(display);
}

TEST_F(DesktopShellTest, GlobalShortcutIsRefusedWhenTakenOrUnknown) {
  auto shell = make_shell(not_found);
  Accelerator free_keys{true, true, false, false, "n"};
  EXPECT_TRUE(shell->register_global_shortcut(free_keys, [] {}).ok());
  shell->unregister_global_shortcuts();

  EXPECT_FALSE(
      shell->register_global_shortcut({true, true, false, false, "NoSuchKey"}, [] {}).ok());

  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  XGrabKey(display, XKeysymToKeycode(display, XStringToKeysym("k")), ControlMask | Mod1Mask,
           DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync);
  XSync(display, False);
  Status taken = shell->register_global_shortcut({true, true, false, false, "k"}, [] {});
  ASSERT_FALSE(taken.ok());
  EXPECT_EQ(taken.error().text(),
            "the key combination <Control><Alt>k is taken by another program");
  XCloseDisplay(display);
}

// The test answers the dialog from inside its modal loop, as a user would: folder and name
// first, then "accept" until the dialog takes it (it checks the name on its own time).
struct DialogUser {
  std::string folder;
  std::string title;
  std::string suggested;
  bool filled = false;

  static gboolean act(gpointer data) {
    auto& user = *static_cast<DialogUser*>(data);
    window_testing::each_shown_file_chooser([&user](GtkFileChooser* chooser) {
      if (!user.filled) {
        const gchar* title = gtk_window_get_title(GTK_WINDOW(chooser));
        user.title = title != nullptr ? title : "";
        gchar* name = gtk_file_chooser_get_current_name(chooser);
        user.suggested = name != nullptr ? name : "";
        g_free(name);
        gtk_file_chooser_set_current_folder(chooser, user.folder.c_str());
        gtk_file_chooser_set_current_name(chooser, "summary.md");
        user.filled = true;
      } else {
        gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
      }
    });
    return G_SOURCE_CONTINUE;
  }
};

TEST_F(DesktopShellTest, SaveDialogAnswersTheChosenPath) {
  auto shell = make_shell(not_found);
  testing::TempDir folder;
  DialogUser user{folder.path().string()};
  guint timer = g_timeout_add(200, &DialogUser::act, &user);
  DialogRequest request;
  request.kind = DialogRequest::Kind::SaveFile;
  request.title = "另存为 Markdown 文件";
  request.default_name = "Report.md";
  request.filters = {{"Markdown 文档", {"md", "markdown", "txt"}}};
  std::optional<std::string> chosen = shell->run_dialog(request);
  g_source_remove(timer);
  EXPECT_EQ(user.title, "另存为 Markdown 文件");
  EXPECT_EQ(user.suggested, "Report.md");
  EXPECT_EQ(chosen, (folder.path() / "summary.md").string());
}

}  // namespace
}  // namespace quirlo

namespace quirlo {
namespace {

// What a page offers as a download lands where the save dialog says, whole, with no partial
// file left beside it.
TEST_F(DesktopShellTest, DownloadsAreSavedWhereTheDialogSays) {
  auto shell = open_main(not_found);
  testing::TempDir folder;
  DialogUser user{folder.path().string()};
  guint timer = g_timeout_add(200, &DialogUser::act, &user);
  Result<Json> started = page_value(*shell, "main", R"js(
    const link = document.createElement("a");
    link.href = URL.createObjectURL(new Blob(["{\"schema\": 1}"], { type: "application/json" }));
    link.download = "quirlo-templates.json";
    link.click();
    return true;
  )js");
  ASSERT_TRUE(started.ok()) << started.error().text();
  const std::filesystem::path saved = folder.path() / "summary.md";
  EXPECT_TRUE(spin_until([&] {
    Result<std::string> text = read_file(saved);
    return text.ok() && *text == "{\"schema\": 1}";
  }));
  g_source_remove(timer);
  EXPECT_EQ(user.suggested, "quirlo-templates.json");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
    names.push_back(entry.path().filename().string());
  EXPECT_THAT(names, ElementsAre("summary.md"));
}

}  // namespace
}  // namespace quirlo

namespace quirlo {
namespace {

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
  EXPECT_EQ(wait_for_value(**shell, "main",
                           click_by_text + "return click('.nb-sidebar-quick-btn', '待办');"),
            true);
  EXPECT_EQ(wait_for_value(**shell, "main", R"js(
    const centre = document.querySelector(".nb-todo-center");
    if (!centre || !centre.textContent.includes("所有待办都完成了。")) return null;
    return CSS.supports("selector(body:has(.nb-todo-center))");
  )js"),
            true);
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

}  // namespace
}  // namespace quirlo
