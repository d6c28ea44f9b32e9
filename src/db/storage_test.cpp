/*
 * Runs get_storage_info against a real workspace in a temporary directory and checks the JSON it
 * answers. The first test fills pages and blocks and compares every key and value, with the sizes
 * read independently from the disk. The second changes the journal mode and the spelling of the
 * data folder to reach the cases of a lone database file and a non-default path.
 */
#include "db/storage_info.h"

#include <gtest/gtest.h>

#include "db/storage_test_support.h"
#include "support/temp_dir.h"

namespace quirlo {
namespace {
namespace fs = std::filesystem;
using testing::require;
using testing::StorageWorkspace;

TEST(StorageInfo, AnswersEveryFieldInOrder) {
  StorageWorkspace ws;
  std::string live = ws.add_page("Live");
  std::string trashed = ws.add_page("Trashed");
  {
    // The inner scope releases this guard before get_storage_info takes the lock itself.
    auto guard = require(lock_db(ws.db()));
    require(guard->conn.exec("UPDATE pages SET is_trashed = 1 WHERE id = '" + trashed + "'"));
    // Two blocks go to the live page and one to the trashed page, so the answer must be one page
    // and 3 - 1 = 2 blocks.
    for (const std::string& page : {live, live, trashed}) {
      auto stmt = require(guard->conn.prepare(
          "INSERT INTO blocks (id, page_id, block_type, content, plain_text, created_at, "
          "updated_at) "
          "VALUES (lower(hex(randomblob(8))), ?1, 'paragraph', '', '', '', '')"));
      stmt.bind(1, page);
      require(stmt.run());
    }
  }
  Json info = require(get_storage_info(ws.db()));

  std::vector<std::string> keys;
  // Collected by iteration, so the comparison covers the order of the keys as well as their names.
  for (auto it = info.begin(); it != info.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "exeDir", "defaultDataDir", "activeDataDir", "dbFilePath", "markdownSyncDir",
                      "assetsDir", "backupsDir", "isDefaultPortableDir", "exeDirWritable",
                      "autoSyncMarkdown", "imageSaveMode", "autoBackupOnLaunch", "maxBackups",
                      "dbSizeBytes", "pageCount", "blockCount"}));
  const std::string data = ws.data_text();
  EXPECT_EQ(info["exeDir"], ws.base().string());
  EXPECT_EQ(info["defaultDataDir"], data);
  EXPECT_EQ(info["activeDataDir"], data);
  EXPECT_EQ(info["dbFilePath"], data + "/quirlo.db");
  EXPECT_EQ(info["markdownSyncDir"], data + "/pages");
  EXPECT_EQ(info["assetsDir"], data + "/assets");
  EXPECT_EQ(info["backupsDir"], data + "/backups");
  EXPECT_EQ(info["isDefaultPortableDir"], true);
  EXPECT_EQ(info["exeDirWritable"], true);
  EXPECT_EQ(info["autoSyncMarkdown"], true);
  EXPECT_EQ(info["imageSaveMode"], "assets");
  EXPECT_EQ(info["autoBackupOnLaunch"], true);
  EXPECT_EQ(info["maxBackups"], 10);
  EXPECT_EQ(info["pageCount"], 1);
  EXPECT_EQ(info["blockCount"], 2);

  const fs::path db_file = ws.data_dir() / "quirlo.db";
  fs::path wal = db_file;
  // += appends to the file name itself, where / would add a path component.
  wal += "-wal";
  // fs::file_size throws for a missing file, hence the check before adding the -wal size.
  uint64_t expected = fs::file_size(db_file) + (fs::exists(wal) ? fs::file_size(wal) : 0);
  EXPECT_EQ(info["dbSizeBytes"], expected);
  // Rules out a match of two zeros, since a failed stat in the code under test also reads as 0.
  EXPECT_GT(expected, 0u);
}

TEST(StorageInfo, SizeWithoutWalAndDefaultComparedAsText) {
  StorageWorkspace ws;
  {
    auto guard = require(lock_db(ws.db()));
    // Leaving WAL mode removes the -wal file, so the size must equal that of the database file
    // alone.
    require(guard->conn.exec("PRAGMA journal_mode = DELETE;"));
    // Changes only the configuration in memory; the path still leads to the same file, but the
    // text no longer equals the default.
    guard->config.active_data_dir += "/";  // the same folder, written differently
  }
  Json info = require(get_storage_info(ws.db()));
  EXPECT_EQ(info["dbSizeBytes"], fs::file_size(ws.data_dir() / "quirlo.db"));
  EXPECT_EQ(info["isDefaultPortableDir"], false);
}

}  // namespace
}  // namespace quirlo
