#include "shell/http/http_shell.h"

#include <httplib.h>
#include <chrono>
#include <cstdlib>
#include <future>
#include <sstream>
#include <thread>

#include "shell/assets/embedded_assets.h"
#include "shell/http/guarded_server.h"
#include "shell/page_security.h"
#include "util/files.h"
#include "util/random.h"

namespace quirlo {

namespace {
// The largest legitimate body is a file the editor sends as bytes: the attachment cap (200 MB),
// base64-encoded, plus room for the rest of the JSON.
constexpr size_t kMaxAttachmentBytes = 209'715'200;
constexpr size_t kMaxBodyBytes = (kMaxAttachmentBytes + 2) / 3 * 4 + (size_t{1} << 20);
constexpr const char* kDialogAnswersVariable = "QUIRLO_TEST_DIALOG_ANSWERS";
constexpr size_t kMaxDialogAnswersBytes = size_t{1} << 20;
constexpr auto kKeepAlive = std::chrono::seconds(15);
}  // namespace

struct HttpShell::EventStream {
  std::string label;
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::string> pending;
  bool closed = false;
};

HttpShell::HttpShell(PageCallHandler handler, ConnectionLimits limits)
    : handler_(std::move(handler)),
      key_(random_hex(20)),
      server_(std::make_unique<GuardedServer>(limits)) {
  limit_request_bodies();
  install_routes();
}

void HttpShell::limit_request_bodies() {
  server_->set_payload_max_length(kMaxBodyBytes);
  httplib::Server::HandlerWithResponse too_large = [](const httplib::Request&,
                                                      httplib::Response& res) {
    if (res.status != 413) return httplib::Server::HandlerResponse::Unhandled;
    res.set_content(
        "request body too large: at most " + std::to_string(kMaxBodyBytes >> 20) + " MB",
        "text/plain; charset=utf-8");
    return httplib::Server::HandlerResponse::Handled;
  };
  server_->set_error_handler(std::move(too_large));
}

HttpShell::~HttpShell() { stop(); }

Result<int> HttpShell::bind(int port) {
  int bound = port == 0 ? server_->bind_to_any_port("127.0.0.1")
                        : (server_->bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound < 0) return AppError::io("cannot listen on 127.0.0.1:" + std::to_string(port));
  server_->widen_backlog();
  port_ = bound;
  return bound;
}

void HttpShell::serve() {
  {
    std::lock_guard<std::mutex> lock(serve_mutex_);
    if (stopping_) return;
    serving_ = true;
  }
  server_->listen_after_bind();
  listen_returned_ = true;
}

void HttpShell::stop() {
  bool serving = false;
  {
    std::lock_guard<std::mutex> lock(serve_mutex_);
    if (stopping_.exchange(true)) return;
    serving = serving_;
  }
  {
    std::lock_guard<std::mutex> lock(streams_mutex_);
    for (auto& stream : streams_) {
      std::lock_guard<std::mutex> stream_lock(stream->mutex);
      stream->closed = true;
      stream->wake.notify_all();
    }
  }
  if (!serving) return;
  // The server ignores a stop until it runs; wait for it to start (or to have given up).
  while (!server_->is_running() && !listen_returned_)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  server_->stop();
}

std::string HttpShell::address() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/?key=" + key_;
}

bool HttpShell::trusted_origin(const std::string& host, const std::string& origin) const {
  const std::string self = "127.0.0.1:" + std::to_string(port_);
  return host == self && (origin.empty() || origin == "http://" + self);
}

void HttpShell::emit(const std::string& event, const Json& payload) {
  publish(nullptr, event, payload);
}

void HttpShell::emit_to(const std::string& label, const std::string& event, const Json& payload) {
  publish(&label, event, payload);
}

void HttpShell::publish(const std::string* label, const std::string& event, const Json& payload) {
  std::string frame = "event: " + event + "\ndata: " + to_json_text(payload) + "\n\n";
  std::lock_guard<std::mutex> lock(streams_mutex_);
  for (auto& stream : streams_) {
    if (label && stream->label != *label) continue;
    std::lock_guard<std::mutex> stream_lock(stream->mutex);
    stream->pending.push_back(frame);
    stream->wake.notify_all();
  }
}

Status HttpShell::known(const std::string& label) {
  if (!window_exists(label)) return AppError::plain("window not found: " + label);
  return {};
}

Status HttpShell::create_window(const WindowSpec& spec) {
  std::lock_guard<std::mutex> lock(windows_mutex_);
  windows_.insert(spec.label);
  return {};
}

bool HttpShell::window_exists(const std::string& label) {
  std::lock_guard<std::mutex> lock(windows_mutex_);
  return windows_.count(label) > 0;
}

Status HttpShell::destroy_window(const std::string& label) {
  std::lock_guard<std::mutex> lock(windows_mutex_);
  if (windows_.erase(label) == 0) return AppError::plain("window not found: " + label);
  return {};
}

Result<bool> HttpShell::is_window_visible(const std::string& label) {
  TRY_STATUS(known(label));
  return true;
}

Result<bool> HttpShell::is_window_focused(const std::string& label) {
  TRY_STATUS(known(label));
  return false;
}

Status HttpShell::register_global_shortcut(const Accelerator&, std::function<void()>) {
  return AppError::plain("global shortcuts are not available when serving over loopback");
}

