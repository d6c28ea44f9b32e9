/*
 * Checks where the desktop module is searched for and what a refused file reports. The second test
 * puts nothing or a wrong file at the first searched path, asks for the module, and reads the one
 * error text that comes back.
 */
#include "shell/desktop_module.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace quirlo {
namespace {

namespace fs = std::filesystem;

TEST(DesktopModuleTest, IsLookedForBesideTheProgramThenInTheInstalledLibraryFolder) {
  EXPECT_EQ(desktop_module_paths("/opt/q/bin/quirlo"),
            (std::vector<fs::path>{"/opt/q/bin/quirlo-desktop.so",
                                   "/opt/q/lib/quirlo/quirlo-desktop.so"}));
}

// Whatever lies where the module should be, the answer is a reason, never a crash.
TEST(DesktopModuleTest, AFileThatIsNotThisBuildsModuleIsRefusedWithItsReason) {
  struct Case {
    const char* name;
    // Gets the full path the module would have in bin; doing nothing leaves that path empty.
    std::function<void(const fs::path&)> place;
    std::string reason;
  };
  const std::vector<Case> cases{
      {"nothing", [](const fs::path&) {}, "quirlo-desktop.so: no such file"},
      {"not a shared object",
       [](const fs::path& at) { testing::write_text(at, std::string(4096, 'x')); },
       "invalid ELF header"},
      {"another library",
       [](const fs::path& at) { fs::copy_file("/usr/lib/x86_64-linux-gnu/libz.so.1", at); },
       "quirlo-desktop.so: not the desktop module of this build"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    fs::create_directories(dir / "bin");
    c.place(dir / "bin" / "quirlo-desktop.so");
    // The executable itself is never created, since only its path is needed to work out the two
    // places.
    Result<const DesktopModule*> opened = open_desktop_module(dir / "bin" / "quirlo");
    ASSERT_FALSE(opened.ok());
    const std::string& text = opened.error().text();
    EXPECT_TRUE(text.starts_with("the desktop window module cannot be opened (")) << text;
    EXPECT_NE(text.find(c.reason), std::string::npos) << text;
    // No case fills the second place, so the same message must also report that path as missing.
    EXPECT_NE(text.find((dir / "lib" / "quirlo" / "quirlo-desktop.so").string() + ": no such file"),
              std::string::npos)
        << text;
  }
}

}  // namespace
}  // namespace quirlo
