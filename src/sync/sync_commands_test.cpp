/*
 * Runs the sync commands on test devices and checks both the replies and what is left in the
 * settings and tables. The configuration tests cover defaults, limits, lenient reading and what a
 * change of target forgets. The run tests let one or two devices sync through a temporary folder
 * that plays the cloud, with conflicting edits, a damaged file and parallel calls. A sync fails in
 * two places at once, in the command's error and in the stored sync.lastError, so several tests
 * check both.
 */
#include "sync/sync_commands.h"

#include <gtest/gtest.h>

#include <thread>

#include "support/temp_dir.h"
#include "sync/sync_device_testing.h"
#include "sync/sync_settings.h"
#include "util/files.h"

namespace quirlo {
namespace {

using testing::Device;
using testing::TempDir;

TEST(SyncConfigCommands, FreshDefaultsAndSecretsHidden) {
  Device device;
  Json config = device.ok("x_c0");
  // The whole text is compared, so field names and their order are fixed too. Secrets show up only
  // as has... and ...LoggedIn flags.
  EXPECT_EQ(
      to_json_text(config),
      R"({"mode":"local","folder":"","webdavUrl":"","webdavUser":"","hasWebdavPassword":false,)"
      R"("serverUrl":"","serverEmail":"","serverLoggedIn":false,"officialUrl":"",)"
      R"("officialEmail":"","officialLoggedIn":false,"hasPassphrase":false,"autoSync":true,)"
      R"("intervalMinutes":5,"lastAt":null,"lastReport":null,"lastError":null,)"
      R"("credentialError":null})");
  // Blanks are treated by field: a password of three spaces counts as set, while a folder of two
  // spaces is trimmed to nothing. The interval is capped at 1440, and further down 0 is raised to
  // 1.
  Json saved = device.save({{"passphrase", "hunter22"},
                            {"webdavPassword", "   "},
                            {"intervalMinutes", 5000},
                            {"folder", "  "}});
  EXPECT_TRUE(saved["hasPassphrase"]);
  EXPECT_TRUE(saved["hasWebdavPassword"]);
  EXPECT_EQ(saved["intervalMinutes"], 1440);
  EXPECT_EQ(saved["folder"], "");
  EXPECT_EQ(to_json_text(saved).find("hunter22"), std::string::npos);
  EXPECT_EQ(device.setting(passphrase_setting_key()), "hunter22");
  EXPECT_TRUE(passphrase_setting_key().starts_with("sync.secret."));
  EXPECT_FALSE(device.save({{"passphrase", ""}})["hasPassphrase"]);
  EXPECT_EQ(device.save({{"intervalMinutes", 0}})["intervalMinutes"], 1);
  // The mode is matched with its case. A negative interval is refused outright, unlike 0, which is
  // adjusted.
  EXPECT_NE(device.error("x_c1", {{"input", {{"mode", "Folder"}}}}), "");
  EXPECT_NE(device.error("x_c1", {{"input", {{"intervalMinutes", -3}}}}), "");
}

TEST(SyncConfigCommands, StoredValuesReadLeniently) {
  Device device;
  // Reading follows other rules than saving: text that is no positive number falls back to 5, and
  // a stored 5000 is shown as it is because the cap of 1440 applies only on saving.
  const std::pair<const char*, int> intervals[] = {
      {"abc", 5}, {"0", 5}, {"-3", 5}, {"+7", 7}, {"5000", 5000}};
  for (const auto& [stored, shown] : intervals) {
    ASSERT_TRUE(write_setting(device.db(), "sync.intervalMinutes", stored).ok());
    EXPECT_EQ(device.ok("x_c0")["intervalMinutes"], shown) << stored;
  }
  // Only the exact text false turns automatic sync off; anything else here leaves it on.
  for (const char* stored : {"FALSE", "0", "no"}) {
    ASSERT_TRUE(write_setting(device.db(), "sync.auto", stored).ok());
    EXPECT_TRUE(device.ok("x_c0")["autoSync"]) << stored;
  }
  ASSERT_TRUE(write_setting(device.db(), "sync.auto", "false").ok());
  EXPECT_FALSE(device.ok("x_c0")["autoSync"]);
  ASSERT_TRUE(write_setting(device.db(), "sync.mode", "Folder").ok());
  EXPECT_EQ(device.ok("x_c0")["mode"], "local");
  // A stored report with just one of its fields reads as null, not as a partly filled report.
  ASSERT_TRUE(write_setting(device.db(), "sync.lastReport", R"({"uploaded":1})").ok());
  ASSERT_TRUE(write_setting(device.db(), "sync.lastError", "").ok());
  Json config = device.ok("x_c0");
  EXPECT_TRUE(config["lastReport"].is_null());
  EXPECT_TRUE(config["lastError"].is_null());
}

TEST(SyncConfigCommands, TargetChangeForgetsHistoryAndServerToken) {
  Device device;
  ASSERT_TRUE(write_setting(device.db(), server_token_setting_key(), "tok").ok());
  // Outer spaces and trailing slashes go before the URL is stored. The new address also drops the
  // token, which belonged to the previous server.
  device.save({{"serverUrl", " https://a.example// "}});
  EXPECT_EQ(device.setting("sync.server.url"), "https://a.example");
  EXPECT_FALSE(device.setting(server_token_setting_key()));

  ASSERT_TRUE(write_setting(device.db(), server_token_setting_key(), "tok").ok());
  auto seed_history = [&] {
    auto guard = lock_db(device.db());
    ASSERT_TRUE((*guard)->conn.exec("INSERT OR REPLACE INTO sync_state VALUES ('p','h')").ok());
    ASSERT_TRUE(write_setting((*guard)->conn, "sync.lastError", "old").ok());
  };
  seed_history();
  // The URL equals the normalised one already stored, and the other three settings do not change
  // the target here, so both history and token survive.
  device.save({{"serverUrl", "https://a.example"},
               {"passphrase", "x"},
               {"autoSync", false},
               {"webdavUser", "u"}});
  EXPECT_EQ(device.count("SELECT COUNT(*) FROM sync_state"), 1);
  EXPECT_TRUE(device.setting(server_token_setting_key()));
  device.save({{"mode", "local"}});  // over a missing mode: the stored text changed
  EXPECT_EQ(device.count("SELECT COUNT(*) FROM sync_state"), 0);
  EXPECT_FALSE(device.setting("sync.lastError"));

  ASSERT_TRUE(write_setting(device.db(), official_token_setting_key(), "o").ok());
  ASSERT_TRUE(write_setting(device.db(), "sync.official.email", "o@x").ok());
  // Signing out of the official server clears that server's token and email and leaves the other
  // server's token alone.
  EXPECT_TRUE(device.ok("x_c6", {{"official", true}}).is_null());
  EXPECT_FALSE(device.setting(official_token_setting_key()));
  EXPECT_FALSE(device.setting("sync.official.email"));
  EXPECT_TRUE(device.setting(server_token_setting_key()));
}

TEST(SyncConfigCommands, RelativeOrNulFolderIsNotStored) {
  Device device;
  // The NUL is added as a counted string because a plain literal would end at it and the test
  // would pass a valid path.
  for (const std::string& bad : {std::string("."), std::string("cloud/sync"),
                                 std::string("/tmp") + std::string(1, '\0') + "x"}) {
    EXPECT_EQ(device.error("x_c1", {{"input", {{"folder", bad}}}}),
              "Validation error: 同步文件夹必须是完整路径");
    EXPECT_FALSE(device.setting("sync.folder"));
  }
}

TEST(SyncRunCommand, LocalAndMisconfiguredModes) {
  Device device;
  // Local mode has nothing to sync with, so the command answers null and records no error.
  EXPECT_TRUE(device.ok("x_c2").is_null());
  EXPECT_FALSE(device.setting("sync.lastError"));
  device.save({{"mode", "folder"}});
  // The command's error carries its kind as a prefix; the stored text is the bare message.
  EXPECT_EQ(device.error("x_c2"), "Validation error: 请先选择网盘里的同步文件夹");
  EXPECT_EQ(device.setting("sync.lastError"), "请先选择网盘里的同步文件夹");
  // Saving asks only for a full path. Whether the folder exists is found out when a run needs it.
  device.save({{"folder", "/nonexistent/quirlo"}});
  EXPECT_EQ(device.error("x_c2"), "Not found: 同步文件夹不存在：/nonexistent/quirlo");
}

TEST(SyncRunCommand, TwoDevicesSyncThroughOneFolder) {
  TempDir cloud;
  Device a, b;
  // Both devices need the same passphrase, or the second could not read what the first uploaded.
  for (Device* d : {&a, &b})
    d->save({{"mode", "folder"}, {"folder", cloud.path().string()}, {"passphrase", "shared pass"}});
  const std::string shared = a.add_page("shared");
  Json first = a.ok("x_c2");
  EXPECT_EQ(first["uploaded"], 1);
  EXPECT_TRUE(first["encrypted"]);
  EXPECT_EQ(b.ok("x_c2")["downloaded"], 1);
  EXPECT_EQ(b.title(shared), "shared");
  EXPECT_TRUE(a.setting("sync.lastAt"));
  EXPECT_FALSE(to_json_text(a.ok("x_c0")["lastReport"]).empty());

  expect_concurrent_edits_kept(a, b, shared);

  // A wrong passphrase fails and changes nothing.
  b.save({{"passphrase", "other pass"}});
  // The passphrase now differs from the one the folder was written with, which the run reports as
  // an error of its own.
  EXPECT_EQ(b.error("x_c2"), "Validation error: 同步密码不正确");
  EXPECT_EQ(b.setting("sync.lastError"), "同步密码不正确");
}

// B moves a block from p1 to p2 while A edits p1: A keeps its later p1 and downloads p2, which
// names the same block. The page edited last keeps the id; later runs must all succeed.
TEST(SyncRunCommand, ABlockMovedWhileItsPageIsEditedElsewhereSettles) {
  TempDir cloud;
  Device a, b;
  for (Device* d : {&a, &b}) d->save({{"mode", "folder"}, {"folder", cloud.path().string()}});
  const std::string p1 = a.add_page("p1"), p2 = a.add_page("p2");
  const std::string moved = a.add_block(p1, "moving");
  a.ok("x_c2");
  b.ok("x_c2");
  // Fixed times in the future decide which edit is later, whatever the clock says during the test:
  // B's move is dated January 1 and A's edit January 2, so A's version of p1 wins.
  b.exec("UPDATE blocks SET page_id = '" + p2 + "', updated_at = '2030-01-01T00:00:00.000Z' " +
         "WHERE id = '" + moved + "'");
  b.exec("UPDATE pages SET updated_at = '2030-01-01T00:00:00.000Z' WHERE id IN ('" + p1 + "','" +
         p2 + "')");
  a.exec(
      "UPDATE blocks SET content = 'edited on a', updated_at = '2030-01-02T00:00:00.000Z' "
      "WHERE id = '" +
      moved + "'");
  a.exec("UPDATE pages SET updated_at = '2030-01-02T00:00:00.000Z' WHERE id = '" + p1 + "'");
  // B goes first so that its move is already in the folder when A syncs its own edit and meets the
  // conflict.
  b.ok("x_c2");
  a.ok("x_c2");
  // ok() expects success each time, so a block id claimed by both pages again in a later round
  // would show up here, as would two devices that keep undoing each other.
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    a.ok("x_c2");
    b.ok("x_c2");
  }
  EXPECT_FALSE(a.setting("sync.lastError"));
  EXPECT_FALSE(b.setting("sync.lastError"));
  EXPECT_EQ(a.pages_text(), b.pages_text());
  // Nothing lost: A's edit keeps the block's id, B's moved copy lives on under a new one.
  EXPECT_EQ(
      a.count("SELECT COUNT(*) FROM blocks WHERE id = '" + moved + "' AND content = 'edited on a'"),
      1);
  EXPECT_EQ(a.count("SELECT COUNT(*) FROM blocks WHERE content = 'moving'"), 1);
}

// A damaged page file is named in the error and skipped; every other page still syncs.
TEST(SyncRunCommand, DamagedRemoteFileIsNamedAndSkipped) {
  TempDir cloud;
  Device a, b;
  for (Device* d : {&a, &b}) d->save({{"mode", "folder"}, {"folder", cloud.path().string()}});
  const std::string good = a.add_page("good");
  a.ok("x_c2");
  // Put straight into the folder, past the sync code, as a broken upload might leave it.
  ASSERT_TRUE(
      write_file_atomic(cloud.path() / "QuirloSync/pages/bad~0123.json", "not a page").ok());
  // The command reports failure although the run went on: the good page arrived and a report was
  // stored.
  EXPECT_EQ(b.error("x_c2"), "Validation error: 远端页面文件损坏：pages/bad~0123.json");
  EXPECT_EQ(b.setting("sync.lastError"), "远端页面文件损坏：pages/bad~0123.json");
  EXPECT_EQ(b.title(good), "good");
  EXPECT_TRUE(b.setting("sync.lastReport"));
}

TEST(SyncRunCommand, RunsOneAtATime) {
  TempDir cloud;
  Device a;
  a.save({{"mode", "folder"}, {"folder", cloud.path().string()}});
  for (int i = 0; i < 5; ++i) a.add_page("p" + std::to_string(i));
  // All three threads use the same device and database, so their runs compete for the same five
  // pages.
  std::vector<std::thread> runs;
  std::atomic<int> uploaded{0};
  for (int i = 0; i < 3; ++i)
    runs.emplace_back([&] { uploaded += a.ok("x_c2")["uploaded"].get<int>(); });
  // Joined before the sum is read, and before the device and folder the threads use go out of
  // scope.
  for (auto& t : runs) t.join();
  EXPECT_EQ(uploaded, 5);  // each page uploaded once, never by two runs at once
}

}  // namespace
}  // namespace quirlo
