// Listing one folder: what shows, what kind it is, in which order, and where it stops.
#include <fcntl.h>
#include <gtest/gtest.h>

#include "folders/folder_test_support.h"

namespace quirlo::testing {
namespace {

namespace fs = std::filesystem;

using Strings = std::vector<std::string>;

// The tests go through the command by name, so argument decoding and the JSON form are checked
// together with the listing.
class FolderListingTest : public FolderCommandsTest {
 protected:
  // "name kind ext isDir" of each listed entry, in order.
  Strings listed(const std::string& argument) {
    Json listing = ok("list_folder_entries", {{"path", argument}});
    Strings lines;
    for (const Json& entry : listing["entries"]) {
      // An empty extension leaves two spaces in a row, as in "Notes dir  dir", and the expected
      // lines below rely on that.
      lines.push_back(entry["name"].get<std::string>() + " " + entry["kind"].get<std::string>() +
                      " " + entry["ext"].get<std::string>() + " " +
                      (entry["isDir"].get<bool>() ? "dir" : "file"));
    }
    return lines;
  }
};

TEST_F(FolderListingTest, AnswersTheCleanedPathAndEachEntryInFull) {
  file("Plan.md", "# Plan\n");
  set_modified(dir_ / "Plan.md", 1'700'000'000, 123'456'789);
  // Blanks, quotes and trailing slashes surround the path, and the answer must show it without
  // them.
  Json listing = ok("list_folder_entries", {{"path", "  \"" + at("") + "/\" "}});
  // Comparing the whole text also fixes the order of the keys. "# Plan\n" is 7 bytes, and the
  // 123,456,789 ns are cut to 123 ms.
  EXPECT_EQ(to_json_text(listing),
            R"({"path":")" + dir_.path().string() + R"(","entries":[{"name":"Plan.md","path":")" +
                at("Plan.md") +
                R"(","isDir":false,"ext":"md","size":7,"modifiedMs":1700000000123,"kind":"note"}],)"
                R"("truncated":false})");
}

TEST_F(FolderListingTest, HidesDotTildeAndSystemEntriesAndSkipsToolFolders) {
  // Here "node_modules" is a plain file. Only folders are skipped by that name, so it must stay in
  // the listing.
  for (const char* name : {".DS_Store", "~$report.docx", "DESKTOP.INI", ".bashrc", "node_modules",
                           "README", "end.", "a.MD", "photo.JPG", "data.json"}) {
    file(name);
  }
  // "Node_Modules" differs in case from the file above, so both can exist where the file system
  // minds case, and the folder must still be skipped.
  for (const char* name : {".obsidian", "Node_Modules", "__pycache__", "$RECYCLE.BIN",
                           "System Volume Information", "Notes"}) {
    folder(name);
  }
  // The name keeps its case as in "a.MD", while the extension is lower-cased. "README" and "end."
  // have no extension and count as text.
  EXPECT_EQ(
      listed(at("")),
      (Strings{"Notes dir  dir", "a.MD note md file", "data.json text json file", "end. text  file",
               "node_modules text  file", "photo.JPG other jpg file", "README text  file"}));
}

TEST_F(FolderListingTest, LinksShowWhatTheyLeadTo) {
  folder("real");
  // The time is set on the target, so finding it on "linked" shows that the link was followed.
  set_modified(dir_ / "real", 1'600'000'000, 0);
  fs::create_directory_symlink(dir_ / "real", dir_ / "linked");
  // "gone.md" is never made, so the target cannot be read. Size and time are then 0, while
  // extension and kind still come from the link's own name.
  fs::create_symlink(dir_ / "gone.md", dir_ / "broken.md");
  Json entries = ok("list_folder_entries", {{"path", at("")}})["entries"];
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(to_json_text(entries[0]), R"({"name":"linked","path":")" + at("linked") +
                                          R"(","isDir":true,"ext":"","size":0,)"
                                          R"("modifiedMs":1600000000000,"kind":"dir"})");
  EXPECT_EQ(entries[1]["name"], "real");
  // "broken.md" would come before "linked" by name; it is last because folders go first.
  EXPECT_EQ(to_json_text(entries[2]), R"({"name":"broken.md","path":")" + at("broken.md") +
                                          R"(","isDir":false,"ext":"md","size":0,)"
                                          R"("modifiedMs":0,"kind":"note"})");
}

