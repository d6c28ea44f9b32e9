/*
 * Guards the workspace database with one lock, copies it to other files, and routes settings
 * either to app_settings or to a secret store. The Database forms take the lock through lock_db,
 * whose DbGuard poisons the database when an exception unwinds past it; plain settings reads go
 * through read_beside_writes so that a long write does not hold them up. Credential keys go to the
 * SecretStore, filed under the workspace's identity, which is itself a plain setting.
 * use_secret_store has to run before a credential can be read or written.
 */
#include "db/database.h"
#include "db/read_beside_writes.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>
#include <exception>
#include <mutex>
#include <vector>

#include "db/credential_settings.h"
#include "util/files.h"
#include "util/random.h"
#include "util/unicode.h"

namespace quirlo {
namespace fs = std::filesystem;

DbGuard::DbGuard(Database& db, std::unique_lock<std::mutex> lock)
    : db_(&db), lock_(std::move(lock)), exceptions_at_entry_(std::uncaught_exceptions()) {}

// The moved-from lock owns nothing, so the old guard's destructor neither unlocks nor poisons. The
// exception count is carried over, not taken again, so it still describes the moment the lock was
// acquired.
DbGuard::DbGuard(DbGuard&& other) noexcept
    : db_(other.db_),
      lock_(std::move(other.lock_)),
      exceptions_at_entry_(other.exceptions_at_entry_) {}

DbGuard::~DbGuard() {
  // Counts are compared so that a guard taken during unwinding works too: taken at 1 and left at 1
  // it does not poison, taken at 0 and left at 1 it does. The flag is set before the lock_ member
  // is destroyed, so the next holder sees it. An error returned as a Status does not poison.
  if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_at_entry_) db_->poisoned_ = true;
}

Result<DbGuard> lock_db(Database& db) {
  std::unique_lock<std::mutex> lock(db.mutex_);
  // Checked once the mutex is held, so a holder that failed while this call waited is noticed. The
  // early return releases the mutex again.
  if (db.poisoned_) return AppError::lock_poisoned();
  return DbGuard(db, std::move(lock));
}

Status read_beside_writes(Database& db, const ConnectionWork& read, const ConnectionWork& first) {
  // A write holding the lock (a long save, an import step) does not hold the read up: it reads
  // the last commit, as if it had come just before that write.
  if (!first && !db.poisoned_) {
    // If the try succeeds, this lock must end with its block before begin() locks again, since the
    // mutex is not re-entrant. A call with a `first` step skips the shortcut, because that step
    // runs on the writing connection under the lock.
    std::unique_lock<std::mutex> busy(db.mutex_, std::try_to_lock);
    if (!busy.owns_lock()) {
      std::optional<WorkspaceRead> lent = db.inner_.conn.begin_read_beside_write();
      if (lent) return read(lent->conn());
    }
  }
  // The guard lives only as long as this lambda: a lent read is begun under the lock, after
  // `first`, but runs once the lock is free. An empty result means `read` has already run on the
  // writing connection, so it is not run again.
  auto begin = [&]() -> Result<std::optional<WorkspaceRead>> {
    DbGuard guard = TRY(lock_db(db));
    if (first) TRY_STATUS(first(guard->conn));
    std::optional<WorkspaceRead> lent = guard->conn.begin_read();
    if (!lent) TRY_STATUS(read(guard->conn));
    return lent;
  };
  std::optional<WorkspaceRead> lent = TRY(begin());
  if (lent) return read(lent->conn());
  return {};
}

Result<Connection> open_database_file(const fs::path& path) { return Connection::open_file(path); }

fs::path db_file_path(const std::string& data_dir) {
  return fs::path(data_dir) / kDatabaseFileName;
}

fs::path backups_dir(const std::string& data_dir) { return fs::path(data_dir) / "backups"; }

void remove_wal_shm(const fs::path& db_file) {
  ::unlink((db_file.native() + "-wal").c_str());
  ::unlink((db_file.native() + "-shm").c_str());
}

