/*
 * Turns the sync panel's JSON into settings and the settings back into JSON. Input is first
 * checked and read into a struct of optionals, so a save touches just the members that were given.
 * Saving compares the sync target's fingerprint from before and after its writes, and a difference
 * drops the bases that sync runs compare pages with. Loading reports credentials as booleans and
 * survives one that cannot be read, while a failed read of an ordinary setting fails the whole
 * answer.
 */
#include "sync/sync_config.h"

#include <charconv>

#include "sync/remote_store.h"
#include "sync/sync_settings.h"
#include "util/unicode.h"

namespace quirlo {
namespace {

// An empty value removes the row instead of storing an empty secret.
Status set_or_delete_setting(Database& db, const std::string& key, const std::string& value) {
  if (value.empty()) return delete_setting(db, key);
  return write_setting(db, key, value);
}

std::string trimmed(std::string_view text) { return std::string(trim_white_space(text)); }

Status clear_sync_state(Database& db) {
  auto guard = TRY(lock_db(db));
  return guard->conn.exec("DELETE FROM sync_state");
}

}  // namespace

uint32_t parse_interval_minutes(std::string_view text) {
  // std::from_chars takes no leading plus, so one is removed: "+15" gives 15.
  if (text.starts_with('+')) text.remove_prefix(1);
  uint32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be digits: "15m" stops early and "4294967296" overflows, so both give 5.
  // No upper limit applies here; saving sets that.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value == 0) return 5;
  return value;
}

Result<SyncConfigInput> read_sync_config_input(const Json& value) {
  Json object = TRY(record_object(value, "SyncConfigInput",
                                  {"mode", "folder", "webdavUrl", "webdavUser", "webdavPassword",
                                   "serverUrl", "passphrase", "autoSync", "intervalMinutes"}));
  SyncConfigInput input;
  input.mode = TRY(optional_text(object, "mode"));
  // The match is exact and case-sensitive. An absent mode passes and later leaves the stored one
  // as it is.
  if (input.mode && *input.mode != "local" && *input.mode != "folder" && *input.mode != "webdav" &&
      *input.mode != "server" && *input.mode != "official")
    return AppError::plain("unknown variant `" + *input.mode +
                           "`, expected one of `local`, `folder`, `webdav`, `server`, `official`");
  input.folder = TRY(optional_text(object, "folder"));
  input.webdav_url = TRY(optional_text(object, "webdavUrl"));
  input.webdav_user = TRY(optional_text(object, "webdavUser"));
  input.webdav_password = TRY(optional_text(object, "webdavPassword"));
  input.server_url = TRY(optional_text(object, "serverUrl"));
  input.passphrase = TRY(optional_text(object, "passphrase"));
  input.auto_sync = TRY(optional_bool(object, "autoSync"));
  input.interval_minutes = TRY(optional_u64(object, "intervalMinutes"));
  // Read as 64 bits first, so 4294967296 is refused here instead of wrapping to 0 in a narrower
  // type. Smaller values outside the saved range pass and are clamped on saving.
  if (input.interval_minutes && *input.interval_minutes > UINT32_MAX)
    return invalid_type(*json_field(object, "intervalMinutes"), "u32");
  return input;
}

Result<Json> load_sync_status(Database& db) {
  auto text = [&](std::string_view key) { return read_setting_or_empty(db, key); };
  // A credential that cannot be read shows as not set, and the panel says why.
  std::optional<std::string> credential_error;
  // Keeps the first read error only; later credentials that fail also show as not set.
  auto has = [&](const std::string& key) {
    Result<std::string> value = read_setting_or_empty(db, key);
    if (value.ok()) return !value->empty();
    if (!credential_error) credential_error = value.error().text();
    return false;
  };
  Json report = nullptr;
  // A stored report that no longer parses leaves null here, so it cannot block the panel.
  if (auto stored = TRY(read_setting(db, "sync.lastReport")))
    if (auto parsed = parse_sync_report(*stored))
      report = parse_json(serialize_sync_report(*parsed)).value();
  const uint32_t interval = parse_interval_minutes(TRY(text("sync.intervalMinutes")));
  Json out = Json::object();
  out["mode"] = std::string(sync_mode_text(parse_sync_mode(TRY(text("sync.mode")))));
  out["folder"] = TRY(text("sync.folder"));
  out["webdavUrl"] = TRY(text("sync.webdav.url"));
  out["webdavUser"] = TRY(text("sync.webdav.user"));
  out["hasWebdavPassword"] = has(webdav_password_setting_key());
  out["serverUrl"] = TRY(text("sync.server.url"));
  out["serverEmail"] = TRY(text("sync.server.email"));
  out["serverLoggedIn"] = has(server_token_setting_key());
  out["officialUrl"] = official_sync_url();
  out["officialEmail"] = TRY(text("sync.official.email"));
  out["officialLoggedIn"] = has(official_token_setting_key());
  out["hasPassphrase"] = has(passphrase_setting_key());
  // Auto sync counts as on unless the setting is exactly "false", so a workspace that never saved
  // it shows true.
  out["autoSync"] = TRY(text("sync.auto")) != "false";
  out["intervalMinutes"] = interval;
  auto last_at = TRY(read_setting(db, "sync.lastAt"));
  out["lastAt"] = last_at ? Json(*last_at) : Json(nullptr);
  out["lastReport"] = std::move(report);
  auto last_error = TRY(read_setting(db, "sync.lastError"));
  out["lastError"] = last_error && !last_error->empty() ? Json(*last_error) : Json(nullptr);
  out["credentialError"] = credential_error ? Json(*credential_error) : Json(nullptr);
  return out;
}

Status save_sync_config(Database& db, const SyncConfigInput& input) {
  // A relative folder would put the sync files beside the program's working folder.
  if (input.folder && !trimmed(*input.folder).empty() &&
      sync_folder_argument(*input.folder).empty())
    return AppError::validation("同步文件夹必须是完整路径");
  // Must be taken before the first write below, or a changed target would compare equal.
  const std::string before = TRY(sync_target_fingerprint(db));
  if (input.mode) TRY_STATUS(write_setting(db, "sync.mode", *input.mode));
  if (input.folder) TRY_STATUS(write_setting(db, "sync.folder", trimmed(*input.folder)));
  if (input.webdav_url)
    TRY_STATUS(write_setting(db, "sync.webdav.url", trimmed(*input.webdav_url)));
  if (input.webdav_user)
    TRY_STATUS(write_setting(db, "sync.webdav.user", trimmed(*input.webdav_user)));
  // Unlike the other texts, the password and passphrase are stored untrimmed, since spaces may
  // belong to them.
  if (input.webdav_password)
    TRY_STATUS(set_or_delete_setting(db, webdav_password_setting_key(), *input.webdav_password));
  if (input.server_url) {
    // Trailing slashes go before the comparison, so adding one to the same address keeps the
    // sign-in. The comparison must also precede the write, which would make both sides equal.
    std::string url = trimmed(*input.server_url);
    while (!url.empty() && url.back() == '/') url.pop_back();
    // A token belongs to the server that issued it.
    if (url != TRY(read_setting_or_empty(db, "sync.server.url")))
      TRY_STATUS(delete_setting(db, server_token_setting_key()));
    TRY_STATUS(write_setting(db, "sync.server.url", url));
  }
  if (input.passphrase)
    TRY_STATUS(set_or_delete_setting(db, passphrase_setting_key(), *input.passphrase));
  if (input.auto_sync)
    TRY_STATUS(write_setting(db, "sync.auto", *input.auto_sync ? "true" : "false"));
  if (input.interval_minutes) {
    // 0 becomes 1 and 5000 becomes 1440. A stored 0 would be read back as 5.
    uint64_t minutes = std::clamp<uint64_t>(*input.interval_minutes, 1, 1440);
    TRY_STATUS(write_setting(db, "sync.intervalMinutes", std::to_string(minutes)));
  }
  if (TRY(sync_target_fingerprint(db)) != before) {
    // With bases from the old target, a locally unchanged page that the new store lacks would not
    // count as a local change, and the next run would not upload it.
    TRY_STATUS(clear_sync_state(db));
    TRY_STATUS(delete_setting(db, "sync.lastError"));
  }
  return {};
}

// If removing the token fails, the e-mail stays too. The mode, server address and sync bases are
// left untouched.
Status sign_out_sync_server(Database& db, bool official) {
  TRY_STATUS(
      delete_setting(db, official ? official_token_setting_key() : server_token_setting_key()));
  return delete_setting(db, official ? "sync.official.email" : "sync.server.email");
}

}  // namespace quirlo
