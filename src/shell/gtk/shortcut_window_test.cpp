// Keys typed right after a shortcut in the desktop window, pressed through the X server: WebKitGTK
// hands them to the page through its own input method and focus path, not chromium's.
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "shell/gtk/gtk_shell.h"
#include "shell/gtk/window_test_support.h"
#include "shell/gtk/x_keyboard.h"

namespace quirlo {
namespace {

using std::chrono::milliseconds;
using window_testing::dispatch_calls;
using window_testing::main_window;
using window_testing::open_page;
using window_testing::page_value;
using window_testing::press_key;
using window_testing::spin_until;
using window_testing::type_text;
using window_testing::wait_for_value;

// The window's calls to the dispatcher, with `create_page` held back while holding (it comes on
// the shell's command thread).
struct HeldCreate {
  explicit HeldCreate(Dispatcher& dispatcher) : pass(dispatch_calls(dispatcher)) {}

  PageCallHandler handler() {
    return [this](const std::string& name, Json args, const std::string& label,
                  std::function<void(CommandReply)> done) {
      if (name == "create_page") {
        std::lock_guard lock(mutex);
        if (holding) {
          held.push_back([this, name, args, label, done] { pass(name, args, label, done); });
          return;
        }
      }
      pass(name, std::move(args), label, std::move(done));
    };
  }

  void hold(bool on) {
    std::lock_guard lock(mutex);
    holding = on;
  }

  // Lets the held calls through, once one has come.
  void release() {
    ASSERT_TRUE(spin_until([&] {
      std::lock_guard lock(mutex);
      return !held.empty();
    }));
    std::vector<std::function<void()>> calls;
    {
      std::lock_guard lock(mutex);
      holding = false;
      calls.swap(held);
    }
    for (auto& call : calls) call();
  }

  PageCallHandler pass;
  std::mutex mutex;
  bool holding = false;
  std::vector<std::function<void()>> held;
};

// Polls `script` in the main window until it answers `expected`; the last answer.
Json answer_until(GtkShell& shell, const std::string& script, const Json& expected) {
  Json last;
  spin_until([&] {
    auto answer = page_value(shell, "main", script);
    if (answer.ok()) last = *answer;
    return last == expected;
  });
  return last;
}

// The main window's answer to `script`, or why there is none.
Json answer(GtkShell& shell, const std::string& script) {
  auto got = page_value(shell, "main", script);
  return got.ok() ? *got : Json(got.error().text());
}

constexpr const char* kStoredTexts = R"js(
  const invoke = window.__QUIRLO_SHELL__.invoke;
  const text = async (id) =>
    (await invoke("get_page_detail", { id })).blocks.map((block) => block.plainText).join("\n");
  const pages = await invoke("list_pages", {});
  const shown = [];
  for (const page of pages.sort((a, b) => (a.title < b.title ? -1 : 1)))
    shown.push([page.title, await text(page.id)]);
  return shown;
)js";

using ShortcutWindowTest = window_testing::WindowTest;

TEST_F(ShortcutWindowTest, KeysTypedRightAfterCtrlNGoIntoTheNewPagesTitleAndBody) {
  window_testing::ServedWorkspace served;
  const std::string old = served.workspace.add_page("Old");
  served.workspace.add_block(old, "paragraph", "old body", "old body");
  HeldCreate calls(served.dispatcher);
  auto made = make_gtk_shell(calls.handler());
  ASSERT_TRUE(made.ok());
  GtkShell& shell = **made;
  ASSERT_TRUE(shell.create_window(main_window()).ok());

  struct Case {
    milliseconds pace;
    bool held;
  };
  Json stored = Json::array({Json::array({"Old", "old body"})});
  int run = 0;
  for (const Case& typing : {Case{milliseconds(0), false}, Case{milliseconds(40), false},
                             Case{milliseconds(0), true}, Case{milliseconds(40), true}}) {
    SCOPED_TRACE(std::to_string(typing.pace.count()) + " ms a key" +
                 (typing.held ? ", the page made slowly" : ""));
    const std::string title = "Whale" + std::to_string(++run);
    const std::string body = "Body " + std::to_string(run);
    open_page(shell, "Old");
    ASSERT_EQ(wait_for_value(shell, "main", std::string(window_testing::kCaretAtEnd) + R"js(
      const block = document.querySelector(".nb-page-view .nb-editor-editable");
      if (!block) return null;
      caret_at_end(block);
      return document.activeElement === block ? true : null;
    )js"),
              true);
    calls.hold(typing.held);

    press_key(XK_n, true);
    type_text(title, typing.pace);
    press_key(XK_Return);
    type_text(body, typing.pace);
    if (typing.held) calls.release();

    EXPECT_EQ(answer_until(shell, "return document.querySelector('.nb-page-title')?.value ?? null;",
                           Json(title)),
              title);
    stored.push_back(Json::array({title, body}));
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(answer_until(shell, kStoredTexts, stored), stored);
  }
}

TEST_F(ShortcutWindowTest, KeysTypedRightAfterCtrlKAsTheWindowLoadsGoIntoThePalettesSearch) {
  window_testing::ServedWorkspace served;
  served.workspace.add_page("Old");
  auto made = make_gtk_shell(dispatch_calls(served.dispatcher));
  ASSERT_TRUE(made.ok());
  GtkShell& shell = **made;
  ASSERT_TRUE(shell.create_window(main_window()).ok());
  window_testing::activate(shell, "main");

  bool first = true;
  for (const milliseconds pace : {milliseconds(0), milliseconds(40)}) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      SCOPED_TRACE(std::to_string(pace.count()) + " ms a key, load " + std::to_string(attempt));
      if (!first) {
        ASSERT_TRUE(page_value(shell, "main",
                               "window.__left = true; setTimeout(() => location.reload());"
                               "return true;")
                        .ok());
      }
      first = false;
      // The interface's first script has run: the page can take keys from here on.
      ASSERT_EQ(wait_for_value(shell, "main",
                               "return !window.__left && "
                               "document.body?.classList.contains('is-desktop') ? true : null;"),
                true);
      press_key(XK_k, true);
      type_text("clip abc", pace);
      EXPECT_EQ(
          answer_until(shell, "return document.querySelector('.nb-cmd-input')?.value ?? null;",
                       Json("clip abc")),
          std::string("clip abc"));
    }
  }
}

