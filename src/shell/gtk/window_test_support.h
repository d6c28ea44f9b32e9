// What the desktop window tests share: turning the loop until a page answers, the main window's
// record, and handing the window's calls to a dispatcher.
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dispatch/dispatcher.h"
#include "kb/kb.h"
#include "shell/gtk/gtk_shell.h"
#include "support/recording_hooks.h"
#include "support/workspace.h"

namespace quirlo::window_testing {

// Turns the loop until the condition holds; false when it never does.
bool spin_until(const std::function<bool()>& condition);

// Runs a script in the window's page and waits for its answer.
Result<Json> page_value(GtkShell& shell, const std::string& label, const std::string& body);

// Polls a script until it answers something other than null.
Json wait_for_value(GtkShell& shell, const std::string& label, const std::string& body);

// Opens `title` from the page tree of the main window, shown and active, and waits for its editor.
void open_page(GtkShell& shell, const std::string& title);

// Makes the window the active one, so the keys pressed go to it.
void activate(GtkShell& shell, const std::string& label);

WindowSpec main_window();
// The frameless quick-capture window, as the application opens it.
WindowSpec quick_window();

// A page script defining click(selector, text): clicks the first element of the selector whose
// text includes `text` and answers true, or null while there is none.
inline constexpr const char* kClickByText = R"js(
  const click = (selector, text) => {
    const found = [...document.querySelectorAll(selector)].find((element) =>
      element.textContent.includes(text));
    if (!found) return null;
    found.click();
    return true;
  };
)js";

// A page script defining caret_at_end(element): focuses the editable element with the caret after
// its text.
inline constexpr const char* kCaretAtEnd = R"js(
  const caret_at_end = (element) => {
    element.focus();
    const range = document.createRange();
    range.selectNodeContents(element);
    range.collapse(false);
    getSelection().removeAllRanges();
    getSelection().addRange(range);
  };
)js";

// The names of the calls a window made, recorded from the threads that take them.
class CallNames {
 public:
  void add(std::string name) {
    std::lock_guard lock(mutex_);
    names_.push_back(std::move(name));
  }
  std::vector<std::string> list() const {
    std::lock_guard lock(mutex_);
    return names_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> names_;
};

// Hands the window's calls to the dispatcher, as the application does; `names` records them.
PageCallHandler dispatch_calls(Dispatcher& dispatcher, CallNames* names = nullptr);

// A real workspace behind a dispatcher that answers the workspace commands.
struct ServedWorkspace {
  ServedWorkspace();

  testing::TestWorkspace workspace;
  testing::RecordingHooks hooks;
  StateRegistry states;
  BlockingPool pool;
  Dispatcher dispatcher{states, pool};
  std::shared_ptr<KbEngine> kb = std::make_shared<KbEngine>();
};

// Sets the locale of a window test and starts the private X display, without starting GTK in
// this process. Empty when ready, else why not (for a skip message).
const std::string& prepare_window_process(const std::string& locale);

// Window tests run in a private X display under a window manager, in a Chinese locale unless a
// test names another; without a display they skip.
class WindowTest : public ::testing::Test {
 protected:
  WindowTest() = default;
  explicit WindowTest(std::string locale) : locale_(std::move(locale)) {}
  void SetUp() override;

 private:
  std::string locale_ = "zh_CN.UTF-8";
};

// Calls `act` with each file chooser dialog on the screen.
void each_shown_file_chooser(const std::function<void(GtkFileChooser*)>& act);

// Whether the chooser shows `folder` yet: it changes folder on its own time, and accepting before
// it has answers the folder it opened in.
bool chooser_shows_folder(GtkFileChooser* chooser, const std::string& folder);

}  // namespace quirlo::window_testing
