// Damage found after the start: a read of a damaged leaf of the pages table fails, the open
// workspace's check names it, writes elsewhere in the file still work, and the newest sound
// backup is put in its place with the damaged file kept as it was.
#include "app/start_problem.h"

#include <gtest/gtest.h>

#include "db/storage_test_support.h"
#include "util/files.h"

namespace quirlo {
namespace {

namespace fs = std::filesystem;
using testing::require;

uint32_t big_endian(const std::string& bytes, size_t at, size_t width) {
  uint32_t value = 0;
  for (size_t i = 0; i < width; ++i)
    value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// Overwrites the first leaf under the pages table's root, the way a failing disk would, while
// the file's header, its schema and the table's root stay sound; the connection is opened again.
void damage_a_pages_leaf(testing::StorageWorkspace& ws) {
  const fs::path live = ws.data_dir() / "quirlo.db";
  auto guard = require(lock_db(ws.db()));
  require(guard->conn.exec("PRAGMA wal_checkpoint(TRUNCATE);"));
  const int64_t page_size = require(query_single_count(guard->conn, "PRAGMA page_size"));
  const int64_t root = require(query_single_count(
      guard->conn, "SELECT rootpage FROM sqlite_master WHERE type = 'table' AND name = 'pages'"));
  guard->conn = require(Connection::open_memory());
  std::string bytes = require(read_file(live));
  const size_t root_at = static_cast<size_t>((root - 1) * page_size) + (root == 1 ? 100 : 0);
  EXPECT_EQ(bytes[root_at], '\x05') << "the pages table fits one page";
  const size_t first_cell = big_endian(bytes, root_at + 12, 2);
  const uint32_t leaf =
      big_endian(bytes, static_cast<size_t>((root - 1) * page_size) + first_cell, 4);
  std::fill_n(bytes.begin() + static_cast<int64_t>(leaf - 1) * page_size, page_size, '\x5a');
  testing::write_text(live, bytes);
  guard->conn = require(open_database_file(live));
}

TEST(DamageFoundOpen, AReadOfADamagedPagesLeafLeadsToTheNewestSoundBackup) {
  testing::StorageWorkspace ws;
  for (int i = 0; i < 300; ++i) ws.add_page("Page " + std::to_string(i) + std::string(100, 'x'));
  require(create_backup_now(ws.db()));
  ws.add_page("After the backup");
  EXPECT_FALSE(damage_in_open_workspace(ws.db()).has_value());
  damage_a_pages_leaf(ws);

  // Every row's title, as the page list reads them.
  Result<int64_t> read = query_single_count(require(lock_db(ws.db()))->conn,
                                            "SELECT SUM(LENGTH(title) + LENGTH(icon)) FROM pages");
  ASSERT_FALSE(read.ok());
  EXPECT_TRUE(reads_as_damage(read.error().text())) << read.error().text();
  // Writes that do not touch the damage go on.
  EXPECT_TRUE(write_setting(ws.db(), "still", "written").ok());

  std::optional<WorkspaceProblem> problem = damage_in_open_workspace(ws.db());
  ASSERT_TRUE(problem.has_value());
  EXPECT_EQ(problem->kind, "damaged");
  EXPECT_TRUE(problem->found_open);
  EXPECT_EQ(problem->file, (ws.data_dir() / "quirlo.db").string());
  EXPECT_FALSE(problem->detail.empty());

  Json restored = require(restore_open_workspace(ws.db(), ws.hooks));
  EXPECT_EQ(restored["keptKind"], "damaged");
  // Kept as it was, with the write made after the damage was met.
  Connection kept = require(open_database_file(restored["kept"].get<std::string>()));
  EXPECT_TRUE(workspace_damage(kept).has_value());
  EXPECT_EQ(require(read_setting(kept, "still")), std::optional<std::string>("written"));
  EXPECT_EQ(ws.count("SELECT COUNT(*) FROM pages"), 300);
  EXPECT_FALSE(damage_in_open_workspace(ws.db()).has_value());
}

}  // namespace
}  // namespace quirlo
