// What the file manager is asked to show for each kind of path.
#include <gtest/gtest.h>

#include "support/fake_opener.h"
#include "support/temp_dir.h"
#include "util/desktop_opener.h"

namespace quirlo::testing {
namespace {

namespace fs = std::filesystem;

using Calls = std::vector<std::string>;

// One case for each outcome: a file is revealed, a folder is opened without its trailing slash,
// and a missing file with an extension falls back to its parent folder.
TEST(RevealInFileManager, ChoosesSelectionFolderOrParent) {
  TempDir dir;
  write_text(dir / "notes/plan.md", "# Plan\n");
  const std::string root = dir.path().string();
  struct Case {
    std::string argument;
    Calls calls;
  };
  const Case cases[] = {
      {"  \"" + root + "/notes/plan.md\" ", {"reveal " + root + "/notes/plan.md"}},
      {root + "/notes/", {"open " + root + "/notes"}},
      {root + "/notes/missing.md", {"open " + root + "/notes"}},
  };
  for (const Case& c : cases) {
    // A new opener for each case, so that the recorded calls are those of this case alone.
    FakeOpener opener;
    Status status = reveal_in_file_manager(opener, c.argument);
    EXPECT_TRUE(status.ok()) << c.argument << ": " << status.error().text();
    EXPECT_EQ(opener.calls(), c.calls) << c.argument;
  }
}

TEST(RevealInFileManager, MakesAMissingFolderWithoutExtension) {
  TempDir dir;
  FakeOpener opener;
  // Neither level exists yet, and the last name has no dot, so both folders have to be made before
  // the opener is called.
  fs::path folder = dir / "new/inner";
  ASSERT_TRUE(reveal_in_file_manager(opener, folder.string()).ok());
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(opener.calls(), Calls{"open " + folder.string()});
}

TEST(RevealInFileManager, Refusals) {
  TempDir dir;
  FakeOpener opener;
  // The quotes and spaces normalise to nothing, which is refused as an empty path.
  EXPECT_EQ(reveal_in_file_manager(opener, " \"\" ").error().text(),
            "Validation error: Empty path");
  // The extension rules out creating a folder, and the parent is missing too, so no fallback is
  // left.
  std::string missing = (dir / "gone/away.md").string();
  EXPECT_EQ(reveal_in_file_manager(opener, missing).error().text(),
            "Not found: Path does not exist: " + missing);
  // A refusal must leave the disk as it was and must not reach the opener.
  EXPECT_FALSE(fs::exists(dir / "gone"));
  EXPECT_TRUE(opener.calls().empty());
}

// The folder exists, so the opener is reached and its message comes back under the IO error
// prefix.
TEST(RevealInFileManager, AFileManagerThatCannotStartIsAnIoError) {
  TempDir dir;
  FakeOpener opener;
  opener.fail_with("no file manager");
  EXPECT_EQ(reveal_in_file_manager(opener, dir.path().string()).error().text(),
            "IO error: no file manager");
}

}  // namespace
}  // namespace quirlo::testing
