/*
 * Wraps SQLite connections, statements and transactions so that handles are released by
 * destructors and failures come back as Result or Status. A Connection prepares Statements and
 * keeps some of them by SQL text; a CachedStatement borrows a kept one and hands it back reset.
 * Values are bound, rows are stepped and columns are read with strict type checks; a failed bind
 * is held until the next step. Transaction and in_savepoint undo their work unless it ends well.
 * Each way of opening a database first applies the process-wide settings, which must come before
 * SQLite starts.
 */
#include "db/sqlite.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>
#include <cerrno>
#include <utility>

#include "db/bm25_best.h"
#include "util/unicode.h"

namespace quirlo {
namespace {

// The message belongs to the connection's latest failed call, so this must run before another call
// on the same handle. Without a handle, only the general text for the code is available.
AppError error_of(sqlite3* db, int code) {
  const char* message = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
  return AppError::sqlite(message ? message : sqlite3_errstr(code));
}

const char* storage_class_name(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "Integer";
    case SQLITE_FLOAT:
      return "Real";
    case SQLITE_TEXT:
      return "Text";
    case SQLITE_BLOB:
      return "Blob";
    default:
      return "Null";
  }
}

}  // namespace

// ---- Statement

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), stmt_(other.stmt_), bind_error_(std::move(other.bind_error_)) {
  // Only one object may own the handle; otherwise both destructors would finalize it.
  other.stmt_ = nullptr;
}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    if (stmt_) sqlite3_finalize(stmt_);
    db_ = other.db_;
    stmt_ = other.stmt_;
    bind_error_ = std::move(other.bind_error_);
    other.stmt_ = nullptr;
  }
  return *this;
}

Statement::~Statement() {
  if (stmt_) sqlite3_finalize(stmt_);
}

Statement& Statement::bind(int index, std::string_view text) {
  // An empty view may have no data at all, which the engine would take for NULL: text is text.
  const char* data = text.data() != nullptr ? text.data() : "";
  // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the view may point to a
  // temporary. As with the other binds, only the first error is kept, which lets calls be chained
  // and checked once, in step().
  int rc = sqlite3_bind_text64(stmt_, index, data, text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (rc != SQLITE_OK && !bind_error_) bind_error_ = error_of(db_, rc);
  return *this;
}

Statement& Statement::bind(int index, int64_t value) {
  int rc = sqlite3_bind_int64(stmt_, index, value);
  if (rc != SQLITE_OK && !bind_error_) bind_error_ = error_of(db_, rc);
  return *this;
}

Statement& Statement::bind(int index, double value) {
  int rc = sqlite3_bind_double(stmt_, index, value);
  if (rc != SQLITE_OK && !bind_error_) bind_error_ = error_of(db_, rc);
  return *this;
}

Statement& Statement::bind(int index, std::nullopt_t) {
  int rc = sqlite3_bind_null(stmt_, index);
  if (rc != SQLITE_OK && !bind_error_) bind_error_ = error_of(db_, rc);
  return *this;
}

// Only an empty optional becomes NULL; an empty string is still bound as text.
Statement& Statement::bind(int index, const std::optional<std::string>& text) {
  return text ? bind(index, std::string_view(*text)) : bind(index, std::nullopt);
}

Result<bool> Statement::step() {
  // A parameter that failed to bind would count as NULL, so the statement is not run at all.
  if (bind_error_) return *bind_error_;
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // The error is read before the reset, which is itself a call on this connection.
  AppError error = error_of(db_, rc);
  sqlite3_reset(stmt_);
  return error;
}

// Steps to the end and drops any rows, so it also suits statements that return some. An error
// leaves through TRY.
Status Statement::run() {
  while (TRY(step())) {
  }
  return {};
}

// A reset alone keeps the bound values, and the next user of a kept statement would inherit them.
// The old bind error has to go too, or every later step would return it.
void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  bind_error_.reset();
}

AppError Statement::column_type_error(int column) const {
  const char* name = sqlite3_column_name(stmt_, column);
  return AppError::sqlite(std::string("Invalid column type ") +
                          storage_class_name(sqlite3_column_type(stmt_, column)) +
                          " at index: " + std::to_string(column) + ", name: " + (name ? name : ""));
}

