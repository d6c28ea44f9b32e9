// The desktop shell's own work in a real (virtual) X session with WebKit's own processes: the
// bridge between page and back end (files, commands, answers, events, who may call), windows,
// tray, global shortcut and dialogs.
#include "shell/gtk/gtk_shell.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <sstream>
#include <thread>

#include "shell/assets/embedded_assets.h"
#include "shell/gtk/gtk_shell_test_support.h"
#include "support/temp_dir.h"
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

using window_testing::DesktopShellTest;
using window_testing::page_value;
using window_testing::spin_until;
using window_testing::wait_for_value;

// For each extension, takes the first embedded asset whose key ends in it, fetches it from inside
// the page and compares what arrived. One check ties the served header to the asset table, the
// next ties the table to the type written here.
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
    // The suffix test keeps near names apart: a key ending in .woff2 does not end in .woff, nor
    // one ending in .json in .js.
    auto entry =
        std::find_if(embedded_asset_entries().begin(), embedded_asset_entries().end(),
                     [&](const EmbeddedAssetEntry& e) { return e.key.ends_with(kind.extension); });
    // A missing kind fails only where the build must have one. The optional kinds are skipped, and
    // get checked as soon as the build carries such a file.
    if (entry == embedded_asset_entries().end()) {
      EXPECT_FALSE(kind.always_built) << "no " << kind.extension << " file in the build";
      continue;
    }
    SCOPED_TRACE(std::string(entry->key));
    // The script reads the body to its end before it answers, so a transfer that breaks after its
    // headers rejects instead of passing on the headers alone.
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
  // The script catches the rejection and returns it as a value, so the type of what was thrown can
  // be checked: a plain string, not an Error object.
  Json rejected =
      *page_value(*shell, "main",
                  "try { await window.__QUIRLO_SHELL__.invoke('no_such', {}); return 'resolved'; }"
                  "catch (e) { return {type: typeof e, text: e}; }");
  EXPECT_EQ(rejected["type"], "string");
  EXPECT_EQ(rejected["text"], "Command no_such not found");
  // The interface's start asks its own reads as soon as the page is parsed: of this command, one
  // call reached the back end, under the window's label.
  std::vector<std::string> asked;
  // One named list supplies both iterators below, so they belong to the same vector.
  const std::vector<std::string> made = calls.list();
  std::copy_if(made.begin(), made.end(), std::back_inserter(asked),
               [](const std::string& call) { return call.ends_with(":no_such"); });
  EXPECT_THAT(asked, ElementsAre("main:no_such"));

  // The listener is in place before anything is emitted, since the script has returned by then.
  // Received events pile up in a window property that a later script can read.
  ASSERT_TRUE(page_value(*shell, "main",
                         "window.got = [];"
                         "window.__QUIRLO_SHELL__.listen('test:ping', e => window.got.push(e));"
                         "return true;")
                  .ok());
  // join() blocks the main thread while its loop stands still, so both emits must return without
  // waiting for that loop. The event for another label goes first: if it leaked into this window,
  // it would show as an extra element with n 0.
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
  // The answer function refers to the font text, which is declared before the shell and so
  // outlives it.
  auto shell = open_main([&font](const std::string& name) {
    return name == "bytes" ? CommandReply::success(Json::binary(
                                 Json::binary_t::container_type(font.begin(), font.end())))
                           : not_found(name);
  });
  // Loading a FontFace from the value proves more than its length does: the engine has to parse
  // the bytes as a font. A damaged font would reject load() and make the whole result an error.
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
  // The first and third bytes are zero, so a transfer that treated the data as zero-terminated
  // text would already fail here.
  EXPECT_EQ((*got)["head"], Json::parse("[0,1,0,0]"));
  EXPECT_EQ((*got)["status"], "loaded");
  EXPECT_EQ((*got)["registered"], true);
}

