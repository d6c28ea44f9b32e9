// Inside the desktop shell: what its files share. GTK and WebKit types stay behind this header.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/gtk/gtk_shell.h"
#include "shell/gtk/main_queue.h"
#include "shell/main_executor.h"

namespace quirlo {

struct HeldKeyFree {
  void operator()(GdkEvent* event) const;
};

struct DesktopWindow {
  GtkShell::Impl* shell = nullptr;
  uint64_t serial = 0;  // never reused, unlike labels
  std::string label;
  std::string key;  // the invoke key its page's requests must carry
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  bool closing = false;  // the page's close handlers are running
  int width = 0;
  int height = 0;
  bool drag_inside = false;
  bool dropping = false;
  // The view's last button press while that button is held: a move the page asks for starts
  // from it, as the window manager needs the press itself and not where the pointer is by then.
  struct Press {
    guint button = 0;
    int x_root = 0;
    int y_root = 0;
    guint32 time = 0;
  };
  std::optional<Press> held_press;
  std::function<void()> on_started;  // emptied when called
  // Until the page's first script has run, the window's keys wait (early_keys.cpp).
  bool keys_ready = false;
  std::vector<std::unique_ptr<GdkEvent, HeldKeyFree>> held_keys;
};

// Defined where they are used (tray.cpp, desktop_services.cpp).
struct TrayIcon;
struct KeyBinding;
struct TrayIconDelete {
  void operator()(TrayIcon* tray) const;
};
struct KeyBindingDelete {
  void operator()(KeyBinding* binding) const;
};

struct GtkShell::Impl {
  explicit Impl(PageCallHandler page_handler);
  ~Impl();

  PageCallHandler handler;
  std::shared_ptr<MainQueue> queue = std::make_shared<MainQueue>();
  const std::thread::id loop_thread = std::this_thread::get_id();
  // The page's commands that do not run beside the loop (saves, other writes, anything that
  // answers in the dispatcher): one at a time, in the order the pages sent them, off the loop, so
  // a long write neither holds the window's painting nor the next request. Emptied before the
  // rest of the shell goes.
  std::unique_ptr<MainExecutor> commands = std::make_unique<MainExecutor>();
  GMainLoop* loop = nullptr;
  std::atomic<int> exit_code{0};
  std::atomic<bool> quit_requested{false};
  bool shutting_down = false;

  std::map<std::string, std::unique_ptr<DesktopWindow>> windows;
  uint64_t next_serial = 1;
  std::function<bool(const std::string&)> close_handler;

  std::map<uint64_t, WebKitURISchemeRequest*> pending_requests;  // each holds a reference
  uint64_t next_request = 1;
  std::map<std::string, int> asset_requests;  // by path, since the shell was made

  std::map<std::string, std::unique_ptr<TrayIcon, TrayIconDelete>> trays;
  std::vector<std::unique_ptr<KeyBinding, KeyBindingDelete>> bindings;

  // Windows (gtk_shell.cpp).
  DesktopWindow* find(const std::string& label);
  DesktopWindow* find_serial(uint64_t serial);
  DesktopWindow* find_view(WebKitWebView* view);
  void request_close(uint64_t serial);
  void close_now(uint64_t serial);
  void forget(DesktopWindow* window);
  void quit(int code);
  // Waits until the commands sent so far have run (their answers, once the loop has ended, are
  // dropped).
  void finish_commands();

  // A window, tray, shortcut, dialog or notification call from a command: GTK is touched on the
  // loop's thread only, so the call runs there and its caller waits. A call that never runs
  // there (the loop has ended) answers `closed`. Never from the loop's own thread.
  bool off_loop() const { return std::this_thread::get_id() != loop_thread; }
  template <typename T>
  T on_loop(const std::function<T()>& task, T closed) {
    auto done = std::make_shared<std::promise<T>>();
    std::future<T> result = done->get_future();
    // The task holds the only promise: dropped unrun, it breaks the wait.
    queue->post([done = std::move(done), &task] { done->set_value(task()); });
    try {
      return result.get();
    } catch (const std::future_error&) {
      return closed;
    }
  }

  // Web views (web_views.cpp).
  WebKitWebView* make_view(DesktopWindow& window);
  void handle_request(WebKitURISchemeRequest* request);
  void deliver(DesktopWindow& window, const std::string& kind, const std::string& name,
               const Json& payload);
  void run_close_handlers(DesktopWindow& window);
  // The page's start is over (it said so, its load failed or its process ended): on_started runs.
  void end_start(DesktopWindow& window);
  // Stamps of the page's own start (its files, its parse, its first paint), when tracing.
  void trace_page_timings(DesktopWindow& window);
  void finish_reply(uint64_t request_id, CommandReply reply);
  void release_pending_requests();
  // Events to every window (label null) or to one, from any thread.
  void emit_event(const std::string* label, const std::string& event, const Json& payload);

  // What a page asks of the shell itself (page_operations.cpp).
  CommandReply page_emit(const Json& args);
  CommandReply window_operation(DesktopWindow& window, const std::string& name, const Json& args);
  CommandReply notification_operation(const std::string& name, const Json& args);

  // Trays, shortcuts, notifications (desktop_services.cpp, tray.cpp).
  void remove_all_trays();
  void unbind_all();
  Status send_notification(const std::string& title, const std::string& body);
  bool notifications_available();
};

// What a call that needs the loop answers once the loop has ended.
inline AppError loop_ended() { return AppError::plain("the application is shutting down"); }

// Keys that come before the page can take them (early_keys.cpp): held from the window's start and
// from each new application document on, passed to the view once its page says it is ready.
void hold_early_keys(DesktopWindow& window);
void hold_keys_for_document(DesktopWindow& window, const char* uri);
void pass_held_keys(DesktopWindow& window);

// The one web context of the process; its scheme handler serves the current shell.
WebKitWebContext* shared_web_context();
// The native file dialog, modal in a nested loop; the chosen path, or nullopt when cancelled.
std::optional<std::string> run_native_dialog(const DialogRequest& request);
// Downloads the pages start are saved where the user chooses (downloads.cpp).
void handle_downloads(WebKitWebContext* context);
// The shell whose windows the scheme serves now, or null.
GtkShell::Impl*& current_shell();

}  // namespace quirlo
