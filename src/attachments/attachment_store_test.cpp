// Attachments sent as bytes or as paths, stored as the page stores them.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "attachments/attachments.h"
#include "support/command_harness.h"
#include "support/temp_dir.h"
#include "util/base64.h"

namespace quirlo::testing {
namespace {

namespace fs = std::filesystem;

// Sends attachments through the registered commands as the page would, then looks at both the
// answer and the files under the assets folder.
class AttachmentStoreTest : public ::testing::Test {
 protected:
  // Registered in the constructor body, since the commands need the dispatcher and the states of a
  // harness that is already built; the setup callback given to harness_ does nothing.
  AttachmentStoreTest() { register_attachment_commands(harness_.dispatcher(), harness_.states()); }

  Answer attach(const std::string& name, const std::string& data) {
    return harness_.call("attach_file_bytes", {{"fileName", name}, {"dataBase64", data}});
  }
  Answer attach_paths(const std::vector<std::string>& paths) {
    return harness_.call("attach_paths", {{"paths", paths}});
  }
  fs::path assets() { return harness_.workspace().data_dir() / "assets"; }
  size_t files_in(const fs::path& folder) {
    return static_cast<size_t>(std::distance(fs::directory_iterator(folder), {}));
  }

  CommandHarness harness_{[](Dispatcher&, WorkspaceHooks&) {}};
};

TEST_F(AttachmentStoreTest, StoresTheFileAndAnswersTheItem) {
  // The name is a whole path, and the data has a header, a space after the comma and a final
  // newline. All of that must be gone from the stored file.
  Answer a = attach("/Users/a/docs/report.pdf", "data:application/pdf;base64, JVBERi0=\n");
  ASSERT_TRUE(a.ok) << a.error;
  // Compared as text, so the order of the keys is fixed as well as their values.
  EXPECT_EQ(to_json_text(a.value),
            R"({"relPath":"attachments/report.pdf","fileName":"report.pdf","size":5,)"
            R"("mime":"application/pdf"})");
  EXPECT_EQ(read_text(assets() / "attachments" / "report.pdf"), "%PDF-");

  // The name is taken by now, so this file gets a date, a time and six hex digits before its
  // extension, and the earlier file keeps its content.
  Answer again = attach("report.pdf", "JVBERi0x");
  ASSERT_TRUE(again.ok) << again.error;
  std::string name = again.value["fileName"];
  EXPECT_TRUE(std::regex_match(name, std::regex(R"(report-\d{8}-\d{6}-[0-9a-f]{6}\.pdf)"))) << name;
  EXPECT_EQ(again.value["relPath"], "attachments/" + name);
  EXPECT_EQ(read_text(assets() / "attachments" / name), "%PDF-1");
  EXPECT_EQ(read_text(assets() / "attachments" / "report.pdf"), "%PDF-");
}

TEST_F(AttachmentStoreTest, MimeTypesFromTheStoredName) {
  struct Case {
    std::string name;
    std::string mime;
  };
  // Upper-case extensions find their type, and only the last extension counts, so archive.tar.gz
  // is looked up as gz. README has none and gets the default.
  const Case cases[] = {
      {"Data.XLSX", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"archive.tar.gz", "application/octet-stream"},
      {"README", "application/octet-stream"},
      {"a.7z", "application/x-7z-compressed"},
      {"notes.markdown", "text/markdown"},
      {"clip.MOV", "video/quicktime"},
  };
  for (const Case& c : cases) {
    Answer a = attach(c.name, "eA==");
    ASSERT_TRUE(a.ok) << c.name << ": " << a.error;
    EXPECT_EQ(a.value["mime"], c.mime) << c.name;
    EXPECT_FALSE(a.value.contains("imageDataUrl")) << c.name;
  }
}

// The page stores a small image as its data address: no file of it is kept beside.
TEST_F(AttachmentStoreTest, SmallImagesAreAnsweredAsDataAddressesOnly) {
  // "/9j/" decodes to three bytes and encodes back to the same text. The type is found through the
  // lowered extension, while the stored name keeps its capitals.
  Answer a = attach("PHOTO.JPG", "/9j/");
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.value["relPath"], "attachments/PHOTO.JPG");
  EXPECT_EQ(a.value["mime"], "image/jpeg");
  EXPECT_EQ(a.value["size"], 3);
  EXPECT_EQ(a.value["imageDataUrl"], "data:image/jpeg;base64,/9j/");
  std::vector<fs::path> files;
  // Walks the whole assets tree, so a copy left under another name or in another folder would show
  // up too.
  for (const auto& entry : fs::recursive_directory_iterator(assets())) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  EXPECT_EQ(files, std::vector<fs::path>{});
}

TEST_F(AttachmentStoreTest, InlineImageLimitIsTwentyMebibytes) {
  // The limit itself and one byte more: the first is answered inline, the second becomes a file.
  for (size_t size : {size_t{20'971'520}, size_t{20'971'521}}) {
    Answer a = attach("big.png", encode_base64(std::string(size, 'p')));
    ASSERT_TRUE(a.ok) << size << ": " << a.error;
    EXPECT_EQ(a.value["size"], size);
    bool inline_image = size == 20'971'520;
    EXPECT_EQ(a.value.contains("imageDataUrl"), inline_image) << size;
    // Exactly one of the two must hold the image, the answer or the disk.
    EXPECT_EQ(fs::exists(assets() / a.value["relPath"].get<std::string>()), !inline_image);
  }
}

TEST_F(AttachmentStoreTest, RefusalsNameTheFault) {
  struct Case {
    std::string data;
    std::string error_start;
  };
  // Each row breaks the decoding in its own way: missing padding, a space inside the text, which
  // outer trimming does not reach, and characters outside the alphabet.
  const Case cases[] = {
      {"aGk", "Base64 decode error: "},
      {"aG k=", "Base64 decode error: "},
      {"@@@@", "Base64 decode error: "},
  };
  for (const Case& c : cases) {
    Answer a = attach("x.txt", c.data);
    ASSERT_FALSE(a.ok) << c.data;
    EXPECT_TRUE(a.error.starts_with(c.error_start)) << c.data << ": " << a.error;
  }
  // Decoding comes before the folder is made, so a refusal leaves nothing on disk.
  EXPECT_FALSE(fs::exists(assets()));

  // One byte over the limit once decoded. The size check also runs before the folder is created,
  // as the next check on the disk shows.
  Answer too_big = attach("huge.bin", encode_base64(std::string(size_t{209'715'201}, '\0')));
  EXPECT_EQ(too_big.error, "Validation error: 附件不能超过 200 MB");
  EXPECT_FALSE(fs::exists(assets()));

  // With the active data folder cleared, valid data gets as far as the folder lookup and fails
  // there.
  lock_db(harness_.workspace().db()).value()->config.active_data_dir.clear();
  EXPECT_EQ(attach("x.txt", "eA==").error, "Validation error: 还没有设置数据目录，无法保存附件");
}

TEST_F(AttachmentStoreTest, PathsAreCopiedInOrderAndFailuresNamedByTheirLastComponent) {
  TempDir outside;
  write_text(outside / "report.pdf", "%PDF-");
  // Four bytes that are not a complete image are enough, because the type is taken from the file
  // name and the content is not examined.
  write_text(outside / "shot.png", "\x89PNG");
  fs::create_directories(outside / "folder");
  // Sparse: one byte over the limit costs no disk space.
  std::ofstream(outside / "huge.bin").close();
  fs::resize_file(outside / "huge.bin", 209'715'201);

  // Good and bad paths alternate to show that a failure does not stop the ones after it. The
  // folder has a trailing slash, which its label must not keep, and report.pdf comes twice.
  Answer a = attach_paths({(outside / "report.pdf").string(), (outside / "folder").string() + "/",
                           (outside / "missing.txt").string(), (outside / "shot.png").string(),
                           (outside / "huge.bin").string(), (outside / "report.pdf").string()});
  ASSERT_TRUE(a.ok) << a.error;
  // A folder, a missing file and an oversized file each fail with their own error, in input order.
  EXPECT_EQ(a.value["errors"],
            Json::array({"folder：Validation error: 只能添加文件作为附件",
                         "missing.txt：IO error: No such file or directory (os error 2)",
                         "huge.bin：Validation error: 附件不能超过 200 MB"}));

  const Json& items = a.value["items"];
  // Six paths went in: three failed above, and the other three must all be here.
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(to_json_text(items[0]),
            R"({"relPath":"attachments/report.pdf","fileName":"report.pdf","size":5,)"
            R"("mime":"application/pdf"})");
  EXPECT_EQ(read_text(assets() / "attachments" / "report.pdf"), "%PDF-");
  EXPECT_EQ(read_text(outside / "report.pdf"), "%PDF-");

  EXPECT_EQ(items[1]["relPath"], "attachments/shot.png");
  EXPECT_EQ(items[1]["mime"], "image/png");
  EXPECT_EQ(items[1]["imageDataUrl"], "data:image/png;base64," + encode_base64("\x89PNG"));
  // The copy of the inlined image is removed, but the user's own file must survive.
  EXPECT_FALSE(fs::exists(assets() / "attachments" / "shot.png"));
  EXPECT_TRUE(fs::exists(outside / "shot.png"));

  // The repeated path is copied again under a suffixed name instead of sharing the first copy.
  std::string second = items[2]["fileName"];
  EXPECT_TRUE(std::regex_match(second, std::regex(R"(report-\d{8}-\d{6}-[0-9a-f]{6}\.pdf)")));
  EXPECT_EQ(read_text(assets() / "attachments" / second), "%PDF-");
  // The size is checked before copying, so not even a partial file is left.
  EXPECT_FALSE(fs::exists(assets() / "attachments" / "huge.bin"));
}

TEST_F(AttachmentStoreTest, NoPathsAnswerTwoEmptyLists) {
  Answer a = attach_paths({});
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(to_json_text(a.value), R"({"items":[],"errors":[]})");

  lock_db(harness_.workspace().db()).value()->config.active_data_dir.clear();
  TempDir outside;
  write_text(outside / "a.txt", "x");
  // Without a data folder the error is listed per path, under the file's name, instead of failing
  // the whole command.
  EXPECT_EQ(attach_paths({(outside / "a.txt").string()}).value["errors"],
            Json::array({"a.txt：Validation error: 还没有设置数据目录，无法保存附件"}));
}

}  // namespace
}  // namespace quirlo::testing