bool Statement::is_null(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

// Nothing is converted: a number or NULL is an error, not its text form. The view points into
// SQLite's own memory and ends with the next step, reset or finalize; text() makes a copy that
// lasts.
Result<std::string_view> Statement::text_view(int column) const {
  if (sqlite3_column_type(stmt_, column) != SQLITE_TEXT) return column_type_error(column);
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  std::string_view value(data ? data : "",
                         static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
  if (!is_valid_utf8(value)) {
    return AppError::sqlite("Conversion error from type Text at index: " + std::to_string(column) +
                            ", invalid utf-8 sequence");
  }
  return value;
}

Result<std::string> Statement::text(int column) const {
  return std::string(TRY(text_view(column)));
}

// For callers that want the raw bytes: UTF-8 is not checked, and any other storage class gives
// nothing instead of an error.
std::optional<std::string_view> Statement::text_bytes(int column) const {
  if (sqlite3_column_type(stmt_, column) != SQLITE_TEXT) return std::nullopt;
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  return std::string_view(data ? data : "",
                          static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
}

Result<std::optional<std::string>> Statement::optional_text(int column) const {
  if (is_null(column)) return std::optional<std::string>();
  return std::optional<std::string>(TRY(text(column)));
}

Result<int64_t> Statement::integer(int column) const {
  if (sqlite3_column_type(stmt_, column) != SQLITE_INTEGER) return column_type_error(column);
  return static_cast<int64_t>(sqlite3_column_int64(stmt_, column));
}

// Integers are accepted too, since a whole number may be stored or computed as one; those beyond
// 2^53 may be rounded.
Result<double> Statement::real(int column) const {
  const int type = sqlite3_column_type(stmt_, column);
  if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) return column_type_error(column);
  return sqlite3_column_double(stmt_, column);
}

// ---- CachedStatement

CachedStatement::CachedStatement(CachedStatement&& other) noexcept
    : own_(std::move(other.own_)),
      stmt_(other.stmt_ == &other.own_ ? &own_ : other.stmt_),
      in_use_(std::exchange(other.in_use_, nullptr)) {
  // An owned statement lives inside the object, so the pointer is turned to the new object's own_;
  // a borrowed one keeps its address. Clearing the source leaves a single object to hand the
  // statement back.
  other.stmt_ = nullptr;
}

CachedStatement::~CachedStatement() {
  // Only borrowed statements have in_use_ set. The reset comes before the flag is cleared, so the
  // next borrower finds no open cursor or old values.
  if (stmt_ && in_use_) {
    stmt_->reset();
    *in_use_ = false;
  }
}

// ---- Connection

Connection::Connection(Connection&& other) noexcept
    : db_(other.db_), kept_(std::move(other.kept_)) {
  other.db_ = nullptr;
  // A moved-from container may still hold something, so it is emptied explicitly.
  other.kept_.clear();
}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    close();
    db_ = other.db_;
    kept_ = std::move(other.kept_);
    other.db_ = nullptr;
    other.kept_.clear();
  }
  return *this;
}

Connection::~Connection() { close(); }

void Connection::close() {
  kept_.clear();  // finalized first, or the close would leave the connection half open
  if (db_) {
    // If a Statement outside kept_ is still alive, close_v2 puts off the real close until that one
    // is finalized.
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
}

namespace {

// Before SQLite starts: without this every allocation of every connection takes one lock to
// count memory that nothing reads, and threads writing connections of their own (a fill's
// scratch files) wait on each other there. Every page cache takes its pages one at a time: by
// default each new one, also the temporary b-tree of a DISTINCT, a UNION or a DELETE's row set,
// first took a block of twenty pages (87 KB) and wrote into each, so that the first such
// statement after a launch faulted in twenty fresh pages for a b-tree of one or two.
void configure_sqlite_once() {
  // A static local is set up once, even when several threads open connections together.
  static const bool configured = [] {
    (void)sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    (void)sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0);
    return true;
  }();
  (void)configured;
}

Result<Connection> open_with_flags(const std::string& native, int flags) {
  configure_sqlite_once();
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(native.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE,
                           nullptr);
  if (rc != SQLITE_OK) {
    AppError error = error_of(db, rc);
    // A failed open can still return a handle. It holds the message, so it is closed only after
    // the error has been read.
    sqlite3_close_v2(db);
    return error;
  }
  // From here on conn owns the handle, and the error return below closes it.
  Connection conn(db);
  rc = sqlite3_busy_timeout(db, 5000);
  if (rc != SQLITE_OK) return error_of(db, rc);
  register_bm25_best(db);
  return conn;
}

}  // namespace

