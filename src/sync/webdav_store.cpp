#include "sync/webdav_store.h"

#include "sync/network_failure.h"
#include "sync/signing.h"
#include "util/base64.h"
#include "util/percent_encoding.h"
#include "util/unicode.h"

namespace quirlo {
namespace {

// With each file's length: a name the server lists without one (a name locked but never written
// lists so) has nothing to read, and asking for it would cost a request each.
constexpr std::string_view kPropfindBody =
    R"(<?xml version="1.0" encoding="utf-8"?><d:propfind xmlns:d="DAV:"><d:prop><d:resourcetype/><d:getcontentlength/></d:prop></d:propfind>)";

enum class Missing { absent, error };

// Nothing for a usable answer (2xx, or 404 read as absent with *absent set), else the error.
std::optional<AppError> webdav_error(const HttpOutcome& outcome, Missing missing,
                                     bool* absent = nullptr) {
  if (!outcome.ok()) return network_failure(outcome.failure());
  long status = outcome.response().status;
  if (status >= 200 && status < 300) return std::nullopt;
  if (status == 401 || status == 403)
    return AppError::validation("WebDAV 用户名或密码不正确（坚果云请使用「应用密码」）");
  if (status == 404 && missing == Missing::absent && absent != nullptr) {
    *absent = true;
    return std::nullopt;
  }
  if (status == 404)
    return AppError::validation("WebDAV 上没有这个地址（404），请检查 WebDAV 地址");
  if (status == 507) return AppError::validation("网盘空间不足");
  if (status >= 500) {
    return AppError::validation("WebDAV 服务器出错（" + std::to_string(status) + "），请稍后重试");
  }
  // A redirect is not followed: the body is not the file and the credentials stay here.
  return AppError::validation("WebDAV 返回错误 " + std::to_string(status));
}

// The address of the collection holding the "/"-ended `url`; none above the server's root.
std::optional<std::string> parent_collection(const std::string& url) {
  const size_t host = url.find("://");
  const size_t path = host == std::string::npos ? host : url.find('/', host + 3);
  if (path == std::string::npos || path + 1 >= url.size()) return std::nullopt;
  const size_t slash = url.rfind('/', url.size() - 2);
  if (slash == std::string::npos || slash < path) return std::nullopt;
  return url.substr(0, slash + 1);
}

// The folder a collection address names, as the user typed it, for messages.
std::string collection_path(const std::string& url) {
  const size_t host = url.find("://");
  const size_t path = host == std::string::npos ? host : url.find('/', host + 3);
  return lossy_utf8(percent_decode(path == std::string::npos ? "/" : url.substr(path)));
}

// Creates the collection, and first every missing one above it (a server answers 409, or 404 as
// rclone does, when the parent is missing), as WebDAV clients do; a collection that exists is
// success. The level a server refuses is named.
Status mkcol(HttpClient& client, const std::string& url, const std::string& authorization) {
  std::vector<std::string> pending{url};
  bool parent_made = false;  // the level on top was refused once already, before its parent
  while (!pending.empty()) {
    HttpOutcome outcome =
        client.send({"MKCOL", pending.back(), {{"Authorization", authorization}}, {}});
    const long status = outcome.ok() ? outcome.response().status : 0;
    // 405: the collection exists; 301: some servers answer with the "/"-ended address.
    if (outcome.ok() && (status < 400 || status == 405)) {
      pending.pop_back();
      parent_made = true;
      continue;
    }
    std::optional<std::string> parent = parent_collection(pending.back());
    if ((status == 409 || status == 404) && !parent_made && parent) {
      pending.push_back(std::move(*parent));
      continue;
    }
    AppError error = webdav_error(outcome, Missing::error).value();
    if (!outcome.ok() || status == 401) return error;
    return AppError::validation("无法在 WebDAV 上创建文件夹“" + collection_path(pending.back()) +
                                "”：" + error.message());
  }
  return {};
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

}  // namespace

HttpClientOptions sync_http_options() {
  HttpClientOptions options;
  options.max_body_bytes = kMaxSyncFileBytes;
  options.follow_redirects = false;
  options.cut_long_body = false;
  return options;
}

Result<std::unique_ptr<WebDavStore>> open_webdav_store(std::string_view url, std::string_view user,
                                                       std::string_view password,
                                                       std::unique_ptr<HttpClient> client) {
  std::string base(trim_white_space(url));
  if (!base.starts_with("https://") && !base.starts_with("http://"))
    return AppError::validation("WebDAV 地址需要以 https:// 开头");
  if (!base.ends_with('/')) base += '/';
  std::string authorization =
      "Basic " + encode_base64(std::string(user) + ":" + std::string(password));
  std::string root = base + "QuirloSync/";
  TRY_STATUS(mkcol(*client, root, authorization));
  TRY_STATUS(mkcol(*client, root + "pages/", authorization));
  return std::make_unique<WebDavStore>(root, authorization, std::move(client));
}

namespace {

struct ScannedHref {
  std::string text;
  size_t tag = 0;    // where its start tag's "href>" is in the body
  size_t after = 0;  // where the href ends
};

std::vector<ScannedHref> scan_href_spans(std::string_view body, std::string_view lowered) {
  std::vector<ScannedHref> hrefs;
  size_t at = 0;
  while ((at = lowered.find("href>", at)) != std::string::npos) {
    bool opening = at > 0 && lowered[at - 1] == '<';
    if (!opening) {
      size_t lt = lowered.rfind('<', at);
      opening = lt != std::string::npos &&
                lowered.substr(lt, at - lt).find_first_of("/>") == std::string::npos;
    }
    size_t start = at + 5;
    size_t end = lowered.find("</", start);
    if (end == std::string::npos) break;
    if (opening) {
      std::string_view href = body.substr(start, end - start);
      while (!href.empty() && is_space(href.front())) href.remove_prefix(1);
      while (!href.empty() && is_space(href.back())) href.remove_suffix(1);
      hrefs.push_back({std::string(href), at, end});
    }
    at = end;
  }
  return hrefs;
}

std::string lowered_ascii(std::string_view body) {
  std::string lowered(body);
  for (char& c : lowered)
    if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
  return lowered;
}

// The text of the first status element at or after `from`, up to its closing tag.
std::string_view status_after(std::string_view lowered, size_t from) {
  const size_t at = lowered.find("status>", from);
  if (at == std::string_view::npos) return {};
  const size_t end = lowered.find("</", at);
  return lowered.substr(at + 7, end == std::string_view::npos ? 0 : end - at - 7);
}

// Whether the rest of an href's response says its resource is not there: its own status is 404,
// or its length is answered "404 Not Found". A server that leaves the length out says nothing.
bool listed_as_missing(std::string_view response) {
  const size_t length = response.find("getcontentlength");
  if (length != std::string_view::npos)
    return status_after(response, length).find(" 404") != std::string_view::npos;
  return response.find("propstat") == std::string_view::npos &&
         status_after(response, 0).find(" 404") != std::string_view::npos;
}

}  // namespace

std::vector<std::string> scan_hrefs(std::string_view body) {
  std::vector<std::string> hrefs;
  for (ScannedHref& href : scan_href_spans(body, lowered_ascii(body)))
    hrefs.push_back(std::move(href.text));
  return hrefs;
}

std::vector<std::string> scan_present_hrefs(std::string_view body) {
  const std::string lowered = lowered_ascii(body);
  std::vector<ScannedHref> spans = scan_href_spans(body, lowered);
  std::vector<std::string> hrefs;
  for (size_t i = 0; i < spans.size(); ++i) {
    const size_t end = i + 1 < spans.size() ? spans[i + 1].tag : lowered.size();
    std::string_view rest = std::string_view(lowered).substr(spans[i].after, end - spans[i].after);
    if (!listed_as_missing(rest)) hrefs.push_back(std::move(spans[i].text));
  }
  return hrefs;
}

HttpOutcome WebDavStore::send(std::string method, std::string_view key, HttpHeaders extra,
                              std::optional<std::string> body) {
  HttpHeaders headers{{"Authorization", authorization_}};
  for (HttpHeader& header : extra) headers.push_back(std::move(header));
  return client_->send(
      {std::move(method), root_ + url_escape_segment(key), std::move(headers), std::move(body)});
}

Result<std::vector<std::string>> WebDavStore::list(std::string_view prefix) {
  HttpOutcome outcome =
      send("PROPFIND", prefix, {{"Depth", "1"}, {"Content-Type", "application/xml; charset=utf-8"}},
           std::string(kPropfindBody));
  bool absent = false;
  if (auto error = webdav_error(outcome, Missing::absent, &absent)) return *error;
  std::vector<std::string> keys;
  if (absent) return keys;
  for (const std::string& href : scan_present_hrefs(lossy_utf8(outcome.response().body))) {
    std::string path = lossy_utf8(percent_decode(href));
    if (path.ends_with('/')) continue;
    size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || !name.ends_with(".json")) continue;
    keys.push_back(std::string(prefix) + name);
  }
  return keys;
}

Result<std::optional<std::string>> WebDavStore::get(std::string_view key) {
  HttpOutcome outcome = send("GET", key);
  bool absent = false;
  if (auto error = webdav_error(outcome, Missing::absent, &absent)) return *error;
  if (absent) return std::optional<std::string>{};
  return std::optional<std::string>(outcome.response().body);
}

Status WebDavStore::put(std::string_view key, std::string_view value) {
  HttpOutcome outcome =
      send("PUT", key, {{"Content-Type", "application/octet-stream"}}, std::string(value));
  if (auto error = webdav_error(outcome, Missing::error)) return *error;
  return {};
}

Status WebDavStore::remove(std::string_view key) {
  HttpOutcome outcome = send("DELETE", key);
  bool absent = false;
  if (auto error = webdav_error(outcome, Missing::absent, &absent)) return *error;
  return {};
}

Result<bool> WebDavStore::create(std::string_view key, std::string_view value) {
  HttpOutcome outcome =
      send("PUT", key, {{"Content-Type", "application/octet-stream"}, {"If-None-Match", "*"}},
           std::string(value));
  if (outcome.ok() && outcome.response().status == 412) return false;  // another device made it
  if (auto error = webdav_error(outcome, Missing::error)) return *error;
  return true;
}

}  // namespace quirlo
