// Files and folders on disk through import_local_paths.
#include <sys/stat.h>

#include "importer/import_test_support.h"

namespace fs = std::filesystem;

namespace quirlo::testing {
namespace {

class LocalImportTest : public ImportCommandsTest {
 protected:
  Json import(const std::vector<std::string>& paths) {
    Json list = Json::array();
    for (const std::string& path : paths) list.push_back(path);
    return ok("import_local_paths", Json{{"paths", list}});
  }
  TempDir disk;
};

TEST_F(LocalImportTest, FolderWalkSkipsHiddenLinksAndSpecialFiles) {
  const fs::path notes = disk / "Notes";
  write_text(notes / "a.md", "![](img/x.png)");
  write_text(notes / ".obsidian/b.md", "hidden");
  write_text(notes / "node_modules/c.md", "skipped");
  write_text(notes / "dist/d.md", "skipped");
  write_text(notes / "img/x.png", "PNG");
  write_text(notes / "Sub/upper.MD", "upper");
  write_text(disk / "Outside/secret.md", "outside");
  fs::create_directory_symlink(notes, notes / "loop");
  fs::create_directory_symlink(disk / "Outside", notes / "out");
  fs::create_symlink(disk / "missing.md", notes / "dangling.md");
  ASSERT_EQ(::mkfifo((notes / "pipe.md").c_str(), 0600), 0);
  Json result = import({notes.string(), "  ", (disk / "nope").string()});
  EXPECT_EQ(result["importedPages"], 4);  // Notes, a, Sub, upper
  EXPECT_EQ(page_id("b") + page_id("c") + page_id("d") + page_id("secret"), "");
  EXPECT_EQ(parent_of("upper"), page_id("Sub"));
  EXPECT_EQ(text("SELECT props_json FROM blocks WHERE page_id = ?1", page_id("a")),
            R"({"url":"data:image/png;base64,UE5H","imageWidth":"full"})");
}

TEST_F(LocalImportTest, FolderTitles) {
  write_text(disk / "Trail/a.md", "a");
  import({(disk / "Trail").string() + "/"});
  EXPECT_EQ(parent_of("a"), page_id("Trail"));
  write_text(disk / "Up/Inner/c.md", "c");
  import({(disk / "Up/Inner").string() + "/.."});
  EXPECT_EQ(parent_of("Inner"), page_id("Imported Folder"));
}

TEST_F(LocalImportTest, ChosenFilesThemesArchivesAndConfigNames) {
  write_text(disk / "note.md", "![x](./img/a%20b.png#top)\n![w](https://x/y.png)");
  write_text(disk / "img/a b.png", "IMG");
  write_text(disk / "Dark.QUIRLO-THEME.JSON",
             R"({"id":"dark-x","name":"Dark X","baseMode":"dark","tokens":{}})");
  write_text(disk / "settings.json", R"({"other":1})");
  write_text(disk / "Quirlo-Config.json", R"({"tokens":{}})");
  write_text(disk / "t.csv", "Name\nRow");
  write_text(disk / "pack.zip", make_zip({{"Export-1/z.md", "z"}}));
  Json result = import({(disk / "note.md").string(), (disk / "Dark.QUIRLO-THEME.JSON").string(),
                        (disk / "settings.json").string(), (disk / "Quirlo-Config.json").string(),
                        (disk / "t.csv").string(), (disk / "pack.zip").string()});
  EXPECT_EQ(result["importedPages"], 2);
  EXPECT_EQ(result["importedDatabases"], 1);
  EXPECT_NE(text("SELECT props_json FROM blocks WHERE page_id = ?1", page_id("note"))
                .value_or("")
                .find("data:image/png;base64,SU1H"),
            std::string::npos);
  EXPECT_EQ(parent_of("z"), std::nullopt);
  // Only the theme became a plugin.
  size_t plugins = 0;
  for (const auto& entry : fs::recursive_directory_iterator(workspace().data_dir() / "plugins"))
    plugins += read_text(entry.path()).find("Dark X") != std::string::npos;
  EXPECT_EQ(plugins, 1u);
}

TEST_F(LocalImportTest, UnreadableChosenFileWritesNothing) {
  write_text(disk / "a.md", "a");
  write_text(disk / "locked.md", "b");
  fs::permissions(disk / "locked.md", fs::perms::none);
  if (::access((disk / "locked.md").c_str(), R_OK) == 0) GTEST_SKIP() << "running as root";
  EXPECT_TRUE(error("import_local_paths",
                    Json{{"paths", {(disk / "a.md").string(), (disk / "locked.md").string()}}})
                  .starts_with("IO error: "));
  EXPECT_EQ(pages(), 0);
}

TEST_F(LocalImportTest, NothingGivenAnswersZeros) {
  EXPECT_EQ(import({"", (disk / "missing").string()})["importedPages"], 0);
  EXPECT_EQ(follow_ups(), std::vector<std::string>{"kb_sync"});
}

}  // namespace
}  // namespace quirlo::testing