namespace {

Status backup_connection_into(Connection& source, const fs::path& target) {
  ::unlink(target.c_str());
  Connection dest = TRY(Connection::open_file(target));
  sqlite3_backup* backup = sqlite3_backup_init(dest.raw(), "main", source.raw(), "main");
  if (!backup) return dest.last_error();
  // -1 copies all remaining pages in one call, so any result but SQLITE_DONE counts as a failure.
  int rc = sqlite3_backup_step(backup, -1);
  sqlite3_backup_finish(backup);
  if (rc != SQLITE_DONE) {
    // The error is taken from the destination connection, so it must be fetched before close; only
    // then is the partial file removed.
    AppError error = dest.last_error();
    dest.close();
    ::unlink(target.c_str());
    return error;
  }
  return {};
}

Status create_parent(const fs::path& target) {
  // A bare file name has no parent to create, and directories that already exist are not an error.
  if (!target.has_parent_path()) return {};
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  if (ec) return io_error(ec);
  return {};
}

}  // namespace

Status vacuum_into(Connection& conn, const fs::path& target) {
  TRY_STATUS(create_parent(target));
  ::unlink(target.c_str());
  (void)conn.exec("PRAGMA wal_checkpoint(PASSIVE);");
  // An empty file made first gives the copy the workspace's private mode.
  int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
  Statement vacuum = TRY(conn.prepare("VACUUM INTO ?1"));
  vacuum.bind(1, lossy_utf8(target.native()));
  Status vacuumed = vacuum.run();
  if (vacuumed.ok()) return {};
  // The backup unlinks the target first, so nothing a failed VACUUM left behind gets in its way.
  // If both ways fail, the caller gets the VACUUM's error.
  Status copied = backup_connection_into(conn, target);
  return copied.ok() ? Status{} : vacuumed;
}

