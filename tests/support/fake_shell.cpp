/*
 * Simulates a desktop shell in memory: actions append a line to a call log and then change the
 * window map, the single tray or the single shortcut, while plain queries leave the log alone. One
 * non-recursive mutex guards the log and that state, so methods log first and lock again
 * afterwards. Callbacks handed in by the code under test are copied under the lock and run outside
 * it, which lets them call back into the shell.
 */
#include "support/fake_shell.h"

namespace quirlo::testing {

FakeShell::FakeShell() { windows_["main"] = Window{WindowSpec{.label = "main"}, true, true}; }

// Takes the mutex itself, so calling it with the lock already held would deadlock.
void FakeShell::record(std::string call) {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.push_back(std::move(call));
}

void FakeShell::emit(const std::string& event, const Json& payload) {
  record("emit " + event + " " + to_json_text(payload));
}

void FakeShell::emit_to(const std::string& label, const std::string& event, const Json& payload) {
  record("emit_to " + label + " " + event + " " + to_json_text(payload));
}

Status FakeShell::create_window(const WindowSpec& spec) {
  // Logged before the error check, so a failed attempt still shows up in the calls.
  record("create " + spec.label);
  std::lock_guard<std::mutex> lock(mutex_);
  if (window_error) return AppError::plain(*window_error);
  for (auto& [label, window] : windows_) window.focused = false;
  // An existing window with the same label is replaced without an error. A window created with
  // shown false starts both hidden and unfocused.
  windows_[spec.label] = Window{spec, spec.shown, spec.shown};
  return {};
}

bool FakeShell::window_exists(const std::string& label) {
  std::lock_guard<std::mutex> lock(mutex_);
  return windows_.count(label) > 0;
}

// Shared path for verbs that touch one window: log, look up, change. An unknown label is logged
// too, then fails. The change runs under the mutex, so it must not call other methods of this
// class.
Status FakeShell::operate(const std::string& verb, const std::string& label,
                          const std::function<void(Window&)>& change) {
  record(verb + " " + label);
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return AppError::plain("window not found: " + label);
  change(it->second);
  return {};
}

Status FakeShell::show_window(const std::string& label) {
  return operate("show", label, [](Window& w) { w.visible = true; });
}

Status FakeShell::hide_window(const std::string& label) {
  return operate("hide", label, [](Window& w) {
    w.visible = false;
    // Hiding drops the focus as well, and a later show makes the window visible without giving it
    // back.
    w.focused = false;
  });
}

Status FakeShell::focus_window(const std::string& label) {
  // Does not go through operate because focus concerns the whole map: with "main" focused,
  // focusing "other" sets "main" to false and "other" to true. The label is checked first, so an
  // unknown one leaves the focus where it was.
  record("focus " + label);
  std::lock_guard<std::mutex> lock(mutex_);
  if (windows_.count(label) == 0) return AppError::plain("window not found: " + label);
  for (auto& [other, window] : windows_) window.focused = other == label;
  return {};
}

Status FakeShell::unminimize_window(const std::string& label) {
  // No minimized state is kept, so this only logs the call and checks that the label exists.
  return operate("unminimize", label, [](Window&) {});
}

Status FakeShell::center_window(const std::string& label) {
  return operate("center", label, [](Window&) {});
}

Status FakeShell::destroy_window(const std::string& label) {
  record("destroy " + label);
  std::lock_guard<std::mutex> lock(mutex_);
  if (windows_.erase(label) == 0) return AppError::plain("window not found: " + label);
  return {};
}

Result<bool> FakeShell::is_window_visible(const std::string& label) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return AppError::plain("window not found: " + label);
  return it->second.visible;
}

Result<bool> FakeShell::is_window_focused(const std::string& label) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return AppError::plain("window not found: " + label);
  return it->second.focused;
}

void FakeShell::set_close_request_handler(std::function<bool(const std::string&)> handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  close_handler_ = std::move(handler);
}

Status FakeShell::create_tray(TraySpec spec) {
  record("tray " + spec.id);
  std::lock_guard<std::mutex> lock(mutex_);
  if (tray_error) return AppError::plain(*tray_error);
  // There is one tray slot, so a second tray replaces the first even when its id differs.
  tray_ = std::move(spec);
  return {};
}

bool FakeShell::tray_exists(const std::string& id) {
  std::lock_guard<std::mutex> lock(mutex_);
  return tray_ && tray_->id == id;
}

void FakeShell::remove_tray(const std::string& id) {
  record("remove_tray " + id);
  std::lock_guard<std::mutex> lock(mutex_);
  // A different id leaves the current tray in place, though the call is logged either way.
  if (tray_ && tray_->id == id) tray_.reset();
}

Status FakeShell::register_global_shortcut(const Accelerator& accelerator,
                                           std::function<void()> on_press) {
  record("shortcut " + accelerator_text(accelerator));
  std::lock_guard<std::mutex> lock(mutex_);
  // On failure the earlier shortcut and its callback stay registered.
  if (shortcut_error) return AppError::plain(*shortcut_error);
  shortcut_ = accelerator;
  on_shortcut_ = std::move(on_press);
  return {};
}

void FakeShell::unregister_global_shortcuts() {
  record("unregister_shortcuts");
  std::lock_guard<std::mutex> lock(mutex_);
  shortcut_.reset();
  on_shortcut_ = nullptr;
}

std::optional<std::string> FakeShell::run_dialog(const DialogRequest& request) {
  record("dialog " + request.title);
  std::lock_guard<std::mutex> lock(mutex_);
  dialog_requests.push_back(request);
  // An empty queue and a queued nullopt give the caller the same result, so a test can queue
  // nullopt to place a dialog without an answer between answered ones.
  if (dialog_answers.empty()) return std::nullopt;
  std::optional<std::string> answer = dialog_answers.front();
  dialog_answers.erase(dialog_answers.begin());
  return answer;
}

Status FakeShell::notify(const std::string& title, const std::string&) {
  record("notify " + title);
  return {};
}

void FakeShell::quit(int exit_code) { record("quit " + std::to_string(exit_code)); }

std::vector<std::string> FakeShell::calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

void FakeShell::clear_calls() {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.clear();
}

std::optional<FakeShell::Window> FakeShell::window(const std::string& label) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second;
}

// Changes focus without logging, since this is the test acting and not the code under test.
void FakeShell::blur_all() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& [label, window] : windows_) window.focused = false;
}

std::optional<TraySpec> FakeShell::tray() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return tray_;
}

std::optional<Accelerator> FakeShell::shortcut() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return shortcut_;
}

void FakeShell::press_shortcut() {
  std::function<void()> press;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Copied so the callback runs with the mutex free; it may show or focus windows, which would
    // otherwise deadlock.
    press = on_shortcut_;
  }
  if (press) press();
}

bool FakeShell::request_close(const std::string& label) {
  std::function<bool(const std::string&)> handler;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    handler = close_handler_;
  }
  // Without a handler nothing objects, so the window closes.
  bool keep = handler && handler(label);
  if (!keep) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Erasing by label does nothing if the handler has already destroyed the window. No "destroy"
    // line is logged for this removal.
    windows_.erase(label);
  }
  return keep;
}

// Modifiers come in a fixed order, whatever order the caller set them in: shift and control with
// key "n" give "control+shift+n". Expected log lines must use that order.
std::string accelerator_text(const Accelerator& accelerator) {
  std::string text;
  if (accelerator.control) text += "control+";
  if (accelerator.alt) text += "alt+";
  if (accelerator.shift) text += "shift+";
  if (accelerator.super) text += "super+";
  return text + accelerator.key;
}

}  // namespace quirlo::testing
