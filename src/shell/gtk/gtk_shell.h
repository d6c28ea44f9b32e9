// The desktop transport: GTK 3 windows, each holding a WebKitGTK view of the embedded interface
// served from quirlo://localhost. Build it, use it and destroy it on the thread that called
// desktop_available() and runs the loop. Page calls that do not run beside that thread run on a
// command thread of the shell's own, in the order they came; the window, tray, shortcut, dialog
// and notification calls they make (like emit, emit_to and run_on_main from any thread) are run
// on the loop's thread. One GtkShell exists at a time: the process has one web context.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "shell/desktop_module.h"

namespace quirlo {

// Initialises GTK on the calling thread; false when no display can be opened.
bool desktop_available();

class GtkShell : public WindowShell {
 public:
  struct Impl;

  explicit GtkShell(std::unique_ptr<Impl> impl);
  ~GtkShell() override;
  GtkShell(const GtkShell&) = delete;
  GtkShell& operator=(const GtkShell&) = delete;

  // Runs the event loop until quit() or until the last window has closed, then lets the page
  // calls already sent finish, and returns the exit code. From then on the main thread takes no
  // work: later run_on_main tasks are dropped, so the blocking pool can be drained before the
  // shell is destroyed.
  int run() override;

  // Runs `body`, the body of an async function, in the top frame of a window's page; `done`
  // receives its JSON result (null for undefined) on the main thread. For diagnostics and tests.
  void run_page_script(const std::string& label, const std::string& body,
                       std::function<void(Result<Json>)> done);
  // How often the scheme has been asked for each interface file, by path. For diagnostics and
  // tests: a page that fetches a module twice wastes its start.
  std::map<std::string, int> asset_requests() const;

  void emit(const std::string& event, const Json& payload) override;
  void emit_to(const std::string& label, const std::string& event, const Json& payload) override;
  void run_on_main(std::function<void()> task) override;

  Status create_window(const WindowSpec& spec) override;
  bool window_exists(const std::string& label) override;
  Status show_window(const std::string& label) override;
  Status hide_window(const std::string& label) override;
  Status focus_window(const std::string& label) override;
  Status unminimize_window(const std::string& label) override;
  Status center_window(const std::string& label) override;
  Status destroy_window(const std::string& label) override;
  Result<bool> is_window_visible(const std::string& label) override;
  Result<bool> is_window_focused(const std::string& label) override;
  void set_close_request_handler(std::function<bool(const std::string&)> handler) override;

  Status create_tray(TraySpec spec) override;
  bool tray_exists(const std::string& id) override;
  void remove_tray(const std::string& id) override;

  Status register_global_shortcut(const Accelerator& accelerator,
                                  std::function<void()> on_press) override;
  void unregister_global_shortcuts() override;

  std::optional<std::string> run_dialog(const DialogRequest& request) override;
  Status notify(const std::string& title, const std::string& body) override;
  void quit(int exit_code) override;

 private:
  std::unique_ptr<Impl> impl_;
};

// Call after desktop_available() returned true. Fails while another GtkShell exists.
Result<std::unique_ptr<GtkShell>> make_gtk_shell(PageCallHandler handler);

}  // namespace quirlo
