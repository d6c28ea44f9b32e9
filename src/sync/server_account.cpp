/*
 * Signs in to either sync server and reads the account behind a stored token. Both paths choose
 * the address and the setting keys by the official flag, so the two logins stay separate. Signing
 * in sends one signed request without a token and saves the token and e-mail only once the whole
 * reply has been understood. Reading the account depends on that saved token and writes nothing.
 */
#include "sync/server_account.h"

#include "sync/server_store.h"
#include "sync/signing.h"
#include "sync/sync_settings.h"
#include "sync/webdav_store.h"
#include "util/unicode.h"

namespace quirlo {

Result<AccountInfo> read_account_info(const Json& value) {
  if (!value.is_object()) return invalid_type(value, "struct AccountInfo");
  AccountInfo account;
  account.email = TRY(required_text(value, "email"));
  // Checked in this order, so when both figures are missing the error names quotaBytes.
  for (auto [key, target] : {std::pair{"quotaBytes", &account.quota_bytes},
                             std::pair{"usedBytes", &account.used_bytes}}) {
    const Json* figure = json_field(value, key);
    if (figure == nullptr) return missing_field(key);
    *target = TRY(read_json_u64(*figure));
  }
  return account;
}

Json account_info_json(const AccountInfo& account) {
  Json out = Json::object();
  out["email"] = account.email;
  out["quotaBytes"] = account.quota_bytes;
  out["usedBytes"] = account.used_bytes;
  return out;
}

Result<AccountInfo> sign_in_sync_server(Database& db, bool official, std::string_view action,
                                        std::string_view email, std::string_view password) {
  std::string address =
      official ? official_sync_url() : TRY(read_setting_or_empty(db, "sync.server.url"));
  // Only a truly empty setting gets this message; one made of spaces goes on and is refused by
  // check_server_url.
  if (!official && address.empty()) return AppError::validation("请先填写服务器地址");
  std::string base = TRY(check_server_url(address));
  std::string path = action == "register" ? server_register_path() : server_login_path();
  Json body = Json::object();
  body["email"] = std::string(trim_white_space(email));
  body["password"] = std::string(password);

  std::unique_ptr<HttpClient> client = make_curl_http_client(sync_http_options());
  HttpOutcome outcome = send_signed_request(
      *client, {"POST", base + path, std::nullopt, "application/json", to_json_text(body)});
  auto reply = TRY(map_server_reply(outcome, false));
  Json parsed = TRY(parse_server_json(reply->body));
  const Json* token = parsed.is_object() ? json_field(parsed, "token") : nullptr;
  const Json* account_json = parsed.is_object() ? json_field(parsed, "account") : nullptr;
  // The token must be known to be text before get_ref below, which throws on another JSON type.
  if (token == nullptr || !token->is_string() || account_json == nullptr)
    return unreadable_server_reply();
  // The detailed reason, such as a missing field, is replaced by the general unreadable-reply
  // error, as the user cannot act on it.
  Result<AccountInfo> account = read_account_info(*account_json);
  if (!account.ok()) return unreadable_server_reply();

  // Written last, so that a refused or malformed reply leaves an earlier login as it was.
  TRY_STATUS(write_setting(db, official ? official_token_setting_key() : server_token_setting_key(),
                           token->get_ref<const std::string&>()));
  TRY_STATUS(
      write_setting(db, official ? "sync.official.email" : "sync.server.email", account->email));
  return std::move(account).value();
}

Result<AccountInfo> read_sync_account(Database& db, bool official) {
  std::string address =
      official ? official_sync_url() : TRY(read_setting_or_empty(db, "sync.server.url"));
  std::string token = TRY(read_setting_or_empty(
      db, official ? official_token_setting_key() : server_token_setting_key()));
  std::unique_ptr<ServerStore> store = TRY(open_server_store(address, token));
  // An error returns from here with the stored token untouched, even when the server rejects that
  // token.
  Json reply = TRY(store->json_request("GET", server_account_path()));
  Result<AccountInfo> account = read_account_info(reply);
  if (!account.ok()) return unreadable_server_reply();
  return std::move(account).value();
}

}  // namespace quirlo
