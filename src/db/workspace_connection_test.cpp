#include "db/workspace_connection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

namespace quirlo {
namespace {

// A read connection is told apart by a setting of its own that it keeps while it is open.
int64_t cache_size(Connection& conn) {
  return query_single_count(conn, "PRAGMA cache_size").value();
}

// Three reads at once (a page open beside the link graph's two) give their connections back, and
// the next three at once are given those same connections, none opened anew.
TEST(WorkspaceConnection, ReadsAtOnceAreGivenTheConnectionsKeptFromTheLast) {
  testing::TempDir dir;
  WorkspaceConnection workspace(Connection::open_file(dir / "quirlo.db").value());
  ASSERT_TRUE(workspace.exec("PRAGMA journal_mode = WAL; CREATE TABLE t (x)").ok());

  std::vector<WorkspaceRead> reads;
  for (int64_t mark : {-1001, -1002, -1003}) {
    std::optional<WorkspaceRead> read = workspace.begin_read();
    ASSERT_TRUE(read.has_value());
    ASSERT_TRUE(read->conn().exec("PRAGMA cache_size = " + std::to_string(mark)).ok());
    reads.push_back(std::move(*read));
  }
  reads.clear();

  std::vector<int64_t> marks;
  for (int i = 0; i < 3; ++i) {
    std::optional<WorkspaceRead> read = workspace.begin_read();
    ASSERT_TRUE(read.has_value());
    marks.push_back(cache_size(read->conn()));
    reads.push_back(std::move(*read));
  }
  std::sort(marks.begin(), marks.end());
  EXPECT_EQ(marks, (std::vector<int64_t>{-1003, -1002, -1001}));
}

}  // namespace
}  // namespace quirlo