Result<Connection> Connection::open_file(const std::filesystem::path& path) {
  const std::string& native = path.native();
  // c_str() ends at the first NUL, so the path "a\0b" would open the file "a".
  if (native.find('\0') != std::string::npos) return AppError::sqlite("path contains a NUL byte");
  // SQLite would create the file with the umask's mode; the workspace is private to its user.
  int fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  // O_EXCL makes this fail for a file that already exists, which is fine: its mode stays as it is.
  // Other failures are left for SQLite's open to report.
  if (fd >= 0) ::close(fd);
  return open_with_flags(native, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
}

Result<Connection> Connection::open_read_only(const std::filesystem::path& path) {
  if (path.native().find('\0') != std::string::npos) {
    return AppError::sqlite("path contains a NUL byte");
  }
  return open_with_flags(path.native(), SQLITE_OPEN_READONLY);
}

Result<Connection> Connection::open_memory() {
  configure_sqlite_once();
  sqlite3* db = nullptr;
  int rc = sqlite3_open(":memory:", &db);
  if (rc != SQLITE_OK) {
    AppError error = error_of(db, rc);
    sqlite3_close_v2(db);
    return error;
  }
  register_bm25_best(db);
  return Connection(db);
}

Status Connection::exec(std::string_view sql) {
  // sqlite3_exec needs a terminated string, which a view does not promise.
  std::string text(sql);
  char* message = nullptr;
  int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    std::string m = message ? message : sqlite3_errstr(rc);
    sqlite3_free(message);
    return AppError::sqlite(m);
  }
  return {};
}

Result<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) return error_of(db_, rc);
  return Statement(db_, stmt);
}

Result<CachedStatement> Connection::prepare_cached(std::string_view sql) {
  // A bound on distinct texts, in case a caller ever passes built SQL.
  constexpr size_t kMaxKept = 64;
  auto kept = kept_.find(sql);
  // Three cases get a statement of their own or a kept one. With 64 texts kept, a new text is
  // prepared but not stored, and nothing is evicted. A kept statement already in use, as in nested
  // queries, is not shared, because that would disturb the outer cursor.
  if (kept == kept_.end()) {
    if (kept_.size() >= kMaxKept) return CachedStatement(TRY(prepare(sql)));
    kept = kept_.emplace(std::string(sql), KeptStatement{TRY(prepare(sql))}).first;
  }
  if (kept->second.in_use) return CachedStatement(TRY(prepare(sql)));
  kept->second.in_use = true;
  // Both pointers lead into the kept entry, so the handle must be gone before close() clears the
  // map.
  return CachedStatement(&kept->second.stmt, &kept->second.in_use);
}

int64_t Connection::changes() const { return sqlite3_changes64(db_); }

bool Connection::autocommit() const { return sqlite3_get_autocommit(db_) != 0; }

AppError Connection::last_error() const { return error_of(db_, sqlite3_errcode(db_)); }

// ---- Transaction

namespace {

// A transaction's own statements, prepared once per connection: a short read's transaction
// otherwise spent a fortieth of its time preparing them.
Status run_kept(Connection& conn, std::string_view sql) {
  Result<CachedStatement> kept = conn.prepare_cached(sql);
  if (!kept.ok()) return conn.exec(sql);
  return (*kept)->run();
}

}  // namespace

Result<Transaction> Transaction::begin(Connection& conn) {
  TRY_STATUS(run_kept(conn, "BEGIN DEFERRED"));
  return Transaction(conn);
}

Transaction::~Transaction() {
  // After some errors SQLite has already rolled back by itself; autocommit is then on again and
  // there is nothing left to undo.
  if (conn_ && !conn_->autocommit()) (void)run_kept(*conn_, "ROLLBACK");
}

