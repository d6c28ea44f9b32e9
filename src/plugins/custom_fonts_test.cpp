// Font paths and files: real fonts from the system packages and the interface's KaTeX fonts.
#include "plugins/custom_fonts.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "plugins/plugins.h"
#include "support/command_harness.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quirlo {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::write_text;

// Exercises font path resolution, the checks on font files, the load job wrapper and the two font
// commands against real font files on disk. The direct tests go through check(), which folds a
// Result into one string so that a resolved path and an error text fit in the same comparison. The
// command tests call through a harness dispatcher and look at what lands in the workspace's fonts
// folder. The system and KaTeX fonts must be installed: a missing one makes a copy throw or a
// comparison fail.
const fs::path kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const fs::path kMicroHei = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
const fs::path kKatex = fs::path(QUIRLO_PLUGIN_TESTDATA) / "../../ui/node_modules/katex/dist/fonts";

// Success gives the resolved path, failure the error's text with its "Validation error: " prefix.
// Callers that leave the folders out pass absolute, home or empty paths, so no base folder is
// needed.
std::string check(std::string_view text, const FontFolders& folders = {}) {
  Result<fs::path> path = read_custom_font(text, folders.data_dir, folders.exe_dir);
  return path.ok() ? path->string() : path.error().text();
}

// A sparse file: the size without the disk space, starting with a font signature.
void sparse_font(const fs::path& path, uint64_t size) {
  { std::ofstream(path, std::ios::binary) << "OTTO"; }
  // The temporary stream is already closed here, so the signature is written before the file
  // grows; the added bytes read as zeros.
  fs::resize_file(path, size);
}

TEST(CustomFonts, ResolvesPastedPaths) {
  testing::TempDir dir;
  // The upper-case extension shows that the extension check ignores case.
  fs::copy_file(kDejaVu, dir / "Font.TTF");
  std::string font = (dir / "Font.TTF").string();
  // Both variables are pinned because either can supply the home folder. USERPROFILE has to be out
  // of the way for HOME to be used; the end of the test shows that it wins when both are set.
  testing::ScopedEnv home("HOME", dir.path().c_str());
  testing::ScopedEnv profile("USERPROFILE", nullptr);
  // Quotes and spaces are peeled off in any mix, and a lone opening quote goes too. The extension
  // is checked before the file is looked for, so /nope/a.txt answers with the format error
  // although it does not exist. In a plain path %20 stays as typed.
  struct Case {
    // A std::string, not a char pointer, because one case holds a NUL byte in the middle; its
    // explicit length of 5 keeps the ".ttf" after it.
    std::string text;
    std::string answer;
  } cases[] = {
      {" '\"" + font + "\"' ", font},
      {"\"'" + font, font},
      {"file://" + font, font},
      {"file:///" + font.substr(1), font},
      {"~/Font.TTF", font},
      {"~", "Validation error: 不支持的字体格式（仅支持 .ttf / .otf / .woff2 / .woff / .ttc）：~"},
      {" \"' '\" ", "Validation error: 请输入字体文件路径"},
      {font + std::string("\0.ttf", 5), "Validation error: 请输入字体文件路径"},
      {"/nope/a%20b.ttf", "Validation error: 找不到字体文件：/nope/a%20b.ttf，请检查路径是否正确"},
      {"/nope/a.txt",
       "Validation error: 不支持的字体格式（仅支持 .ttf / .otf / .woff2 / .woff / "
       ".ttc）：/nope/a.txt"},
  };
  for (const Case& c : cases) EXPECT_EQ(check(c.text), c.answer) << c.text;
  testing::ScopedEnv elsewhere("USERPROFILE", "/elsewhere");
  EXPECT_EQ(check("~/Font.TTF"),
            "Validation error: 找不到字体文件：/elsewhere/Font.TTF，请检查路径是否正确");
}

