// Thin RAII layer over SQLite: connections, prepared statements, transactions.
// Every failure becomes the "SQLite error" kind of AppError with the library's message.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "util/error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace quirlo {

class Statement {
 public:
  Statement() = default;
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Binding never fails on the spot; the first bind error is reported by the next step.
  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  Statement& bind(int index, const std::string& text) {
    return bind(index, std::string_view(text));
  }
  Statement& bind(int index, int64_t value);
  Statement& bind(int index, int value) { return bind(index, static_cast<int64_t>(value)); }
  Statement& bind(int index, bool value) {
    return bind(index, static_cast<int64_t>(value ? 1 : 0));
  }
  Statement& bind(int index, double value);
  Statement& bind(int index, std::nullopt_t);
  Statement& bind(int index, const std::optional<std::string>& text);

  // True while a row is available.
  Result<bool> step();
  // Steps to completion, ignoring rows.
  Status run();
  void reset();

  // Strict column reads: a wrong storage class or invalid UTF-8 is an error.
  Result<std::string> text(int column) const;
  // The same without a copy; valid until the next step or reset.
  Result<std::string_view> text_view(int column) const;
  Result<std::optional<std::string>> optional_text(int column) const;
  // The bytes of a text column unchecked (nullopt for another storage class), for comparing
  // with text known to be valid UTF-8, where equal bytes need no check.
  std::optional<std::string_view> text_bytes(int column) const;
  Result<int64_t> integer(int column) const;
  // An integer column reads as its value; NULL and text are errors.
  Result<double> real(int column) const;
  bool is_null(int column) const;
  // For loops over many rows of known columns, where the checked reads cost more than the step.
  sqlite3_stmt* raw() const { return stmt_; }

 private:
  AppError column_type_error(int column) const;

  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  std::optional<AppError> bind_error_;
};

// A statement lent by Connection::prepare_cached. When the lease ends it is reset and its
// bindings cleared, so no read stays open between uses.
class CachedStatement {
 public:
  CachedStatement(CachedStatement&& other) noexcept;
  CachedStatement(const CachedStatement&) = delete;
  CachedStatement& operator=(const CachedStatement&) = delete;
  CachedStatement& operator=(CachedStatement&&) = delete;
  ~CachedStatement();

  Statement& operator*() { return *stmt_; }
  Statement* operator->() { return stmt_; }

 private:
  friend class Connection;
  CachedStatement(Statement* kept, bool* in_use) : stmt_(kept), in_use_(in_use) {}
  explicit CachedStatement(Statement own) : own_(std::move(own)), stmt_(&own_) {}

  Statement own_;  // when the kept one was already lent
  Statement* stmt_;
  bool* in_use_ = nullptr;
};

class Connection {
 public:
  Connection() = default;
  explicit Connection(sqlite3* db) : db_(db) {}
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Opens read-write, creating when missing; no URI file names; no per-connection mutex
  // (only the holder of the workspace lock uses it). New files are created 0600.
  static Result<Connection> open_file(const std::filesystem::path& path);
  // An existing file opened read-only, for reads beside the connection that writes it.
  static Result<Connection> open_read_only(const std::filesystem::path& path);
  // An in-memory database with default flags.
  static Result<Connection> open_memory();

  bool is_open() const { return db_ != nullptr; }
  sqlite3* raw() const { return db_; }
  void close();

  // Runs a batch of statements.
  Status exec(std::string_view sql);
  Result<Statement> prepare(std::string_view sql);
  // The same statement kept prepared for the connection's lifetime, for fixed SQL run on paths
  // a user waits for (preparing costs more than running a small indexed query). Leases end
  // before the connection closes.
  Result<CachedStatement> prepare_cached(std::string_view sql);
  int64_t changes() const;
  bool autocommit() const;
  AppError last_error() const;

 private:
  struct KeptStatement {
    Statement stmt;
    bool in_use = false;
  };

  sqlite3* db_ = nullptr;
  // Map nodes stay where they are, so a lease may point into them.
  std::map<std::string, KeptStatement, std::less<>> kept_;
};

// BEGIN DEFERRED on construction; rolls back on destruction unless committed.
class Transaction {
 public:
  static Result<Transaction> begin(Connection& conn);
  Transaction(Transaction&& other) noexcept : conn_(other.conn_) { other.conn_ = nullptr; }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();

  Status commit();

 private:
  explicit Transaction(Connection& conn) : conn_(&conn) {}
  Connection* conn_;
};

// Runs `body` inside SAVEPOINT `name`, rolled back to it when the body fails. Whatever fails, the
// connection ends outside the savepoint and outside a transaction the savepoint began: a RELEASE
// that fails (a damaged page, a full disk) would otherwise leave that transaction open on the
// shared connection, and every later BEGIN would fail.
Status in_savepoint(Connection& conn, std::string_view name, const std::function<Status()>& body);

// While it lives, calls `began` once, on the connection's own thread, as soon as a statement run
// on the connection holds a read transaction of the main database: from then on what that
// statement reads is fixed, whatever other connections write.
class ReadStartWatch {
 public:
  ReadStartWatch(Connection& conn, std::function<void()> began);
  ReadStartWatch(const ReadStartWatch&) = delete;
  ReadStartWatch& operator=(const ReadStartWatch&) = delete;
  ~ReadStartWatch();

 private:
  static int on_progress(void* watch);
  sqlite3* db_;
  std::function<void()> began_;
};

// While it lives, the connection's page cache may hold `kib` KiB (SQLite takes the memory only as
// pages are used), so a large write does not read the same pages back from the file again and
// again; the previous size comes back after.
class LargerPageCache {
 public:
  LargerPageCache(Connection& conn, int64_t kib);
  ~LargerPageCache();
  LargerPageCache(const LargerPageCache&) = delete;
  LargerPageCache& operator=(const LargerPageCache&) = delete;

 private:
  Connection& conn_;
  std::optional<int64_t> previous_;
};

// Runs a statement without parameters and returns the integer in column 0 of its first row.
Result<int64_t> query_single_count(Connection& conn, std::string_view sql);
// The text in column 0 of the first row; empty when the statement fails or gives no row.
std::string query_single_text_or_empty(Connection& conn, std::string_view sql);
// Runs each statement in turn with ?1 bound to `value`.
Status run_each_with(Connection& conn, std::initializer_list<std::string_view> sqls, int64_t value);

}  // namespace quirlo
