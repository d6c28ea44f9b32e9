/*
 * Tables of path texts with the expected cleaned path, extension, file kind and last component. No
 * file is opened: the functions judge the characters alone, so the paths need not exist.
 */
#include "markdown/text_paths.h"

#include <gtest/gtest.h>

namespace quirlo {
namespace {

TEST(CleanPathArgument, Table) {
  // White space goes first, then the quotes, and nothing is trimmed again: "\"/x\" \"" keeps its
  // inner quote and last space. The string with a zero byte is given a length, or it would end at
  // "/d/a.sh" and pass as a good path. "\xE3\x80\x80" is the ideographic space U+3000.
  const std::pair<std::string, std::string> cases[] = {
      {"  \"/a b/c.txt\"  ", "/a b/c.txt"},
      {"\"\" /x\" \"", ""},  // no trimming after the quotes go, which leaves it relative
      {"\"/x\" \"", "/x\" "},
      {"notes/a.md", ""},
      {"./a.md", ""},
      {"~/a.md", ""},
      {std::string("/d/a.sh\0.txt", 13), ""},
      {"/", "/"},
      {"/a/b/", "/a/b"},
      {"//", ""},
      {"\xE3\x80\x80/notes\xE3\x80\x80", "/notes"},
      {"   ", ""},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(clean_path_argument(input), expected) << input;
  }
}

TEST(LowercaseExtension, Table) {
  // A dot counts only inside the last component, so "/a.b/c" has no extension, while
  // "/notes/dir.d/" has "d" once the trailing "/" is skipped.
  const std::pair<std::string, std::string> cases[] = {
      {"/notes/Plan.MD", "md"},
      {"/notes/.gitignore", ""},
      {"/notes/Makefile", ""},
      {"a.tar.GZ", "gz"},
      {"name.", ""},
      {"/notes/dir.d/", "d"},
      {"/notes/x.txt/.", "txt"},
      {"/notes/..", ""},
      {"/", ""},
      {"", ""},
      {"bad.\xFF", ""},
      {"/a.b/c", ""},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(lowercase_extension(path), expected) << path;
}

TEST(TextFileKinds, Table) {
  struct Case {
    std::string path;
    bool text_extension;
    bool text_path;
    bool markdown;
  };
  // Markdown names are what separates the first two columns: they are not in the extension list,
  // yet they are text paths. "x." and "bad.\xFF" count as text because their extension comes out
  // empty.
  const Case cases[] = {
      {"/notes/readme.md", false, true, true},  {"/notes/readme.MARKDOWN", false, true, true},
      {"/notes/a.mkd", false, true, true},      {"/notes/a.mdown", false, true, true},
      {"/notes/.gitignore", true, true, false}, {"/notes/Dockerfile", true, true, false},
      {"/notes/x.", true, true, false},         {"/notes/main.RS", true, true, false},
      {"/notes/a.tex", true, true, false},      {"/notes/photo.png", false, false, false},
      {"/notes/bad.\xFF", true, true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_text_file_extension(c.path), c.text_extension) << c.path;
    EXPECT_EQ(is_text_file_path(c.path), c.text_path) << c.path;
    EXPECT_EQ(is_markdown_extension(c.path), c.markdown) << c.path;
  }
}

TEST(PathFileName, Table) {
  EXPECT_EQ(path_file_name("/a/b.txt"), "b.txt");
  EXPECT_EQ(path_file_name("/a/b/"), "b");
  EXPECT_EQ(path_file_name("a/."), "a");
  EXPECT_EQ(path_file_name("a/.."), std::nullopt);
  EXPECT_EQ(path_file_name("/"), std::nullopt);
  EXPECT_EQ(path_file_name(""), std::nullopt);
}

}  // namespace
}  // namespace quirlo
