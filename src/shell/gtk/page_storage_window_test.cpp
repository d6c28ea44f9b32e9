// What the page keeps in its own storage (the automatic update check's switch) outlasts a program
// that ends right after the change, by its window's close or by SIGTERM: the program ends with
// _Exit, and WebKit's own processes, which write that storage to disk, finish the write after it.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "shell/gtk/gtk_shell.h"
#include "shell/gtk/window_test_support.h"
#include "support/temp_dir.h"

namespace quirlo {
namespace {

using window_testing::main_window;
using window_testing::wait_for_value;

// Each run of the window is a process of its own, started before GTK is: the program's end
// (_Exit, with WebKit's processes left to finish on their own) cannot happen inside the test's.
int in_own_process(const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child == 0) std::_Exit(body());
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The names of this process's children (WebKit's helpers of an ended run come here: the test is
// their subreaper), reaping those that ended.
std::vector<std::string> children_named(const std::string& prefix) {
  while (::waitpid(-1, nullptr, WNOHANG) > 0) {
  }
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string pid, name, state;
    pid_t parent = 0;
    if (!(stat >> pid >> name >> state >> parent) || parent != ::getpid()) continue;
    if (name.rfind("(" + prefix, 0) == 0) found.push_back(name);
  }
  return found;
}

// Opens the main window on a real workspace and runs `act` on it; the answer is the exit code.
int with_window(const std::function<int(GtkShell&)>& act) {
  window_testing::ServedWorkspace served;
  auto shell = make_gtk_shell(window_testing::dispatch_calls(served.dispatcher));
  if (!shell.ok() || !(*shell)->create_window(main_window()).ok()) return 10;
  return act(**shell);
}

class PageStorageWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string& failure = window_testing::prepare_window_process("zh_CN.UTF-8");
    if (!failure.empty()) GTEST_SKIP() << failure;
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  }
};

TEST_F(PageStorageWindowTest, TheUpdateSwitchTurnedOffJustBeforeTheEndStaysOff) {
  struct Ending {
    const char* name;
    std::function<void(GtkShell&)> end;
  };
  const std::vector<Ending> endings{
      {"the window closed",
       [](GtkShell&) {
         // As the window's close button: the page's close handlers, then the window goes.
         GList* windows = gtk_window_list_toplevels();
         for (GList* item = windows; item != nullptr; item = item->next) {
           if (gtk_widget_get_visible(GTK_WIDGET(item->data)))
             gtk_window_close(GTK_WINDOW(item->data));
         }
         g_list_free(windows);
       }},
      // What SIGTERM does: the loop ends with the window still open.
      {"SIGTERM", [](GtkShell& shell) { shell.quit(0); }},
  };
  // The runs' own temporary files go to a folder of the test's, as they end without removing them.
  testing::TempDir runs;
  ::setenv("TMPDIR", runs.path().c_str(), 1);
  for (const Ending& ending : endings) {
    SCOPED_TRACE(ending.name);
    // A fresh data folder for WebKit each time: its local storage lives there.
    const std::filesystem::path data = runs / ending.name;
    std::filesystem::create_directories(data);
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);

    const int switched = in_own_process([&] {
      return with_window([&](GtkShell& shell) {
        const Json off =
            wait_for_value(shell, "main", std::string(window_testing::kClickByText) + R"js(
          if (!document.querySelector(".nb-sidebar")) return null;
          if (!document.querySelector(".nb-settings-nav")) {
            click(".nb-sidebar-footer-btn", "偏好设置");
            return null;
          }
          const label = [...document.querySelectorAll("label.nb-check")].find((element) =>
            element.textContent.includes("启动时自动检查更新"));
          if (!label) {
            click(".nb-settings-nav-item", "关于软件");
            return null;
          }
          const box = label.querySelector("input");
          if (box.checked) box.click();
          return !box.checked;
        )js");
        if (off != Json(true)) return 11;
        ending.end(shell);
        std::_Exit(shell.run());
      });
    });
    ASSERT_EQ(switched, 0);
    // The user starts the program again once it has ended, its WebKit processes too.
    ASSERT_TRUE(window_testing::spin_until([] { return children_named("WebKit").empty(); }));

    const int kept = in_own_process([] {
      return with_window([](GtkShell& shell) {
        const Json answer = wait_for_value(shell, "main", R"js(
          if (!document.querySelector(".nb-sidebar")) return null;
          return [localStorage.getItem("quirlo.update.autoCheck")];
        )js");
        std::fprintf(stderr, "stored switch: %s\n", answer.dump().c_str());
        return answer == Json::parse(R"(["0"])") ? 0 : 12;
      });
    });
    EXPECT_EQ(kept, 0);
  }
}

}  // namespace
}  // namespace quirlo