// Opens the main window under `title` (its page renames it once its script has run) and answers
// its web view, found among the toplevels.
WebKitWebView* open_main_window(GtkShell& shell, const std::string& title) {
  WindowSpec spec = main_window();
  spec.title = title;
  if (!shell.create_window(spec).ok()) return nullptr;
  WebKitWebView* view = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item != nullptr; item = item->next) {
    // A window's title may be unset (a tooltip's, a menu's).
    const gchar* name = gtk_window_get_title(GTK_WINDOW(item->data));
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(item->data));
    if (name != nullptr && title == name && WEBKIT_IS_WEB_VIEW(child))
      view = WEBKIT_WEB_VIEW(child);
  }
  g_list_free(windows);
  return view;
}

// Added to a view's next documents: counts the keys the page is given and keeps DOMContentLoaded
// from the shell's listener until the test lets it through, as a page whose scripts are still to
// run once WebKit has reported its load finished.
constexpr const char* kLateReady = R"js(
  (function () {
    if (window.top !== window) return;
    window.__keysSeen = 0;
    addEventListener("keydown", () => { window.__keysSeen += 1; }, true);
    const withhold = (event) => event.stopImmediatePropagation();
    addEventListener("DOMContentLoaded", withhold, true);
    window.__sayReady = () => {
      removeEventListener("DOMContentLoaded", withhold, true);
      document.dispatchEvent(new Event("DOMContentLoaded"));
    };
  })();
)js";