std::optional<std::string> HttpShell::run_dialog(const DialogRequest&) {
  const size_t index = dialogs_run_++;
  const char* answers_file = std::getenv(kDialogAnswersVariable);
  if (answers_file == nullptr || answers_file[0] == '\0') return std::nullopt;
  // Read at every dialog, so a test may add answers while the program runs.
  Result<std::string> answers = read_file(answers_file, kMaxDialogAnswersBytes);
  if (!answers.ok()) return std::nullopt;
  std::istringstream lines(*answers);
  std::string line;
  for (size_t i = 0; i <= index; ++i) {
    if (!std::getline(lines, line)) return std::nullopt;
  }
  if (line.empty()) return std::nullopt;
  return line;
}

void HttpShell::quit(int exit_code) {
  exit_code_ = exit_code;
  stop();
}

void HttpShell::install_routes() {
  auto forbidden = [](httplib::Response& res) {
    res.status = 403;
    res.set_content("forbidden", "text/plain; charset=utf-8");
  };

  server_->Post(
      R"(/ipc/([^/]+))", [this, forbidden](const httplib::Request& req, httplib::Response& res) {
        if (!trusted_origin(req.get_header_value("Host"), req.get_header_value("Origin")) ||
            req.get_header_value("X-Quirlo-Key") != key_) {
          return forbidden(res);
        }
        auto fail = [&res](const std::string& text) {
          res.status = 400;
          res.set_content(text, "text/plain; charset=utf-8");
        };
        Json args = Json::object();
        if (!req.body.empty()) {
          Result<Json> parsed = parse_json(req.body);
          if (!parsed.ok()) return fail("invalid JSON arguments: " + parsed.error().message());
          args = std::move(parsed).value();
          if (!args.is_object()) return fail("invalid JSON arguments: expected an object");
        }
        std::string label =
            req.has_header("X-Quirlo-Label") ? req.get_header_value("X-Quirlo-Label") : "main";
        auto answer = std::make_shared<std::promise<CommandReply>>();
        std::future<CommandReply> reply = answer->get_future();
        std::string name = req.matches[1];
        run_on_main([this, name, args = std::move(args), label, answer]() mutable {
          handler_(name, std::move(args), label,
                   [answer](CommandReply r) { answer->set_value(std::move(r)); });
        });
        CommandReply r = reply.get();
        if (!r.ok) return fail(r.error);
        // With the charset the answer goes out uncompressed: the server library compresses only
        // the bare JSON type, with brotli at its slowest setting, which held a page of 10,000
        // blocks back for seconds; over loopback compression gains nothing.
        res.set_content(to_json_text(r.value), "application/json; charset=utf-8");
      });

  // A page's own event for the other windows ("quick-capture:saved").
  server_->Post("/emit", [this, forbidden](const httplib::Request& req, httplib::Response& res) {
    if (!trusted_origin(req.get_header_value("Host"), req.get_header_value("Origin")) ||
        req.get_header_value("X-Quirlo-Key") != key_) {
      return forbidden(res);
    }
    Result<Json> body = parse_json(req.body);
    if (!body.ok() || !body->is_object() || !(*body)["event"].is_string()) {
      res.status = 400;
      return res.set_content("invalid event", "text/plain; charset=utf-8");
    }
    emit((*body)["event"].get<std::string>(), (*body)["payload"]);
    res.set_content("null", "application/json");
  });

  server_->Get("/events", [this, forbidden](const httplib::Request& req, httplib::Response& res) {
    if (!trusted_origin(req.get_header_value("Host"), req.get_header_value("Origin")) ||
        req.get_param_value("key") != key_) {
      return forbidden(res);
    }
    auto stream = std::make_shared<EventStream>();
    stream->label = req.get_param_value("label");
    stream->pending.push_back(": connected\n\n");
    {
      std::lock_guard<std::mutex> lock(streams_mutex_);
      streams_.push_back(stream);
    }
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, stream](size_t, httplib::DataSink& sink) {
          std::unique_lock<std::mutex> lock(stream->mutex);
          if (stream->pending.empty() && !stream->closed) stream->wake.wait_for(lock, kKeepAlive);
          if (stream->closed || stopping_) return false;
          if (stream->pending.empty()) stream->pending.push_back(": keep-alive\n\n");
          while (!stream->pending.empty()) {
            std::string frame = std::move(stream->pending.front());
            stream->pending.pop_front();
            if (!sink.write(frame.data(), frame.size())) return false;
          }
          return true;
        },
        [this, stream](bool) {
          std::lock_guard<std::mutex> lock(streams_mutex_);
          streams_.remove(stream);
        });
  });

  server_->Get(".*", [this, forbidden](const httplib::Request& req, httplib::Response& res) {
    if (!trusted_origin(req.get_header_value("Host"), req.get_header_value("Origin")))
      return forbidden(res);
    std::optional<EmbeddedFile> file = resolve_embedded_request(req.path);
    if (!file) {
      res.status = 404;
      return res.set_content("not found", "text/plain; charset=utf-8");
    }
    res.set_header("X-Content-Type-Options", "nosniff");
    if (file->content_type.starts_with("text/html")) {
      std::string nonce = new_page_nonce();
      std::string html = std::move(file->bytes);
      // Only a page opened with the right key learns it: the key is what commands are checked by.
      if (req.get_param_value("key") == key_)
        html = inject_bootstrap(html, loopback_bootstrap(key_), nonce);
      res.set_header("Content-Security-Policy", content_security_policy(nonce));
      res.set_header("Cache-Control", "no-store");
      return res.set_content(html, file->content_type);
    }
    res.set_content(file->bytes, file->content_type);
  });
}

}  // namespace quirlo
