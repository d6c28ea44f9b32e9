// The desktop shell tests' fixture: a shell whose page calls the test answers itself, recording
// each call (a read's on the main thread, another's on the shell's command thread).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dispatch/dispatcher.h"
#include "shell/gtk/gtk_shell.h"
#include "shell/gtk/window_test_support.h"

namespace quirlo::window_testing {

class DesktopShellTest : public WindowTest {
 protected:
  // A shell whose page calls are answered by `answer` and recorded.
  std::unique_ptr<GtkShell> make_shell(std::function<CommandReply(const std::string&)> answer) {
    auto shell =
        make_gtk_shell([this, answer](const std::string& name, Json, const std::string& label,
                                      std::function<void(CommandReply)> done) {
          calls.add(label + ":" + name);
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

  CallNames calls;
};

}  // namespace quirlo::window_testing