TEST(CustomFonts, AcceptsRealFontsAndRefusesOthers) {
  // One real file for each container: .ttf, .ttc, .woff and .woff2.
  for (const fs::path& font : {kDejaVu, kMicroHei, kKatex / "KaTeX_Main-Regular.woff",
                               kKatex / "KaTeX_Main-Regular.woff2"}) {
    EXPECT_EQ(check(font.string()), font.string());
  }
  testing::TempDir dir;
  // A folder with a font extension passes the extension check and has to be stopped by the
  // regular-file check.
  fs::create_directories(dir / "folder.ttf");
  write_text(dir / "empty.ttf", "");
  // The right extension over the wrong content: the signature check gives the same message as a
  // wrong extension.
  write_text(dir / "text.ttf", "hello, not a font");
  // The limit is inclusive: exactly kMaxFontBytes is accepted and one byte more is refused. As the
  // rest of the file is zeros, the four signature bytes are enough to pass as a font.
  sparse_font(dir / "max.otf", kMaxFontBytes);
  sparse_font(dir / "over.otf", kMaxFontBytes + 1);
  std::string prefix = dir.path().string() + "/";
  EXPECT_EQ(check(prefix + "folder.ttf"),
            "Validation error: 字体路径不是有效文件：" + prefix + "folder.ttf");
  EXPECT_EQ(
      check(prefix + "empty.ttf"),
      "Validation error: 字体文件大小超出限制（需在 1B ~ 64MB 之间）：" + prefix + "empty.ttf");
  EXPECT_EQ(
      check(prefix + "over.otf"),
      "Validation error: 字体文件大小超出限制（需在 1B ~ 64MB 之间）：" + prefix + "over.otf");
  EXPECT_EQ(check(prefix + "max.otf"), prefix + "max.otf");
  EXPECT_EQ(check(prefix + "text.ttf"),
            "Validation error: 不支持的字体格式（仅支持 .ttf / .otf / .woff2 / .woff / .ttc）：" +
                prefix + "text.ttf");
}

TEST(CustomFonts, RelativePathsLookInTheDataThenTheProgramFolder) {
  testing::TempDir data;
  testing::TempDir exe;
  fs::create_directories(exe / "fonts");
  fs::copy_file(kDejaVu, exe / "fonts" / "a.ttf");
  FontFolders folders{data.path(), exe.path()};
  // The data folder has no fonts folder yet, so the lookup falls through to the program folder.
  EXPECT_EQ(check("fonts/a.ttf", folders), (exe / "fonts" / "a.ttf").string());
  fs::create_directories(data / "fonts");
  fs::copy_file(kDejaVu, data / "fonts" / "a.ttf");
  // Now both folders hold the file and the data folder wins.
  EXPECT_EQ(check("fonts/a.ttf", folders), (data / "fonts" / "a.ttf").string());
  // With the file in neither place, the message names the path in the data folder.
  EXPECT_EQ(check("fonts/b.ttf", folders), "Validation error: 找不到字体文件：" +
                                               (data / "fonts" / "b.ttf").string() +
                                               "，请检查路径是否正确");

  // A relative path never leaves the fonts folder, even to a font that is there.
  fs::copy_file(kDejaVu, data / "x.ttf");
  // The folder must exist so that "sub/../fonts/../x.ttf" really leads to x.ttf on disk; the
  // refusal then comes from the path rule and not from a missing folder.
  fs::create_directories(data / "sub");
  for (const std::string text :
       {"../../x.ttf", "x.ttf", "fonts/../x.ttf", "./fonts/../../x.ttf", "sub/../fonts/../x.ttf"}) {
    EXPECT_EQ(check(text, folders), "Validation error: 相对的字体路径须在 fonts 文件夹内：" + text);
  }
}

TEST(CustomFonts, AFailureInsideTheLoadJobAnswersItsOwnText) {
  // The lambda only throws, so without the written return type it would be deduced as void.
  Result<Json> failed =
      font_load_job([]() -> Result<Json> { throw std::runtime_error("no disk"); });
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().text(), "字体加载线程错误：no disk");
  EXPECT_EQ(font_load_job([]() -> Result<Json> { return Json(1); }).value(), Json(1));
}

