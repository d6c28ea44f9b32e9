// Fetching a page for the web clipper: one browser-like GET, the page's own encoding, Unicode out.
#include <chrono>

#include "util/unicode.h"
#include "util/web_encoding.h"
#include "web/web.h"

namespace quirlo {
namespace {

using namespace std::chrono_literals;

constexpr size_t kMaxPageBytes = 6'291'456;
constexpr size_t kCharsetSniffBytes = 4096;

AppError fetch_failure(std::string message) { return AppError::validation(std::move(message)); }

bool is_label_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// The charset parameter of a lower-cased Content-Type, empty text included.
std::optional<std::string> header_charset(std::string_view content_type) {
  while (true) {
    size_t end = std::min(content_type.find(';'), content_type.size());
    std::string_view piece = trim_white_space(content_type.substr(0, end));
    if (piece.starts_with("charset=")) {
      piece.remove_prefix(8);
      while (piece.starts_with('"')) piece.remove_prefix(1);
      while (piece.ends_with('"')) piece.remove_suffix(1);
      return std::string(piece);
    }
    if (end == content_type.size()) return std::nullopt;
    content_type.remove_prefix(end + 1);
  }
}

// "charset=" anywhere in the page's start, as a meta tag usually says it.
std::optional<std::string> sniffed_charset(std::string_view body) {
  std::string start = ascii_lower(lossy_utf8(body.substr(0, kCharsetSniffBytes)));
  size_t at = start.find("charset=");
  if (at == std::string::npos) return std::nullopt;
  size_t i = at + 8;
  while (i < start.size() && (start[i] == '"' || start[i] == '\'')) ++i;
  size_t end = i;
  while (end < start.size() && is_label_char(start[end])) ++end;
  return start.substr(i, end - i);
}

}  // namespace

Result<Json> fetch_web_page(std::string_view url) {
  std::string address(trim_white_space(url));
  if (!is_http_url(address)) return fetch_failure("请输入以 http:// 或 https:// 开头的网址");
  BrowserFetch fetch{6s,
                     25s,
                     8,
                     kMaxPageBytes,
                     {{"Accept", "text/html,application/xhtml+xml;q=0.9,*/*;q=0.5"},
                      {"Accept-Language", "zh-CN,zh;q=0.9,en;q=0.8"}}};
  HttpOutcome outcome = browser_get(address, fetch);
  if (!outcome.ok() && outcome.failure().kind == HttpFailure::Kind::body_unreadable) {
    return fetch_failure("读取网页失败：" + outcome.failure().message);
  }
  // No answer at all: the address in plain words; the client's own text (a TLS library's error
  // for an https address of a plain server, say) tells a user nothing.
  if (!outcome.ok())
    return fetch_failure("打不开这个网页：连不上 " + address + "，请检查网址是否正确、能否访问");
  if (request_failed(outcome)) {
    return fetch_failure("打不开这个网页：" + request_failure_text(address, outcome));
  }
  const HttpResponse& response = outcome.response();
  std::string content_type = ascii_lower(response.header("Content-Type").value_or(""));
  bool is_page = content_type.empty() || content_type.find("html") != std::string::npos ||
                 content_type.find("xml") != std::string::npos ||
                 content_type.find("text/plain") != std::string::npos;
  if (!is_page) return fetch_failure("这个链接不是网页");
  std::optional<std::string> label = header_charset(content_type);
  if (!label) label = sniffed_charset(response.body);
  Json page = Json::object();
  page["url"] = response.final_url;
  page["html"] = decode_web_bytes(response.body, encoding_for_label(label.value_or("utf-8")));
  return page;
}

}  // namespace quirlo