Status Transaction::commit() {
  Status s = run_kept(*conn_, "COMMIT");
  // After a failed commit conn_ stays set, so the destructor still rolls back. After a successful
  // one it is null, and commit() must not be called again.
  if (s.ok()) conn_ = nullptr;
  return s;
}

Status in_savepoint(Connection& conn, std::string_view name, const std::function<Status()>& body) {
  // Outside a transaction, SAVEPOINT opens one and its RELEASE commits. The name goes into the SQL
  // unquoted, so it must be a plain identifier.
  const bool began = conn.autocommit();
  const std::string savepoint(name);
  TRY_STATUS(conn.exec("SAVEPOINT " + savepoint));
  Status result = body();
  if (result.ok()) {
    result = conn.exec("RELEASE " + savepoint);
    if (result.ok()) return result;
  }
  // Each step on its own: one that fails must not hide whether the next is needed.
  Status undone = conn.exec("ROLLBACK TO " + savepoint);
  // ROLLBACK TO undoes the changes but leaves the savepoint in place; RELEASE removes it. The
  // ROLLBACK after it runs only if the transaction began here, since an outer one belongs to the
  // caller.
  if (undone.ok()) (void)conn.exec("RELEASE " + savepoint);
  if (began && !conn.autocommit()) (void)conn.exec("ROLLBACK");
  return result;
}

ReadStartWatch::ReadStartWatch(Connection& conn, std::function<void()> began)
    : db_(conn.raw()), began_(std::move(began)) {
  // Checked every 1,000 steps: often enough to let the waiter go early, too rarely to cost.
  sqlite3_progress_handler(db_, 1000, &ReadStartWatch::on_progress, this);
}

ReadStartWatch::~ReadStartWatch() { sqlite3_progress_handler(db_, 0, nullptr, nullptr); }

int ReadStartWatch::on_progress(void* watch) {
  auto* self = static_cast<ReadStartWatch*>(watch);
  // Runs began at most once, as it is cleared before the call. A query that ends within 1,000
  // steps may never get here. The handler returns zero because any other value would interrupt the
  // query.
  if (self->began_ && sqlite3_txn_state(self->db_, "main") >= SQLITE_TXN_READ) {
    std::exchange(self->began_, nullptr)();
  }
  return 0;
}

LargerPageCache::LargerPageCache(Connection& conn, int64_t kib) : conn_(conn) {
  // If the present size cannot be read, nothing is changed and the destructor restores nothing. A
  // negative cache_size means KiB and a positive one pages, so 2048 is set as -2048, while the old
  // value goes back with its own sign.
  if (Result<int64_t> size = query_single_count(conn_, "PRAGMA cache_size"); size.ok()) {
    previous_ = *size;
    (void)conn_.exec("PRAGMA cache_size = " + std::to_string(-kib));
  }
}

LargerPageCache::~LargerPageCache() {
  if (previous_) (void)conn_.exec("PRAGMA cache_size = " + std::to_string(*previous_));
}

// No row at all is an error, so it cannot be mistaken for a count of 0.
Result<int64_t> query_single_count(Connection& conn, std::string_view sql) {
  Statement stmt = TRY(conn.prepare(sql));
  if (!TRY(stmt.step())) return AppError::sqlite("Query returned no rows");
  return stmt.integer(0);
}

Status run_each_with(Connection& conn, std::initializer_list<std::string_view> sqls,
                     int64_t value) {
  for (std::string_view sql : sqls) {
    // Each text needs a first parameter for the value. The first failure ends the loop, and
    // earlier statements are undone only if the caller has a transaction open.
    Statement stmt = TRY(conn.prepare(sql));
    TRY_STATUS(stmt.bind(1, value).run());
  }
  return {};
}

// An error, no row, a value that is not text and an empty text all look the same to the caller.
std::string query_single_text_or_empty(Connection& conn, std::string_view sql) {
  Result<Statement> stmt = conn.prepare(sql);
  if (!stmt.ok()) return {};
  Result<bool> row = stmt->step();
  if (!row.ok() || !*row) return {};
  Result<std::string> text = stmt->text(0);
  return text.ok() ? *text : std::string();
}

}  // namespace quirlo
