// The workspace connection, and the read-only connections beside it on which reads run without
// the workspace lock: a read sees every commit made before it began and none made
// after, while the workspace connection goes on writing (the write-ahead log keeps both). The
// read connections are closed whenever the workspace connection is closed or replaced (a restore,
// a move, a switch, the end), once every read lent out has ended: none ever reads a file put in
// the workspace's place, nor closes onto one (the last connection of a file removes its log).
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "db/sqlite.h"

namespace quirlo {

struct WorkspaceReads;

// A read lent by the workspace connection; its transaction ends and its connection goes back
// when it goes out of scope.
class WorkspaceRead {
 public:
  WorkspaceRead(WorkspaceRead&& other) noexcept;
  WorkspaceRead(const WorkspaceRead&) = delete;
  WorkspaceRead& operator=(const WorkspaceRead&) = delete;
  WorkspaceRead& operator=(WorkspaceRead&&) = delete;
  ~WorkspaceRead();

  Connection& conn() { return conn_; }

 private:
  friend class WorkspaceConnection;
  WorkspaceRead(WorkspaceReads* reads, Connection conn) : reads_(reads), conn_(std::move(conn)) {}
  WorkspaceReads* reads_;
  Connection conn_;
};

class WorkspaceConnection : public Connection {
 public:
  WorkspaceConnection();
  // Implicit: the workspace's field is given plain connections.
  WorkspaceConnection(Connection&& conn);  // NOLINT(google-explicit-constructor)
  WorkspaceConnection(WorkspaceConnection&& other) noexcept;
  WorkspaceConnection& operator=(Connection&& conn);
  WorkspaceConnection& operator=(WorkspaceConnection&& other) noexcept;
  ~WorkspaceConnection();

  // The read connections first.
  void close();

  // Called holding the workspace lock. Nothing when the file cannot be read beside this
  // connection (no write-ahead log, an in-memory placeholder) or when this connection is inside
  // a transaction, whose writes a read elsewhere would not see.
  std::optional<WorkspaceRead> begin_read();

  // Safe without the workspace lock, while a write holds it: a read of the last commit, as if
  // it had come before that write. Nothing until a read has been begun under the lock, or once
  // the read connections are closed.
  std::optional<WorkspaceRead> begin_read_beside_write();

 private:
  void close_reads();
  std::shared_ptr<WorkspaceReads> reads() const;
  static std::optional<WorkspaceRead> lend(WorkspaceReads& reads);
  // Guards the pointer only, for reads begun without the workspace lock.
  mutable std::mutex reads_mutex_;
  std::shared_ptr<WorkspaceReads> reads_;
};

// The connection's file when its journal is a write-ahead log, so that a second connection can
// read it while this one writes; empty otherwise.
std::string wal_file_of(Connection& conn);

}  // namespace quirlo
