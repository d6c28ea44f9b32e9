/*
 * Runs a desktop window and its page from a test that owns the main loop. Waiting is built in
 * layers: spin_until turns the default GLib context, page_value uses it to wait for one script's
 * answer, and wait_for_value repeats page_value until the answer is not null. Going the other way,
 * dispatch_calls turns a page's call into a dispatcher invocation and its result into a reply. The
 * locale must be in the environment before the first window starts, so WindowTest::SetUp prepares
 * the process before a test body makes a shell.
 */
#include "shell/gtk/window_test_support.h"

#include <chrono>
#include <memory>
#include <optional>

#include <glib.h>
#include <gtk/gtk.h>

#include "commands/commands.h"
#include "shell/gtk/xvfb_display.h"

// Every window test executable links this file. GTK, fontconfig and WebKit keep caches for the
// life of the process.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
// The macro is joined to the text before it at compile time, so it must expand to a string
// literal.
extern "C" const char* __ubsan_default_options() {
  return "print_stacktrace=1:suppressions=" QUIRLO_UBSAN_SUPPRESSIONS;
}

namespace quirlo::window_testing {

namespace {
// A guard against a hang only: the sanitizer build's web views on a loaded machine take minutes.
constexpr auto kPatience = std::chrono::seconds(300);
}  // namespace

// The condition is tested before the deadline, so one that already holds returns true without
// turning the loop. It may itself call spin_until, as wait_for_value does.
bool spin_until(const std::function<bool()>& condition) {
  auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // Does not block, so the condition and the deadline are looked at again even when no event
    // arrives; the 2 ms sleep comes only when nothing was dispatched.
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
  }
  return true;
}

Result<Json> page_value(GtkShell& shell, const std::string& label, const std::string& body) {
  // Shared with the callback: an answer that comes after the wait gave up lands here, not in a
  // returned frame.
  auto answer = std::make_shared<std::optional<Result<Json>>>();
  shell.run_page_script(label, body, [answer](Result<Json> value) { *answer = std::move(value); });
  if (!spin_until([&] { return answer->has_value(); })) return AppError::plain("no answer");
  // The first dereference reaches the optional, the second the Result, which may itself hold the
  // script's error.
  return std::move(**answer);
}

// The script runs again on each round, so one that acts should answer null only while it has not
// acted yet. An error counts as no answer yet, and null comes back if time runs out.
Json wait_for_value(GtkShell& shell, const std::string& label, const std::string& body) {
  Json value = nullptr;
  spin_until([&] {
    Result<Json> answer = page_value(shell, label, body);
    if (answer.ok()) value = *answer;
    return !value.is_null();
  });
  return value;
}

// The title is pasted into single-quoted script strings, so it must hold no quote or backslash. A
// failed ASSERT leaves only this function; the calling test runs on.
void open_page(GtkShell& shell, const std::string& title) {
  ASSERT_EQ(wait_for_value(shell, "main",
                           std::string(kClickByText) +
                               "return click('.nb-page-tree .nb-tree-row', '" + title + "');"),
            true);
  ASSERT_EQ(wait_for_value(shell, "main",
                           "return document.querySelector('.nb-page-title')?.value"
                           " === '" +
                               title +
                               "' && document.querySelector('.nb-page-view "
                               ".nb-editor-block-row') ? true : null;"),
            true);
  // Any active toplevel of the process will do, not the main window in particular.
  ASSERT_TRUE(spin_until([] {
    bool active = false;
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item != nullptr; item = item->next)
      active = active || gtk_window_is_active(GTK_WINDOW(item->data)) != 0;
    g_list_free(windows);
    return active;
  }));
}

void activate(GtkShell& shell, const std::string& label) {
  ASSERT_TRUE(shell.focus_window(label).ok());
  ASSERT_TRUE(spin_until([&] {
    auto focused = shell.is_window_focused(label);
    return focused.ok() && *focused;
  }));
}

WindowSpec main_window() {
  WindowSpec spec;
  spec.label = "main";
  spec.url = "index.html";
  spec.title = "栖页 (Quirlo)";
  spec.min_width = 900;
  spec.min_height = 600;
  spec.overlay_title_bar = true;
  return spec;
}

WindowSpec quick_window() {
  WindowSpec spec;
  spec.label = "quick";
  spec.url = "index.html?quick=1";
  spec.title = "快速记录 - 栖页笔记";
  spec.width = 560;
  spec.height = 188;
  spec.resizable = false;
  spec.minimizable = false;
  spec.maximizable = false;
  spec.decorations = false;
  spec.always_on_top = true;
  spec.centered = true;
  return spec;
}

// The handler keeps a reference to the dispatcher and the bare `names` pointer, so both must
// outlive it. Names are recorded before dispatch, so unknown commands are listed too.
PageCallHandler dispatch_calls(Dispatcher& dispatcher, CallNames* names) {
  return [&dispatcher, names](const std::string& name, Json args, const std::string& label,
                              std::function<void(CommandReply)> done) {
    if (names != nullptr) names->add(name);
    Resolver resolver([done](Json value) { done(CommandReply::success(std::move(value))); },
                      [done](std::string text) { done(CommandReply::failure(std::move(text))); });
    // The resolver has been moved away by the time invoke returns false; `done` was copied into
    // its callbacks, so it can still answer here.
    if (!dispatcher.invoke(Invocation{name, std::move(args), label, std::move(resolver)})) {
      done(CommandReply::failure(command_not_found_text(name)));
    }
  };
}

ServedWorkspace::ServedWorkspace() {
  states.manage(workspace.shared_db());
  states.manage(kb);
  register_workspace_commands(dispatcher, hooks);
}

void WindowTest::SetUp() {
  // The page follows the system language by default. GTK, fontconfig and WebKit take the locale
  // and languages from the environment once, when the first window starts: a test of another
  // locale needs a process of its own, as ctest gives each test.
  static const std::string first_locale = locale_;
  // With zh_CN.UTF-8 first in the process, a later test of another locale is skipped.
  if (locale_ != first_locale) GTEST_SKIP() << "runs alone: this process runs in " << first_locale;
  const std::string& failure = prepare_window_process(locale_);
  if (!failure.empty()) GTEST_SKIP() << failure;
  ASSERT_TRUE(desktop_available());
}

const std::string& prepare_window_process(const std::string& locale) {
  setenv("LC_ALL", locale.c_str(), 1);
  // gettext prefers LANGUAGE to LC_ALL, so a value inherited from the environment would override
  // the locale asked for.
  if (locale.starts_with("zh_CN"))
    setenv("LANGUAGE", "zh_CN", 1);
  else
    unsetenv("LANGUAGE");
  return testing::start_private_display();
}

void each_shown_file_chooser(const std::function<void(GtkFileChooser*)>& act) {
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item != nullptr; item = item->next) {
    if (GTK_IS_FILE_CHOOSER_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data)))
      act(GTK_FILE_CHOOSER(item->data));
  }
  g_list_free(windows);
}

bool chooser_shows_folder(GtkFileChooser* chooser, const std::string& folder) {
  gchar* current = gtk_file_chooser_get_current_folder(chooser);
  // The paths are compared as text: "/a/" does not match "/a". A chooser with no current folder
  // yet gives null and counts as not showing it.
  const bool shows = current != nullptr && folder == current;
  g_free(current);
  return shows;
}

}  // namespace quirlo::window_testing
