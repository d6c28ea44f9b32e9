// Pasted images and local-note images stored as the page stores them.
#include <gtest/gtest.h>

#include <regex>

#include "attachments/attachments.h"
#include "support/command_harness.h"
#include "util/base64.h"

namespace quirlo::testing {
namespace {

namespace fs = std::filesystem;

// The lengths are given because the second literal starts with a zero byte, at which a plain C
// string would end. The zero byte and the bytes above 0x7F make sure the payload is treated as
// binary, not as text.
const std::string kPngBytes = std::string("\x89PNG\r\n\x1a\n", 8) + std::string("\0\x01\xfe", 3);

class ImageStoreTest : public ::testing::Test {
 protected:
  // harness_ is a member, so it is built before this body runs and its dispatcher can take the
  // commands. GoogleTest makes a new fixture for each test, so the registration happens once per
  // harness.
  ImageStoreTest() { register_attachment_commands(harness_.dispatcher(), harness_.states()); }

  Answer call(const std::string& name, Json args) { return harness_.call(name, std::move(args)); }
  Answer save(const std::string& filename, const std::string& data, const std::string& mime) {
    return call("save_asset_image",
                {{"filename", filename}, {"dataBase64", data}, {"mimeType", mime}});
  }
  fs::path assets() { return harness_.workspace().data_dir() / "assets"; }

  CommandHarness harness_{[](Dispatcher&, WorkspaceHooks&) {}};
};

TEST_F(ImageStoreTest, DataUrlBareAndBrokenBase64GiveTheSameImageKeptOnlyInThePage) {
  std::string base64 = encode_base64(kPngBytes);
  // A line break and a space after the first four characters stand for wrapped text; the three
  // bytes at the end are U+3000, white space that a check for ASCII alone would miss.
  std::string broken = base64.substr(0, 4) + "\r\n " + base64.substr(4) + "\xe3\x80\x80";
  for (const std::string& payload : {"data:image/png;base64," + base64, base64, broken}) {
    Answer a = save("shot.png", payload, "image/png");
    ASSERT_TRUE(a.ok) << a.error;
    // Comparing the keys as a list fixes their order as well as their names.
    std::vector<std::string> keys;
    for (const auto& [key, value] : a.value.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"filePath", "assetUrl"}));
    EXPECT_EQ(a.value["assetUrl"], "data:image/png;base64," + base64);
  }
  // The block keeps the data URL; a file beside it would be a second, unused copy.
  EXPECT_FALSE(fs::exists(assets()));
}

TEST_F(ImageStoreTest, NamesAndTypesFollowTheHintAndMime) {
  struct Case {
    std::string filename;
    std::string mime;
    std::string name_pattern;
    std::string url_mime;
  };
  // The name and the URL follow separate rules. "scan.tiff" gets ".png", since neither its ending
  // nor its type is known to the naming code, yet its URL keeps image/tiff. "text/plain" is no
  // image type, so both fall back to PNG, and the spaces around " image/jpeg " are trimmed before
  // either is made.
  const Case cases[] = {
      {"", "image/png", R"(pasted-image-\d{8}-\d{6}-[0-9a-f]{6}\.png)", "image/png"},
      {"Photo.JPEG", "image/gif", R"(Photo-\d{8}-\d{6}-[0-9a-f]{6}\.jpeg)", "image/gif"},
      {"scan.tiff", "image/tiff", R"(scan-\d{8}-\d{6}-[0-9a-f]{6}\.png)", "image/tiff"},
      {"note.txt", "text/plain", R"(note-\d{8}-\d{6}-[0-9a-f]{6}\.png)", "image/png"},
      {"clip", " image/jpeg ", R"(clip-\d{8}-\d{6}-[0-9a-f]{6}\.jpg)", "image/jpeg"},
      {"a:b?.webp", "image/png", R"(a_b_-\d{8}-\d{6}-[0-9a-f]{6}\.webp)", "image/png"},
      {"../../evil.png", "image/png", R"(evil-\d{8}-\d{6}-[0-9a-f]{6}\.png)", "image/png"},
  };
  for (const Case& c : cases) {
    // The same four bytes go in for every row, so a type read from the content instead of from the
    // arguments would fail the URL check.
    Answer a = save(c.filename, encode_base64("GIF8"), c.mime);
    ASSERT_TRUE(a.ok) << c.filename << ": " << a.error;
    const std::string name = a.value["filePath"];
    EXPECT_TRUE(std::regex_match(name, std::regex(c.name_pattern))) << c.filename << " -> " << name;
    EXPECT_EQ(a.value["assetUrl"], "data:" + c.url_mime + ";base64,R0lGOA==") << c.filename;
  }
}

TEST_F(ImageStoreTest, RefusedPayloadsWriteNothing) {
  struct Case {
    std::string payload;
    std::string error_start;
  };
  // The first three payloads decode to nothing and meet the emptiness check. The last two fail in
  // the decoder itself: "@" is outside the alphabet, and "aGk==" has one pad character too many,
  // so neither padding rule accepts it.
  const Case cases[] = {
      {"", "Validation error: Empty image base64 payload"},
      {" \n\t", "Validation error: Empty image base64 payload"},
      {"data:image/png;base64,", "Validation error: Empty image base64 payload"},
      {"@@@@", "Base64 decode error: "},
      {"aGk==", "Base64 decode error: "},
  };
  for (const Case& c : cases) {
    Answer a = save("x.png", c.payload, "image/png");
    ASSERT_FALSE(a.ok) << c.payload;
    EXPECT_TRUE(a.error.starts_with(c.error_start)) << c.payload << ": " << a.error;
  }
  EXPECT_FALSE(fs::exists(assets()));
  // Missing padding is accepted, and the URL shows it restored because the bytes are encoded anew
  // instead of the payload being passed on.
  Answer unpadded = save("x.png", "aGk", "image/png");
  ASSERT_TRUE(unpadded.ok) << unpadded.error;
  EXPECT_EQ(unpadded.value["assetUrl"], "data:image/png;base64,aGk=");
}

