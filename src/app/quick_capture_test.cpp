/*
 * Drives the quick capture settings, shortcut and tray through the app's commands and a fake
 * shell. The shell records each call as text, so the tests can check the order of calls and also
 * that none were made. Clearing that record between steps limits each expectation to the step just
 * taken. Stored settings and the QuickState flags are checked separately, since a failed save can
 * change one and not the other.
 */
#include "app/quick_capture.h"

#include <gtest/gtest.h>

#include "app/app_test_fixture.h"
#include "app/windows.h"

namespace quirlo {
namespace {

using testing::AppFixture;
using Calls = std::vector<std::string>;

// The whole record that the config commands answer; comparing it in one piece also catches missing
// or extra keys.
Json status(const std::string& shortcut, bool tray, bool close_to_tray, bool shortcut_active,
            bool tray_available) {
  return Json{{"shortcut", shortcut},
              {"tray", tray},
              {"closeToTray", close_to_tray},
              {"shortcutActive", shortcut_active},
              {"trayAvailable", tray_available}};
}

Json set_config(const std::string& shortcut, bool tray, bool close_to_tray) {
  return Json{{"shortcut", shortcut}, {"tray", tray}, {"closeToTray", close_to_tray}};
}

// nullopt means the key was never written, which differs from a stored empty text.
std::optional<std::string> setting(AppFixture& fixture, const char* key) {
  return read_setting(fixture.db(), key).value();
}

TEST(QuickCaptureTest, SettingsReadExactlyWithDefaults) {
  struct Case {
    const char* shortcut;
    const char* tray;
    const char* close_to_tray;
    Json expected;
  };
  // Texts are compared exactly: "False" and "0" keep the tray on, while "TRUE" and "true " leave
  // close-to-tray off. Reading does not trim, so " Ctrl+K " comes back with its spaces. An empty
  // shortcut stays empty instead of falling back to the default.
  const Case cases[] = {
      {nullptr, nullptr, nullptr, status("CommandOrControl+Alt+N", true, false, false, false)},
      {"", "False", "true", status("", true, true, false, false)},
      {" Ctrl+K ", "false", "TRUE", status(" Ctrl+K ", false, false, false, false)},
      {"Alt+Q", "0", "true ", status("Alt+Q", true, false, false, false)},
  };
  for (const Case& c : cases) {
    AppFixture fixture;
    for (auto [key, value] :
         {std::pair{"quickCapture.shortcut", c.shortcut}, std::pair{"quickCapture.tray", c.tray},
          std::pair{"quickCapture.closeToTray", c.close_to_tray}}) {
      // A null column leaves the key unwritten, so the first row tests the defaults.
      if (value) {
        ASSERT_TRUE(write_setting(fixture.db(), key, value).ok());
      }
    }
    EXPECT_EQ(fixture.call("quick_capture_get_config").value, c.expected);
  }
  EXPECT_EQ(read_quick_capture_config(nullptr).shortcut, "CommandOrControl+Alt+N");
}

TEST(QuickCaptureTest, RegisteringClearsFirstAndReportsTheTwoFailures) {
  AppFixture fixture;
  EXPECT_TRUE(register_quick_shortcut(fixture.app, " CommandOrControl+Alt+N ").ok());
  EXPECT_TRUE(fixture.quick().shortcut_active);
  // The clearing call comes first even though nothing was registered yet.
  EXPECT_EQ(fixture.shell.calls(), (Calls{"unregister_shortcuts", "shortcut control+alt+n"}));

  Status unreadable = register_quick_shortcut(fixture.app, " Ctrl+Hyper ");
  EXPECT_EQ(unreadable.error().text(), "快捷键「Ctrl+Hyper」无法识别：unknown key \"Hyper\"");
  // The flag was true from the registration above, so a text that cannot be parsed also ends the
  // shortcut that worked before.
  EXPECT_FALSE(fixture.quick().shortcut_active);

  // "Alt+K" parses, so this error comes from the shell's refusal and gets the other message.
  fixture.shell.shortcut_error = "grab failed";
  EXPECT_EQ(register_quick_shortcut(fixture.app, "Alt+K").error().text(),
            "快捷键「Alt+K」注册失败，可能已被其他程序占用：grab failed");
  EXPECT_FALSE(fixture.quick().shortcut_active);

  fixture.shell.clear_calls();
  // Blank text succeeds although the shell would still refuse, because no registration is
  // attempted.
  EXPECT_TRUE(register_quick_shortcut(fixture.app, "  ").ok());
  EXPECT_EQ(fixture.shell.calls(), Calls{"unregister_shortcuts"});
  EXPECT_FALSE(fixture.quick().shortcut_active);
}

TEST(QuickCaptureTest, SavingKeepsOrRestoresTheShortcut) {
  AppFixture fixture;
  ASSERT_TRUE(register_quick_shortcut(fixture.app, "CommandOrControl+Alt+N").ok());
  ASSERT_TRUE(build_main_tray(fixture.app).ok());
  // The start state has the shortcut registered, the tray built and the same text stored, so the
  // first save below finds nothing to change in the shell.
  ASSERT_TRUE(write_setting(fixture.db(), "quickCapture.shortcut", "CommandOrControl+Alt+N").ok());
  fixture.shell.clear_calls();

  // The same text with spaces: nothing registered again, and the tray is not rebuilt.
  testing::Answer same =
      fixture.call("quick_capture_set_config", set_config("  CommandOrControl+Alt+N ", true, true));
  ASSERT_TRUE(same.ok) << same.error;
  // Both active flags stay true although nothing was registered or built in this call.
  EXPECT_EQ(same.value, status("CommandOrControl+Alt+N", true, true, true, true));
  EXPECT_TRUE(fixture.shell.calls().empty());
  EXPECT_EQ(setting(fixture, "quickCapture.shortcut"), "CommandOrControl+Alt+N");

  // An unreadable one: the old one comes back and no setting changes.
  testing::Answer bad =
      fixture.call("quick_capture_set_config", set_config(" Ctrl+Nope ", false, false));
  EXPECT_EQ(bad.error, "快捷键「Ctrl+Nope」无法识别：unknown key \"Nope\"");
  // The first clearing belongs to the failed attempt, the second to the return of the old
  // shortcut, which clears before it registers.
  EXPECT_EQ(fixture.shell.calls(),
            (Calls{"unregister_shortcuts", "unregister_shortcuts", "shortcut control+alt+n"}));
  EXPECT_TRUE(fixture.quick().shortcut_active);
  EXPECT_EQ(setting(fixture, "quickCapture.shortcut"), "CommandOrControl+Alt+N");
  // The call asked for false on both switches; they keep the values of the earlier save because
  // the error returns before any write.
  EXPECT_EQ(setting(fixture, "quickCapture.tray"), "true");
  EXPECT_EQ(setting(fixture, "quickCapture.closeToTray"), "true");

  // An empty one: no shortcut at all, stored as empty.
  testing::Answer empty = fixture.call("quick_capture_set_config", set_config(" ", true, false));
  // Only the shortcut goes inactive; the tray built at the start is still there.
  EXPECT_EQ(empty.value, status("", true, false, false, true));
  EXPECT_EQ(fixture.shell.shortcut(), std::nullopt);
  EXPECT_EQ(setting(fixture, "quickCapture.shortcut"), "");

  testing::Answer other =
      fixture.call("quick_capture_set_config", set_config("Alt+Shift+Q", true, false));
  // A valid text registers again after the shortcut was switched off, and the flag follows.
  EXPECT_EQ(other.value, status("Alt+Shift+Q", true, false, true, true));
  EXPECT_EQ(testing::accelerator_text(*fixture.shell.shortcut()), "alt+shift+q");
}

TEST(QuickCaptureTest, TheTraySwitchBuildsOrRemovesTheTray) {
  AppFixture fixture;
  // No tray exists yet, so switching it off has nothing to remove and must still succeed. The
  // empty shortcut differs from the default and is stored.
  testing::Answer off = fixture.call("quick_capture_set_config", set_config("", false, true));
  EXPECT_EQ(off.value, status("", false, true, false, false));
  EXPECT_FALSE(fixture.shell.tray_exists("main-tray"));

  // The shortcut now equals the stored empty text, so only the tray changes.
  testing::Answer on = fixture.call("quick_capture_set_config", set_config("", true, true));
  EXPECT_EQ(on.value, status("", true, true, false, true));
  std::optional<TraySpec> tray = fixture.shell.tray();
  ASSERT_TRUE(tray.has_value());
  EXPECT_EQ(tray->id, "main-tray");
  EXPECT_EQ(tray->tooltip, "栖页笔记");
  std::vector<std::pair<std::string, std::string>> items;
  // Copied into pairs so that ids, labels and order can be compared at once.
  for (const TrayMenuItem& item : tray->items) items.emplace_back(item.id, item.label);
  EXPECT_EQ(items, (std::vector<std::pair<std::string, std::string>>{{"quick", "快速记录"},
                                                                     {"open", "打开栖页笔记"},
                                                                     {"daily", "今天的每日笔记"},
                                                                     {"", ""},
                                                                     {"quit", "退出栖页笔记"}}));

  // Unlike the first switch-off, this one has a tray to remove, and the availability flag must
  // fall back to false.
  testing::Answer removed = fixture.call("quick_capture_set_config", set_config("", false, true));
  EXPECT_EQ(removed.value, status("", false, true, false, false));
  EXPECT_FALSE(fixture.shell.tray_exists("main-tray"));
  // Without the tray, closing main really closes it even with closeToTray on.
  EXPECT_FALSE(on_close_requested(fixture.app, "main"));
}

TEST(QuickCaptureTest, TrayFailuresNameTheirCause) {
  struct Case {
    const char* shell_error;
    const char* text;
  };
  // The kNoTraySupport message is replaced by a fixed sentence; any other shell error is appended
  // to the general one.
  const Case cases[] = {
      {kNoTraySupport, "当前桌面环境不支持托盘图标"},
      {"no status notifier host", "托盘创建失败：no status notifier host"},
  };
  for (const Case& c : cases) {
    AppFixture fixture;
    fixture.shell.tray_error = c.shell_error;
    // The fresh fixture has no tray, so this save has to try to build one and runs into the error
    // set above.
    testing::Answer answer = fixture.call("quick_capture_set_config", set_config("", true, true));
    EXPECT_EQ(answer.error, c.text);
    EXPECT_FALSE(fixture.quick().tray_available);
    // What was written before the tray stays written.
    EXPECT_EQ(setting(fixture, "quickCapture.closeToTray"), "true");
  }
}

// Four presses take the window through each branch of toggle_quick_capture: missing, visible with
// focus, hidden, and visible without focus.
TEST(QuickCaptureTest, TheShortcutTogglesTheQuickWindow) {
  AppFixture fixture;
  ASSERT_TRUE(register_quick_shortcut(fixture.app, "Alt+N").ok());
  fixture.shell.clear_calls();

  fixture.shell.press_shortcut();  // first use: built, shown and focused, no event
  EXPECT_EQ(fixture.shell.calls(), (Calls{"create quick", "focus quick"}));

  fixture.shell.clear_calls();
  fixture.shell.press_shortcut();  // visible and focused: hidden
  EXPECT_EQ(fixture.shell.calls(), Calls{"hide quick"});

  fixture.shell.clear_calls();
  fixture.shell.press_shortcut();  // hidden: back, with the event for its page
  EXPECT_EQ(fixture.shell.calls(),
            (Calls{"center quick", "show quick", "focus quick", "emit quick-capture:show null"}));

  fixture.shell.blur_all();  // another program took the focus: brought back, not hidden
  fixture.shell.clear_calls();
  fixture.shell.press_shortcut();
  EXPECT_EQ(fixture.shell.calls(),
            (Calls{"center quick", "show quick", "focus quick", "emit quick-capture:show null"}));

  fixture.shell.clear_calls();
  // The hide command hides the window directly and answers null, without going through the toggle.
  EXPECT_EQ(fixture.call("quick_capture_hide").value, nullptr);
  EXPECT_EQ(fixture.shell.calls(), Calls{"hide quick"});
}

TEST(QuickCaptureTest, TrayMenuAndClickReachTheirActions) {
  AppFixture fixture;
  ASSERT_TRUE(build_main_tray(fixture.app).ok());
  // A copy of the tray's spec gives the test its handlers, so menu choices and clicks can be made
  // by calling them.
  TraySpec tray = *fixture.shell.tray();
  (void)fixture.shell.hide_window("main");
  fixture.shell.clear_calls();

  tray.on_menu_item("daily");
  // The event comes last and goes to main alone, once the window has been brought forward.
  EXPECT_EQ(fixture.shell.calls(), (Calls{"unminimize main", "show main", "focus main",
                                          "emit_to main tray:daily-note null"}));
  fixture.shell.clear_calls();
  // The menu item and the left click must give the same three calls.
  tray.on_menu_item("open");
  tray.on_left_click();
  EXPECT_EQ(fixture.shell.calls(), (Calls{"unminimize main", "show main", "focus main",
                                          "unminimize main", "show main", "focus main"}));
  fixture.shell.clear_calls();
  tray.on_menu_item("quick");
  tray.on_menu_item("unknown");
  tray.on_menu_item("quit");
  // The unknown id leaves no trace between the quick window's creation and the quit.
  EXPECT_EQ(fixture.shell.calls(), (Calls{"create quick", "focus quick", "quit 0"}));
}

}  // namespace
}  // namespace quirlo
