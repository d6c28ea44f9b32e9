/*
 * Runs the storage commands through the dispatcher, from argument decoding to the bodies, and
 * checks answers, error texts and the hook calls made on the way. One test feeds a table of bad
 * arguments, the other makes a backup, changes the workspace and restores it. The recorded hook
 * calls show when the knowledge base was closed and reopened around a restore.
 */
#include <gtest/gtest.h>

#include "commands/commands.h"
#include "support/command_harness.h"

namespace quirlo {
namespace {

testing::CommandHarness harness() {
  return testing::CommandHarness(register_workspace_commands, true);
}

TEST(StorageCommands, ArgumentErrorsHaveTheDispatcherTexts) {
  auto h = harness();
  struct Case {
    const char* command;
    const char* args;
    const char* error;
  };
  // The first five rows fail while their arguments are decoded, before a storage function is
  // called. The last row has a well-formed path and gets its error from restore_backup itself.
  const Case table[] = {
      {"update_storage_config", "{}",
       "invalid args `input` for command `update_storage_config`: command update_storage_config "
       "missing required key input"},
      {"update_storage_config", R"({"input":{"maxBackups":-1}})",
       "invalid args `input` for command `update_storage_config`: invalid value: integer `-1`, "
       "expected u64"},
      {"update_storage_config", R"({"input":"x"})",
       "invalid args `input` for command `update_storage_config`: invalid type: string \"x\", "
       "expected struct UpdateStorageConfigInput"},
      {"reset_storage_to_default", R"({"migrateExistingData":"no"})",
       "invalid args `migrateExistingData` for command `reset_storage_to_default`: invalid type: "
       "string \"no\", expected a boolean"},
      {"restore_backup", "{}",
       "invalid args `backupPath` for command `restore_backup`: command restore_backup missing "
       "required key backupPath"},
      {"restore_backup", R"({"backupPath":"nothing-here.db"})",
       "Not found: Backup snapshot not found: nothing-here.db"},
  };
  for (const Case& c : table) {
    testing::Answer a = h.call(c.command, std::string(c.args));
    EXPECT_FALSE(a.ok) << c.command << " " << c.args;
    EXPECT_EQ(a.error, c.error);
  }
  // The rows share one harness and the calls are not cleared between them, so at most a single
  // kb-close may have been recorded over the whole table.
  EXPECT_TRUE(h.hooks().calls().empty() ||
              h.hooks().calls() == std::vector<std::string>{"kb-close"});
}

TEST(StorageCommands, BackupRoundTripThroughTheDispatcher) {
  auto h = harness();
  testing::Answer info = h.call("get_storage_info");
  ASSERT_TRUE(info.ok) << info.error;
  EXPECT_EQ(info.value["pageCount"], 1);
  EXPECT_EQ(info.value.begin().key(), "exeDir");

  ASSERT_TRUE(h.call("create_backup_now").ok);
  testing::Answer list = h.call("list_backups");
  ASSERT_TRUE(list.ok);
  ASSERT_EQ(list.value.size(), 1u);
  std::string name = list.value[0]["filename"].get<std::string>();

  // This page is missing from the backup. The workspace started with one page, so a pageCount of 1
  // after the restore shows that the older content is back.
  h.workspace().add_page("after the backup");
  // Earlier calls are dropped so that the first and last entries checked below belong to the
  // restore.
  h.hooks().clear();
  testing::Answer restored = h.call("restore_backup", Json{{"backupPath", name}});
  ASSERT_TRUE(restored.ok) << restored.error;
  EXPECT_EQ(restored.value["pageCount"], 1);
  auto calls = h.hooks().calls();
  // front() and back() on an empty vector are undefined, so the test must stop here if nothing was
  // recorded. Calls between the close and the reopen are left unchecked.
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front(), "kb-close");
  EXPECT_EQ(calls.back(), "kb-reopen");
}

}  // namespace
}  // namespace quirlo