TEST_F(ImageStoreTest, LocalNoteImagesGoBesideTheNoteUnderFreeNames) {
  TempDir notes;
  // This folder is not created here, so the command has to make it together with the assets folder
  // inside it.
  fs::path folder = notes / "my notes";
  // The path comes as a user might paste it, with outer spaces, quotes and a trailing slash. If
  // the slash stayed, the parent would be "day.md" itself and the image would land under it.
  std::string note = "  \"" + (folder / "day.md").string() + "/\" ";
  Answer first, second;
  // Both calls must fall in one second of the clock to share a stamp.
  for (int attempt = 0; attempt < 3; ++attempt) {
    // Files of an earlier attempt could share a second with the next one; the first image would
    // then get "-2" itself and miss the pattern for first_name.
    fs::remove_all(folder);
    // The payload is wrapped and lacks its two pad characters, so both the removal of white space
    // and the decoding without padding are needed to reach "GIF8".
    Json args = {{"notePath", note},
                 {"filename", "my shot.png"},
                 {"dataBase64", "data:image/gif;base64,R0lG\nOA"},
                 {"mimeType", "image/gif"}};
    first = call("save_local_note_image", args);
    second = call("save_local_note_image", args);
    ASSERT_TRUE(first.ok && second.ok) << first.error << second.error;
    if (fs::path(second.value["filePath"].get<std::string>())
            .filename()
            .string()
            .ends_with("-2.gif"))
      break;
  }
  std::smatch stamp;
  std::string first_path = first.value["filePath"];
  std::string first_name = fs::path(first_path).filename().string();
  // The match keeps iterators into first_name, so that string must stay alive and unchanged while
  // stamp is used. The captured time is what later proves that the second name differs only by
  // "-2".
  ASSERT_TRUE(std::regex_match(first_name, stamp, std::regex(R"(my shot-(\d{8}-\d{6})\.gif)")));
  std::vector<std::string> keys;
  for (const auto& [key, value] : first.value.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"relativePath", "filePath", "displayUrl"}));
  EXPECT_EQ(fs::path(first_path).parent_path(), folder / "assets");
  EXPECT_EQ(first.value["relativePath"], "assets/my%20shot-" + stamp[1].str() + ".gif");
  EXPECT_EQ(first.value["displayUrl"], "data:image/gif;base64,R0lGOA==");
  EXPECT_EQ(read_text(first_path), "GIF8");
  EXPECT_EQ(second.value["relativePath"], "assets/my%20shot-" + stamp[1].str() + "-2.gif");
  EXPECT_EQ(read_text(second.value["filePath"].get<std::string>()), "GIF8");

  // An empty file name falls back to the stem "image", and text/html to PNG in both the ending and
  // the URL.
  Answer plain = call("save_local_note_image", {{"notePath", (folder / "day.md").string()},
                                                {"filename", ""},
                                                {"dataBase64", "aGk="},
                                                {"mimeType", "text/html"}});
  ASSERT_TRUE(plain.ok) << plain.error;
  EXPECT_TRUE(std::regex_match(plain.value["relativePath"].get<std::string>(),
                               std::regex(R"(assets/image-\d{8}-\d{6}(-\d+)?\.png)")));
  EXPECT_EQ(plain.value["displayUrl"], "data:image/png;base64,aGk=");
}

TEST_F(ImageStoreTest, LocalNoteImageRefusals) {
  TempDir notes;
  std::string note = (notes / "day.md").string();
  struct Case {
    std::string note_path;
    std::string data;
    std::string error_start;
  };
  // The first three rows leave no usable folder: the parent is empty, or, for "/", the path
  // itself. They carry valid data, so only the path can be the cause. A single "a" holds too few
  // bits for one byte and fails with or without padding.
  const Case cases[] = {
      {"day.md", "aGk=", "Validation error: 无法确定笔记所在目录"},
      {"", "aGk=", "Validation error: 无法确定笔记所在目录"},
      {"/", "aGk=", "Validation error: 无法确定笔记所在目录"},
      {note, "", "Validation error: 图片内容为空"},
      {note, "data:image/png;base64, ", "Validation error: 图片内容为空"},
      {note, "a", "Base64 decode error: "},
  };
  for (const Case& c : cases) {
    Answer a = call("save_local_note_image", {{"notePath", c.note_path},
                                              {"filename", "x.png"},
                                              {"dataBase64", c.data},
                                              {"mimeType", "image/png"}});
    ASSERT_FALSE(a.ok) << c.note_path << " " << c.data;
    EXPECT_TRUE(a.error.starts_with(c.error_start)) << c.note_path << ": " << a.error;
  }
  EXPECT_FALSE(fs::exists(notes / "assets"));
  // A relative path is looked up in the working directory of the process, which is where an image
  // for the bare "day.md" would have gone.
  EXPECT_FALSE(fs::exists("assets"));
}

}  // namespace
}  // namespace quirlo::testing
