#include "db/sqlite.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace quirlo {
namespace {

int prepared_statements(const Connection& conn) {
  int count = 0;
  for (sqlite3_stmt* s = sqlite3_next_stmt(conn.raw(), nullptr); s;
       s = sqlite3_next_stmt(conn.raw(), s)) {
    ++count;
  }
  return count;
}

int open_descriptors_of(const std::filesystem::path& file) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    if (std::filesystem::read_symlink(entry.path(), error) == file) ++count;
  }
  return count;
}

constexpr const char* kAtLeast = "SELECT x FROM t WHERE x >= ?1 ORDER BY x";

class CachedStatementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    conn_ = Connection::open_file(file_).value();
    ASSERT_TRUE(conn_.exec("CREATE TABLE t(x); INSERT INTO t VALUES (1), (2), (3);").ok());
  }

  testing::TempDir dir_;
  std::filesystem::path file_ = dir_ / "cache.db";
  Connection conn_;
};

TEST_F(CachedStatementTest, ReusedWithoutItsBindingsOrItsRead) {
  {
    CachedStatement first = conn_.prepare_cached(kAtLeast).value();
    first->bind(1, 2);
    ASSERT_TRUE(first->step().value());
    EXPECT_EQ(first->integer(0).value(), 2);
  }  // left with rows to go
  EXPECT_EQ(sqlite3_txn_state(conn_.raw(), "main"), SQLITE_TXN_NONE);
  CachedStatement again = conn_.prepare_cached(kAtLeast).value();
  EXPECT_EQ(prepared_statements(conn_), 1);
  EXPECT_FALSE(again->step().value());  // x >= NULL: the old binding is gone
}

TEST_F(CachedStatementTest, SameTextLentTwiceAtOnceGivesTwoStatements) {
  CachedStatement outer = conn_.prepare_cached(kAtLeast).value();
  outer->bind(1, 1);
  ASSERT_TRUE(outer->step().value());
  {
    CachedStatement inner = conn_.prepare_cached(kAtLeast).value();
    inner->bind(1, 3);
    ASSERT_TRUE(inner->step().value());
    EXPECT_EQ(inner->integer(0).value(), 3);
    EXPECT_EQ(prepared_statements(conn_), 2);
  }
  EXPECT_EQ(prepared_statements(conn_), 1);
  ASSERT_TRUE(outer->step().value());
  EXPECT_EQ(outer->integer(0).value(), 2);
}

TEST_F(CachedStatementTest, CloseFinalizesKeptStatementsAndReleasesTheFile) {
  (void)conn_.prepare_cached(kAtLeast).value();
  Connection moved = std::move(conn_);
  EXPECT_EQ(prepared_statements(moved), 1);
  ASSERT_GT(open_descriptors_of(file_), 0);
  moved.close();
  EXPECT_EQ(open_descriptors_of(file_), 0);
}

int64_t rows_of(Connection& conn) {
  return query_single_count(conn, "SELECT COUNT(*) FROM t").value();
}

// Inside a transaction of the caller the guard undoes only its own writes, and keeps the
// caller's transaction and what it wrote.
TEST_F(CachedStatementTest, SavepointUndoesOnlyItsOwnWrites) {
  ASSERT_TRUE(conn_.exec("BEGIN; INSERT INTO t VALUES (4)").ok());
  Status failed = in_savepoint(conn_, "inner", [&]() -> Status {
    TRY_STATUS(conn_.exec("INSERT INTO t VALUES (5)"));
    return AppError::plain("stop");
  });
  EXPECT_FALSE(failed.ok());
  EXPECT_FALSE(conn_.autocommit());
  EXPECT_EQ(rows_of(conn_), 4);
  ASSERT_TRUE(conn_.exec("COMMIT").ok());
  ASSERT_TRUE(
      in_savepoint(conn_, "outer", [&] { return conn_.exec("INSERT INTO t VALUES (6)"); }).ok());
  EXPECT_TRUE(conn_.autocommit());
  EXPECT_EQ(rows_of(conn_), 5);
}

// Another connection's open read keeps a file without a write-ahead log from being committed, so
// the RELEASE that ends the savepoint fails, after a body that worked and after one that failed.
// The connection must come out of the transaction the savepoint began, with nothing written.
TEST(InSavepoint, LeavesNoTransactionOpenWhenReleaseFails) {
  testing::TempDir dir;
  Connection writer = Connection::open_file(dir / "held.db").value();
  ASSERT_TRUE(writer
                  .exec("PRAGMA journal_mode = DELETE; PRAGMA busy_timeout = 0; "
                        "CREATE TABLE t(x); INSERT INTO t VALUES (1)")
                  .ok());
  Connection reader = Connection::open_file(dir / "held.db").value();
  ASSERT_TRUE(reader.exec("PRAGMA busy_timeout = 0; BEGIN; SELECT COUNT(*) FROM t").ok());
  for (bool body_fails : {false, true}) {
    Status done = in_savepoint(writer, "step", [&]() -> Status {
      TRY_STATUS(writer.exec("INSERT INTO t VALUES (2)"));
      if (body_fails) return AppError::plain("body failed");
      return {};
    });
    EXPECT_FALSE(done.ok()) << body_fails;
    EXPECT_TRUE(writer.autocommit()) << body_fails;
    EXPECT_TRUE(writer.exec("BEGIN; ROLLBACK").ok()) << body_fails;
  }
  ASSERT_TRUE(reader.exec("COMMIT").ok());
  EXPECT_EQ(rows_of(writer), 1);
}

// An empty view is empty text, whether or not it points anywhere: the engine takes no data for
// NULL.
TEST(StatementBind, AnEmptyViewIsEmptyText) {
  testing::TempDir dir;
  Connection conn = Connection::open_file(dir / "bind.db").value();
  ASSERT_TRUE(conn.exec("CREATE TABLE t(x TEXT NOT NULL)").ok());
  for (std::string_view text : {std::string_view(), std::string_view("")}) {
    Statement insert = conn.prepare("INSERT INTO t VALUES (?1)").value();
    insert.bind(1, text);
    EXPECT_TRUE(insert.run().ok()) << (text.data() == nullptr);
  }
  Statement count = conn.prepare("SELECT COUNT(*) FROM t WHERE x = ''").value();
  ASSERT_TRUE(count.step().value());
  EXPECT_EQ(count.integer(0).value(), 2);
}

}  // namespace
}  // namespace quirlo
