/*
 * Runs one sync against the target chosen in the settings and records the outcome there. run_sync
 * holds a process-wide lock while run_engine reads the mode and credentials, opens the matching
 * store and hands it to the engine. An error from any of those steps comes back to run_sync, which
 * stores its text before returning it. Local mode travels through as an empty optional and writes
 * no setting.
 */
#include "sync/sync_run.h"

#include <mutex>

#include "util/time.h"

#include "sync/server_store.h"
#include "sync/sync_settings.h"
#include "sync/webdav_store.h"

namespace quirlo {
namespace {

// Two runs at once would both upload and each delete the other's files.
std::mutex& run_mutex() {
  // A std::mutex is not recursive, so nothing called during a run, the hooks included, may call
  // run_sync on the same thread.
  static std::mutex mutex;
  return mutex;
}

std::string without_prefix(std::string text) {
  static constexpr std::string_view kPrefix = "Validation error: ";
  // The search resumes where the text was cut, so prefixes in a row all go: "Validation error:
  // Validation error: x" becomes "x". Prefixes in the middle of the text are removed too.
  for (size_t at = text.find(kPrefix); at != std::string::npos; at = text.find(kPrefix, at))
    text.erase(at, kPrefix.size());
  return text;
}

Result<std::optional<SyncReport>> run_engine(Database& db, WorkspaceHooks& hooks,
                                             const HttpClientOptions& exchanges) {
  const std::string fingerprint = TRY(sync_target_fingerprint(db));
  SyncMode mode = parse_sync_mode(TRY(read_setting_or_empty(db, "sync.mode")));
  // A missing mode reads as "" and parses as local, so a workspace that was never set up stops
  // here without opening a store.
  if (mode == SyncMode::local) return std::optional<SyncReport>{};
  std::unique_ptr<RemoteStore> store = TRY(open_configured_store(db, mode, exchanges));
  SyncOptions options{.device = sync_device_name(),
                      .passphrase = TRY(read_setting_or_empty(db, passphrase_setting_key())),
                      .target_fingerprint = fingerprint};
  SyncReport report = TRY(sync_pages(db, *store, options, hooks));
  return std::optional<SyncReport>(std::move(report));
}

}  // namespace

Result<std::unique_ptr<RemoteStore>> open_configured_store(Database& db, SyncMode mode,
                                                           const HttpClientOptions& exchanges) {
  switch (mode) {
    case SyncMode::folder: {
      std::string folder = TRY(read_setting_or_empty(db, "sync.folder"));
      // An unset key reads as "", so this also covers a folder that was never chosen.
      if (folder.empty()) return AppError::validation("请先选择网盘里的同步文件夹");
      return std::unique_ptr<RemoteStore>(TRY(open_local_folder_store(folder)));
    }
    case SyncMode::webdav: {
      std::string url = TRY(read_setting_or_empty(db, "sync.webdav.url"));
      std::string user = TRY(read_setting_or_empty(db, "sync.webdav.user"));
      std::string password = TRY(read_setting_or_empty(db, webdav_password_setting_key()));
      return std::unique_ptr<RemoteStore>(
          TRY(open_webdav_store(url, user, password, make_curl_http_client(exchanges))));
    }
    case SyncMode::server: {
      std::string url = TRY(read_setting_or_empty(db, "sync.server.url"));
      std::string token = TRY(read_setting_or_empty(db, server_token_setting_key()));
      return std::unique_ptr<RemoteStore>(TRY(open_server_store(url, token, exchanges)));
    }
    case SyncMode::official: {
      std::string token = TRY(read_setting_or_empty(db, official_token_setting_key()));
      // The official service uses the same store type as a server of the user's own; only the
      // source of the address and the token key differ.
      return std::unique_ptr<RemoteStore>(
          TRY(open_server_store(official_sync_url(), token, exchanges)));
    }
    // Local mode yields a null pointer and not an error, so a caller must rule it out before
    // dereferencing, as run_engine does.
    case SyncMode::local:
      break;
  }
  return std::unique_ptr<RemoteStore>{};
}

Result<std::optional<SyncReport>> run_sync(Database& db, WorkspaceHooks& hooks,
                                           const HttpClientOptions& exchanges) {
  // Held until the results are written, so that sync.lastAt, sync.lastReport and sync.lastError
  // are not mixed from two runs.
  std::lock_guard lock(run_mutex());
  auto outcome = run_engine(db, hooks, exchanges);
  if (!outcome.ok()) {
    // sync.lastAt and sync.lastReport stay untouched here and keep describing the last run that
    // got through the engine. If this write fails, its error is returned in place of the sync
    // error.
    Status recorded = write_setting(db, "sync.lastError", without_prefix(outcome.error().text()));
    if (!recorded.ok()) return std::move(recorded).error();
    return std::move(outcome).error();
  }
  if (!outcome->has_value()) return outcome;
  // Written before the damaged files are looked at, because the engine did finish: such a run
  // updates the time and the report and still returns an error.
  TRY_STATUS(write_setting(db, "sync.lastAt", now_rfc3339()));
  TRY_STATUS(write_setting(db, "sync.lastReport", serialize_sync_report(**outcome)));
  const std::vector<std::string>& damaged = (*outcome)->damaged_files;
  if (damaged.empty()) {
    TRY_STATUS(delete_setting(db, "sync.lastError"));
    return outcome;
  }
  // The rest of the workspace synced; the run still fails so the damaged files are seen.
  std::string text = "远端页面文件损坏：";
  // The separator goes before every name but the first, so "a" and "b" give "a、b".
  for (size_t i = 0; i < damaged.size(); ++i) text += (i > 0 ? "、" : "") + damaged[i];
  TRY_STATUS(write_setting(db, "sync.lastError", text));
  return AppError::validation(text);
}

}  // namespace quirlo
