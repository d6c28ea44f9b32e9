// No file the program writes holds a credential: the workspace file, its backups, the workspace
// archive and the sync folder are searched for the bytes of every credential set.
#include <gtest/gtest.h>

#include <fstream>

#include "commands/content_groups.h"
#include "commands/export_commands.h"
#include "db/backups.h"
#include "support/command_harness.h"
#include "support/temp_dir.h"
#include "sync/sync_commands.h"
#include "sync/sync_settings.h"

namespace quirlo {
namespace {
namespace fs = std::filesystem;

// Every file under the folders whose bytes hold the text.
std::vector<std::string> files_holding(const std::vector<fs::path>& folders,
                                       const std::string& text) {
  std::vector<std::string> found;
  // The iterator descends into subfolders, so a workspace's backups are searched along with the
  // workspace file. An empty text would match at position 0 of each file, so callers pass a
  // non-empty one.
  for (const fs::path& folder : folders)
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (bytes.find(text) != std::string::npos) found.push_back(entry.path().string());
    }
  return found;
}

TEST(CredentialFiles, NoWrittenFileHoldsACredential) {
  testing::TempDir out;
  const fs::path archive = out / "export" / "workspace.zip";
  fs::create_directories(out / "export");
  fs::create_directories(out / "cloud");
  testing::CommandHarness harness([&](Dispatcher& dispatcher, WorkspaceHooks& hooks) {
    register_sync_commands(dispatcher, hooks);
    register_search_settings_commands(dispatcher, hooks);
  });
  // The save dialog is replaced by an answer that names the archive at once. The callback holds
  // `archive` by reference, which works because `archive` is declared before the harness and so
  // outlives it.
  register_export_commands(harness.dispatcher(), harness.states(),
                           [&](const SaveDialogSpec&) -> Result<std::optional<std::string>> {
                             return std::optional(archive.string());
                           });
  Database& db = harness.workspace().db();
  harness.workspace().add_page("a page to carry");

  // Each text is different, so a match tells which credential leaked. By index: 0 is the
  // passphrase, 1 the WebDAV password, 2 the server token, 3 the official token and 4 the
  // assistant's API key.
  const std::vector<std::string> secrets = {"pass-7d1e-sync", "dav-3c9a-password",
                                            "tok-51f0-server", "tok-8e2b-official",
                                            "sk-4a6f-assistant"};
  // Uses EXPECT rather than ASSERT because a lambda that returns a value cannot hold an ASSERT; a
  // refused call is recorded and the test goes on.
  auto call = [&](const std::string& name, Json args) {
    auto answer = harness.call(name, std::move(args));
    EXPECT_TRUE(answer.ok) << name << ": " << answer.error;
    return answer.value;
  };
  call("x_c1", {{"input",
                 {{"mode", "webdav"},
                  {"webdavUrl", "http://127.0.0.1:9/dav"},
                  {"webdavPassword", secrets[1]},
                  {"passphrase", secrets[0]}}}});
  ASSERT_TRUE(write_setting(db, server_token_setting_key(), secrets[2]).ok());
  ASSERT_TRUE(write_setting(db, official_token_setting_key(), secrets[3]).ok());
  call("set_setting",
       {{"key", "ai.config"},
        {"value", R"({"enabled":true,"apiKey":")" + secrets[4] + R"(","model":"m"})"}});
  // Set, and read as set, never as their value.
  Json status = call("x_c0", Json::object());
  EXPECT_EQ(status["hasWebdavPassword"], true);
  EXPECT_EQ(status["hasPassphrase"], true);
  EXPECT_EQ(status["serverLoggedIn"], true);
  // Searches for the first part of the passphrase only, so a shortened form such as "pass-7d1e..."
  // is caught too.
  EXPECT_EQ(to_json_text(status).find("pass-7d1e"), std::string::npos);

  // The backup and the archive are made after all five credentials are set; made earlier, they
  // could not show a leak.
  ASSERT_TRUE(create_backup_now(db).ok());
  call("export_workspace_zip_dialog", Json::object());
  ASSERT_TRUE(fs::exists(archive));
  // Names no passphrase, so the `encrypted` answer below has to rest on the one set in the first
  // call.
  call("x_c1", {{"input", {{"mode", "folder"}, {"folder", (out / "cloud").string()}}}});
  EXPECT_EQ(call("x_c2", Json::object())["encrypted"], true);  // the passphrase still works

  const std::vector<fs::path> written = {harness.workspace().data_dir(), out.path()};
  for (const std::string& secret : secrets)
    EXPECT_EQ(files_holding(written, secret), std::vector<std::string>{}) << secret;
}

}  // namespace
}  // namespace quirlo
