/*
 * Checks parse_command_line through its results: one test for accepted lines, where the fields and
 * the leftover arguments are compared, and one for refused values, where the exact error text is.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

namespace quirlo {
namespace {

namespace fs = std::filesystem;

TEST(CommandLineTest, ReadsOneWordOptionsAndPassesTheRestOn) {
  Result<CommandLine> line = parse_command_line(
      {"--serve=8080", "a.md", "--base-dir=/srv/q/../notes", "-x", "--unknown=1", "b.md"});
  ASSERT_TRUE(line.ok()) << line.error().text();
  EXPECT_TRUE(line->serve);
  EXPECT_EQ(line->port, 8080);
  // Normalised as text, so the test needs no such folder on the machine.
  EXPECT_EQ(line->base_dir, fs::path("/srv/notes"));
  EXPECT_FALSE(line->help);
  EXPECT_FALSE(line->version);
  EXPECT_EQ(line->arguments, (std::vector<std::string>{"a.md", "-x", "--unknown=1", "b.md"}));

  Result<CommandLine> plain =
      parse_command_line({"--serve", "--help", "--version", "--base-dir=rel"});
  ASSERT_TRUE(plain.ok());
  EXPECT_TRUE(plain->serve);
  EXPECT_EQ(plain->port, 0);
  EXPECT_TRUE(plain->help);
  EXPECT_TRUE(plain->version);
  // A relative folder is resolved against the current directory of the test process.
  EXPECT_EQ(plain->base_dir, fs::current_path() / "rel");

  Result<CommandLine> none = parse_command_line({});
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->serve);
  EXPECT_FALSE(none->base_dir.has_value());
}

TEST(CommandLineTest, RefusesBadValuesOfKnownOptions) {
  struct Case {
    const char* argument;
    const char* error;
  };
  // The port cases stop at different checks: the empty text and "1234567" at the length, "http"
  // and "-1" at the digits, "65536" at the range, one above the highest port.
  const Case cases[] = {
      {"--serve=", "invalid port \"\""},
      {"--serve=http", "invalid port \"http\""},
      {"--serve=65536", "invalid port \"65536\""},
      {"--serve=-1", "invalid port \"-1\""},
      {"--serve=1234567", "invalid port \"1234567\""},
      {"--base-dir=", "--base-dir needs a folder: --base-dir=DIR"},
      {"--base-dir", "--base-dir needs a folder: --base-dir=DIR"},
  };
  for (const Case& c : cases) {
    Result<CommandLine> line = parse_command_line({c.argument});
    ASSERT_FALSE(line.ok()) << c.argument;
    EXPECT_EQ(line.error().text(), c.error);
  }
}

}  // namespace
}  // namespace quirlo
