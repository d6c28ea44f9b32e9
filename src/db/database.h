// The workspace database: the one writing connection behind one lock, schema, file copies,
// settings.
#pragma once

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "db/sqlite.h"
#include "db/storage_config.h"
#include "db/workspace_connection.h"
#include "db/workspace_lock.h"
#include "util/error.h"

namespace quirlo {

// What the Markdown mirror keeps between single-page runs (markdown/mirror.cpp).
struct MirrorMemory;

struct DbInner {
  StorageConfig config;               // as last written to the configuration file
  std::filesystem::path config_path;  // base_dir / "quirlo-config.json"
  std::filesystem::path base_dir;
  std::filesystem::path default_data_dir;  // base_dir / "Quirlo-data"
  bool base_writable = false;
  WorkspaceConnection conn;  // config.active_data_dir / "quirlo.db"
  std::shared_ptr<MirrorMemory> mirror_memory;
  // The lock on config.active_data_dir; it moves with the workspace.
  std::unique_ptr<WorkspaceLock> workspace_lock;
};

class DbGuard;

// The snapshots begun on a workspace and not yet ended (db/workspace_snapshot.h).
struct WorkspaceSnapshots {
  std::mutex mutex;
  std::condition_variable ended;
  size_t open = 0;
  bool ending = false;
};

// Shared state object: one non-re-entrant lock with a poison flag over DbInner.
class Database {
 public:
  explicit Database(DbInner inner) : inner_(std::move(inner)) {}
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  WorkspaceSnapshots& snapshots() { return snapshots_; }

 private:
  friend class DbGuard;
  friend Result<DbGuard> lock_db(Database& db);
  friend Status read_beside_writes(Database& db, const std::function<Status(Connection&)>& read,
                                   const std::function<Status(Connection&)>& first);
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  DbInner inner_;
  WorkspaceSnapshots snapshots_;
};

// Holds the lock; a holder that leaves by an exception poisons it.
class DbGuard {
 public:
  DbGuard(DbGuard&& other) noexcept;
  DbGuard(const DbGuard&) = delete;
  DbGuard& operator=(const DbGuard&) = delete;
  DbGuard& operator=(DbGuard&&) = delete;
  ~DbGuard();

  DbInner& operator*() const { return db_->inner_; }
  DbInner* operator->() const { return &db_->inner_; }

 private:
  friend Result<DbGuard> lock_db(Database& db);
  DbGuard(Database& db, std::unique_lock<std::mutex> lock);
  Database* db_;
  std::unique_lock<std::mutex> lock_;
  int exceptions_at_entry_;
};

// "Lock poisoned" when an earlier holder failed while holding it.
Result<DbGuard> lock_db(Database& db);

inline constexpr const char* kDatabaseFileName = "quirlo.db";

Result<Connection> open_database_file(const std::filesystem::path& path);
// Creates or completes the schema and default settings; with seed, the first-run content.
Status init_schema(Connection& conn, bool seed);

std::filesystem::path db_file_path(const std::string& data_dir);
std::filesystem::path backups_dir(const std::string& data_dir);
// Deletes path+"-wal" and path+"-shm"; failures are ignored.
void remove_wal_shm(const std::filesystem::path& db_file);
// A consistent copy of an open database: VACUUM INTO, else SQLite's online backup. Never a raw
// file copy, which could miss what is still in the write-ahead log.
Status vacuum_into(Connection& conn, const std::filesystem::path& target);
// Copies a database file the process does not hold open.
Status copy_database_to(const std::filesystem::path& source, const std::filesystem::path& dest);

// Settings store. The Database forms take the lock themselves.
Result<std::optional<std::string>> read_setting(Connection& conn, std::string_view key);
Status write_setting(Connection& conn, std::string_view key, std::string_view value);
Result<std::optional<std::string>> read_setting(Database& db, std::string_view key);
Status write_setting(Database& db, std::string_view key, std::string_view value);
Status delete_setting(Database& db, std::string_view key);
// Every setting except the "sync.secret." credentials.
Result<std::map<std::string, std::string>> read_all_settings(Database& db);

}  // namespace quirlo
