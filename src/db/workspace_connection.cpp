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

  // Counts a read as lent, unless the connections are being closed.
  bool reserve() {
    std::lock_guard lock(mutex);
    if (closed) return false;
    ++lent;
    return true;
  }

  void give_back(Connection conn) {
    std::lock_guard lock(mutex);
    if (conn.is_open() && idle.size() < kKept) idle.push_back(std::move(conn));
    --lent;
    back.notify_all();
  }

  // Waits for every lent read to end.
  void close_all() {
    std::unique_lock lock(mutex);
    closed = true;
    back.wait(lock, [&] { return lent == 0; });
    idle.clear();
  }

  const std::string file;
  std::mutex mutex;
  std::condition_variable back;
  std::vector<Connection> idle;
  size_t lent = 0;
  bool closed = false;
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

WorkspaceConnection::WorkspaceConnection(WorkspaceConnection&& other) noexcept {
  {
    std::lock_guard lock(other.reads_mutex_);
    reads_ = std::move(other.reads_);
  }
  Connection::operator=(std::move(other));
}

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
    {
      std::scoped_lock lock(reads_mutex_, other.reads_mutex_);
      reads_ = std::move(other.reads_);
    }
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
  std::shared_ptr<WorkspaceReads> open = reads();
  if (!open) return;
  open->close_all();
  std::lock_guard lock(reads_mutex_);
  reads_.reset();
}

std::shared_ptr<WorkspaceReads> WorkspaceConnection::reads() const {
  std::lock_guard lock(reads_mutex_);
  return reads_;
}

std::optional<WorkspaceRead> WorkspaceConnection::begin_read() {
  if (!is_open() || !autocommit()) return std::nullopt;
  std::shared_ptr<WorkspaceReads> open = reads();
  if (!open) {
    std::string file = wal_file_of(*this);
    if (file.empty()) return std::nullopt;
    open = std::make_shared<WorkspaceReads>(std::move(file));
    std::lock_guard lock(reads_mutex_);
    reads_ = open;
  }
  return lend(*open);
}

std::optional<WorkspaceRead> WorkspaceConnection::begin_read_beside_write() {
  std::shared_ptr<WorkspaceReads> open = reads();
  if (!open) return std::nullopt;
  return lend(*open);
}

std::optional<WorkspaceRead> WorkspaceConnection::lend(WorkspaceReads& reads) {
  if (!reads.reserve()) return std::nullopt;
  Connection conn;
  {
    std::lock_guard lock(reads.mutex);
    if (!reads.idle.empty()) {
      conn = std::move(reads.idle.back());
      reads.idle.pop_back();
    }
  }
  if (!conn.is_open()) {
    Result<Connection> opened = Connection::open_read_only(reads.file);
    if (opened.ok()) conn = std::move(opened).value();
  }
  // The first read fixes what the transaction sees: everything committed until now.
  if (!conn.is_open() || !conn.exec("BEGIN").ok() ||
      !query_single_count(conn, "SELECT COUNT(*) FROM sqlite_schema").ok()) {
    reads.give_back(Connection());
    return std::nullopt;
  }
  return WorkspaceRead(&reads, std::move(conn));
}

std::string wal_file_of(Connection& conn) {
  const char* name = sqlite3_db_filename(conn.raw(), "main");
  if (name == nullptr || *name == '\0') return {};
  const bool wal = ascii_lower(query_single_text_or_empty(conn, "PRAGMA journal_mode")) == "wal";
  return wal ? std::string(name) : std::string();
}

}  // namespace quirlo
