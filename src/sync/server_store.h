// The sync server (the user's own, mode "server", or the maker's, mode "official"): which one the
// current mode names, the connection record every command builds for itself, the signed JSON
// request with its reply mapping, and the server's file store for sync runs.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"
#include "sync/remote_store.h"
#include "sync/webdav_store.h"
#include "util/http_client.h"
#include "util/json.h"

namespace quirlo {

// The server's base address and sign-in token as stored (untrimmed).
struct ServerTarget {
  std::string url;
  std::string token;
};

// Nothing outside the server modes, or when the address or the token is blank.
Result<std::optional<ServerTarget>> server_target(Database& db);

// Trimmed, every trailing "/" removed; must begin with "https://" or "http://".
Result<std::string> check_server_url(std::string_view url);

// Paths the server and the program agree on, rebuilt from scrambled bytes when used.
std::string server_files_list_path();
std::string server_login_path();
std::string server_register_path();
std::string server_account_path();

// One signed exchange, mapped: a 2xx reply, nothing for a 404 when `absent_ok`, else the
// validation error the user reads (the server's own message where it sent one).
Result<std::optional<HttpResponse>> map_server_reply(const HttpOutcome& outcome, bool absent_ok);

// A success body parsed as one JSON value; anything else is "服务器返回的数据无法识别".
Result<Json> parse_server_json(const std::string& body);
AppError unreadable_server_reply();

class ServerStore final : public RemoteStore {
 public:
  ServerStore(std::string base_url, std::string token, std::unique_ptr<HttpClient> client)
      : base_url_(std::move(base_url)), token_(std::move(token)), client_(std::move(client)) {}
  const std::string& base_url() const { return base_url_; }

  // A signed request carrying the sign-in token; `body` is sent compact as application/json.
  Result<Json> json_request(std::string_view method, std::string_view path,
                            const std::optional<Json>& body = std::nullopt);

  Result<std::vector<std::string>> list(std::string_view prefix) override;
  Result<std::optional<std::string>> get(std::string_view key) override;
  Status put(std::string_view key, std::string_view value) override;
  Status remove(std::string_view key) override;
  Result<bool> create(std::string_view key, std::string_view value) override;

 private:
  Result<std::optional<HttpResponse>> send(std::string method, std::string url, bool absent_ok,
                                           std::optional<std::string> content_type = {},
                                           std::optional<std::string> body = {},
                                           HttpHeaders extra = {});
  std::string file_url(std::string_view key) const;

  std::string base_url_;
  std::string token_;  // trimmed; sent only in the Authorization header
  std::unique_ptr<HttpClient> client_;
};

// "请先登录同步服务器" for a blank token, then the address check.
Result<std::unique_ptr<ServerStore>> open_server_store(
    std::string_view url, std::string_view token,
    const HttpClientOptions& exchanges = sync_http_options());

// The store of the current mode for publishing: a plain error text when there is none.
Result<std::unique_ptr<ServerStore>> require_server_target(Database& db);

}  // namespace quirlo
