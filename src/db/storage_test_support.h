// Test support for storage tests: a workspace laid out as start-up leaves it
// (base/quirlo-config.json, base/Quirlo-data/quirlo.db) and hooks that record their calls.
#pragma once

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/database.h"
#include "db/hooks.h"
#include "db/storage_config.h"
#include "db/workspace_switch.h"
#include "support/recording_hooks.h"
#include "support/temp_dir.h"
#include "util/random.h"
#include "util/time.h"

namespace quirlo::testing {

// Unwraps a Result in test code: the value is moved out on success, and an error becomes an
// exception carrying its text, which ends the test as failed.
template <typename T>
T require(Result<T> result) {
  if (!result.ok()) throw std::runtime_error(result.error().text());
  return std::move(result).value();
}
// The same for calls that answer only success or failure.
inline void require(Status status) {
  if (!status.ok()) throw std::runtime_error(status.error().text());
}

class StorageWorkspace {
 public:
  // The order matters: the folders must exist before the configuration and the database file are
  // written into them, and the connection is opened before it is moved into the Database. Any
  // failing step throws, so a test never starts on a half-built workspace.
  StorageWorkspace() : base_(dir_.path() / "base") {
    StorageConfig config = load_storage_config(base_);
    require(prepare_data_dirs(base_, config));
    require(write_storage_config(base_ / kConfigFileName, config));
    Connection conn = require(open_workspace_file(db_file_path(config.active_data_dir), false));
    db_ = std::make_unique<Database>(DbInner{config, base_ / kConfigFileName, base_,
                                             base_ / kDefaultDataDirName, true, std::move(conn)});
  }

  Database& db() { return *db_; }
  const std::filesystem::path& root() const { return dir_.path(); }
  const std::filesystem::path& base() const { return base_; }
  std::filesystem::path data_dir() const { return base_ / kDefaultDataDirName; }
  std::string data_text() const { return data_dir().string(); }

  // Returns a copy, made while the temporary guard still holds the lock; later changes to the live
  // configuration don't show in it.
  StorageConfig config() { return require(lock_db(*db_))->config; }

  // Adds an untrashed top-level page and returns its new id. The lock is held only within the
  // call. Both timestamps come from the one bound value ?3, so they are equal, and every page gets
  // sort_order 0.
  std::string add_page(const std::string& title) {
    auto guard = require(lock_db(*db_));
    auto stmt = require(guard->conn.prepare(
        "INSERT INTO pages (id, parent_id, title, icon, cover, page_type, is_favorite, is_trashed, "
        "sort_order, created_at, updated_at) VALUES (?1, NULL, ?2, '', NULL, 'doc', 0, 0, 0, ?3, "
        "?3)"));
    std::string id = new_uuid();
    stmt.bind(1, id).bind(2, title).bind(3, now_rfc3339());
    require(stmt.run());
    return id;
  }

  int64_t count(const std::string& sql) {
    auto guard = require(lock_db(*db_));
    return require(query_single_count(guard->conn, sql));
  }

  // The file behind the live connection; empty for the in-memory placeholder.
  std::string connection_file() {
    auto guard = require(lock_db(*db_));
    auto stmt =
        require(guard->conn.prepare("SELECT file FROM pragma_database_list WHERE name = 'main'"));
    // "?" marks a missing row, keeping it apart from the empty name that an in-memory database
    // gives.
    if (!require(stmt.step())) return "?";
    return require(stmt.text(0));
  }

  RecordingHooks hooks;

 private:
  // Declared first because base_ is built from its path. Members are destroyed in reverse, so db_
  // goes before the directory that holds its file.
  TempDir dir_;
  std::filesystem::path base_;
  std::unique_ptr<Database> db_;
};

// File-name stamps for this second and the next few, for names that carry the time.
inline std::vector<std::string> upcoming_stamps(int seconds = 4) {
  std::vector<std::string> stamps;
  // With the default of 4, i runs from 0 to 3, giving stamps from now to three seconds ahead, so a
  // test can expect a name made slightly later. Zero or less gives an empty list.
  for (int i = 0; i < seconds; ++i)
    stamps.push_back(local_file_stamp(system_now() + std::chrono::seconds(i)));
  return stamps;
}

}  // namespace quirlo::testing
