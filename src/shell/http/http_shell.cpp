#include "shell/http/http_shell.h"

#include <httplib.h>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <sstream>
#include <thread>

#include "dispatch/in_place.h"
#include "dispatch/request_arguments.h"
#include "shell/assets/embedded_assets.h"
#include "shell/http/guarded_server.h"
#include "shell/page_security.h"
#include "util/files.h"
#include "util/idle_trim.h"
#include "util/json_text.h"
#include "util/paths.h"
#include "util/random.h"
#include "util/start_trace.h"

namespace quirlo {

namespace {
// The largest legitimate body is a file the editor sends as bytes: the attachment cap (200 MB),
// base64-encoded, plus room for the rest of the JSON.
constexpr size_t kMaxAttachmentBytes = 209'715'200;
constexpr size_t kMaxBodyBytes = (kMaxAttachmentBytes + 2) / 3 * 4 + (size_t{1} << 20);
constexpr const char* kDialogAnswersVariable = "QUIRLO_TEST_DIALOG_ANSWERS";
constexpr size_t kMaxDialogAnswersBytes = size_t{1} << 20;
constexpr auto kKeepAlive = std::chrono::seconds(15);

// Whether an Accept-Encoding header takes brotli ("br", not with q=0).
bool accepts_brotli(const std::string& accept_encoding) {
  std::istringstream items(accept_encoding);
  std::string item;
  while (std::getline(items, item, ',')) {
    size_t start = item.find_first_not_of(" \t");
    if (start == std::string::npos) continue;
    std::string coding = item.substr(start, item.find_first_of(" \t;", start) - start);
    if (coding != "br") continue;
    // "br;q=0" refuses it.
    size_t q = item.find("q=", start);
    return q == std::string::npos || std::strtod(item.c_str() + q + 2, nullptr) > 0;
  }
  return false;
}

}  // namespace

struct HttpShell::EventStream {
  std::string label;
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::string> pending;
  bool closed = false;
};

namespace {
// Named after part of the key: unknown to anyone else, so none can have made it beforehand.
std::filesystem::path downloads_folder(const std::string& key) {
  const char* temporary = std::getenv("TMPDIR");
  std::filesystem::path root = temporary != nullptr && temporary[0] == '/' ? temporary : "/tmp";
  return root / ("quirlo-downloads-" + key.substr(0, 16));
}
}  // namespace

HttpShell::HttpShell(PageCallHandler handler, ConnectionLimits limits)
    : handler_(std::move(handler)),
      key_(random_hex(20)),
      server_(std::make_unique<GuardedServer>(limits)),
      dialogs_([this](const std::string& event, const Json& payload) { emit(event, payload); },
               downloads_folder(key_)) {
  server_->set_client_key(key_);
  limit_request_bodies();
  // Small answers on a kept-alive connection would otherwise wait for delayed acknowledgements.
  server_->set_tcp_nodelay(true);
  // Before the catch-all GET of the interface files.
  install_dialog_routes();
  install_routes();
}

void HttpShell::limit_request_bodies() {
  server_->set_payload_max_length(kMaxBodyBytes);
  httplib::Server::HandlerWithResponse too_large = [](const httplib::Request& req,
                                                      httplib::Response& res) {
    if (res.status != 413) return httplib::Server::HandlerResponse::Unhandled;
    // The server takes a form body of a few KB only; a body within the limit was sent as a form.
    const bool json = req.get_header_value("Content-Type").starts_with("application/json");
    const bool within = req.get_header_value<uint64_t>("Content-Length") <= kMaxBodyBytes;
    res.set_content(!json && within ? std::string("request body sent as a form: commands take "
                                                  "JSON, sent with Content-Type: application/json")
                                    : "request body too large: at most " +
                                          std::to_string(kMaxBodyBytes >> 20) + " MB",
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
  dialogs_.stop(main_);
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

bool HttpShell::keyed(const httplib::Request& req) const {
  return trusted_origin(req.get_header_value("Host"), req.get_header_value("Origin")) &&
         req.get_header_value("X-Quirlo-Key") == key_;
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

std::optional<std::string> HttpShell::run_dialog(const DialogRequest& request) {
  const size_t index = dialogs_run_++;
  const char* answers_file = std::getenv(kDialogAnswersVariable);
  if (answers_file == nullptr || answers_file[0] == '\0') return dialogs_.run(request, main_);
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

namespace {

void set_reply_content(httplib::Response& res, CommandReply reply) {
  Json& value = reply.value;
  // With the charset the answer goes out uncompressed: the server library compresses only the
  // bare JSON type, with brotli at its slowest setting, which held a page of 10,000 blocks back
  // for seconds; over loopback compression gains nothing.
  constexpr const char* kJsonType = "application/json; charset=utf-8";
  if (!value.is_binary()) {
    res.set_content(answer_json_text(value), kJsonType);
    return;
  }
  // Raw bytes (a font file) and answers already written as JSON text (the page list of a large
  // workspace is megabytes) are streamed from the answer itself, never copied.
  const char* type = is_json_text_value(value) ? kJsonType : "application/octet-stream";
  auto bytes = std::make_shared<Json::binary_t>(std::move(value.get_binary()));
  res.set_content_provider(bytes->size(), type,
                           [bytes, until_sent = std::move(reply.until_sent)](
                               size_t offset, size_t length, httplib::DataSink& sink) {
                             return sink.write(
                                 reinterpret_cast<const char*>(bytes->data()) + offset, length);
                           });
}

}  // namespace

void HttpShell::install_routes() {
  auto forbidden = [](httplib::Response& res) {
    res.status = 403;
    res.set_content("forbidden", "text/plain; charset=utf-8");
  };

  // Called once the answer is written: what the exchange freed goes back to the system once the
  // process is quiet, never between the commands of a burst, which would fault it in again.
  server_->set_logger([](const httplib::Request& req, const httplib::Response&) {
    trace_start_phase("sent ", req.path);
    note_memory_activity();
  });

  server_->Post(
      R"(/ipc/([^/]+))", [this, forbidden](const httplib::Request& req, httplib::Response& res,
                                           const httplib::ContentReader& read_body) {
        if (!trusted_origin(req.get_header_value("Host"), req.get_header_value("Origin")) ||
            req.get_header_value("X-Quirlo-Key") != key_) {
          // Its body is still read off the connection (not kept), so a kept-alive connection's
          // next request starts where it should.
          read_body([](const char*, size_t) { return true; });
          return forbidden(res);
        }
        auto fail = [&res](const std::string& text) {
          res.status = 400;
          res.set_content(text, "text/plain; charset=utf-8");
        };
        // Read once into a buffer of its announced size: a page's save is megabytes, and read by
        // doubling it was taken three times over. One over the limit is refused as it is read.
        JsonTextBytes body;
        const auto length = req.get_header_value<uint64_t>("Content-Length");
        if (length <= kMaxBodyBytes) body.reserve(length);
        const bool read = read_body([&body](const char* data, size_t size) {
          body.insert(body.end(), data, data + size);
          return true;
        });
        if (!read) return;  // the status says why (413 over the limit, 400 cut off)
        // A form's body is not read as one: the limit the server keeps for forms.
        if (req.get_header_value("Content-Type").starts_with("application/x-www-form-urlencoded") &&
            body.size() > CPPHTTPLIB_FORM_URL_ENCODED_PAYLOAD_MAX_LENGTH) {
          res.status = 413;
          return;
        }
        std::string name = req.matches[1];
        Result<Json> parsed = request_arguments(name, std::move(body));
        if (!parsed.ok()) return fail(parsed.error().message());
        Json args = std::move(parsed).value();
        std::string label =
            req.has_header("X-Quirlo-Label") ? req.get_header_value("X-Quirlo-Label") : "main";
        auto answer = std::make_shared<std::promise<CommandReply>>();
        std::future<CommandReply> reply = answer->get_future();
        auto deliver = [this, name, args = std::move(args), label, answer]() mutable {
          handler_(name, std::move(args), label,
                   [answer](CommandReply r) { answer->set_value(std::move(r)); });
        };
        // A read runs here, beside the main thread and whatever it is doing; this thread waits
        // for the answer anyway.
        if (runs_beside_main(name)) {
          AsyncCallsInPlace here;
          deliver();
        } else {
          run_on_main(std::move(deliver));
        }
        CommandReply r = reply.get();
        if (!r.ok) return fail(r.error);
        set_reply_content(res, std::move(r));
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
    const EmbeddedAssetEntry* entry = resolve_embedded_entry(req.path);
    if (entry != nullptr && !entry->content_type.starts_with("text/html"))
      return serve_packed_asset(req, res, *entry);
    std::optional<EmbeddedFile> file = entry ? decompress_entry(*entry) : std::nullopt;
    if (!file) {
      res.status = 404;
      return res.set_content("not found", "text/plain; charset=utf-8");
    }
    std::string nonce = new_page_nonce();
    std::string html = with_page_nonce(std::move(file->bytes), nonce);
    // Only a page opened with the right key learns it: the key is what commands are checked by.
    if (req.get_param_value("key") == key_)
      html =
          inject_bootstrap(html, loopback_bootstrap(key_, path_text(dialogs_.downloads())), nonce);
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Content-Security-Policy", content_security_policy(nonce));
    res.set_header("Cache-Control", "no-store");
    res.set_content(html, file->content_type);
  });
}

// The file goes out as packed at build time: its brotli bytes to a client that takes them, else
// unpacked. Both through a provider of known length, which the server library never compresses
// again. A file under /assets/ is named by its content, so it never changes.
void HttpShell::serve_packed_asset(const httplib::Request& req, httplib::Response& res,
                                   const EmbeddedAssetEntry& entry) {
  res.set_header("X-Content-Type-Options", "nosniff");
  if (is_immutable_asset(req.path, entry.key)) res.set_header("Cache-Control", kImmutableCaching);
  res.set_header("Vary", "Accept-Encoding");
  std::shared_ptr<const std::string> unpacked;
  std::string_view body(reinterpret_cast<const char*>(entry.brotli), entry.brotli_size);
  if (accepts_brotli(req.get_header_value("Accept-Encoding"))) {
    res.set_header("Content-Encoding", "br");
  } else {
    std::optional<EmbeddedFile> file = decompress_entry(entry);
    if (!file) {
      res.status = 404;
      return res.set_content("not found", "text/plain; charset=utf-8");
    }
    unpacked = std::make_shared<const std::string>(std::move(file->bytes));
    body = *unpacked;
  }
  res.set_content_provider(body.size(), std::string(entry.content_type),
                           [body, unpacked](size_t offset, size_t length, httplib::DataSink& sink) {
                             return sink.write(body.data() + offset,
                                               std::min(length, body.size() - offset));
                           });
}

}  // namespace quirlo
