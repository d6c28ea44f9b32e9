/*
 * Pins the naming rules with tables of inputs and exact results, and the choice of an attachment
 * path with real files in a temporary folder. Stamped names hold the time and random digits, so
 * they are matched by pattern instead of by value.
 */
#include "attachments/file_names.h"

#include <gtest/gtest.h>

#include <regex>

#include "support/temp_dir.h"

namespace quirlo {
namespace {

TEST(SanitizeFileName, Table) {
  struct Case {
    std::string input;
    std::string expected;
  };
  // Rows that come back unchanged mark the limits of the rule: "COM0" lies outside the digits 1 to
  // 9, and "AUX1" is four characters long but starts with neither COM nor LPT.
  const Case cases[] = {
      {"", "Untitled"},
      {"...", "Untitled"},
      {"a:b?c", "a_b_c"},
      {"\"q\" *x* <y> |z| \\w/", "_q_ _x_ _y_ _z_ _w_"},
      {"  name. . ", "name"},
      {"\tname", "_name"},
      {"line\nbreak\x7f", "line_break_"},
      {"c1\xc2\x85"
       "end",
       "c1_end"},                                // U+0085 is a control character
      {"\xe3\x80\x80wide\xe3\x80\x80", "wide"},  // U+3000 is white space
      {"..hidden.", "..hidden"},
      {"con", "_con"},
      {"LPT9", "_LPT9"},
      {"Com1", "_Com1"},
      {"COM0", "COM0"},
      {"CON.txt", "CON.txt"},
      {"AUX1", "AUX1"},
      {"a\xef\xbc\x9a"
       "b",
       "a\xef\xbc\x9a"
       "b"},  // a full-width colon stays
  };
  for (const Case& c : cases) EXPECT_EQ(sanitize_file_name(c.input), c.expected) << c.input;
  std::string long_name(300, 'x');
  EXPECT_EQ(sanitize_file_name(long_name), long_name);
}

TEST(SanitizeAttachmentName, Table) {
  struct Case {
    std::string input;
    std::string expected;
  };
  // The row " . a . " fixes the order of trimming: outer spaces go first, then the dots, and the
  // spaces this uncovers stay. "con" is kept here, while sanitize_file_name would prefix it.
  const Case cases[] = {
      {"/Users/a/docs/report.pdf", "report.pdf"},
      {"C:\\docs\\a?.txt", "a_.txt"},
      {"folder/", "附件"},
      {"..", "附件"},
      {"", "附件"},
      {".env", "env"},
      {"..report.pdf.", "report.pdf"},
      {" . a . ", " a "},
      {"con", "con"},
      {"a\x01"
       "b",
       "a_b"},
  };
  for (const Case& c : cases) EXPECT_EQ(sanitize_attachment_name(c.input), c.expected) << c.input;

  // Each of these characters takes three bytes in UTF-8, so a cap of 120 bytes would keep only 40
  // of them and fail here.
  std::string long_name;
  for (int i = 0; i < 200; ++i) long_name += "文";
  std::string first_120;
  for (int i = 0; i < 120; ++i) first_120 += "文";
  EXPECT_EQ(sanitize_attachment_name(long_name + ".pdf"), first_120);
}

TEST(UniqueAttachmentPath, FreeNameThenStampedName) {
  testing::TempDir dir;
  // This must run before the loop below, which creates photo.png and so takes the name.
  EXPECT_EQ(unique_attachment_path(dir.path(), "photo.png"), dir / "photo.png");

  struct Case {
    std::string taken;
    std::string pattern;
  };
  const Case cases[] = {
      {"photo.png", R"(photo-\d{8}-\d{6}-[0-9a-f]{6}\.png)"},
      {"README", R"(README-\d{8}-\d{6}-[0-9a-f]{6})"},
      {"archive.tar.gz", R"(archive\.tar-\d{8}-\d{6}-[0-9a-f]{6}\.gz)"},
      {".profile", R"(\.profile-\d{8}-\d{6}-[0-9a-f]{6})"},
  };
  for (const Case& c : cases) {
    // The file has to exist before the call, or the bare name would come back and miss the
    // pattern.
    testing::write_text(dir / c.taken, "x");
    std::filesystem::path path = unique_attachment_path(dir.path(), c.taken);
    EXPECT_EQ(path.parent_path(), dir.path());
    EXPECT_TRUE(std::regex_match(path.filename().string(), std::regex(c.pattern)))
        << path.filename();
  }
}

TEST(AssetsDir, IsTheAssetsFolderOfTheDataDirectory) {
  EXPECT_EQ(assets_dir_for("/data/quirlo"), std::filesystem::path("/data/quirlo/assets"));
}

}  // namespace
}  // namespace quirlo
