// The GIO services against a private desktop: its own data and config folders, a recording
// program as every default application and no session bus, so nothing outside the test folder
// is started or touched.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include "shell/desktop/desktop.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

namespace quirlo::testing {
namespace {

namespace fs = std::filesystem;

class GioOpenerTest : public ::testing::Test {
 protected:
  // GIO reads these folders once per process, so they are set before its first use.
  static void SetUpTestSuite() {
    home_ = new TempDir();
    const fs::path& root = home_->path();
    write_text(root / "bin/recorder",
               "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" +
                   (root / "launched").string() + "'\n");
    fs::permissions(root / "bin/recorder", fs::perms::owner_all);
    write_text(root / "share/applications/recorder.desktop",
               "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" +
                   (root / "bin/recorder").string() +
                   " %u\nMimeType=text/plain;inode/directory;x-scheme-handler/https;\n");
    write_text(root / "config/mimeapps.list",
               "[Default Applications]\ntext/plain=recorder.desktop\n"
               "inode/directory=recorder.desktop\nx-scheme-handler/https=recorder.desktop\n");
    setenv("XDG_DATA_HOME", (root / "share").c_str(), 1);
    // The system's MIME database, but none of the system's applications.
    fs::create_directories(root / "system");
    fs::create_directory_symlink("/usr/share/mime", root / "system/mime");
    setenv("XDG_DATA_DIRS", (root / "system").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (root / "config").c_str(), 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (root / "no-bus").string()).c_str(), 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
  }
  static void TearDownTestSuite() {
    delete home_;
    home_ = nullptr;
  }

  const fs::path& root() { return home_->path(); }

  // What the recording program was given so far, once it wrote `lines` lines (the program
  // starts on its own, however long a busy machine takes; the guard is only against a hang).
  std::string launched(size_t lines) {
    std::string text;
    eventually([&] {
      text = fs::exists(root() / "launched") ? read_text(root() / "launched") : "";
      return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) >= lines;
    });
    fs::remove(root() / "launched");
    return text;
  }

  std::unique_ptr<DesktopOpener> opener_ = make_desktop_opener();

 private:
  static TempDir* home_;
};

TempDir* GioOpenerTest::home_ = nullptr;

TEST_F(GioOpenerTest, OpensAFileAsOneArgumentWhateverItsName) {
  fs::path file = root() / "files/it's \"$(touch pwned)\" a b.txt";
  write_text(file, "text");
  Status opened = opener_->open_path(file);
  ASSERT_TRUE(opened.ok()) << opened.error().text();
  EXPECT_EQ(launched(1), file.string() + "\n");
  EXPECT_FALSE(fs::exists(root() / "pwned"));
}

TEST_F(GioOpenerTest, OpensAnAddressAsGiven) {
  ASSERT_TRUE(opener_->open_url("https://example.com/a?b=1&c=2").ok());
  EXPECT_EQ(launched(1), "https://example.com/a?b=1&c=2\n");
}

TEST_F(GioOpenerTest, RevealsThroughTheFolderWithoutAFileManagerService) {
  write_text(root() / "shown/a.txt", "a");
  ASSERT_TRUE(opener_->reveal_path(root() / "shown/a.txt").ok());
  EXPECT_EQ(launched(1), (root() / "shown").string() + "\n");
}

TEST_F(GioOpenerTest, AnAddressWithoutHandlerFails) {
  Status opened = opener_->open_url("mailto:someone@example.com");
  EXPECT_FALSE(opened.ok());
}

TEST_F(GioOpenerTest, TrashesTheLinkNotItsTarget) {
  write_text(root() / "work/target.md", "keep");
  fs::create_symlink(root() / "work/target.md", root() / "work/link \"q\".md");
  Status trashed = opener_->trash_path(root() / "work/link \"q\".md");
  ASSERT_TRUE(trashed.ok()) << trashed.error().text();
  EXPECT_FALSE(fs::exists(fs::symlink_status(root() / "work/link \"q\".md")));
  EXPECT_EQ(read_text(root() / "work/target.md"), "keep");
  EXPECT_TRUE(fs::is_symlink(root() / "share/Trash/files/link \"q\".md"));
}

TEST_F(GioOpenerTest, TrashingAMissingPathFails) {
  Status trashed = opener_->trash_path(root() / "work/none.md");
  ASSERT_FALSE(trashed.ok());
  EXPECT_FALSE(trashed.error().message().empty());
}

}  // namespace
}  // namespace quirlo::testing
