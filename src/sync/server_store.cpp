/*
 * Turns the stored sync settings into a file store that talks to the sync server over signed HTTP.
 * server_target picks address and token by mode, open_server_store cleans both and builds a
 * ServerStore, and each store operation sends a signed request whose outcome goes through
 * map_server_reply. That mapping has three results: a response, an empty optional for a 404 the
 * caller allowed, or an error with the text the user reads.
 */
#include "sync/server_store.h"

#include "sync/literals.h"
#include "sync/network_failure.h"
#include "sync/signing.h"
#include "sync/sync_settings.h"
#include "sync/webdav_store.h"
#include "util/unicode.h"

namespace quirlo {
namespace {

constexpr auto kFilesListPath = scramble_literal("/api/v1/files");
constexpr auto kLoginPath = scramble_literal("/api/v1/auth/login");
constexpr auto kRegisterPath = scramble_literal("/api/v1/auth/register");
constexpr auto kAccountPath = scramble_literal("/api/v1/account");
// The sizes count characters without a terminator: "/api/v1/files" is 13. Editing a path means
// changing its number here too, or the build stops.
static_assert(kFilesListPath.bytes.size() == 13 && kLoginPath.bytes.size() == 18 &&
              kRegisterPath.bytes.size() == 21 && kAccountPath.bytes.size() == 15);

// The "message" of an error body, when it is a JSON object carrying a non-empty one.
std::optional<std::string> error_message(const std::string& body) {
  Result<Json> parsed = parse_json(body);
  if (!parsed.ok() || !parsed->is_object()) return std::nullopt;
  const Json* message = json_field(*parsed, "message");
  // An empty text counts as no message; otherwise value_or in map_server_reply would pick it over
  // the fallback and show a blank error.
  if (message == nullptr || !message->is_string() || message->get_ref<const std::string&>().empty())
    return std::nullopt;
  return message->get<std::string>();
}

}  // namespace

std::string server_files_list_path() { return unscramble_literal(kFilesListPath); }
std::string server_login_path() { return unscramble_literal(kLoginPath); }
std::string server_register_path() { return unscramble_literal(kRegisterPath); }
std::string server_account_path() { return unscramble_literal(kAccountPath); }

Result<std::optional<ServerTarget>> server_target(Database& db) {
  SyncMode mode = parse_sync_mode(TRY(read_setting_or_empty(db, "sync.mode")));
  ServerTarget target;
  // Address and token are read as a pair for one mode, so a token is not combined with the other
  // mode's address.
  if (mode == SyncMode::server) {
    target.url = TRY(read_setting_or_empty(db, "sync.server.url"));
    target.token = TRY(read_setting_or_empty(db, server_token_setting_key()));
  } else if (mode == SyncMode::official) {
    target.url = official_sync_url();
    target.token = TRY(read_setting_or_empty(db, official_token_setting_key()));
  } else {
    return std::optional<ServerTarget>{};
  }
  // Trimming serves this test alone: the target keeps the stored text, and open_server_store trims
  // again before use.
  if (trim_white_space(target.url).empty() || trim_white_space(target.token).empty())
    return std::optional<ServerTarget>{};
  return std::optional<ServerTarget>(std::move(target));
}

Result<std::string> check_server_url(std::string_view url) {
  std::string out(trim_white_space(url));
  while (!out.empty() && out.back() == '/') out.pop_back();
  bool https = out.starts_with("https://") && out.size() > 8;
  bool http = out.starts_with("http://") && out.size() > 7;
  if (!https && !http) return AppError::validation("服务器地址需要以 https:// 开头");
  return out;
}

AppError unreadable_server_reply() { return AppError::validation("服务器返回的数据无法识别"); }

Result<Json> parse_server_json(const std::string& body) {
  Result<Json> parsed = parse_json(body);
  // The parser's own error is replaced, so broken JSON and JSON of the wrong shape give the user
  // the same text.
  if (!parsed.ok()) return unreadable_server_reply();
  return std::move(parsed).value();
}

Result<std::optional<HttpResponse>> map_server_reply(const HttpOutcome& outcome, bool absent_ok) {
  if (!outcome.ok()) {
    // A longer body is refused whole, never cut into something that might parse.
    return network_failure(outcome.failure());
  }
  const HttpResponse& response = outcome.response();
  long status = response.status;
  if (status >= 200 && status < 300) return std::optional<HttpResponse>(response);
  // Redirects are not followed: the token and the password stay with the address the user chose.
  if (status < 400) return AppError::validation("服务器返回错误 " + std::to_string(status));
  // An allowed 404 is an answer, not an error: get reports no value and remove counts the key as
  // gone.
  if (status == 404 && absent_ok) return std::optional<HttpResponse>{};
  std::optional<std::string> message = error_message(response.body);
  // The fixed text wins even when the server sent a message. A 401 blamed on the clock has already
  // been signed and sent again by send_signed_request.
  if (status == 401) return AppError::validation("登录已失效，请重新登录");
  if (status == 404) {
    return AppError::validation(message.value_or("服务器上没有这个地址（404），请检查服务器地址"));
  }
  if (status == 413) return AppError::validation(message.value_or("云端空间已用完"));
  return AppError::validation(message.value_or("服务器返回错误 " + std::to_string(status)));
}

Result<std::optional<HttpResponse>> ServerStore::send(std::string method, std::string url,
                                                      bool absent_ok,
                                                      std::optional<std::string> content_type,
                                                      std::optional<std::string> body,
                                                      HttpHeaders extra) {
  SignedRequest request{std::move(method),       std::move(url),  "Bearer " + token_,
                        std::move(content_type), std::move(body), std::move(extra)};
  return map_server_reply(send_signed_request(*client_, request), absent_ok);
}

Result<Json> ServerStore::json_request(std::string_view method, std::string_view path,
                                       const std::optional<Json>& body) {
  std::optional<std::string> content_type, text;
  if (body) {
    content_type = "application/json";
    text = to_json_text(*body);
  }
  // With absent_ok false a 404 becomes an error, so a successful reply holds a response and can be
  // dereferenced unchecked.
  auto reply = TRY(send(std::string(method), base_url_ + std::string(path), false,
                        std::move(content_type), std::move(text)));
  return parse_server_json(reply->body);
}

// Slashes in the key stay path separators while other special bytes are escaped: "pages/a b.json"
// ends in "/api/v1/files/pages/a%20b.json".
std::string ServerStore::file_url(std::string_view key) const {
  return base_url_ + "/api/v1/files/" + url_escape_segment(key);
}

Result<std::vector<std::string>> ServerStore::list(std::string_view prefix) {
  auto reply = TRY(
      send("GET", base_url_ + server_files_list_path() + "?prefix=" + query_escape(prefix), false));
  Json parsed = TRY(parse_server_json(reply->body));
  // Unknown fields are ignored, but one entry without a string key fails the whole listing; a
  // shortened list would look as if files were absent from the server.
  const Json* files = parsed.is_object() ? json_field(parsed, "files") : nullptr;
  if (files == nullptr || !files->is_array()) return unreadable_server_reply();
  std::vector<std::string> keys;
  keys.reserve(files->size());
  for (const Json& item : *files) {
    const Json* key = item.is_object() ? json_field(item, "key") : nullptr;
    if (key == nullptr || !key->is_string()) return unreadable_server_reply();
    keys.push_back(key->get<std::string>());
  }
  return keys;
}

Result<std::optional<std::string>> ServerStore::get(std::string_view key) {
  auto reply = TRY(send("GET", file_url(key), true));
  // Absent and empty differ: a 404 gives an empty optional, a 2xx reply without a body gives an
  // empty string.
  if (!reply) return std::optional<std::string>{};
  return std::optional<std::string>(std::move(reply->body));
}

Status ServerStore::put(std::string_view key, std::string_view value) {
  TRY(send("PUT", file_url(key), false, "application/octet-stream", std::string(value)));
  return {};
}

Status ServerStore::remove(std::string_view key) {
  // Accepting a 404 makes removal repeatable: deleting a key that is already gone succeeds.
  TRY(send("DELETE", file_url(key), true));
  return {};
}

Result<bool> ServerStore::create(std::string_view key, std::string_view value) {
  // Asking first answers false for an existing key even on a server that ignores If-None-Match;
  // the header then covers a key created between this read and the PUT.
  if (TRY(get(key))) return false;
  // A server that honours If-None-Match refuses the second of two devices creating at once.
  auto outcome = send_signed_request(
      *client_, {"PUT", file_url(key), "Bearer " + token_, "application/octet-stream",
                 std::string(value), HttpHeaders{{"If-None-Match", "*"}}});
  // This must come before map_server_reply, which would turn 412 into an error. Here it means
  // another writer was first, and for the same reason the request does not go through send().
  if (outcome.ok() && outcome.response().status == 412) return false;
  TRY(map_server_reply(outcome, false));
  return true;
}

Result<std::unique_ptr<ServerStore>> open_server_store(std::string_view url, std::string_view token,
                                                       const HttpClientOptions& exchanges) {
  // A view into the caller's token, copied into a string below before the store keeps it.
  std::string_view trimmed_token = trim_white_space(token);
  if (trimmed_token.empty()) return AppError::validation("请先登录同步服务器");
  std::string base = TRY(check_server_url(url));
  return std::make_unique<ServerStore>(std::move(base), std::string(trimmed_token),
                                       make_curl_http_client(exchanges));
}

Result<std::unique_ptr<ServerStore>> require_server_target(Database& db) {
  std::optional<ServerTarget> target = TRY(server_target(db));
  if (!target)
    return AppError::plain(
        "发布网页需要栖页同步服务器（自建或官方）。请先到「偏好设置 → 同步」选择并登录");
  return open_server_store(target->url, target->token);
}

}  // namespace quirlo
