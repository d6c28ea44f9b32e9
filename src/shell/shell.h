// The one interface through which the back end talks to windows and the desktop, whatever the
// transport: events, windows, tray, global shortcut, dialogs, notifications, main-thread hand-off.
// Window, tray and dialog operations may come from any thread; the desktop runs them on its
// main thread (run_on_main gets there), and the caller waits.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "util/error.h"
#include "util/json.h"

namespace quirlo {

// The answer to one command call: a JSON value, or the error text that rejects the call.
struct CommandReply {
  bool ok = true;
  Json value;
  std::string error;
  // Kept by the transport until it has written the answer (or dropped it): work that should not
  // compete with sending a large answer starts when the last holder lets go.
  std::shared_ptr<void> until_sent;

  static CommandReply success(Json v) { return {true, std::move(v), {}}; }
  static CommandReply failure(std::string text) { return {false, nullptr, std::move(text)}; }
};

// Hands a page's call to the application; `done` is called exactly once, on any thread.
using PageCallHandler =
    std::function<void(const std::string& name, Json args, const std::string& window_label,
                       std::function<void(CommandReply)> done)>;

struct WindowSpec {
  std::string label;
  std::string url;  // inside the embedded interface, e.g. "index.html?quick=1"
  std::string title;
  int width = 1320;
  int height = 840;
  std::optional<int> min_width;
  std::optional<int> min_height;
  bool resizable = true;
  bool decorations = true;
  bool overlay_title_bar = false;  // content drawn under a transparent title bar, title hidden
  bool minimizable = true;
  bool maximizable = true;
  bool always_on_top = false;
  bool centered = false;
  bool shown = true;  // false: built and loaded unseen, until show_window
  // Called once on the main thread when the page says its start is over (`window.started()`),
  // or when it never will: its load failed or its web process ended.
  std::function<void()> on_started;
};

struct TrayMenuItem {
  std::string id;  // empty for a separator
  std::string label;
};

struct TraySpec {
  std::string id;
  std::string tooltip;
  std::vector<TrayMenuItem> items;
  std::function<void(const std::string& item_id)> on_menu_item;
  std::function<void()> on_left_click;  // on release of the left button
};

// A system-wide shortcut: modifiers and one key, parsed by the application.
struct Accelerator {
  bool control = false;  // "CommandOrControl", "Control", "Ctrl"
  bool alt = false;
  bool shift = false;
  bool super = false;
  std::string key;  // X keysym name, e.g. "n", "F5", "space"
};

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot
};

struct DialogRequest {
  enum class Kind { PickFolder, OpenFile, SaveFile } kind = Kind::OpenFile;
  std::string title;
  std::optional<std::string> start_folder;
  std::optional<std::string> default_name;
  std::vector<FileFilter> filters;
  // A save of a copy the user takes away (an export): a browser receives it as a download.
  bool export_copy = false;
};

class Shell {
 public:
  virtual ~Shell() = default;

  // Events to every listening window, or to the windows with one label.
  virtual void emit(const std::string& event, const Json& payload) = 0;
  virtual void emit_to(const std::string& label, const std::string& event, const Json& payload) = 0;

  // Runs a task on the "main" thread, the one that owns the windows. The served transport runs
  // its synchronous commands there too; the desktop runs them on a command thread beside it.
  virtual void run_on_main(std::function<void()> task) = 0;

  // Windows, by label. Operations on a missing window fail.
  virtual Status create_window(const WindowSpec& spec) = 0;
  virtual bool window_exists(const std::string& label) = 0;
  virtual Status show_window(const std::string& label) = 0;
  virtual Status hide_window(const std::string& label) = 0;
  virtual Status focus_window(const std::string& label) = 0;
  virtual Status unminimize_window(const std::string& label) = 0;
  virtual Status center_window(const std::string& label) = 0;
  virtual Status destroy_window(const std::string& label) = 0;
  virtual Result<bool> is_window_visible(const std::string& label) = 0;
  virtual Result<bool> is_window_focused(const std::string& label) = 0;
  // Asked on every close request; returning true keeps the window open.
  virtual void set_close_request_handler(std::function<bool(const std::string& label)> handler) = 0;

  // Tray icon. A desktop without tray support fails with kNoTraySupport.
  virtual Status create_tray(TraySpec spec) = 0;
  virtual bool tray_exists(const std::string& id) = 0;
  virtual void remove_tray(const std::string& id) = 0;

  // Global shortcut; on_press runs on the main thread.
  virtual Status register_global_shortcut(const Accelerator& accelerator,
                                          std::function<void()> on_press) = 0;
  virtual void unregister_global_shortcuts() = 0;

  // A modal native dialog; the chosen path, or nothing when cancelled.
  virtual std::optional<std::string> run_dialog(const DialogRequest& request) = 0;

  virtual Status notify(const std::string& title, const std::string& body) = 0;

  // Ends the program with the exit code.
  virtual void quit(int exit_code) = 0;
};

// The error text of create_tray on a desktop that has no tray.
inline constexpr const char* kNoTraySupport = "no tray support";

}  // namespace quirlo
