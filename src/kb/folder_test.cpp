/*
 * Runs the folder scan and kb_reindex_paths on real files in temporary folders. The scan tests
 * compare the returned list with what was written; the job tests mount one folder through the
 * setting, change files in it, pass the changed paths and read the index. Several names and sizes
 * sit right at a limit, so changing one can empty a test of its meaning.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <fstream>

#include "kb/folder_source.h"
#include "kb/kb_test_support.h"
#include "kb/queries.h"

namespace quirlo::testing {
namespace {

using Strings = std::vector<std::string>;
namespace fs = std::filesystem;

Strings relative_paths(const std::vector<KbScannedFile>& files, const fs::path& root) {
  Strings out;
  for (const KbScannedFile& file : files)
    out.push_back(fs::path(file.path).lexically_relative(root).string());
  // The scan returns files in the order the disk lists them, so they are sorted before the
  // comparison.
  std::sort(out.begin(), out.end());
  return out;
}

void write_size(const fs::path& path, size_t bytes) {
  std::ofstream(path) << std::string(bytes, 'a');
}

TEST(KbFolderScan, PassesOverHiddenToolAndLinkedEntries) {
  TempDir root;
  write_text(root / "Note.MD", "x");
  write_text(root / "plain", "x");
  write_text(root / "image.png", "x");
  write_text(root / ".hidden/a.md", "x");
  write_text(root / "~draft.md", "x");
  write_text(root / "Node_Modules/pkg/readme.md", "x");
  write_text(root / "BUILD/out.txt", "x");
  write_text(root / "desktop.INI", "x");
  write_text(root / "keep/inner.txt", "x");
  fs::create_directory_symlink(root / "keep", root / "linked");
  fs::create_symlink(root / "Note.MD", root / "link.md");
  write_size(root / "exact.txt", 1048576);
  write_size(root / "over.txt", 1048577);
  // d8 lies at level 8, the deepest that is opened, so level9.md in d9 stays out.
  std::string deep = "d1/d2/d3/d4/d5/d6/d7/d8";
  write_text(root / deep / "level8.md", "x");
  write_text(root / (deep + "/d9") / "level9.md", "x");
  // The quotes, final slash and space around the path test that a root is cleaned before use.
  const std::vector<KbScannedFile> files =
      kb_scan_mounted_folders({{"\"" + root.path().string() + "/\" ", "Root"}});
  EXPECT_EQ(relative_paths(files, root.path()),
            (Strings{"Note.MD", "d1/d2/d3/d4/d5/d6/d7/d8/level8.md", "exact.txt", "keep/inner.txt",
                     "plain"}));
  EXPECT_EQ(files.front().root_name, "Root");
}

TEST(KbFolderScan, NestedRootsListAFileOnceAndLettersCaseCounts) {
  TempDir root;
  write_text(root / "inner/A.md", "x");
  write_text(root / "inner/a.md", "y");
  const std::vector<KbScannedFile> files = kb_scan_mounted_folders(
      {{root.path().string(), "Outer"}, {(root / "inner").string(), "Inner"}});
  // Two files, not four: Outer comes first and takes both, and Inner then finds their keys listed.
  // The names differ only in case, so the disk must tell cases apart.
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].root_name, "Outer");
  EXPECT_EQ(files[1].root_name, "Outer");
  EXPECT_NE(file_source_id(files[0].path), file_source_id(files[1].path));
}

TEST(KbFolderScan, StopsAtTheFileAndEntryLimits) {
  TempDir many;
  for (int i = 0; i < 1600; ++i) write_text(many / ("n" + std::to_string(i) + ".txt"), "x");
  EXPECT_EQ(kb_scan_mounted_folders({{many.path().string(), ""}}).size(), 1500u);

  // 19,998 images and a folder, whose note is the 20,000th entry; one image more pushes it out.
  TempDir entries;
  for (int i = 0; i < 19998; ++i)
    ::close(::creat((entries / ("e" + std::to_string(i) + ".png")).c_str(), 0600));
  // A folder is opened only after its parent has been read to the end, so this note comes last in
  // whatever order the disk lists the rest.
  write_text(entries / "zz/last.md", "x");
  EXPECT_EQ(kb_scan_mounted_folders({{entries.path().string(), ""}}).size(), 1u);
  ::close(::creat((entries / "one-more.png").c_str(), 0600));
  EXPECT_TRUE(kb_scan_mounted_folders({{entries.path().string(), ""}}).empty());
}

TEST(KbFolderRoots, OnlyAWholeValidListCounts) {
  // One entry without a name voids the whole list, the good entry too, while an empty name and an
  // unknown key do no harm.
  const std::pair<std::optional<std::string>, size_t> cases[] = {
      {std::nullopt, 0},
      {"[]", 0},
      {"not json", 0},
      {R"([{"path":"/a","name":"A"},{"path":"/b"}])", 0},
      {R"([{"path":"/a","name":"","extra":1}])", 1},
  };
  for (const auto& [text, count] : cases) {
    EXPECT_EQ(deserialize_mounted_folder_roots(text).size(), count) << text.value_or("absent");
  }
}

class KbFolderJobTest : public KbTest {
 protected:
  void SetUp() override {
    set("workspaceFolders", R"([{"path":")" + notes_.path().string() + R"(","name":"Notes"}])");
    sync();
  }
  void reindex(const Strings& paths) { kb_reindex_paths(engine_, workspace_.db(), paths); }
  Strings sources() { return index_rows("SELECT ref_id FROM kb_sources ORDER BY ref_id"); }
  std::string file(const std::string& name) { return (notes_ / name).string(); }

  TempDir notes_;
};

TEST_F(KbFolderJobTest, AFileWrittenIntoAWatchedFolderBecomesSearchable) {
  write_text(notes_ / "plan.md", "# 发布计划\n\n周五发布新版本 quokka");
  reindex({file("plan.md")});
  KbGuard guard = lock_kb(engine_).value();
  KbSearchResult result = kb_run_search(*guard->conn, "quokka", 10, 1).value();
  ASSERT_EQ(result.hits.size(), 1u);
  EXPECT_EQ(result.hits[0].row.title, "发布计划");
  EXPECT_EQ(result.hits[0].row.root_name, "Notes");
  // The blank line comes long before 180 characters, so heading and text share one event, which
  // starts at the heading's line.
  EXPECT_EQ(result.hits[0].row.line_start, 1);
}

TEST_F(KbFolderJobTest, ChangesAreIndexedOnlyWhenTheTextChanged) {
  write_text(notes_ / "a.txt", "one");
  reindex({file("a.txt")});
  // Equal row ids afterwards show that the events were not written again: the touch gets past the
  // time test and the hash stops it.
  const Strings first = index_rows("SELECT rowid || '' FROM kb_events");
  ::utime(file("a.txt").c_str(), nullptr);  // touched, same text
  reindex({file("a.txt")});
  EXPECT_EQ(index_rows("SELECT rowid || '' FROM kb_events"), first);
  // Five bytes instead of three, so the size shows the change even when the times are equal.
  write_text(notes_ / "a.txt", "three");
  reindex({file("a.txt")});
  EXPECT_EQ(index_rows("SELECT body FROM kb_events"), Strings{"three"});
  EXPECT_EQ(index_rows("SELECT title FROM kb_sources"), Strings{"a.txt"});
}

TEST_F(KbFolderJobTest, HiddenLinkedOversizedAndOutsidePathsNeverEnter) {
  TempDir outside;
  write_text(outside / "secret.md", "outside words");
  write_text(notes_ / ".env", "TOKEN=abc");
  write_text(notes_ / "node_modules/x/readme.md", "dependency");
  fs::create_symlink(outside / "secret.md", notes_ / "link.md");
  write_size(notes_ / "big.txt", 1048577);
  // These stop at different points: the first two by a name below the root, the link as no regular
  // file, the big file by its size and the last because no root holds it.
  reindex({file(".env"), file("node_modules/x/readme.md"), file("link.md"), file("big.txt"),
           (outside / "secret.md").string()});
  EXPECT_EQ(sources(), Strings{});
  // The time is recorded even when nothing changed.
  EXPECT_EQ(index_rows("SELECT COUNT(*) || '' FROM kb_meta WHERE key = 'last_indexed_at'"),
            Strings{"1"});
}

TEST_F(KbFolderJobTest, AGoneFolderTakesItsFilesButNotItsNamesakes) {
  // Notes2 begins like Notes. Unescaped, the pattern made from 100%_! would also match 100x, as %
  // can take nothing and _ the x.
  for (const char* name :
       {"Notes/a.md", "Notes/sub/b.md", "Notes2/c.md", "100%_!/d.md", "100x/e.md"}) {
    write_text(notes_ / name, "text");
  }
  sync();
  ASSERT_EQ(sources().size(), 5u);
  fs::remove_all(notes_ / "Notes");
  fs::remove_all(notes_ / "100%_!");
  reindex({file("Notes"), file("100%_!") + "/"});
  EXPECT_EQ(sources(), (Strings{file("100x/e.md"), file("Notes2/c.md")}));
}

TEST_F(KbFolderJobTest, NothingHappensWithFoldersExcluded) {
  write_text(notes_ / "a.md", "text");
  // The guard is a temporary that ends with this statement, so reindex can take the lock.
  lock_kb(engine_).value()->include_folders = false;
  reindex({file("a.md")});
  EXPECT_EQ(sources(), Strings{});
}

}  // namespace
}  // namespace quirlo::testing
