#include "db/workspace_connection.h"

#include <sqlite3.h>

#include <condition_variable>
#include <mutex>
#include <vector>

#include "util/unicode.h"

namespace quirlo {

struct WorkspaceReads {
  // Idle connections kept for the next reads, their statements prepared and their schema read:
  // enough for a page open beside the link graph's two reads. One more read at once opens
  // another, closed after it; a page open beside a long read did so each time, reading the
  // schema and preparing its statements anew.
  static constexpr size_t kKept = 3;

  explicit WorkspaceReads(std::string file) : file(std::move(file)) {}

  void give_back(Connection conn) {
    std::lock_guard lock(mutex);
    if (conn.is_open() && idle.size() < kKept) idle.push_back(std::move(conn));
    --lent;
    back.notify_all();
  }

  // Waits for every lent read to end.
  void close_all() {
    std::unique_lock lock(mutex);
    back.wait(lock, [&] { return lent == 0; });
    idle.clear();
  }

  const std::string file;
  std::mutex mutex;
  std::condition_variable back;
  std::vector<Connection> idle;
  size_t lent = 0;
};

WorkspaceRead::WorkspaceRead(WorkspaceRead&& other) noexcept
    : reads_(std::exchange(other.reads_, nullptr)), conn_(std::move(other.conn_)) {}

WorkspaceRead::~WorkspaceRead() {
  if (!reads_) return;
  if (!conn_.autocommit() && !conn_.exec("COMMIT").ok()) conn_.close();
  reads_->give_back(std::move(conn_));
}

WorkspaceConnection::WorkspaceConnection() = default;

WorkspaceConnection::WorkspaceConnection(Connection&& conn) : Connection(std::move(conn)) {}

WorkspaceConnection::WorkspaceConnection(WorkspaceConnection&& other) noexcept
    : Connection(std::move(other)), reads_(std::move(other.reads_)) {}

WorkspaceConnection& WorkspaceConnection::operator=(Connection&& conn) {
  if (this != &conn) {
    close_reads();
    Connection::operator=(std::move(conn));
  }
  return *this;
}

WorkspaceConnection& WorkspaceConnection::operator=(WorkspaceConnection&& other) noexcept {
  if (this != &other) {
    close_reads();
    reads_ = std::move(other.reads_);
    Connection::operator=(std::move(other));
  }
  return *this;
}

WorkspaceConnection::~WorkspaceConnection() { close_reads(); }

void WorkspaceConnection::close() {
  close_reads();
  Connection::close();
}

void WorkspaceConnection::close_reads() {
  if (!reads_) return;
  reads_->close_all();
  reads_.reset();
}

std::optional<WorkspaceRead> WorkspaceConnection::begin_read() {
  if (!is_open() || !autocommit()) return std::nullopt;
  if (!reads_) {
    std::string file = wal_file_of(*this);
    if (file.empty()) return std::nullopt;
    reads_ = std::make_unique<WorkspaceReads>(std::move(file));
  }
  Connection conn;
  {
    std::lock_guard lock(reads_->mutex);
    if (!reads_->idle.empty()) {
      conn = std::move(reads_->idle.back());
      reads_->idle.pop_back();
    }
  }
  if (!conn.is_open()) {
    Result<Connection> opened = Connection::open_read_only(reads_->file);
    if (!opened.ok()) return std::nullopt;
    conn = std::move(opened).value();
  }
  // The first read fixes what the transaction sees: everything committed until now.
  if (!conn.exec("BEGIN").ok() ||
      !query_single_count(conn, "SELECT COUNT(*) FROM sqlite_schema").ok()) {
    return std::nullopt;
  }
  std::lock_guard lock(reads_->mutex);
  ++reads_->lent;
  return WorkspaceRead(reads_.get(), std::move(conn));
}

std::string wal_file_of(Connection& conn) {
  const char* name = sqlite3_db_filename(conn.raw(), "main");
  if (name == nullptr || *name == '\0') return {};
  const bool wal = ascii_lower(query_single_text_or_empty(conn, "PRAGMA journal_mode")) == "wal";
  return wal ? std::string(name) : std::string();
}

}  // namespace quirlo
