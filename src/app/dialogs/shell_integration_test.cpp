/*
 * Drives the integration commands through a real dispatcher, with the desktop entry written to a
 * temporary folder and a small shell script in place of xdg-mime. The script's state files sit in
 * the same folder, so a test can check what was asked of it and what it stored. The settings
 * database is joined only by tests that ask for it, which lets one test cover its absence. Calls
 * block until the command answers, so a test can look at files and settings straight afterwards.
 */
#include "app/dialogs/shell_integration.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <future>

#include "support/temp_dir.h"
#include "support/workspace.h"

namespace quirlo {
namespace {

using testing::read_text;
using testing::TempDir;
using testing::write_text;

// Stands in for xdg-mime: records its arguments one per line and answers `query` from a file
// that `default` writes, as the real one keeps mimeapps.list.
void write_fake_xdg_mime(const std::filesystem::path& script, const std::filesystem::path& state) {
  // Before any `default` call the state file is missing, so cat fails silently and `query` gives
  // no output and a failing status. The second argument of `default` is the entry name, and that
  // is what gets stored.
  write_text(script,
             "#!/bin/sh\n"
             "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" +
                 (state / "calls").string() +
                 "'; done\n"
                 "case \"$1\" in\n"
                 "  query) cat '" +
                 (state / "default").string() +
                 "' 2>/dev/null ;;\n"
                 "  default) printf '%s\\n' \"$2\" > '" +
                 (state / "default").string() +
                 "' ;;\n"
                 "esac\n");
  ::chmod(script.c_str(), 0755);
}

// The dispatcher is declared after the registry and the pool it is built on, so it is destroyed
// before them.
class ShellIntegrationTest : public ::testing::Test {
 protected:
  ShellIntegrationTest() : dispatcher_(states_, pool_) {
    write_fake_xdg_mime(dir / "xdg-mime", dir.path());
    // This folder is not created here; registering has to make it.
    desktop.applications_dir = dir / "share" / "applications";
    // Quotes, a dollar sign, a backtick, a backslash and a percent sign all survive the entry.
    desktop.executable = dir / "My \"Apps\" $(x) `y` \\ 100%" / "quirlo";
    desktop.xdg_mime = (dir / "xdg-mime").string();
  }

  // The commands get a copy of `desktop`, so a test that changes its fields later would not affect
  // them. The tests change files on disk instead.
  void SetUp() override { register_shell_integration_commands(dispatcher_, states_, desktop); }

  // Called by a test that checks the setting; otherwise the commands find no Database.
  void use_workspace() { states_.manage(workspace.shared_db()); }

  Json call(const std::string& name) {
    // Success and failure share this promise, since either callback may be the one to answer. A
    // failure arrives as an object with an "error" key.
    auto promise = std::make_shared<std::promise<Json>>();
    auto future = promise->get_future();
    Resolver resolver([promise](Json value) { promise->set_value(std::move(value)); },
                      [promise](std::string text) {
                        promise->set_value(Json{{"error", text}});
                      });
    EXPECT_TRUE(dispatcher_.invoke(Invocation{name, Json::object(), "main", std::move(resolver)}));
    return future.get();
  }

  // A read error and an unset value both come back as nullopt.
  std::optional<std::string> setting() {
    auto value = read_setting(workspace.db(), "winShellIntegration");
    return value.ok() ? *value : std::nullopt;
  }

  TempDir dir;
  testing::TestWorkspace workspace;
  DesktopIntegration desktop;

