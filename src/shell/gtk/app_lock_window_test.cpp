// The start-up password in the desktop window when its setting cannot be read: the window stays
// locked, says why, and reads nothing of the workspace until a read succeeds.
#include <gtest/gtest.h>

#include <algorithm>

#include "shell/gtk/gtk_shell_test_support.h"
#include "support/workspace.h"

namespace quirlo {
namespace {

using window_testing::DesktopShellTest;
using window_testing::dispatch_calls;
using window_testing::main_window;
using window_testing::wait_for_value;

bool asked_any(const window_testing::CallNames& calls, std::initializer_list<const char*> reads) {
  const std::vector<std::string> names = calls.list();
  return std::any_of(names.begin(), names.end(), [&](const std::string& name) {
    return std::find(reads.begin(), reads.end(), name) != reads.end();
  });
}

TEST_F(DesktopShellTest, AnUnreadableLockSettingKeepsTheWindowLocked) {
  window_testing::ServedWorkspace served;
  served.workspace.add_page("Hidden diary");
  window_testing::CallNames names;
  bool failing = true;
  PageCallHandler answer = dispatch_calls(served.dispatcher, &names);
  auto shell = make_gtk_shell([&](const std::string& name, Json args, const std::string& label,
                                  std::function<void(CommandReply)> done) {
    if (name == "get_settings" && failing) {
      names.add(name);
      done(CommandReply::failure("IO error: disk gone"));
      return;
    }
    answer(name, std::move(args), label, std::move(done));
  });
  ASSERT_TRUE(shell.ok());
  ASSERT_TRUE((*shell)->create_window(main_window()).ok());

  EXPECT_EQ(wait_for_value(**shell, "main", R"js(
    const lock = document.querySelector('.nb-app-lock[role="dialog"]');
    if (!lock) return null;
    return [lock.textContent.includes('无法读取启动密码设置'),
            lock.textContent.includes('IO error: disk gone'),
            document.querySelector('.nb-app-shell').inert];
  )js"),
            Json::array({true, true, true}));
  // Every call the page made before this one has been handed over: none read a page.
  EXPECT_EQ(wait_for_value(**shell, "main", R"js(
    return window.__QUIRLO_SHELL__.invoke('test_marker', {}).then(() => true, () => true);
  )js"),
            true);
  EXPECT_FALSE(asked_any(names, {"list_pages", "list_trashed_pages", "get_page_detail"}));
  EXPECT_EQ(wait_for_value(**shell, "main", "return document.title;"), "栖页 (Quirlo)");

  // Once the setting reads (no password), trying again opens the window and its tree.
  failing = false;
  EXPECT_EQ(wait_for_value(**shell, "main", R"js(
    const retry = [...document.querySelectorAll('.nb-app-lock button')]
      .find((button) => button.textContent.includes('重试'));
    if (!retry) return null;
    retry.click();
    return true;
  )js"),
            true);
  EXPECT_EQ(wait_for_value(**shell, "main", R"js(
    if (document.querySelector('.nb-app-lock')) return null;
    return document.body.textContent.includes('Hidden diary') ? true : null;
  )js"),
            true);
  EXPECT_TRUE(asked_any(names, {"list_pages"}));
}

}  // namespace
}  // namespace quirlo