class FontCommandsTest : public ::testing::Test {
 protected:
  // The harness callback gets no state registry, so the commands are registered in the body, once
  // the harness can supply its own. The load command keeps a reference to that registry, which
  // lives as long as the fixture.
  FontCommandsTest() : harness_([](Dispatcher&, WorkspaceHooks&) {}) {
    register_plugin_commands(harness_.dispatcher(), harness_.states(), fs::path());
  }
  fs::path fonts() { return harness_.workspace().data_dir() / "fonts"; }
  testing::CommandHarness harness_;
};

TEST_F(FontCommandsTest, LoadsTheBytesAsABinaryAnswer) {
  testing::Answer answer = harness_.call("load_custom_font_file", {{"path", kMicroHei.string()}});
  ASSERT_TRUE(answer.ok) << answer.error;
  ASSERT_TRUE(answer.value.is_binary());
  const Json::binary_t& bytes = answer.value.get_binary();
  std::string expected = read_text(kMicroHei);
  // This must stop the test on a mismatch: the std::equal below reads as many characters of
  // expected as there are bytes, and would run past a shorter one.
  ASSERT_EQ(bytes.size(), expected.size());
  // char may be signed, so a byte such as 0xC8 would compare as 200 against -56 without the cast.
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), expected.begin(),
                         [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); }));
  EXPECT_EQ(harness_.call("load_custom_font_file", {{"path", ""}}).error,
            "Validation error: 请输入字体文件路径");
}

TEST_F(FontCommandsTest, ImportsIntoTheFontsFolderOnce) {
  testing::TempDir source;
  fs::copy_file(kDejaVu, source / "My:Font.TTF");
  fs::copy_file(kKatex / "KaTeX_Main-Regular.woff2", source / "CON.woff2");
  testing::Answer first =
      harness_.call("import_font_to_data_dir", {{"path", (source / "My:Font.TTF").string()}});
  ASSERT_TRUE(first.ok) << first.error;
  // The colon becomes an underscore and the extension lower case. storedPath is relative, so it
  // can be handed back as a font path, as the import from the stored copy below does.
  EXPECT_EQ(first.value, Json({{"storedPath", "fonts/My_Font.ttf"},
                               {"resolvedPath", (fonts() / "My_Font.ttf").string()},
                               {"displayName", "My_Font"},
                               {"byteSize", fs::file_size(kDejaVu)}}));
  EXPECT_EQ(read_text(fonts() / "My_Font.ttf"), read_text(kDejaVu));
  // An unchanged write time is the evidence that the later imports did not rewrite the file.
  auto written = fs::last_write_time(fonts() / "My_Font.ttf");

  // Again, and from the stored copy itself: nothing is copied.
  ASSERT_TRUE(
      harness_.call("import_font_to_data_dir", {{"path", (source / "My:Font.TTF").string()}}).ok);
  ASSERT_TRUE(harness_.call("import_font_to_data_dir", {{"path", "fonts/My_Font.ttf"}}).ok);
  EXPECT_EQ(fs::last_write_time(fonts() / "My_Font.ttf"), written);

  // CON is a reserved device name on Windows, so the stored name gets a leading underscore.
  testing::Answer device =
      harness_.call("import_font_to_data_dir", {{"path", (source / "CON.woff2").string()}});
  EXPECT_EQ(device.value["storedPath"], "fonts/_CON.woff2");

  // Another font under the same stored name replaces the earlier one.
  fs::remove(source / "My:Font.TTF");
  // A font collection goes in under a .TTF name and is still accepted: the signature need not
  // belong to the extension.
  fs::copy_file(kMicroHei, source / "My:Font.ttf");
  fs::rename(source / "My:Font.ttf", source / "My:Font.TTF");
  ASSERT_TRUE(
      harness_.call("import_font_to_data_dir", {{"path", (source / "My:Font.TTF").string()}}).ok);
  EXPECT_EQ(fs::file_size(fonts() / "My_Font.ttf"), fs::file_size(kMicroHei));
}

}  // namespace
}  // namespace quirlo
