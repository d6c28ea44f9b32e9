// The loopback transport: the interface served on 127.0.0.1 for browsers and end-to-end tests.
//
//   POST /ipc/<command>   body: JSON object of arguments, header X-Quirlo-Key
//                         200 JSON value | 400 error text | 403 wrong key, Host or Origin
//   GET  /events?key=&label=   Server-Sent Events
//   GET  /, /assets/...   the embedded interface; HTML carries a fresh CSP nonce
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "shell/http/connection_limits.h"
#include "shell/http/page_dialogs.h"
#include "shell/main_executor.h"
#include "shell/shell.h"
#include "util/error.h"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace quirlo {

class GuardedServer;
struct EmbeddedAssetEntry;

class HttpShell : public Shell {
 public:
  explicit HttpShell(PageCallHandler handler, ConnectionLimits limits = {});
  ~HttpShell() override;

  // Binds 127.0.0.1 on the port (0: any free one) and returns the port.
  Result<int> bind(int port);
  // Blocks serving requests until stop().
  void serve();
  void stop();

  const std::string& key() const { return key_; }
  // "http://127.0.0.1:<port>/?key=<key>"
  std::string address() const;

  void emit(const std::string& event, const Json& payload) override;
  void emit_to(const std::string& label, const std::string& event, const Json& payload) override;
  void run_on_main(std::function<void()> task) override { main_.post(std::move(task)); }

  // Windows here are browser pages the user opens; the shell only keeps their labels.
  Status create_window(const WindowSpec& spec) override;
  bool window_exists(const std::string& label) override;
  Status show_window(const std::string& label) override { return known(label); }
  Status hide_window(const std::string& label) override { return known(label); }
  Status focus_window(const std::string& label) override { return known(label); }
  Status unminimize_window(const std::string& label) override { return known(label); }
  Status center_window(const std::string& label) override { return known(label); }
  Status destroy_window(const std::string& label) override;
  Result<bool> is_window_visible(const std::string& label) override;
  Result<bool> is_window_focused(const std::string& label) override;
  void set_close_request_handler(std::function<bool(const std::string&)>) override {}

  // No tray and no global shortcut behind a browser.
  Status create_tray(TraySpec) override { return AppError::plain(kNoTraySupport); }
  bool tray_exists(const std::string&) override { return false; }
  void remove_tray(const std::string&) override {}
  Status register_global_shortcut(const Accelerator&, std::function<void()>) override;
  void unregister_global_shortcuts() override {}

  // Dialogs are the page's (see page_dialogs.h): exports arrive as downloads, other choices in
  // an in-page chooser while other commands go on being answered. For tests, the environment
  // variable QUIRLO_TEST_DIALOG_ANSWERS may name a file of answers instead, one line per dialog
  // in the order they are opened (an empty line, or no line left, cancels that dialog).
  std::optional<std::string> run_dialog(const DialogRequest& request) override;
  Status notify(const std::string&, const std::string&) override { return {}; }
  void quit(int exit_code) override;
  int exit_code() const { return exit_code_; }

 private:
  struct EventStream;

  void install_routes();
  void install_dialog_routes();
  bool keyed(const httplib::Request& req) const;
  void limit_request_bodies();
  static void serve_packed_asset(const httplib::Request& req, httplib::Response& res,
                                 const EmbeddedAssetEntry& entry);
  bool trusted_origin(const std::string& host, const std::string& origin) const;
  void publish(const std::string* label, const std::string& event, const Json& payload);
  Status known(const std::string& label);

  PageCallHandler handler_;
  std::string key_;
  int port_ = 0;
  std::unique_ptr<GuardedServer> server_;
  // Before the executor, so that a dialog its thread waits in outlives that thread.
  PageDialogs dialogs_;
  MainExecutor main_;

  std::mutex streams_mutex_;
  std::list<std::shared_ptr<EventStream>> streams_;
  std::atomic<bool> stopping_{false};
  // serve() and stop() meet here: a stop that comes before the server listens must not leave
  // serve() to block forever afterwards.
  std::mutex serve_mutex_;
  bool serving_ = false;
  std::atomic<bool> listen_returned_{false};
  std::atomic<int> exit_code_{0};
  std::atomic<size_t> dialogs_run_{0};

  std::mutex windows_mutex_;
  std::set<std::string> windows_{"main"};
};

}  // namespace quirlo