// An answer already written as JSON text reaches the page as the value, not as bytes.
TEST_F(DesktopShellTest, JsonTextAnswersReachThePageAsValues) {
  // The text holds a number and a non-ASCII character, so the check below covers both the parsed
  // types and the UTF-8 on the way to the page and back.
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
  // Every command would succeed here, so a refusal seen by the page can only come from the shell,
  // before the back end is asked.
  auto shell = open_main([](const std::string&) { return CommandReply::success(nullptr); });
  // A frame without an address holds a blank document that its parent's script can reach, so the
  // test can send requests with the child's own fetch. A fetch that throws is reported as
  // "refused", which keeps it distinct from the 403 expected below.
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
  // The navigation ends after the script that began it has returned, so this one answers null, and
  // is asked again, until the blank page is in place. Whether the fetch then throws or gets an
  // error status does not matter, as long as it is not 200.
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
  // The status tells what the page saw; the record of calls tells that the command never ran.
  EXPECT_THAT(calls.list(), Not(Contains("main:refused_probe")));
}

// Closes the window twice from the page. The first time the application's handler answers true and
// the window stays; the second time it answers false, the page's own close handler runs to its
// end, and only then does the window go.
TEST_F(DesktopShellTest, CloseAsksTheApplicationThenRunsThePagesHandlers) {
  auto shell = open_main([](const std::string&) { return CommandReply::success(nullptr); });
  std::vector<std::string> asked;
  bool keep = true;
  shell->set_close_request_handler([&](const std::string& label) {
    asked.push_back(label);
    return keep;
  });
  // The page's handler waits 200 ms before it calls flush. A shell that did not wait for the
  // returned promise would drop the window before that call was recorded.
  ASSERT_TRUE(
      page_value(*shell, "main",
                 "const s = window.__QUIRLO_SHELL__;"
                 "s.window.onCloseRequested(() => new Promise(done => setTimeout(done, 200))"
                 "  .then(() => s.invoke('flush', {})));"
                 "await s.window.close(); return true;")
          .ok());
  // The page's close() is answered before the request is handled, which happens on a later turn of
  // the loop, so the test has to wait for the handler to be asked.
  ASSERT_TRUE(spin_until([&] { return !asked.empty(); }));
  EXPECT_TRUE(shell->window_exists("main"));
  EXPECT_THAT(calls.list(), Not(Contains("main:flush")));

  keep = false;
  ASSERT_TRUE(
      page_value(*shell, "main", "await window.__QUIRLO_SHELL__.window.close(); return true;")
          .ok());
  ASSERT_TRUE(spin_until([&] { return !shell->window_exists("main"); }));
  // One entry for each close: the application is asked again the second time, and not once more
  // after the page's handlers are done.
  EXPECT_THAT(asked, ElementsAre("main", "main"));
  EXPECT_THAT(calls.list(), Contains("main:flush"));  // the page finished its work before it went
  EXPECT_EQ(shell->run(), 0);                         // the last window closed: the program ends
}

