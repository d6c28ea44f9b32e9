/*
 * Checks how command-line arguments become files to open, in two stages. The first test decodes
 * file URLs as plain text and touches no disk; the others run whole argument lists through
 * launch_file_list against a temporary folder that SetUp fills before each test.
 */
#include "app/launch_files.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace quirlo {
namespace {

namespace fs = std::filesystem;

// A host other than localhost becomes the first folder of the path, broken percent escapes stay as
// written, and a byte that is not UTF-8 turns into U+FFFD. nullopt means the text is no file URL,
// which makes launch_entry treat it as a plain path.
TEST(FileUrlTest, TurnsFileUrlsIntoPaths) {
  struct Case {
    const char* text;
    std::optional<std::string> path;
  };
  const Case cases[] = {
      {"file:///home/u/a.md", "/home/u/a.md"},
      {"FILE:///home/u/My%20Notes.md", "/home/u/My Notes.md"},
      {"  file:///tmp/x.md  ", "/tmp/x.md"},
      {"file://localhost/etc/hosts", "/etc/hosts"},
      {"file://localhost/", "/"},
      {"file://server/share/a.md", "/server/share/a.md"},
      {"file://", "/"},
      {"file:///a/%zz%4", "/a/%zz%4"},
      {"file:///a/%e4%b8%ad.md", "/a/中.md"},
      {"file:///a/%ff", "/a/\xEF\xBF\xBD"},
      {"file:///a/b/", "/a/b"},
      {"/home/u/a.md", std::nullopt},
      {"file:/", std::nullopt},
      {"https://example.com/a.md", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(file_url_to_path(c.text), c.path) << c.text;
}

class LaunchFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::write_text(dir_ / "a.md", "a");
    testing::write_text(dir_ / "My Notes.md", "b");
    fs::create_directories(dir_ / "folder");
    // fs::canonical follows links, so naming link.md must list a.md.
    fs::create_symlink(dir_ / "a.md", dir_ / "link.md");
  }
  std::string at(const std::string& name) const { return (dir_.path() / name).string(); }

  testing::TempDir dir_;
};

TEST_F(LaunchFilesTest, KeepsExistingRegularFilesOnceInOrder) {
  const std::string a = at("a.md");
  const std::string notes = at("My Notes.md");
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> files;
  };
  // Each row runs with dir_ as the working folder. In the second row the single quotes go as a
  // pair, then the double quotes; in the third the lone opening quote goes as a stray one.
  const Case cases[] = {
      {{"-psn_0_1", "--flag", "", "   ", a}, {a}},
      {{"'\"" + a + "\"'"}, {a}},
      {{"\"" + a}, {a}},
      {{" ' " + a + " ' "}, {a}},
      {{"file://" + a, a}, {a}},
      {{notes, a, notes}, {notes, a}},
      {{"FILE://" + at("My%20Notes.md")}, {notes}},
      {{"a.md"}, {a}},
      {{"./folder/../a.md"}, {a}},
      {{at("link.md")}, {a}},
      {{at("folder"), at("missing.md"), a}, {a}},
      {{"file://" + at("a.md%00.txt")}, {}},
      {{"-" + a}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(launch_file_list(c.arguments, dir_.path()), c.files)
        << ::testing::PrintToString(c.arguments);
  }
}

TEST_F(LaunchFilesTest, RelativePathsStayRelativeWithoutAWorkingFolder) {
  // The name is looked up from the test process's current folder here, not from dir_, so the a.md
  // made by SetUp is not found.
  EXPECT_EQ(launch_file_list({"a.md"}, std::nullopt), std::vector<std::string>{});
}

}  // namespace
}  // namespace quirlo
