// The launch backup against backups made while its copy waits for the launch gate: its content is
// older, so it lists below them, is never offered before them and never prunes them.
#include "app/launch_backup.h"

#include <gtest/gtest.h>

#include "app/start_problem.h"
#include "db/backups.h"
#include "support/workspace.h"

namespace quirlo {
namespace {

namespace fs = std::filesystem;

int64_t pages_in(const fs::path& file) {
  Connection conn = open_database_file(file).value();
  return query_single_count(conn, "SELECT COUNT(*) FROM pages").value();
}

TEST(LaunchBackupRace, ABackupMadeWhileTheCopyWaitsStaysTheNewest) {
  struct Case {
    uint64_t max_backups;
    size_t listed;
  };
  for (const Case& c : {Case{1, 1}, Case{5, 2}}) {
    testing::TestWorkspace workspace;
    workspace.add_page("At launch");
    StorageConfig config = default_storage_config();
    config.active_data_dir = workspace.data_dir().string();
    config.max_backups = c.max_backups;
    const fs::path folder = workspace.data_dir() / "backups";

    auto gate = std::make_shared<LaunchGate>();
    std::shared_ptr<LaunchBackup> launch = LaunchBackup::start(config, system_now(), gate);
    // The launch copy holds its view of the file and waits for the gate; meanwhile the user works
    // and makes a backup, most often within the same second as the launch.
    for (int i = 0; i < 60; ++i) workspace.add_page("Later " + std::to_string(i));
    Result<BackupEntry> manual = create_backup_file(workspace.conn(), folder, c.max_backups);
    ASSERT_TRUE(manual.ok()) << manual.error().text();
    launch->wait();

    std::vector<BackupEntry> listed = list_backup_files(folder);
    ASSERT_EQ(listed.size(), c.listed) << c.max_backups;
    EXPECT_EQ(listed.front().path, manual->path);
    EXPECT_EQ(pages_in(listed.front().path), 61);
    if (c.listed == 2) EXPECT_EQ(pages_in(listed.back().path), 1);
    std::optional<BackupEntry> offered = newest_sound_backup(config.active_data_dir);
    ASSERT_TRUE(offered.has_value());
    EXPECT_EQ(offered->path, manual->path);
  }
}

}  // namespace
}  // namespace quirlo
