/*
 * Checks the window specs, the labels and the close rule against a fake shell that records its
 * calls as text. Tests that need app state build an AppFixture, act through a command or by
 * calling the window functions directly, and then compare the recorded calls or the spec stored
 * for a window. Whole call lists are compared, so the order of calls and the absence of further
 * ones are checked too. The closing tests clear the list after setting up the quick window, so
 * that only the close itself is recorded.
 */
#include "app/windows.h"

#include <gtest/gtest.h>

#include <regex>

#include "app/app_test_fixture.h"

namespace quirlo {
namespace {

using testing::AppFixture;

TEST(WindowsTest, PageWindowUrlKeepsOnlySafeIdCharacters) {
  struct Case {
    std::optional<std::string> page_id;
    const char* url;
  };
  // The ideographic space U+3000 counts as blank, so the third case is a fresh page. In the mixed
  // case the slash, "?", "=", "&" and the spaces drop out and the rest closes up, while the last
  // case keeps nothing and still asks for a page.
  const Case cases[] = {
      {std::nullopt, "index.html?fresh=1"},
      {"", "index.html?fresh=1"},
      {" \t\u3000", "index.html?fresh=1"},
      {"page-1_A", "index.html?page=page-1_A"},
      {" a b/c?d=e&f-g_h ", "index.html?page=abcdef-g_h"},
      {"中文/页面", "index.html?page="},
  };
  for (const Case& c : cases) EXPECT_EQ(page_window_url(c.page_id), c.url);
}

TEST(WindowsTest, OpenNewWindowBuildsAPageWindowAndAnswersItsLabel) {
  AppFixture fixture;
  std::set<std::string> labels;
  // An absent pageId, a null one and a real one must all open a window with the same size and
  // title.
  for (const Json& args : {Json::object(), Json{{"pageId", nullptr}}, Json{{"pageId", "p-1"}}}) {
    testing::Answer answer = fixture.call("open_new_window", args);
    ASSERT_TRUE(answer.ok) << answer.error;
    std::string label = answer.value.get<std::string>();
    EXPECT_TRUE(std::regex_match(label, std::regex("win-[0-9a-f]{8}"))) << label;
    labels.insert(label);
    std::optional<testing::FakeShell::Window> window = fixture.shell.window(label);
    ASSERT_TRUE(window.has_value());
    EXPECT_EQ(window->spec.title, "栖页 (Quirlo)");
    EXPECT_EQ(window->spec.width, 1180);
    EXPECT_EQ(window->spec.height, 800);
    EXPECT_EQ(window->spec.min_width, 900);
    EXPECT_EQ(window->spec.min_height, 600);
    EXPECT_TRUE(window->spec.overlay_title_bar);
    EXPECT_FALSE(window->spec.always_on_top);
  }
  // The set drops duplicates, so a size of three proves that each call got its own label.
  EXPECT_EQ(labels.size(), 3u);
  // The set is sorted by random label, so its first entry may come from any of the three calls;
  // only the 11 characters common to both URL forms can be compared.
  EXPECT_EQ(fixture.shell.window(*labels.begin())->spec.url.substr(0, 11), "index.html?");

  // Null means no id, but a value of another type is refused with an error that names the argument
  // and the command.
  EXPECT_EQ(fixture.call("open_new_window", Json{{"pageId", 5}}).error,
            "invalid args `pageId` for command `open_new_window`: invalid type: integer `5`, "
            "expected a string");

  fixture.shell.window_error = "no display";
  EXPECT_EQ(fixture.call("open_new_window").error, "无法打开新窗口：no display");
}

TEST(WindowsTest, ClosingMainHidesItOnlyWithCloseToTrayAndATray) {
  struct Case {
    const char* close_to_tray;  // stored setting, nullptr when absent
    bool tray_available;
    bool kept;
  };
  // Only the exact text "true" turns the setting on: "True" and " true" count as off, as does an
  // absent value. Even then main is kept only if the tray is available.
  const Case cases[] = {
      {"true", true, true},   {"true", false, false}, {"True", true, false},
      {" true", true, false}, {nullptr, true, false}, {"false", true, false},
  };
  for (const Case& c : cases) {
    AppFixture fixture;
    if (c.close_to_tray) {
      ASSERT_TRUE(write_setting(fixture.db(), "quickCapture.closeToTray", c.close_to_tray).ok());
    }
    fixture.quick().tray_available = c.tray_available;
    create_quick_window(fixture.shell);
    // Drops the "create quick" and "focus quick" entries, which would otherwise precede the call
    // being checked.
    fixture.shell.clear_calls();

    EXPECT_EQ(on_close_requested(fixture.app, "main"), c.kept);
    if (c.kept) {
      EXPECT_EQ(fixture.shell.calls(), std::vector<std::string>{"hide main"});
      EXPECT_TRUE(fixture.shell.window_exists("quick"));
    } else {
      // When main really closes, the quick window goes with it and main itself gets no shell call
      // from the rule.
      EXPECT_EQ(fixture.shell.calls(), std::vector<std::string>{"destroy quick"});
    }
  }
}

TEST(WindowsTest, OtherWindowsCloseUntouched) {
  AppFixture fixture;
  // The setting and the tray are both such that main would be kept, so the label alone explains
  // the false answers; "Main" shows that the label is compared with case.
  ASSERT_TRUE(write_setting(fixture.db(), "quickCapture.closeToTray", "true").ok());
  fixture.quick().tray_available = true;
  create_quick_window(fixture.shell);
  fixture.shell.clear_calls();
  for (const char* label : {"quick", "win-0123abcd", "Main"}) {
    EXPECT_FALSE(on_close_requested(fixture.app, label));
  }
  EXPECT_TRUE(fixture.shell.calls().empty());
}

TEST(WindowsTest, QuickWindowIsPreparedUnseenOnce) {
  AppFixture fixture;
  prepare_quick_window(fixture.shell);
  prepare_quick_window(fixture.shell);
  create_quick_window(fixture.shell);
  // Three requests make one window. The last one finds it present and returns before its focus
  // call, so no "focus quick" appears either.
  EXPECT_EQ(fixture.shell.calls(), std::vector<std::string>{"create quick"});
  EXPECT_FALSE(fixture.shell.window("quick")->spec.shown);
  EXPECT_FALSE(fixture.shell.is_window_visible("quick").value());
}

TEST(WindowsTest, TheFirstPageStartsTheQuickWindowShortcutAndTray) {
  AppFixture fixture;
  start_after_first_page(fixture.app);
  // The list fixes the order: the unseen window first, then the old shortcuts are dropped before
  // the new one is registered, and the tray comes last.
  EXPECT_EQ(fixture.shell.calls(),
            (std::vector<std::string>{"create quick", "unregister_shortcuts",
                                      "shortcut control+alt+n", "tray main-tray"}));
  EXPECT_FALSE(fixture.shell.window("quick")->spec.shown);
  EXPECT_TRUE(fixture.quick().shortcut_active);
  EXPECT_TRUE(fixture.quick().tray_available);
}

TEST(WindowsTest, QuickWindowIsASmallCentredSheetBuiltOnce) {
  AppFixture fixture;
  create_quick_window(fixture.shell);
  create_quick_window(fixture.shell);
  // The second call adds neither a creation nor a focus.
  EXPECT_EQ(fixture.shell.calls(), (std::vector<std::string>{"create quick", "focus quick"}));
  WindowSpec spec = fixture.shell.window("quick")->spec;
  EXPECT_EQ(spec.url, "index.html?quick=1");
  EXPECT_EQ(spec.title, "快速记录 - 栖页笔记");
  EXPECT_EQ(spec.width, 560);
  EXPECT_EQ(spec.height, 188);
  EXPECT_FALSE(spec.resizable);
  EXPECT_FALSE(spec.decorations);
  EXPECT_FALSE(spec.minimizable);
  EXPECT_FALSE(spec.maximizable);
  EXPECT_TRUE(spec.always_on_top);
  EXPECT_TRUE(spec.shown);
  EXPECT_TRUE(spec.centered);
}

}  // namespace
}  // namespace quirlo
