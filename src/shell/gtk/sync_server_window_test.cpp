// The sync server from the real WebKit window: registering in the sync section and publishing a
// page through the page menu's dialog, against the Python test sync server.
#include <gtest/gtest.h>

#include <functional>

#include "commands/export_commands.h"
#include "shell/gtk/window_test_support.h"
#include "support/sync_test_server.h"
#include "sync/sync_commands.h"

namespace quirlo {
namespace {

using window_testing::dispatch_calls;
using window_testing::main_window;
using window_testing::wait_for_value;

// Finds an element holding the text (all of it when `exact`) and clicks it; null until it is there.
constexpr const char* kClickHelper = R"js(
  const click = (selector, text, exact) => {
    const found = [...document.querySelectorAll(selector)].find((element) =>
      (exact ? element.textContent.trim() === text : element.textContent.includes(text)) &&
      !element.disabled);
    if (!found) return null;
    found.click();
    return true;
  };
  const type = (selector, value) => {
    const field = document.querySelector(selector);
    if (!field) return null;
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
    setter.call(field, value);
    field.dispatchEvent(new Event("input", { bubbles: true }));
    return true;
  };
)js";

using SyncServerWindowTest = window_testing::WindowTest;

// Opens the settings' sync section and picks the mode whose card names `mode`.
void open_sync_mode(const std::function<Json(const std::string&)>& run, const std::string& mode) {
  // The click helper takes the first enabled button whose text contains the words, and each script
  // here answers null while its element is missing.
  EXPECT_EQ(run("return click('button', '偏好设置');"), true);
  EXPECT_EQ(run("return click('.nb-settings-nav-item', '同步');"), true);
  // The mode is matched as part of the card's text and spliced into a quoted script string, so it
  // must hold no apostrophe or backslash.
  EXPECT_EQ(run("const mode = [...document.querySelectorAll('.nb-sync-mode')]"
                ".find((m) => m.textContent.includes('" + mode + "'));"
                "if (!mode) return null; mode.click(); return true;"),
            true);
}

// A WebDAV address nobody answers on: the section says so in plain words, and the network
// client's own text opens under "详情".
TEST_F(SyncServerWindowTest, AFailedWebDavSyncIsToldInPlainWordsWithItsDetail) {
  // Declared before the shell so that it is destroyed after it: the shell's calls go to this
  // workspace's dispatcher.
  window_testing::ServedWorkspace served;
  // The sync commands are registered before the window exists, so the page's first calls already
  // find them.
  register_sync_commands(served.dispatcher, served.hooks);
  auto shell = make_gtk_shell(dispatch_calls(served.dispatcher));
  ASSERT_TRUE(shell.ok());
  ASSERT_TRUE((*shell)->create_window(main_window()).ok());
  GtkShell& window = **shell;
  // Every body runs with the click and type helpers in front of it, and has to return its own
  // answer.
  auto run = [&](const std::string& body) {
    return wait_for_value(window, "main", kClickHelper + body);
  };
  open_sync_mode(run, "WebDAV");
  // Port 9 on the loopback address is expected to refuse the connection, and the same number is
  // looked for in the detail below. The helper sets the value through the input prototype's setter
  // and sends a bubbling input event, so the page's listeners hear of it as if it were typed.
  EXPECT_EQ(run("return type(\"input[type='url']\", 'http://127.0.0.1:9/dav/');"), true);
  EXPECT_EQ(run("return type(\"input[autocomplete='username']\", 'u');"), true);
  EXPECT_EQ(run("return type(\"input[autocomplete='new-password']\", 'p');"), true);
  EXPECT_EQ(run("return click('button', '保存并启用');"), true);
  // Only the first child is compared, because the box also holds the detail button. Null until the
  // box appears leaves time for the sync attempt to fail.
  EXPECT_EQ(run(R"js(
    const box = document.querySelector(".nb-sync-last-error");
    if (!box) return null;
    return box.firstChild.textContent;
  )js"),
            "网络请求失败：无法连接到服务器（连接被拒绝），请检查地址和端口，并确认服务器正在运行");
  // The box was found by the step before, so it isn't tested for null here. If the detail is
  // already open the answer is a sentence instead of true, which makes the failed comparison
  // explain itself.
  EXPECT_EQ(run(R"js(
    const box = document.querySelector(".nb-sync-last-error");
    if (box.querySelector("code")) return "shown before it was asked for";
    box.querySelector(".nb-sync-error-detail button").click();
    return true;
  )js"),
            true);
  // An element of zero height counts as not shown yet and gives null; once it is visible, a text
  // without the port gives false and fails the test.
  EXPECT_EQ(run(R"js(
    const code = document.querySelector(".nb-sync-last-error code");
    if (!code || code.getBoundingClientRect().height === 0) return null;
    return /port 9/.test(code.textContent);
  )js"),
            true);
}

TEST_F(SyncServerWindowTest, RegisterInTheSyncSectionThenPublishAPage) {
  // Comes first so that the server outlives the window that talks to it.
  testing::SyncTestServer server;
  window_testing::ServedWorkspace served;
  register_sync_commands(served.dispatcher, served.hooks);
  // The save dialog is replaced by one that returns no path, so no file chooser can hold up the
  // test.
  register_export_commands(served.dispatcher, served.states,
                           [](const SaveDialogSpec&) { return std::optional<std::string>{}; });
  // The page is added before the window opens. Its title is what the server's page list is
  // searched for at the end.
  std::string page_id = served.workspace.add_page("窗口里发布");
  served.workspace.add_block(page_id, "paragraph", "<p>公开的正文</p>", "公开的正文");
  auto shell = make_gtk_shell(dispatch_calls(served.dispatcher));
  ASSERT_TRUE(shell.ok());
  ASSERT_TRUE((*shell)->create_window(main_window()).ok());
  GtkShell& window = **shell;
  auto run = [&](const std::string& body) {
    return wait_for_value(window, "main", kClickHelper + body);
  };

  open_sync_mode(run, "自建服务器");
  // The address goes through JSON text to become a quoted, escaped script string.
  EXPECT_EQ(run("return type(\"input[type='url']\", " + to_json_text(Json(server.url())) + ");"),
            true);
  EXPECT_EQ(run("return type(\"input[aria-label='邮箱']\", 'win@example.com');"), true);
  EXPECT_EQ(run("return type(\"input[aria-label='密码']\", 'window-pass');"), true);
  EXPECT_EQ(run("return click('button', '注册新账号');"), true);
  // Automatic sync starts with the new mode, so the vault and a page may be in use already.
  EXPECT_EQ(run(R"js(
    const line = document.querySelector(".nb-sync-account-usage");
    if (!line || !line.textContent.includes("已用")) return null;
    return /^已登录 · 已用 [\d.]+ (B|KB) \/ 1\.00 GB$/.test(line.textContent);
  )js"),
            true);

  // Settings closed, the page's menu opens the dialog and publishes it.
  EXPECT_EQ(run("document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape'}));"
                "window.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape'}));"
                "return document.querySelector('.nb-settings-nav-item') ? null : true;"),
            true);
  // Double quotes inside the selector, because the script below puts the whole selector between
  // single quotes.
  const std::string row = "[data-page-row-id=\"" + page_id + "\"]";
  EXPECT_EQ(run("const row = document.querySelector('" + row +
                "'); if (!row) return null; row.click(); return true;"),
            true);
  // This script may run more than once. A first run can open the menu and still answer null
  // because the item isn't there; the next run sees the open menu, leaves the button alone and
  // clicks the item.
  EXPECT_EQ(run(R"js(
    const open = document.querySelector(".nb-page-menu-btn");
    if (!open || !document.querySelector(".nb-page-title")) return null;
    if (!document.querySelector(".nb-page-menu")) open.click();
    return click(".nb-menu-item", "发布为网页…");
  )js"),
            true);
  // The whole text has to match here: as a part, "发布" would also fit longer labels such as
  // "发布为网页…".
  EXPECT_EQ(run("return click('.nb-publish-dialog button', '发布', true);"), true);
  Json url = run(R"js(
    const field = document.querySelector(".nb-publish-address input");
    return field ? field.value : null;
  )js");
  // Stops the test here when no address came, since reading a string out of another JSON type
  // throws.
  ASSERT_TRUE(url.is_string());
  EXPECT_TRUE(url.get<std::string>().starts_with(server.url() + "/p/")) << url;
  // The last check asks the server itself, so it doesn't rest on what the dialog displays.
  EXPECT_EQ(
      to_json_text(server.control("pages", Json(nullptr))).find("窗口里发布") != std::string::npos,
      true);
}

}  // namespace
}  // namespace quirlo
