// The routes of the page's dialogs and downloads. They are answered on the server's own threads,
// never on the main executor, which may be waiting in the very dialog they answer.
//
//   POST /dialog/open                 the open dialogs
//   POST /dialog/answer {id, path}    a path, or null to cancel
//   POST /dialog/list {id, path}      a folder's folders and files, while that dialog is open
//   POST /download/files {path}       the files one export wrote, for downloading
//   GET  /download?key=&path=         one such file, removed once sent
#include <httplib.h>
#include <cctype>
#include <fstream>
#include <memory>

#include "shell/http/guarded_server.h"
#include "shell/http/http_shell.h"
#include "util/json_text.h"
#include "util/paths.h"

namespace quirlo {
namespace {

namespace fs = std::filesystem;

void fail(httplib::Response& res, int status, const std::string& text) {
  res.status = status;
  res.set_content(text, "text/plain; charset=utf-8");
}

void reply(httplib::Response& res, const Json& value) {
  res.set_content(to_json_text(value), "application/json; charset=utf-8");
}

std::optional<Json> object_body(const httplib::Request& req, httplib::Response& res) {
  Result<Json> body = parse_json(req.body.empty() ? std::string("{}") : req.body);
  if (!body.ok() || !body->is_object()) {
    fail(res, 400, "invalid JSON arguments: expected an object");
    return std::nullopt;
  }
  return std::move(body).value();
}

std::string text_field(const Json& body, const char* name) {
  auto found = body.find(name);
  return found != body.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// "attachment" with the name in RFC 5987 form, which keeps any character of it.
std::string attachment_header(const std::string& name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (unsigned char c : name) {
    if (std::isalnum(c) || c == '.' || c == '-' || c == '_') {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += kHex[c >> 4];
      encoded += kHex[c & 15];
    }
  }
  return "attachment; filename*=UTF-8''" + encoded;
}

}  // namespace

void HttpShell::install_dialog_routes() {
  server_->Post("/dialog/open", [this](const httplib::Request& req, httplib::Response& res) {
    if (!keyed(req)) return fail(res, 403, "forbidden");
    reply(res, dialogs_.open_dialogs());
  });
  server_->Post("/dialog/answer", [this](const httplib::Request& req, httplib::Response& res) {
    if (!keyed(req)) return fail(res, 403, "forbidden");
    std::optional<Json> body = object_body(req, res);
    if (!body) return;
    Json path = body->contains("path") ? (*body)["path"] : Json();
    Status answered = dialogs_.answer(text_field(*body, "id"), path, main_);
    if (!answered.ok()) return fail(res, 400, answered.error().message());
    reply(res, nullptr);
  });
  server_->Post("/dialog/list", [this](const httplib::Request& req, httplib::Response& res) {
    if (!keyed(req)) return fail(res, 403, "forbidden");
    std::optional<Json> body = object_body(req, res);
    if (!body) return;
    Result<Json> listing = dialogs_.list(text_field(*body, "id"), text_field(*body, "path"));
    if (!listing.ok()) return fail(res, 400, listing.error().message());
    reply(res, *listing);
  });
  server_->Post("/download/files", [this](const httplib::Request& req, httplib::Response& res) {
    if (!keyed(req)) return fail(res, 403, "forbidden");
    std::optional<Json> body = object_body(req, res);
    if (!body) return;
    Json files = Json::array();
    for (const fs::path& file : dialogs_.download_files(text_field(*body, "path")))
      files.push_back(path_text(file));
    reply(res, files);
  });
  server_->Get("/download", [this](const httplib::Request& req, httplib::Response& res) {
    if (!trusted_origin(req.get_header_value("Host"), req.get_header_value("Origin")) ||
        req.get_param_value("key") != key_) {
      return fail(res, 403, "forbidden");
    }
    std::vector<fs::path> files = dialogs_.download_files(req.get_param_value("path"));
    if (files.empty()) return fail(res, 404, "not found");
    const fs::path file = files.front();
    auto stream = std::make_shared<std::ifstream>(file, std::ios::binary);
    std::error_code error;
    const uintmax_t size = fs::file_size(file, error);
    if (!*stream || error) return fail(res, 404, "not found");
    res.set_header("Content-Disposition", attachment_header(path_text(file.filename())));
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_content_provider(
        size, "application/octet-stream",
        [stream](size_t offset, size_t length, httplib::DataSink& sink) {
          char buffer[64 * 1024];
          stream->seekg(static_cast<std::streamoff>(offset));
          stream->read(buffer, static_cast<std::streamsize>(std::min(length, sizeof buffer)));
          return stream->gcount() > 0 && sink.write(buffer, static_cast<size_t>(stream->gcount()));
        },
        [this, file](bool success) {
          if (success) dialogs_.downloaded(file);
        });
  });
}

}  // namespace quirlo