// A command runs off the window's thread; the window calls it makes run on that thread and it
// waits for them, until the loop has ended: then they fail at once instead of waiting for good.
TEST_F(DesktopShellTest, WindowCallsFromAnotherThreadRunOnTheLoopUntilItEnds) {
  auto shell = make_shell(not_found);
  ASSERT_TRUE(shell->create_window(window_testing::main_window()).ok());
  // The call waits for the main thread, which is this one. Calling get() straight away would block
  // the thread that has to do the work, so the loop is turned until the future is ready.
  auto hidden = std::async(std::launch::async, [&] { return shell->hide_window("main"); });
  ASSERT_TRUE(spin_until(
      [&] { return hidden.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  EXPECT_TRUE(hidden.get().ok());
  EXPECT_EQ(shell->is_window_visible("main").value(), false);

  // quit comes before run here, and run still returns with the given code instead of waiting for a
  // later quit.
  shell->quit(0);
  EXPECT_EQ(shell->run(), 0);
  auto late = std::async(std::launch::async, [&] { return shell->show_window("main"); });
  // This get() blocks the main thread with no loop turning, so it returns only because the late
  // call fails without needing the loop.
  Status shown = late.get();
  ASSERT_FALSE(shown.ok());
  EXPECT_EQ(shown.error().text(), "the application is shutting down");
  // The window is still hidden, so the failed call had no effect. Asking from the main thread
  // still works after the loop has ended.
  EXPECT_EQ(shell->is_window_visible("main").value(), false);
}

// This process's web content processes, by their command name.
std::vector<pid_t> web_processes() {
  std::vector<pid_t> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    // Only the directories named by digits alone are processes; the rest of /proc is skipped.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream file(entry.path() / "stat");
    std::string stat;
    // A process can end between the listing and this read, so an unreadable entry is passed over.
    if (!std::getline(file, stat)) continue;
    // The command name stands in parentheses and may hold spaces or parentheses itself, so its end
    // is the last one in the line. From "42 (a) b) S 7" the name is "a) b", and the text two
    // places after its end gives state S and parent 7.
    const size_t end = stat.rfind(')');
    const size_t start = stat.find('(');
    if (end == std::string::npos || start == std::string::npos) continue;
    const std::string command = stat.substr(start + 1, end - start - 1);
    std::istringstream rest(stat.substr(end + 2));
    std::string state;
    pid_t parent = 0;
    rest >> state >> parent;
    // The kernel keeps 15 characters of a command name, hence the missing last letter. Comparing
    // the parent leaves out the web processes of other programs and of tests running beside this
    // one.
    if (parent == ::getpid() && command.starts_with("WebKitWebProces")) {
      found.push_back(static_cast<pid_t>(std::stoi(name)));
    }
  }
  return found;
}

// A page that never says its start is over (here a style sheet, which runs no script) still ends
// its start when its process ends, so what waits for the start is not held back for good.
TEST_F(DesktopShellTest, AStartEndsWhenThePagesProcessEnds) {
  auto shell = make_shell(not_found);
  WindowSpec spec = window_testing::main_window();
  const auto& entries = embedded_asset_entries();
  auto sheet = std::find_if(entries.begin(), entries.end(),
                            [](const EmbeddedAssetEntry& e) { return e.key.ends_with(".css"); });
  ASSERT_NE(sheet, entries.end());
  spec.url = std::string(sheet->key);
  bool started = false;
  spec.on_started = [&started] { started = true; };
  ASSERT_TRUE(shell->create_window(spec).ok());
  // Waiting for the complete document shows that loading alone does not end the start, which the
  // check on the flag below relies on.
  EXPECT_EQ(wait_for_value(*shell, "main", "return document.readyState === 'complete' || null;"),
            true);
  std::vector<pid_t> web = web_processes();
  ASSERT_FALSE(web.empty());
  EXPECT_FALSE(started);
  // SIGKILL cannot be caught, so the page gets no chance to report anything: the end of the
  // process is all the shell can go by.
  for (pid_t pid : web) ::kill(pid, SIGKILL);
  EXPECT_TRUE(spin_until([&started] { return started; }));
}

TEST_F(DesktopShellTest, WindowsAreFoundByLabel) {
  auto shell = make_shell(not_found);
  const WindowSpec quick = window_testing::quick_window();
  ASSERT_TRUE(shell->create_window(quick).ok());
  // A second window under a label in use is refused, and the first one stays, as the steps below
  // use it.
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
  // An unknown label gives an error rather than false, so a caller can tell a missing window from
  // one without the focus.
  EXPECT_FALSE(shell->is_window_focused("nowhere").ok());
  ASSERT_TRUE(shell->destroy_window("quick").ok());
  EXPECT_FALSE(shell->window_exists("quick"));
}

TEST_F(DesktopShellTest, ThemeIsAppliedOnlyWhenItChanges) {
  // Settings without a start-up password: a window whose settings cannot be read stays locked
  // and never ends its start.
  auto shell = make_shell([](const std::string& name) {
    return name == "get_settings" ? CommandReply::success(Json::object()) : not_found(name);
  });
  // The interface applies its own theme as it starts: the steps below begin after its start.
  bool started = false;
  WindowSpec spec = window_testing::main_window();
  spec.on_started = [&started] { started = true; };
  ASSERT_TRUE(shell->create_window(spec).ok());
  ASSERT_TRUE(spin_until([&] { return started; }));
  GtkSettings* settings = gtk_settings_get_default();
  // Gives the steps a known starting value. It is set before the handler is connected, so it is
  // not counted.
  g_object_set(settings, "gtk-application-prefer-dark-theme", FALSE, nullptr);
  int applied = 0;
  // GObject normally sends notify for each set of a property, even to the value it already has, so
  // the counter shows how often the shell set it. The plus sign turns the lambda into the plain
  // function pointer a C callback needs.
  gulong handler = g_signal_connect(
      settings, "notify::gtk-application-prefer-dark-theme",
      G_CALLBACK(+[](GObject*, GParamSpec*, gpointer count) { ++*static_cast<int*>(count); }),
      &applied);
  auto set_theme = [&](const std::string& theme) {
    return *page_value(*shell, "main",
                       "try { await window.__QUIRLO_SHELL__.window.setTheme('" + theme +
                           "'); return 'set'; } catch (e) { return e; }");
  };
  auto prefers_dark = [&] {
    gboolean dark = FALSE;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
    return dark != FALSE;
  };
  struct Step {
    std::string theme;
    Json answer;
    bool dark;
    int applied;
  };
  // From light, the first "dark" sets the property and the count becomes 1; the second finds it
  // dark already and leaves it. "light" brings the count to 2 and its repeat changes nothing.
  // "sepia" is refused before the property is touched, so the last theme stays.
  for (const Step& step :
       {Step{"dark", "set", true, 1}, Step{"dark", "set", true, 1}, Step{"light", "set", false, 2},
        Step{"light", "set", false, 2}, Step{"sepia", "invalid theme", false, 2}}) {
    SCOPED_TRACE(step.theme);
    EXPECT_EQ(set_theme(step.theme), step.answer);
    EXPECT_EQ(prefers_dark(), step.dark);
    EXPECT_EQ(applied, step.applied);
  }
  // The settings object outlives the test, while the handler holds the address of a local counter.
  g_signal_handler_disconnect(settings, handler);
}

TEST_F(DesktopShellTest, TrayNeedsATrayHost) {
  auto shell = make_shell(not_found);
  TraySpec spec{
      "main-tray", "栖页笔记", {{"quick", "快速记录"}, {"", ""}, {"quit", "退出栖页笔记"}}, {}, {}};
  // No client owns the tray selection yet, so the same request that succeeds further down is
  // refused here and leaves no tray behind.
  Status refused = shell->create_tray(spec);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(), kNoTraySupport);
  EXPECT_FALSE(shell->tray_exists("main-tray"));

  // Another client takes the screen's tray manager selection, as an XEmbed tray does.
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  // A selection needs a window as its owner; this one is never mapped.
  Window manager = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(display, XInternAtom(display, "_NET_SYSTEM_TRAY_S0", False), manager,
                     CurrentTime);
  // Xlib buffers requests. The server must have handled this one before the shell looks for a tray
  // over its own connection.
  XSync(display, False);
  EXPECT_TRUE(shell->create_tray(spec).ok());
  EXPECT_TRUE(shell->tray_exists("main-tray"));
  // The identifier is in use, so a second tray under it is refused.
  EXPECT_FALSE(shell->create_tray(spec).ok());
  shell->remove_tray("main-tray");
  EXPECT_FALSE(shell->tray_exists("main-tray"));
  // Closing the connection makes the server destroy the window and release the selection.
  XCloseDisplay(display);
}

TEST_F(DesktopShellTest, GlobalShortcutIsRefusedWhenTakenOrUnknown) {
  auto shell = make_shell(not_found);
  Accelerator free_keys{true, true, false, false, "n"};
  EXPECT_TRUE(shell->register_global_shortcut(free_keys, [] {}).ok());
  // Releases the combination again, so the checks below start with no shortcut held.
  shell->unregister_global_shortcuts();

  EXPECT_FALSE(
      shell->register_global_shortcut({true, true, false, false, "NoSuchKey"}, [] {}).ok());

  // A connection of its own stands for the other program: the server refuses a key grab only when
  // another client holds the same combination.
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  XGrabKey(display, XKeysymToKeycode(display, XStringToKeysym("k")), ControlMask | Mod1Mask,
           DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync);
  // Without this the grab could still sit in the buffer when the shell asks for the same keys, and
  // the shell would get them.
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

  // Runs on a timer inside the dialog's own loop. The first call that finds a chooser notes what
  // it offered and fills it in; later calls accept once the chosen folder is shown.
  static gboolean act(gpointer data) {
    auto& user = *static_cast<DialogUser*>(data);
    window_testing::each_shown_file_chooser([&user](GtkFileChooser* chooser) {
      if (!user.filled) {
        // The title belongs to the window and is only copied, while the current name below is a
        // new string that must be freed.
        const gchar* title = gtk_window_get_title(GTK_WINDOW(chooser));
        user.title = title != nullptr ? title : "";
        gchar* name = gtk_file_chooser_get_current_name(chooser);
        user.suggested = name != nullptr ? name : "";
        g_free(name);
        // The chooser loads a folder in the background, so accepting in this same call could come
        // too early. That is left to a later tick.
        gtk_file_chooser_set_current_folder(chooser, user.folder.c_str());
        gtk_file_chooser_set_current_name(chooser, "summary.md");
        user.filled = true;
      } else if (window_testing::chooser_shows_folder(chooser, user.folder)) {
        gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
      }
    });
    // Keeps the timer going, as one accept may not be enough; the test that started it removes it.
    return G_SOURCE_CONTINUE;
  }
};

TEST_F(DesktopShellTest, SaveDialogAnswersTheChosenPath) {
  auto shell = make_shell(not_found);
  testing::TempDir folder;
  DialogUser user{folder.path().string()};
  // Started before the dialog, because run_dialog does not return until the dialog has been
  // answered.
  guint timer = g_timeout_add(200, &DialogUser::act, &user);
  DialogRequest request;
  request.kind = DialogRequest::Kind::SaveFile;
  request.title = "另存为 Markdown 文件";
  request.default_name = "Report.md";
  request.filters = {{"Markdown 文档", {"md", "markdown", "txt"}}};
  std::optional<std::string> chosen = shell->run_dialog(request);
  // The timer holds the address of a local object, so it must be gone before the test ends.
  g_source_remove(timer);
  EXPECT_EQ(user.title, "另存为 Markdown 文件");
  EXPECT_EQ(user.suggested, "Report.md");
  // The answer carries the name typed into the dialog, not the suggested Report.md.
  EXPECT_EQ(chosen, (folder.path() / "summary.md").string());
}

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
  // Waits for the exact content, not just for the file, since the dialog and the writing can still
  // be under way after the click has returned.
  EXPECT_TRUE(spin_until([&] {
    Result<std::string> text = read_file(saved);
    return text.ok() && *text == "{\"schema\": 1}";
  }));
  g_source_remove(timer);
  EXPECT_EQ(user.suggested, "quirlo-templates.json");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
    names.push_back(entry.path().filename().string());
  // Exactly one file may be in the folder, so a temporary file left under another name fails the
  // test.
  EXPECT_THAT(names, ElementsAre("summary.md"));
}

}  // namespace
}  // namespace quirlo
