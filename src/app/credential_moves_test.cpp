// Credentials after a restore and a switch of workspace files: the restored file keeps the live
// workspace's identity, whatever it holds in the clear moves out, and the backups are cleared.
#include "app/credential_moves.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app/setup.h"
#include "db/backups.h"
#include "db/credential_settings.h"
#include "db/migration.h"
#include "db/storage_test_support.h"
#include "web/ai_config.h"

namespace quirlo {
namespace {

namespace fs = std::filesystem;
using testing::require;

struct SettlingHooks : testing::RecordingHooks {
  Status settle_credentials(DbInner& db) override { return settle_workspace_credentials(db); }
};

std::string bytes_of(const fs::path& file) {
  std::string all;
  for (const std::string& name : {file.string(), file.string() + "-wal"}) {
    std::ifstream in(name, std::ios::binary);
    all.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return all;
}

// A workspace file as an older build left it: credentials among its settings.
void write_clear_rows(Connection& conn, const std::string& tag) {
  require(conn.exec("INSERT OR REPLACE INTO app_settings VALUES ('sync.secret.passphrase', 'old-" +
                    tag + "')"));
  require(conn.exec(
      R"(INSERT OR REPLACE INTO app_settings VALUES ('ai.config', '{"enabled":true,"apiKey":"sk-)" +
      tag + R"(","model":"m"}'))"));
  require(conn.exec("PRAGMA wal_checkpoint(TRUNCATE)"));
}

class CredentialMoves : public ::testing::Test {
 protected:
  void SetUp() override { use_secret_store(make_memory_secret_store()); }
  testing::StorageWorkspace ws_;
  SettlingHooks hooks_;
};

TEST_F(CredentialMoves, ARestoredBackupKeepsTheCredentialsAndHoldsNoneInTheClear) {
  const fs::path backups = ws_.data_dir() / "backups";
  // A backup an older build made, before the move-out: its rows are in the clear.
  {
    auto guard = require(lock_db(ws_.db()));
    write_clear_rows(guard->conn, "backup-51a7");
  }
  ASSERT_TRUE(create_backup_now(ws_.db()).ok());
  const fs::path backup = list_backup_files(backups).front().path;
  ASSERT_NE(bytes_of(backup).find("old-backup-51a7"), std::string::npos);
  // The start after the upgrade: the live file's rows move out, the backup is cleared.
  {
    auto guard = require(lock_db(ws_.db()));
    ASSERT_TRUE(hooks_.settle_credentials(*guard).ok());
  }
  EXPECT_EQ(bytes_of(backup).find("backup-51a7"), std::string::npos);
  ASSERT_TRUE(write_setting(ws_.db(), "sync.secret.webdavPassword", "dav-set-later").ok());

  Result<Json> restored = restore_backup(ws_.db(), hooks_, backup.string());
  ASSERT_TRUE(restored.ok()) << restored.error().text();
  EXPECT_EQ(read_setting(ws_.db(), "sync.secret.passphrase").value(), "old-backup-51a7");
  EXPECT_EQ(read_setting(ws_.db(), "sync.secret.webdavPassword").value(), "dav-set-later");
  EXPECT_EQ(read_ai_config(ws_.db()).value()->find("sk-backup-51a7") != std::string::npos, true);
  EXPECT_EQ(bytes_of(ws_.data_dir() / "quirlo.db").find("backup-51a7"), std::string::npos);
  for (const BackupEntry& entry : list_backup_files(backups))
    EXPECT_EQ(bytes_of(entry.path).find("backup-51a7"), std::string::npos) << entry.name;
}

TEST_F(CredentialMoves, ARestoreOfABackupAnOlderBuildLeftMovesItsRowsOut) {
  // A copy no start of this build has seen, restored straight away.
  const fs::path older = ws_.root() / "older.db";
  {
    Connection copy = require(open_workspace_file(older, false));
    write_clear_rows(copy, "older-0c3e");
  }
  ASSERT_TRUE(write_setting(ws_.db(), "sync.secret.serverToken", "token-kept").ok());
  Result<Json> restored = restore_backup(ws_.db(), hooks_, older.string());
  ASSERT_TRUE(restored.ok()) << restored.error().text();
  EXPECT_EQ(read_setting(ws_.db(), "sync.secret.serverToken").value(), "token-kept");
  EXPECT_EQ(read_setting(ws_.db(), "sync.secret.passphrase").value(), "old-older-0c3e");
  EXPECT_EQ(bytes_of(ws_.data_dir() / "quirlo.db").find("older-0c3e"), std::string::npos);
}

TEST_F(CredentialMoves, SwitchingToAnOlderWorkspaceMovesItsRowsOut) {
  const fs::path other = ws_.root() / "other";
  fs::create_directories(other);
  {
    Connection copy = require(open_workspace_file(other / "quirlo.db", false));
    write_clear_rows(copy, "other-77b2");
  }
  UpdateStorageConfigInput request;
  request.active_data_dir = other.string();
  request.migrate_existing_data = false;
  Result<Json> switched = update_storage_config(ws_.db(), hooks_, request);
  ASSERT_TRUE(switched.ok()) << switched.error().text();
  EXPECT_EQ(read_setting(ws_.db(), "sync.secret.passphrase").value(), "old-other-77b2");
  EXPECT_EQ(bytes_of(other / "quirlo.db").find("other-77b2"), std::string::npos);
}

// The first start after the upgrade clears every old backup: they keep the times they had, so
// that start still takes its launch backup and pruning removes the oldest, not the newest.
TEST_F(CredentialMoves, ClearedBackupsKeepTheirTimes) {
  const fs::path backups = ws_.data_dir() / "backups";
  const SystemTime now = system_now();
  std::vector<std::string> made;
  for (int hours : {3, 2, 1}) {
    const SystemTime taken = now - std::chrono::hours(hours);
    const fs::path file = backups / ("backup-" + local_file_stamp(taken) + ".db");
    {
      Connection copy = require(open_workspace_file(file, false));
      write_clear_rows(copy, "aged-" + std::to_string(hours));
    }
    fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(hours));
    made.insert(made.begin(), file.filename().string());
  }
  std::vector<fs::file_time_type> before;
  for (const std::string& name : made) before.push_back(fs::last_write_time(backups / name));
  auto guard = require(lock_db(ws_.db()));
  ASSERT_TRUE(hooks_.settle_credentials(*guard).ok());
  for (size_t i = 0; i < made.size(); ++i) {
    EXPECT_EQ(bytes_of(backups / made[i]).find("old-aged"), std::string::npos) << made[i];
    EXPECT_EQ(fs::last_write_time(backups / made[i]), before[i]) << made[i];
  }

  StorageConfig config = guard->config;
  config.max_backups = 3;
  take_launch_backup(guard->conn, config, now);
  std::vector<BackupEntry> listed = list_backup_files(backups);
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].name, "backup-" + local_file_stamp(now) + ".db");
  EXPECT_EQ(listed[1].name, made[0]);
  EXPECT_EQ(listed[2].name, made[1]);
}

}  // namespace
}  // namespace quirlo