TEST_F(FolderListingTest, OrdersFoldersFirstThenNamesWithNumbersByValue) {
  struct Case {
    Strings files;
    Strings folders;
    Strings order;
  };
  // "a007" and "a7" have equal values, so their digits decide. In the third case the folder leads,
  // then 9 before 10, then letters. Accents are kept: "eclair" precedes "éclair", which precedes
  // "école" since l comes before o. The long run of nines must still sort after 1.
  const Case cases[] = {
      {{"img12.png", "img2.png", "Img10.png"},
       {"folder"},
       {"folder", "img2.png", "Img10.png", "img12.png"}},
      {{"a7", "a007", "a6"}, {}, {"a6", "a007", "a7"}},
      {{"b", "10", "9", "a"}, {"z"}, {"z", "9", "10", "a", "b"}},
      {{"file", "file2", "file10", "File1"}, {}, {"file", "File1", "file2", "file10"}},
      {{"Éclair", "eclair", "ÉCOLE"}, {}, {"eclair", "Éclair", "ÉCOLE"}},
      {{"x99999999999999999999999999999999999999999", "x1"},
       {},
       {"x1", "x99999999999999999999999999999999999999999"}},
  };
  for (const Case& c : cases) {
    // A new folder for each case keeps the files of earlier cases out of the listing.
    TempDir fresh;
    for (const std::string& name : c.files) write_text(fresh / name, "");
    for (const std::string& name : c.folders) fs::create_directory(fresh / name);
    Json listing = ok("list_folder_entries", {{"path", fresh.path().string()}});
    Strings names;
    for (const Json& entry : listing["entries"]) names.push_back(entry["name"]);
    EXPECT_EQ(names, c.order);
  }
}

TEST_F(FolderListingTest, StopsAfterTwoThousandVisibleEntries) {
  for (int i = 0; i < 2000; ++i) {
    int fd = ::open(at("n" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY, 0644);
    ::close(fd);
  }
  // Neither this file nor the folder below is visible, so they must not count towards the limit.
  // The 2000 files then fill it exactly and nothing is cut.
  file(".hidden");
  folder("node_modules");
  Json full = ok("list_folder_entries", {{"path", at("")}});
  EXPECT_EQ(full["entries"].size(), 2000u);
  EXPECT_EQ(full["truncated"], false);

  // This is the 2001st visible entry: the size stays at 2000 and only the flag changes.
  file("one-more");
  Json cut = ok("list_folder_entries", {{"path", at("")}});
  EXPECT_EQ(cut["entries"].size(), 2000u);
  EXPECT_EQ(cut["truncated"], true);
}

// Removing the trailing slash from "/" would leave an empty path, so the root has to survive the
// cleaning. Its entries must start with a single slash.
TEST_F(FolderListingTest, TheRootListsAsSlash) {
  Json listing = ok("list_folder_entries", {{"path", " / "}});
  EXPECT_EQ(listing["path"], "/");
  // With no entries the loop below would pass without checking anything.
  ASSERT_FALSE(listing["entries"].empty());
  for (const Json& entry : listing["entries"]) {
    EXPECT_EQ(entry["path"], "/" + entry["name"].get<std::string>());
  }
}

TEST_F(FolderListingTest, RefusesMissingFoldersFilesAndBlankArguments) {
  file("note.md");
  struct Case {
    std::string argument;
    std::string error;
  };
  // An argument of only blanks and quotes cleans to nothing and counts as empty. The "gone"
  // message shows the path without its slash, and an existing file gets the same answer as a
  // missing folder.
  const Case cases[] = {
      {"", "Validation error: 文件夹路径为空"},
      {" \t\"\" ", "Validation error: 文件夹路径为空"},
      {at("gone") + "/", "Not found: 文件夹不存在或已被移动：" + at("gone")},
      {at("note.md"), "Not found: 文件夹不存在或已被移动：" + at("note.md")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error("list_folder_entries", {{"path", c.argument}}), c.error) << c.argument;
  }
}

}  // namespace
}  // namespace quirlo::testing