Status copy_database_to(const fs::path& source, const fs::path& dest) {
  sqlite3* raw = nullptr;
  // Without SQLITE_OPEN_CREATE a missing source fails here instead of becoming a new, empty
  // database.
  if (sqlite3_open_v2(source.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    Connection conn(raw);
    if (vacuum_into(conn, dest).ok()) return {};
  } else {
    // SQLite usually hands back a handle even when opening fails, and it still has to be closed.
    sqlite3_close_v2(raw);
  }
  TRY_STATUS(create_parent(dest));
  std::error_code ec;
  fs::copy_file(source, dest, fs::copy_options::overwrite_existing, ec);
  if (ec) return io_error(ec);
  return {};
}

// ---- Settings

bool is_credential_setting(std::string_view key) {
  // The trailing dot is part of the prefix: "ai.secret.x" is a credential, "ai.secrets" is an
  // ordinary setting.
  return key.starts_with("sync.secret.") || key.starts_with("ai.secret.");
}

namespace {

// The message names the key but never the value.
AppError credential_here(std::string_view key) {
  return AppError::plain("Credential settings are not kept in the workspace file: " +
                         std::string(key));
}

AppError credential_too_long(std::string_view outcome) {
  return AppError::validation("凭据过长（超过 " + std::to_string(kMaxCredentialBytes / 1024) +
                              " KB），" + std::string(outcome));
}

std::mutex& secret_store_mutex() {
  static std::mutex mutex;
  return mutex;
}
std::shared_ptr<SecretStore>& secret_store_slot() {
  static std::shared_ptr<SecretStore> store;
  return store;
}
std::shared_ptr<SecretStore> current_secret_store() {
  // The caller gets its own shared_ptr, so a store replaced by use_secret_store meanwhile stays
  // alive until that caller is done with it.
  std::lock_guard lock(secret_store_mutex());
  return secret_store_slot();
}

struct SecretPlace {
  std::shared_ptr<SecretStore> store;
  std::string workspace;
};

// The identity is read under the lock; the store is asked without it (a keyring may be slow).
Result<SecretPlace> secret_place(Database& db) {
  // The store is checked first, so without one no identity is created. The guard ends on return,
  // which leaves the caller to use the store unlocked.
  std::shared_ptr<SecretStore> store = current_secret_store();
  if (!store) return AppError::plain("凭据存储不可用");
  DbGuard guard = TRY(lock_db(db));
  return SecretPlace{std::move(store), TRY(workspace_identity(guard->conn))};
}

}  // namespace

void use_secret_store(std::shared_ptr<SecretStore> store) {
  std::lock_guard lock(secret_store_mutex());
  secret_store_slot() = std::move(store);
}

Result<std::optional<std::string>> read_setting(Connection& conn, std::string_view key) {
  if (is_credential_setting(key)) return credential_here(key);
  Statement stmt = TRY(conn.prepare("SELECT value FROM app_settings WHERE key = ?1"));
  stmt.bind(1, key);
  // No row gives nullopt, which callers can tell apart from a stored empty string.
  if (!TRY(stmt.step())) return std::optional<std::string>();
  return std::optional<std::string>(TRY(stmt.text(0)));
}

Status write_setting(Connection& conn, std::string_view key, std::string_view value) {
  if (is_credential_setting(key)) return credential_here(key);
  Statement stmt =
      TRY(conn.prepare("INSERT INTO app_settings (key, value) VALUES (?1, ?2)\n"
                       "ON CONFLICT(key) DO UPDATE SET value = excluded.value"));
  stmt.bind(1, key).bind(2, value);
  return stmt.run();
}

Result<std::optional<std::string>> read_setting(Database& db, std::string_view key) {
  if (is_credential_setting(key)) {
    SecretPlace place = TRY(secret_place(db));
    std::optional<std::string> value = TRY(place.store->read(place.workspace, key));
    // One an older build stored: this entry's error; writing or removing it mends it.
    if (value && value->size() > kMaxCredentialBytes)
      return credential_too_long("无法使用，请重新设置");
    return value;
  }
  // The window reads its own settings on its thread: a long write must not freeze it.
  std::optional<std::string> value;
  // The callback can return only a Status, so the value leaves through the captured variable.
  TRY_STATUS(read_beside_writes(db, [&](Connection& conn) -> Status {
    value = TRY(read_setting(conn, key));
    return {};
  }));
  return value;
}

Status write_setting(Database& db, std::string_view key, std::string_view value) {
  if (is_credential_setting(key)) {
    // Tested before secret_place, so a refused value neither takes the lock nor creates an
    // identity.
    if (value.size() > kMaxCredentialBytes) return credential_too_long("未保存");
    SecretPlace place = TRY(secret_place(db));
    return place.store->write(place.workspace, key, value);
  }
  DbGuard guard = TRY(lock_db(db));
  return write_setting(guard->conn, key, value);
}

Status delete_setting(Database& db, std::string_view key) {
  if (is_credential_setting(key)) {
    SecretPlace place = TRY(secret_place(db));
    return place.store->remove(place.workspace, key);
  }
  DbGuard guard = TRY(lock_db(db));
  Statement stmt = TRY(guard->conn.prepare("DELETE FROM app_settings WHERE key = ?1"));
  stmt.bind(1, key);
  return stmt.run();
}

Result<std::string> workspace_identity(Connection& conn) {
  std::optional<std::string> stored = TRY(read_setting(conn, kWorkspaceIdentitySetting));
  // An empty identity counts as none and is replaced.
  if (stored && !stored->empty()) return *stored;
  std::string fresh = new_uuid();
  // The new identity must be stored before it is handed out: credentials filed under one that was
  // not saved could not be found by the next call, which would make another.
  TRY_STATUS(write_setting(conn, kWorkspaceIdentitySetting, fresh));
  return fresh;
}

Status keep_workspace_identity(Connection& conn, const std::optional<std::string>& identity) {
  if (!identity || identity->empty()) return {};
  return write_setting(conn, kWorkspaceIdentitySetting, *identity);
}

Status replace_setting_securely(Connection& conn, std::string_view key,
                                const std::optional<std::string>& value) {
  // Every connection runs with it on; whatever this one had is what it keeps.
  const int64_t had = TRY(query_single_count(conn, "PRAGMA secure_delete"));
  // Only a reading of 0 is changed, and only then is the setting switched off again below; any
  // other mode stays as it is.
  if (had == 0) TRY_STATUS(conn.exec("PRAGMA secure_delete = ON"));
  // Wrapped in a lambda so that a TRY failing inside it still reaches the code that restores
  // secure_delete.
  Status changed = [&]() -> Status {
    // write_setting refuses credential keys, so for those this function can only delete.
    if (value) return write_setting(conn, key, *value);
    Statement stmt = TRY(conn.prepare("DELETE FROM app_settings WHERE key = ?1"));
    stmt.bind(1, key);
    return stmt.run();
  }();
  if (changed.ok()) changed = conn.exec("PRAGMA wal_checkpoint(TRUNCATE)");
  if (had == 0) {
    Status restored = conn.exec("PRAGMA secure_delete = OFF");
    // A failed change is reported ahead of a failed restore.
    TRY_STATUS(changed);
    return restored;
  }
  return changed;
}

namespace {

// Reads the table directly, because read_setting refuses these keys. The rows are collected before
// any is deleted, so no open SELECT is still reading when replace_setting_securely runs its
// checkpoint.
Result<std::vector<std::pair<std::string, std::string>>> credential_rows(Connection& conn) {
  std::vector<std::pair<std::string, std::string>> found;
  Statement stmt = TRY(conn.prepare("SELECT key, value FROM app_settings"));
  while (TRY(stmt.step())) {
    std::string key = TRY(stmt.text(0));
    if (is_credential_setting(key)) found.emplace_back(std::move(key), TRY(stmt.text(1)));
  }
  return found;
}

}  // namespace

Result<std::optional<std::string>> read_credential(Connection& conn, std::string_view key) {
  std::shared_ptr<SecretStore> store = current_secret_store();
  if (!store) return AppError::plain("凭据存储不可用");
  // The caller already holds the lock, so the Database form, which would take it again, cannot be
  // used here. The store is therefore asked while the lock is held.
  std::optional<std::string> value = TRY(store->read(TRY(workspace_identity(conn)), key));
  if (value && value->size() > kMaxCredentialBytes)
    return credential_too_long("无法使用，请重新设置");
  return value;
}

Status write_credential(Connection& conn, std::string_view key, std::string_view value) {
  if (value.size() > kMaxCredentialBytes) return credential_too_long("未保存");
  std::shared_ptr<SecretStore> store = current_secret_store();
  if (!store) return AppError::plain("凭据存储不可用");
  return store->write(TRY(workspace_identity(conn)), key, value);
}

Status move_credentials_out(Connection& conn) {
  std::shared_ptr<SecretStore> store = current_secret_store();
  if (!store) return AppError::plain("凭据存储不可用");
  const auto found = TRY(credential_rows(conn));
  // With nothing to move, no identity is created.
  if (found.empty()) return {};
  const std::string workspace = TRY(workspace_identity(conn));
  for (const auto& [key, value] : found) {
    // One set since then wins over the older row.
    if (!TRY(store->read(workspace, key))) TRY_STATUS(store->write(workspace, key, value));
    // The row goes only after the store holds a value for its key. If the second of two writes
    // fails, the first credential has moved and the second row is still there for the next run.
    TRY_STATUS(replace_setting_securely(conn, key, std::nullopt));
  }
  return {};
}

Status move_credentials_out(Database& db) {
  DbGuard guard = TRY(lock_db(db));
  return move_credentials_out(guard->conn);
}

Status scrub_credential_rows(Connection& copy) {
  // Needs neither the secret store nor an identity, so it works on a copy even when no store is
  // set.
  for (const auto& [key, value] : TRY(credential_rows(copy)))
    TRY_STATUS(replace_setting_securely(copy, key, std::nullopt));
  return {};
}

// A page open reads the settings: a long write does not hold it up.
Result<std::map<std::string, std::string>> read_all_settings(Database& db) {
  std::map<std::string, std::string> out;
  TRY_STATUS(read_beside_writes(db, [&out](Connection& conn) -> Status {
    // Starting empty keeps the result right even if the callback were run more than once.
    out.clear();
    Statement stmt = TRY(conn.prepare("SELECT key, value FROM app_settings"));
    while (TRY(stmt.step())) {
      std::string key = TRY(stmt.text(0));
      // Rows not yet moved by move_credentials_out can still be in the table and must not be
      // returned.
      if (is_credential_setting(key)) continue;
      out[key] = TRY(stmt.text(1));
    }
    return {};
  }));
  return out;
}

}  // namespace quirlo
