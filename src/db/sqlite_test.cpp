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

}  // namespace
}  // namespace quirlo