 private:
  StateRegistry states_;
  BlockingPool pool_;
  Dispatcher dispatcher_;
};

TEST_F(ShellIntegrationTest, NothingIsRegisteredAtFirst) {
  Json status = call("get_shell_integration_status");
  // The whole object is compared, so adding or renaming a status field fails here.
  EXPECT_EQ(status, (Json{{"supported", true},
                          {"contextMenuRegistered", false},
                          {"openWithRegistered", false},
                          {"isDefaultMdHandler", false},
                          {"currentExePath", desktop.executable.string()},
                          {"registeredExePath", nullptr},
                          {"pathMatchesCurrentExe", false},
                          {"currentUserChoiceProgId", nullptr}}));
}

TEST_F(ShellIntegrationTest, RegisterWritesADesktopEntryForThisProgram) {
  use_workspace();
  Json status = call("register_shell_integration");
  EXPECT_EQ(status["openWithRegistered"], true);
  EXPECT_EQ(status["contextMenuRegistered"], true);
  // The awkward path comes back unchanged, which checks that writing and reading the Exec line are
  // inverse.
  EXPECT_EQ(status["registeredExePath"], desktop.executable.string());
  EXPECT_EQ(status["pathMatchesCurrentExe"], true);
  EXPECT_EQ(status["isDefaultMdHandler"], false);
  EXPECT_EQ(setting(), "enabled");
  std::string entry = read_text(desktop.applications_dir / kDesktopEntryName);
  EXPECT_THAT(entry, ::testing::HasSubstr("MimeType=text/markdown;text/x-markdown;\n"));
  // Shows the text as stored: a quote has two backslashes before it, the path's one backslash has
  // become four, and the percent sign is doubled.
  EXPECT_THAT(entry, ::testing::HasSubstr(R"(My \\"Apps\\" \\$(x) \\`y\\` \\\\ 100%%/quirlo" %F)"));

  status = call("unregister_shell_integration");
  EXPECT_EQ(status["openWithRegistered"], false);
  EXPECT_EQ(status["registeredExePath"], nullptr);
  EXPECT_FALSE(std::filesystem::exists(desktop.applications_dir / kDesktopEntryName));
  EXPECT_EQ(setting(), "disabled");
}

TEST_F(ShellIntegrationTest, DefaultHandlerIsSetThroughXdgMime) {
  use_workspace();
  Json status = call("prompt_default_md_association");
  EXPECT_EQ(status["isDefaultMdHandler"], true);
  EXPECT_EQ(status["currentUserChoiceProgId"], kDesktopEntryName);
  // Setting the default also writes the entry, without an earlier register call.
  EXPECT_EQ(status["openWithRegistered"], true);
  EXPECT_EQ(setting(), "enabled");
  // The log holds the `default` call and then the `query` made for the status, and nothing more,
  // which fixes both their order and their number.
  EXPECT_EQ(read_text(dir / "calls"), std::string("default\n") + kDesktopEntryName +
                                          "\ntext/markdown\nquery\ndefault\ntext/markdown\n");
}

TEST_F(ShellIntegrationTest, FailuresAreReportedAndRecordNothing) {
  use_workspace();
  // A file standing where the applications folder belongs.
  write_text(desktop.applications_dir, "");
  Json refused = call("register_shell_integration");
  ASSERT_TRUE(refused.contains("error")) << refused;
  // The failure comes from creating the folder, before any entry is written.
  EXPECT_THAT(refused["error"].get<std::string>(), ::testing::StartsWith("IO error: "));
  EXPECT_EQ(setting(), std::nullopt);

  // With the obstacle gone the entry can be written, so the next failure comes from xdg-mime
  // itself.
  std::filesystem::remove(desktop.applications_dir);
  write_text(dir / "xdg-mime", "#!/bin/sh\necho 'no desktop database' >&2\nexit 3\n");
  EXPECT_EQ(call("prompt_default_md_association"),
            (Json{{"error", "xdg-mime failed (exit status 3): no desktop database"}}));
  // The entry was written this time, yet the setting stays unset because the command failed as a
  // whole.
  EXPECT_EQ(setting(), std::nullopt);
}

TEST_F(ShellIntegrationTest, AnUnwritableSettingDoesNotFailTheCommand) {
  // No Database registered: the choice cannot be recorded, the command still answers.
  Json status = call("register_shell_integration");
  EXPECT_EQ(status["openWithRegistered"], true);
}

}  // namespace
}  // namespace quirlo
