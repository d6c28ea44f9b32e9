/*
 * Checks the parts of the sync settings that need no database: the credential keys, the device
 * name and the parsing of modes. The device name test edits the environment of the whole process
 * and removes its variables again as it goes.
 */
#include "sync/sync_settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

namespace quirlo {
namespace {

TEST(SyncSettings, CredentialKeysAreHiddenSettings) {
  // The prefix "sync.secret." has 12 characters, so "passphrase" with 10 makes 22. Checking the
  // length as well as the prefix catches a key whose end was lost or changed.
  const std::pair<std::string, size_t> keys[] = {{passphrase_setting_key(), 22},
                                                 {webdav_password_setting_key(), 26},
                                                 {server_token_setting_key(), 23},
                                                 {official_token_setting_key(), 25}};
  for (const auto& [key, length] : keys) {
    EXPECT_EQ(key.size(), length) << key;
    EXPECT_TRUE(key.starts_with("sync.secret.")) << key;
  }
}

TEST(SyncSettings, DeviceNameFallsBackToTheHostName) {
  ::setenv("COMPUTERNAME", "", 1);
  EXPECT_EQ(sync_device_name(), "");  // set, even when empty, it is used as it stands
  ::unsetenv("COMPUTERNAME");
  ::setenv("HOSTNAME", "desk", 1);
  // COMPUTERNAME had to be removed first, since it is asked before HOSTNAME.
  EXPECT_EQ(sync_device_name(), "desk");
  ::setenv("HOSTNAME", "\xff", 1);  // not UTF-8: counts as unset
  // The expected name comes from the running machine, so no host name is fixed in the test.
  char host[256] = {};
  ::gethostname(host, sizeof(host) - 1);
  EXPECT_EQ(sync_device_name(), host[0] != '\0' ? std::string(host) : "本机");
  ::unsetenv("HOSTNAME");
}

TEST(SyncSettings, ModesParseExactly) {
  // "Folder" pins the case-sensitive match, and "" stands for a mode that was never stored.
  const std::pair<const char*, SyncMode> cases[] = {
      {"folder", SyncMode::folder},     {"webdav", SyncMode::webdav}, {"server", SyncMode::server},
      {"official", SyncMode::official}, {"Folder", SyncMode::local},  {"", SyncMode::local}};
  for (const auto& [text, mode] : cases) EXPECT_EQ(parse_sync_mode(text), mode) << text;
}

}  // namespace
}  // namespace quirlo
