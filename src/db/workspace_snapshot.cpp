/*
 * Opens a second connection on the workspace's file and pins it to one state, counting such
 * connections so that the program's end can wait for them. Beginning one raises the open count,
 * the destructor lowers it and wakes the waiter, and the ending flag, set under the same mutex,
 * turns later begins away.
 */
#include "db/workspace_snapshot.h"

namespace quirlo {

WorkspaceSnapshot::WorkspaceSnapshot(WorkspaceSnapshots* counted, Connection conn)
    : Connection(std::move(conn)), counted_(counted) {}

WorkspaceSnapshot::WorkspaceSnapshot(WorkspaceSnapshot&& other) noexcept
    : Connection(std::move(other)), counted_(std::exchange(other.counted_, nullptr)) {}

WorkspaceSnapshot::~WorkspaceSnapshot() {
  if (counted_ == nullptr) return;
  // Closed before the count falls: a waiter that sees zero must find no read transaction left on
  // the file.
  close();
  std::lock_guard lock(counted_->mutex);
  --counted_->open;
  counted_->ended.notify_all();
}

std::optional<WorkspaceSnapshot> begin_workspace_snapshot(Database& db) {
  WorkspaceSnapshots& counted = db.snapshots();
  std::string file;
  {
    Result<DbGuard> guard = lock_db(db);
    if (!guard.ok()) return std::nullopt;
    file = wal_file_of((*guard)->conn);
  }
  if (file.empty()) return std::nullopt;
  {
    std::lock_guard lock(counted.mutex);
    if (counted.ending) return std::nullopt;
    ++counted.open;
  }
  // Counted from here, so that the end waits for it rather than checkpointing under its read.
  WorkspaceSnapshot snapshot(&counted, Connection());
  Result<Connection> reader = Connection::open_file(file);
  if (!reader.ok() || !reader->exec("PRAGMA query_only = 1; BEGIN").ok()) return std::nullopt;
  static_cast<Connection&>(snapshot) = std::move(reader).value();
  // The file was opened without the lock, so the workspace may have moved meanwhile and its name
  // is compared again. The guard stays held through the first read, since BEGIN alone fixes
  // nothing.
  Result<DbGuard> guard = lock_db(db);
  if (!guard.ok() || wal_file_of((*guard)->conn) != file) return std::nullopt;
  // The first read fixes the snapshot.
  if (!query_single_count(snapshot, "SELECT COUNT(*) FROM sqlite_schema").ok()) return std::nullopt;
  return snapshot;
}

bool end_workspace_snapshots(Database& db, std::chrono::milliseconds longest) {
  WorkspaceSnapshots& counted = db.snapshots();
  std::unique_lock lock(counted.mutex);
  counted.ending = true;
  return counted.ended.wait_for(lock, longest, [&] { return counted.open == 0; });
}

bool workspace_snapshots_ending(Database& db) {
  WorkspaceSnapshots& counted = db.snapshots();
  std::lock_guard lock(counted.mutex);
  return counted.ending;
}

}  // namespace quirlo
