// A Shell that keeps windows, tray and shortcut in memory and records every call, one line each,
// in order. Tasks for the main thread run at once, on the calling thread.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/shell.h"

namespace quirlo::testing {

class FakeShell : public Shell {
 public:
  struct Window {
    WindowSpec spec;
    bool visible = true;
    bool focused = false;
  };

  // Starts with a visible window "main".
  FakeShell();

  // "emit <event> <payload>", "emit_to <label> <event> <payload>"
  void emit(const std::string& event, const Json& payload) override;
  void emit_to(const std::string& label, const std::string& event, const Json& payload) override;
  void run_on_main(std::function<void()> task) override { task(); }

  // "create <label>", "show <label>", "hide", "focus", "unminimize", "center", "destroy"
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

  // "tray <id>", "remove_tray <id>"
  Status create_tray(TraySpec spec) override;
  bool tray_exists(const std::string& id) override;
  void remove_tray(const std::string& id) override;

  // "shortcut <modifiers+key>", "unregister_shortcuts"
  Status register_global_shortcut(const Accelerator& accelerator,
                                  std::function<void()> on_press) override;
  void unregister_global_shortcuts() override;

  // "dialog <title>"; answers the queued answers in order, then nothing.
  std::optional<std::string> run_dialog(const DialogRequest& request) override;
  Status notify(const std::string& title, const std::string& body) override;
  // "quit <code>"
  void quit(int exit_code) override;

  // What the test controls.
  std::optional<std::string> window_error;    // create_window fails with it
  std::optional<std::string> tray_error;      // create_tray fails with it
  std::optional<std::string> shortcut_error;  // register_global_shortcut fails with it
  std::vector<std::optional<std::string>> dialog_answers;
  // Every dialog asked for, in order.
  std::vector<DialogRequest> dialog_requests;

  // What the test reads and does.
  std::vector<std::string> calls() const;
  void clear_calls();
  std::optional<Window> window(const std::string& label) const;
  // Another window takes the focus away from all of ours.
  void blur_all();
  std::optional<TraySpec> tray() const;
  std::optional<Accelerator> shortcut() const;
  void press_shortcut();
  // The close handler's answer: true when the window stays open (closed otherwise).
  bool request_close(const std::string& label);

 private:
  void record(std::string call);
  Status operate(const std::string& verb, const std::string& label,
                 const std::function<void(Window&)>& change);

  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  std::map<std::string, Window> windows_;
  std::optional<TraySpec> tray_;
  std::optional<Accelerator> shortcut_;
  std::function<void()> on_shortcut_;
  std::function<bool(const std::string&)> close_handler_;
};

// "control+alt+n" style text of an accelerator.
std::string accelerator_text(const Accelerator& accelerator);

}  // namespace quirlo::testing
