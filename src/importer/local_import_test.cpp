// Files and folders on disk through import_local_paths.
#include <sys/stat.h>

#include "db/pages.h"
#include "importer/import_test_support.h"
#include "markdown/mirror.h"

namespace fs = std::filesystem;

namespace quirlo::testing {
namespace {

// Runs the real command over files laid out in a temporary folder. That folder is separate from
// the workspace, so a test can change or link files there without touching what the import writes.
class LocalImportTest : public ImportCommandsTest {
 protected:
  Json import(const std::vector<std::string>& paths) {
    Json list = Json::array();
    for (const std::string& path : paths) list.push_back(path);
    return ok("import_local_paths", Json{{"paths", list}});
  }
  TempDir disk;
};

// Each file that must be skipped has its own title, so a page that slips through can be told by
// name. The img folder holds no text and gets no page, while Sub gets one for upper.MD, whose
// ending matches in any case.
TEST_F(LocalImportTest, FolderWalkSkipsHiddenLinksAndSpecialFiles) {
  const fs::path notes = disk / "Notes";
  write_text(notes / "a.md", "![](img/x.png)");
  write_text(notes / ".obsidian/b.md", "hidden");
  write_text(notes / "node_modules/c.md", "skipped");
  write_text(notes / "dist/d.md", "skipped");
  write_text(notes / "img/x.png", "PNG");
  write_text(notes / "Sub/upper.MD", "upper");
  write_text(disk / "Outside/secret.md", "outside");
  // Following this link would walk Notes inside itself without end; the next one leads out of the
  // chosen folder.
  fs::create_directory_symlink(notes, notes / "loop");
  fs::create_directory_symlink(disk / "Outside", notes / "out");
  fs::create_symlink(disk / "missing.md", notes / "dangling.md");
  fs::create_symlink(disk / "Outside/secret.md", notes / "link-out.md");
  // The target exists and can be read, so a walk that followed file links would turn the process's
  // environment into a page.
  fs::create_symlink("/proc/self/environ", notes / "environ.md");
  // Opening a pipe that has no writer blocks, so the walk has to tell by the file's type, not by
  // trying to read it.
  ASSERT_EQ(::mkfifo((notes / "pipe.md").c_str(), 0600), 0);
  // The blank path and the missing one add nothing and do not fail the call.
  Json result = import({notes.string(), "  ", (disk / "nope").string()});
  EXPECT_EQ(result["importedPages"], 4);  // Notes, a, Sub, upper
  // page_id answers "" for an unknown title, so the joined ids are empty only when none of these
  // pages exists.
  EXPECT_EQ(page_id("b") + page_id("c") + page_id("d") + page_id("secret"), "");
  EXPECT_EQ(page_id("link-out") + page_id("environ"), "");
  EXPECT_EQ(parent_of("upper"), page_id("Sub"));
  // UE5H is "PNG" in base64: the image beside the page is embedded in its block, not linked by
  // path.
  EXPECT_EQ(text("SELECT props_json FROM blocks WHERE page_id = ?1", page_id("a")),
            R"({"url":"data:image/png;base64,UE5H","imageWidth":"full"})");
}

TEST_F(LocalImportTest, RootRelativeLinksAndImagesStartAtTheImportedFolder) {
  const std::string docs = std::string(QUIRLO_IMPORT_TESTDATA) + "/root-relative/Docs";
  EXPECT_EQ(import({docs})["resolvedLinks"], 3);
  const std::string start = page_id("Start");
  // Counts link rows from Start to the page of that title. The title is spliced into the SQL, so
  // it must hold no quote.
  auto target_of = [&](const std::string& title) {
    return count(
        "SELECT COUNT(*) FROM page_links WHERE source_page_id = ?1 AND target_page_id = "
        "(SELECT id FROM pages WHERE title = '" +
            title + "')",
        start);
  };
  EXPECT_EQ(target_of("Develop"), 1);
  EXPECT_EQ(target_of("Deploy"), 1);
  EXPECT_EQ(target_of("Unique"), 1);  // the only file of that name
  // Two _index files: a path that names neither stays an ordinary link.
  EXPECT_NE(
      text("SELECT content FROM blocks WHERE page_id = ?1 AND block_type = 'paragraph'", start)
          .value_or("")
          .find("data-md-rel-href=\"/elsewhere/_index.md\""),
      std::string::npos);
  // The base64 is "PNGDATA", the image file's own bytes.
  EXPECT_EQ(
      text("SELECT props_json FROM blocks WHERE page_id = ?1 AND block_type = 'image'", start),
      R"({"url":"data:image/png;base64,UE5HREFUQQ==","caption":"logo","imageWidth":"full"})");
}

// The page titled 会议记录 comes from 会议.md, and a CSV file becomes a database whose rows hang on a
// page titled by the file's name.
TEST_F(LocalImportTest, LegacyEncodingsAreDecodedAndUndecodableFilesNamed) {
  const std::string folder = std::string(QUIRLO_IMPORT_TESTDATA) + "/encodings";
  Json result = import({folder});
  EXPECT_EQ(text("SELECT plain_text FROM blocks WHERE page_id = ?1", page_id("会议记录")),
            "讨论了项目进度。");
  EXPECT_NE(text("SELECT cells_json FROM db_rows WHERE page_id = ?1", page_id("任务"))
                .value_or("")
                .find("第一步"),
            std::string::npos);
  // Each undecodable byte gives one replacement character, and the readable text on both sides is
  // kept.
  EXPECT_EQ(text("SELECT plain_text FROM blocks WHERE page_id = ?1", page_id("Broken")),
            "abc \uFFFD\uFFFD def");
  // Latin-1 that GBK would also read ("M黮ler") is read as Latin.
  const std::string people =
      text("SELECT group_concat(cells_json) FROM db_rows WHERE page_id = ?1", page_id("people"))
          .value_or("");
  for (const char* word : {"Müller", "Zürich", "Penélope Cruz"})
    EXPECT_NE(people.find(word), std::string::npos) << people;
  // Every file read in a legacy encoding is named with it, and a guess says so: a few short
  // lines are too little for the detector to be sure.
  EXPECT_EQ(
      result["warnings"],
      Json::array({"“encodings/broken.md”的编码无法识别，无法解码的字节已替换为 �",
                   "“encodings/people.csv”不是 UTF-8 编码，已按 Windows-1252 "
                   "编码读取（只是猜测，可能有乱码）",
                   "“encodings/任务.csv”不是 UTF-8 编码，已按 GBK 编码读取（只是猜测，可能有乱码）",
                   "“encodings/会议.md”不是 UTF-8 编码，已按 GBK 编码读取"}));
  // The same from an archive, and from a file chosen by itself.
  const std::string gbk = read_text(folder + "/会议.md");
  // A lone 0x81 is invalid in UTF-8, an unfinished pair in GBK and unassigned in Windows-1252, so
  // no decoder accepts it.
  write_text(disk / "old.zip", make_zip({{"old.md", gbk}, {"bad.md", "\x81"}}));
  result = import({(disk / "old.zip").string(), folder + "/broken.md", folder + "/people.csv"});
  // Warnings follow the order of the given paths. A file chosen by itself is named without its
  // folder, unlike the "encodings/" names above.
  EXPECT_EQ(
      result["warnings"],
      Json::array(
          {"“old.md”不是 UTF-8 编码，已按 GBK 编码读取",
           "“bad.md”的编码无法识别，无法解码的字节已替换为 �",
           "“broken.md”的编码无法识别，无法解码的字节已替换为 �",
           "“people.csv”不是 UTF-8 编码，已按 Windows-1252 编码读取（只是猜测，可能有乱码）"}));
  // old.md holds the same text as 会议.md, so its page gets the same title. The second import adds a
  // page and does not replace the first.
  EXPECT_EQ(count("SELECT COUNT(*) FROM pages WHERE title = '会议记录'"), 2);
}

TEST_F(LocalImportTest, ImagesAreReadOnlyWhenAPageShowsThem) {
  write_text(disk / "F/a.png", "old");
  CollectedImport collected;
  ImportBudget budget(10);  // less than the images hold: walking reads none of them
  ASSERT_TRUE(import_folder_tree(disk / "F", "F", collected, budget).ok());
  // The walk only notes where the image is, so it charges nothing for it.
  EXPECT_EQ(budget.bytes_left(), 10u);
  // Rewritten after the walk: bmV3 below is "new", so the bytes are read when data_url() is
  // called. The map's key is the lower-cased path, the folder's prefix included.
  write_text(disk / "F/a.png", "new");
  EXPECT_EQ(collected.images.at("f/a.png").data_url(), "data:image/png;base64,bmV3");
  // Archives keep their bytes for their images, nested ones included.
  write_text(disk / "pack.zip",
             make_zip({{"p.md", "![](a.png)\n\n![](in/b.png)"},
                       {"a.png", "A"},
                       {"inner.zip", make_zip({{"in/b.png", "B"}, {"unused.png", "C"}})}}));
  import({(disk / "pack.zip").string()});
  // QQ== is "A" from the outer archive and Qg== is "B" from the nested one, whose path in/b.png
  // resolves from a page outside it.
  EXPECT_EQ(count("SELECT COUNT(*) FROM blocks WHERE props_json LIKE '%base64,QQ==%' OR "
                  "props_json LIKE '%base64,Qg==%'"),
            2);
}

// Only the text total is tight here: the first file leaves 400 of the 1000 bytes and the second
// needs 600. Bytes and file count stay far from their limits, so the error can come from the text
// alone.
TEST_F(LocalImportTest, AFolderPastWhatAnImportHoldsIsRefused) {
  write_text(disk / "F/a.md", std::string(600, 'a'));
  write_text(disk / "F/b.md", std::string(600, 'b'));
  CollectedImport collected;
  ImportBudget budget(1ull << 30, 100000, 1000);
  Status status = import_folder_tree(disk / "F", "F", collected, budget);
  ASSERT_FALSE(status.ok());
  // The message states a fixed 256 MB, whatever limit the budget was built with.
  EXPECT_EQ(status.error().text(), "Validation error: 导入的文本超过 256 MB，请分批导入");
}

// A path ending in "/" has an empty last part, yet the page is still titled by the folder before
// it.
TEST_F(LocalImportTest, FolderTitles) {
  write_text(disk / "Trail/a.md", "a");
  import({(disk / "Trail").string() + "/"});
  EXPECT_EQ(parent_of("a"), page_id("Trail"));
  write_text(disk / "Up/Inner/c.md", "c");
  import({(disk / "Up/Inner").string() + "/.."});
  // The last part of this path is "..", which is no title, so the fallback name is used. The
  // folder walked is Up, which makes Inner a child page.
  EXPECT_EQ(parent_of("Inner"), page_id("Imported Folder"));
}

// One call mixes every kind of chosen file. The page's image link has an escaped space and a
// fragment, both of which must be undone to find "a b.png" on disk.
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
  // The pages are note and z; the table is counted apart, and the two plain JSON files are passed
  // over without an error.
  EXPECT_EQ(result["importedPages"], 2);
  EXPECT_EQ(result["importedDatabases"], 1);
  EXPECT_NE(text("SELECT props_json FROM blocks WHERE page_id = ?1", page_id("note"))
                .value_or("")
                .find("data:image/png;base64,SU1H"),
            std::string::npos);
  // The archive's single outer folder, Export-1, is dropped, so z lands at the top level.
  EXPECT_EQ(parent_of("z"), std::nullopt);
  // Only the theme became a plugin.
  size_t plugins = 0;
  // Looks inside the files for the theme's name, so the test does not depend on how the plugin's
  // files are named.
  for (const auto& entry : fs::recursive_directory_iterator(workspace().data_dir() / "plugins"))
    plugins += read_text(entry.path()).find("Dark X") != std::string::npos;
  EXPECT_EQ(plugins, 1u);
}

TEST_F(LocalImportTest, WikiLinksCountAsRestoredLinks) {
  write_text(disk / "Docs/a.md", "see [[b]] and [[C]], [[b#part]] again, [[missing]]\n\n[c](c.md)");
  write_text(disk / "Docs/b.md", "b");
  write_text(disk / "Docs/c.md", "c");
  // Two wiki links and the relative link; a second link to b and one to no page are not counted.
  EXPECT_EQ(import({(disk / "Docs").string()})["resolvedLinks"], 3);
  // page_links keeps one row per target, so [[C]] and the relative link to c.md share a row
  // although both count as resolved. [[C]] also shows that case is ignored.
  EXPECT_EQ(count("SELECT COUNT(*) FROM page_links WHERE source_page_id = ?1", page_id("a")), 2);
}

// In a notes folder a file's heading titles its page: a wiki link goes to the file it names (a
// path, then a file name), only then to a title, and its Markdown names the page's title now.
TEST_F(LocalImportTest, WikiLinksGoToTheFileTheyName) {
  import({std::string(QUIRLO_IMPORT_TESTDATA) + "/wiki-vault/笔记"});
  const std::string home = page_id("首页"), study = page_id("学习"), sleep = page_id("睡眠"),
                    day = page_id("睡"), notes = page_id("学习笔记"), plan = page_id("计划");
  // Stops here if a title is missing: an empty id is found in any text, which would upset the
  // searches below.
  ASSERT_FALSE(home.empty() || study.empty() || sleep.empty() || day.empty() || notes.empty() ||
               plan.empty());
  auto targets = [&](const std::string& source) {
    std::vector<std::string> out;
    Statement stmt = workspace()
                         .conn()
                         .prepare(
                             "SELECT target_page_id FROM page_links WHERE source_page_id = ?1 "
                             "ORDER BY target_page_id")
                         .value();
    stmt.bind(1, source);
    while (stmt.step().value()) out.push_back(stmt.text(0).value());
    return out;
  };
  // Page ids do not sort in the order of their titles, so expected lists are sorted as the query
  // sorts its rows.
  auto sorted = [](std::vector<std::string> ids) {
    std::sort(ids.begin(), ids.end());
    return ids;
  };
  // Six links lead to four pages, since 学习 and 睡眠 are each linked twice. The link inside code is
  // not among them.
  EXPECT_EQ(targets(home), sorted({study, sleep, notes, day}));
  EXPECT_EQ(targets(page_id("项目首页")), sorted({plan, study}));
  const std::string first =
      text("SELECT content FROM blocks WHERE page_id = ?1 AND content LIKE '%学习笔记%'", home)
          .value_or("");
  EXPECT_NE(first.find("data-page-id=\"" + sleep + "\""), std::string::npos) << first;
  EXPECT_EQ(first.find(day), std::string::npos) << first;  // the note titled 睡 is another file
  EXPECT_NE(first.find("<code>[[日记/2024-01-01]]</code>"), std::string::npos) << first;

  auto markdown = [&](const std::string& id) {
    return render_page_for_mirror(workspace().conn(), get_page(workspace().conn(), id).value())
        .value();
  };
  // A link with its own label keeps it after the bar, and a link to a heading keeps its part after
  // "#".
  EXPECT_EQ(markdown(home),
            "# 📄 首页\n\n[[学习]] 与 [[睡眠]]，还有 [[学习笔记]]，代码里的 `[[日记/2024-01-01]]` "
            "不算。\n\n[[睡|那天]] 和 [[睡眠#第一节]] 和 [[学习]]\n");
  // Changes the title in the table alone, to show that a link's Markdown follows the title its
  // page has now, with the heading part kept.
  Statement rename =
      workspace().conn().prepare("UPDATE pages SET title = '睡个好觉' WHERE id = ?1").value();
  rename.bind(1, sleep);
  ASSERT_TRUE(rename.run().ok());
  EXPECT_NE(markdown(home).find("与 [[睡个好觉]]，"), std::string::npos) << markdown(home);
  EXPECT_NE(markdown(home).find("[[睡个好觉#第一节]]"), std::string::npos) << markdown(home);
}

// Covers two link forms a plain path search would miss: a quoted caption after the path, and a
// path with a space inside angle brackets.
TEST_F(LocalImportTest, AChosenFileFindsImagesAsItsPageShowsThem) {
  write_text(
      disk / "Notes/whale.md",
      "# Whale\n\n![whale](images/whale.png \"A whale\")\n\n![小鲸](<images/small whale.png>)");
  write_text(disk / "Notes/images/whale.png", "WHALE");
  write_text(disk / "Notes/images/small whale.png", "SMALL");
  import({(disk / "Notes/whale.md").string()});
  const std::string props =
      text(
          "SELECT group_concat(props_json) FROM blocks WHERE page_id = ?1 AND block_type = "
          "'image'",
          page_id("Whale"))
          .value_or("");
  // The two values are "WHALE" and "SMALL" in base64.
  EXPECT_NE(props.find("data:image/png;base64,V0hBTEU="), std::string::npos) << props;
  EXPECT_NE(props.find("data:image/png;base64,U01BTEw="), std::string::npos) << props;
}

TEST_F(LocalImportTest, UnreadableChosenFileWritesNothing) {
  write_text(disk / "a.md", "a");
  // A regular file whose read fails also for root: the process's memory at address 0,
  // which is never mapped, answers every read with an I/O error.
  fs::create_symlink("/proc/self/mem", disk / "unreadable.md");
  // Checks the premise: were this not seen as a regular file, it could be passed over and the read
  // error never reached.
  ASSERT_TRUE(fs::is_regular_file(disk / "unreadable.md"));
  EXPECT_EQ(error("import_local_paths",
                  Json{{"paths", {(disk / "a.md").string(), (disk / "unreadable.md").string()}}}),
            "IO error: Input/output error (os error 5)");
  // The readable file comes first in the list, so this holds only if every path is read before the
  // first page is written.
  EXPECT_EQ(pages(), 0);
}

TEST_F(LocalImportTest, RelativeOrNulPathsAreRefusedByName) {
  write_text(disk / "a.md", "a");
  const std::string good = (disk / "a.md").string();
  // The last case starts with the path of a real file. Cut at its NUL, as a C call would cut it,
  // it would import a.md; the error spells the NUL as \0 instead.
  struct Case {
    std::string path;
    std::string named;
  } cases[] = {
      {"notes/a.md", "notes/a.md"},
      {"./a.md", "./a.md"},
      {good + std::string(1, '\0') + "x", good + "\\0x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error("import_local_paths", Json{{"paths", {good, c.path}}}),
              "Validation error: 导入的路径必须是完整路径：" + c.named)
        << c.path;
  }
  EXPECT_EQ(pages(), 0);  // the good path beside it was not imported either
}

TEST_F(LocalImportTest, NothingGivenAnswersZeros) {
  EXPECT_EQ(import({"", (disk / "missing").string()})["importedPages"], 0);
  // The follow-up is asked for even when nothing was imported.
  EXPECT_EQ(follow_ups(), std::vector<std::string>{"kb_sync"});
}

}  // namespace
}  // namespace quirlo::testing