TEST_F(ShortcutWindowTest, KeysPressedBeforeThePagesFirstScriptGoIntoThePalettesSearch) {
  window_testing::ServedWorkspace served;
  served.workspace.add_page("Old");
  auto made = make_gtk_shell(dispatch_calls(served.dispatcher));
  ASSERT_TRUE(made.ok());
  GtkShell& shell = **made;
  WebKitWebView* view = open_main_window(shell, "early keys");
  ASSERT_NE(view, nullptr);

  // Ctrl+K and the search typed the moment the window has the focus and its page has not run
  // its first script: as the window gets the focus before its document arrives, or as the
  // document arrives in a window that has the focus. The scripts are still to be asked for then,
  // and the loop that would answer them turns only after the keys.
  struct Typist {
    GtkShell* shell;
    bool committed = false;
    bool finished = false;
    bool typed = false;

    void type() {
      typed = true;
      press_key(XK_k, true);
      type_text("clip abc");
    }
  } typist{&shell};
  const gulong on_focus =
      g_signal_connect(gtk_widget_get_toplevel(GTK_WIDGET(view)), "focus-in-event",
                       G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                         auto& typist = *static_cast<Typist*>(data);
                         if (!typist.typed && !typist.committed) typist.type();
                         return FALSE;
                       }),
                       &typist);
  const gulong on_load = g_signal_connect(
      view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        auto& typist = *static_cast<Typist*>(data);
        if (event == WEBKIT_LOAD_FINISHED) typist.finished = true;
        if (event != WEBKIT_LOAD_COMMITTED || typist.committed) return;
        typist.committed = true;
        auto focused = typist.shell->is_window_focused("main");
        if (!typist.typed && focused.ok() && *focused) typist.type();
      }),
      &typist);
  WebKitUserContentManager* scripts = webkit_web_view_get_user_content_manager(view);
  WebKitUserScript* late_ready =
      webkit_user_script_new(kLateReady, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  window_testing::activate(shell, "main");

  enum class Load { new_window, reload, reload_ready_late };
  for (const Load load : {Load::new_window, Load::reload, Load::reload_ready_late}) {
    SCOPED_TRACE(load == Load::new_window ? "a new window"
                 : load == Load::reload   ? "a new document in the focused window"
                                          : "a new document whose scripts run after its load");
    if (load != Load::new_window) {
      typist = Typist{&shell};
      if (load == Load::reload_ready_late)
        webkit_user_content_manager_add_script(scripts, late_ready);
      ASSERT_TRUE(
          page_value(shell, "main", "setTimeout(() => location.reload()); return true;").ok());
    }
    ASSERT_TRUE(spin_until([&] { return typist.committed; }));
    // A window manager may give the new window the focus only once its script has run.
    if (load == Load::new_window && !typist.typed) continue;
    ASSERT_TRUE(typist.typed);
    if (load == Load::reload_ready_late) {
      // The load has ended and the interface is drawn, yet its page has not said it is ready:
      // the keys still wait.
      ASSERT_TRUE(spin_until([&] { return typist.finished; }));
      ASSERT_EQ(wait_for_value(shell, "main",
                               "return document.querySelector('.nb-page-tree .nb-tree-row') "
                               "? true : null;"),
                true);
      EXPECT_EQ(answer(shell, "return window.__keysSeen;"), Json(0));
      ASSERT_TRUE(page_value(shell, "main", "window.__sayReady(); return true;").ok());
    }
    EXPECT_EQ(answer_until(shell, "return document.querySelector('.nb-cmd-input')?.value ?? null;",
                           Json("clip abc")),
              std::string("clip abc"));
    if (load != Load::reload_ready_late) press_key(XK_Escape);
  }
  webkit_user_script_unref(late_ready);
  g_signal_handler_disconnect(gtk_widget_get_toplevel(GTK_WIDGET(view)), on_focus);
  g_signal_handler_disconnect(view, on_load);
}

// Only an application page says when it can take keys: any other document takes them at once.
TEST_F(ShortcutWindowTest, ADocumentNotTheApplicationsTakesKeysAsTheyCome) {
  window_testing::ServedWorkspace served;
  auto made = make_gtk_shell(dispatch_calls(served.dispatcher));
  ASSERT_TRUE(made.ok());
  GtkShell& shell = **made;
  WebKitWebView* view = open_main_window(shell, "other document");
  ASSERT_NE(view, nullptr);
  window_testing::activate(shell, "main");

  webkit_web_view_load_html(view, "<textarea autofocus></textarea>", "about:blank");
  ASSERT_EQ(wait_for_value(shell, "main",
                           "return document.activeElement?.tagName === 'TEXTAREA' ? true : null;"),
            true);
  type_text("clip abc");
  EXPECT_EQ(
      answer_until(shell, "return document.querySelector('textarea').value;", Json("clip abc")),
      std::string("clip abc"));
}

TEST_F(ShortcutWindowTest, AShortcutDoesNothingBehindTheOpenSettingsDialog) {
  window_testing::ServedWorkspace served;
  const std::string old = served.workspace.add_page("Old");
  served.workspace.add_block(old, "paragraph", "old body", "old body");
  window_testing::CallNames names;
  auto made = make_gtk_shell(dispatch_calls(served.dispatcher, &names));
  ASSERT_TRUE(made.ok());
  GtkShell& shell = **made;
  ASSERT_TRUE(shell.create_window(main_window()).ok());
  open_page(shell, "Old");

  press_key(XK_comma, true);
  const std::string settings =
      "document.querySelector('[role=dialog][aria-label=\"偏好设置中心\"]')";
  ASSERT_EQ(
      wait_for_value(shell, "main",
                     "return " + settings + "?.contains(document.activeElement) ? true : null;"),
      true);
  press_key(XK_n, true);
  type_text("behind");
  press_key(XK_Escape);
  ASSERT_EQ(wait_for_value(shell, "main", "return " + settings + " ? null : true;"), true);

  // Read after the keys were answered: a page made behind the dialog would be listed.
  const Json stored = Json::array({Json::array({"Old", "old body"})});
  EXPECT_EQ(answer(shell, kStoredTexts), stored);
  const std::vector<std::string> asked = names.list();
  EXPECT_EQ(std::count(asked.begin(), asked.end(), "create_page"), 0);
  EXPECT_EQ(answer(shell, "return document.querySelector('.nb-page-title')?.value;"), "Old");
}

}  // namespace
}  // namespace quirlo
