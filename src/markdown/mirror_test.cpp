// Mirror paths and whole-folder runs: how pages are named on disk, what a full run writes and
// removes, and the launch's run in steps.
#include "markdown/mirror.h"

#include <gtest/gtest.h>

#include "markdown/mirror_test_support.h"
#include "util/json.h"
#include "util/program.h"
#include "util/unicode.h"

namespace quirlo {
namespace {

namespace fs = std::filesystem;
using testing::files_under;
using testing::inode_of;
using testing::MirrorHooks;
using testing::read_text;
using testing::set_title;
using testing::set_trashed;
using testing::TempDir;
using testing::TestWorkspace;
using testing::tree_texts;
using testing::write_text;

// An empty parent leaves parent_id unset, which makes a root page; that differs from a parent id
// that no page has, such as "gone" below.
Page page(const std::string& id, const std::string& title, const std::string& parent = "") {
  Page result;
  result.id = id;
  result.title = title;
  if (!parent.empty()) result.parent_id = parent;
  result.page_type = "doc";
  return result;
}

// Names that differ only in letter case clash, so "plan" is the fourth of its kind and gets "plan
// (4).md". Characters such as "/", ":" and "?" become "_", a title with nothing usable becomes
// "Untitled", and "con", a device name on Windows, gets a leading "_".
TEST(AssignMirrorPaths, NamesSuffixesAndFolders) {
  std::vector<Page> pages = {
      page("1", "Plan"),       page("2", "Plan"),     page("3", "Plan"),     page("4", "plan"),
      page("5", "a/b: c?"),    page("6", "..."),      page("7", ""),         page("8", "con"),
      page("9", "B", "10"),    page("10", "A"),       page("11", "A"),       page("12", "C", "11"),
      page("13", "D", "gone"), page("14", "E", "15"), page("15", "F", "14"),
  };
  std::map<std::string, std::string> paths = assign_mirror_paths(pages);
  // Pages 10 and 11 are both titled "A", and their children share the folder "A" although the
  // second file is "A (2).md". Page 13 has an unknown parent and goes to the root. Pages 14 and 15
  // are each other's parent, and each path stops before it would repeat its own page.
  const std::map<std::string, std::string> expected = {
      {"1", "Plan.md"},    {"2", "Plan (2).md"}, {"3", "Plan (3).md"},     {"4", "plan (4).md"},
      {"5", "a_b_ c_.md"}, {"6", "Untitled.md"}, {"7", "Untitled (2).md"}, {"8", "_con.md"},
      {"9", "A/B.md"},     {"10", "A.md"},       {"11", "A (2).md"},       {"12", "A/C.md"},
      {"13", "D.md"},      {"14", "F/E.md"},     {"15", "E/F.md"},
  };
  EXPECT_EQ(paths, expected);
}

TEST(AssignMirrorPaths, FolderNamesAreTaken) {
  // The child makes a folder "X.md"; a page titled "X" must not take that name for its file.
  std::vector<Page> pages = {page("1", "X"), page("2", "X.md"), page("3", "C", "2")};
  std::map<std::string, std::string> paths = assign_mirror_paths(pages);
  // Page 1 comes first in the list and still gets the suffix, because a folder name is taken
  // before any file is named.
  EXPECT_EQ(paths.at("1"), "X (2).md");
  EXPECT_EQ(paths.at("2"), "X.md.md");
  EXPECT_EQ(paths.at("3"), "X.md/C.md");
}

TEST(AssignMirrorPaths, FoldersSeenFromInsideACycleAreTaken) {
  // Each page of the cycle sees the others as its folders; "k.md" is a folder only for "g".
  std::vector<Page> pages = {page("e", "k.md", "g"), page("f", "f", "e"), page("g", "g", "f"),
                             page("k", "k")};
  // The climb from "g" passes "f" and then "e", which gives "k.md/f/g.md". That is the one path
  // with "k.md" at the root, and it is enough to push the page "k" to "k (2).md".
  const std::map<std::string, std::string> expected = {
      {"e", "f/g/k.md.md"}, {"f", "g/k.md/f.md"}, {"g", "k.md/f/g.md"}, {"k", "k (2).md"}};
  EXPECT_EQ(assign_mirror_paths(pages), expected);
}

TEST(AssignMirrorPaths, LongNamesAreCutAtCharacters) {
  std::string long_title;
  // The title comes to 600 bytes, and a cut at an odd byte would split a character, which the
  // UTF-8 check below would catch.
  for (int i = 0; i < 300; ++i) long_title += "é";  // two bytes each
  std::vector<Page> pages = {page("1", long_title), page("2", long_title), page("3", "child", "1")};
  std::map<std::string, std::string> paths = assign_mirror_paths(pages);
  for (const auto& [id, relative] : paths) {
    EXPECT_TRUE(is_valid_utf8(relative)) << id;
    // The limit holds for each name in the path, not for the path as a whole.
    for (const auto& component : fs::path(relative)) {
      EXPECT_LE(component.string().size(), kMaxNameBytes) << id;
    }
  }
  // The suffix and ".md" count towards the limit, so the second title has to lose more characters
  // than the first to make room for " (2)". Both must still differ when letter case is ignored.
  EXPECT_TRUE(paths.at("1").ends_with("éé.md"));
  EXPECT_TRUE(paths.at("2").ends_with("é (2).md"));
  EXPECT_NE(to_lower(paths.at("1")), to_lower(paths.at("2")));
  EXPECT_TRUE(paths.at("3").ends_with("é/child.md"));

  // The folder of the child really holds the file, with the cut name of its parent.
  TestWorkspace workspace;
  workspace.add_page(long_title);
  TempDir dir;
  ASSERT_TRUE(mirror_pages_to_markdown(workspace.conn(), dir.path()).ok());
  // This has to be fatal: the next line reads the first entry, which an empty set does not have.
  ASSERT_EQ(files_under(dir.path()).size(), 1u);
  EXPECT_LE(files_under(dir.path()).begin()->size(), kMaxNameBytes);
}

// The mirror writes a page as its Markdown export does, and a CommonMark reader ends each list
// before the paragraph, fence or heading that follows it.
TEST(MirrorPages, ListsEndBeforeTheNextBlock) {
  TestWorkspace workspace;
  const std::string page = workspace.add_page("Lists");
  // Each row is a type, a text and the properties as JSON. Lists alternate with other blocks, so
  // each list is followed directly by something that has to end it.
  const std::vector<std::vector<std::string>> blocks = {
      {"bullet", "item one", "{}"},  {"paragraph", "after bullets", "{}"},
      {"numbered", "step", "{}"},    {"code", "let x = 1;", R"({"language":"js"})"},
      {"todo", "task", "{}"},        {"heading2", "Next part", "{}"},
      {"bullet", "last item", "{}"}, {"table", "", R"({"headers":["h"],"rows":[["c"]]})"},
  };
  for (size_t i = 0; i < blocks.size(); ++i)
    workspace.add_block(page, blocks[i][0], blocks[i][1], blocks[i][1], blocks[i][2],
                        static_cast<int64_t>(i));
  TempDir dir;
  ASSERT_TRUE(mirror_pages_to_markdown(workspace.conn(), dir.path()).ok());
  const fs::path file = dir / "Lists.md";
  Result<MarkdownFile> exported = read_page_markdown(workspace.db(), page);
  ASSERT_TRUE(exported.ok());
  EXPECT_EQ(read_text(file), exported->markdown);

  // The test needs the cmark-gfm program; tables and task lists are extensions there and must be
  // switched on by name.
  Result<ProgramResult> html = run_program(
      {"cmark-gfm", "-e", "table", "-e", "tasklist", file.string()}, std::chrono::seconds(60));
  ASSERT_TRUE(html.ok() && html->exit_code == 0) << read_text(file);
  // Each seam is the closing tag of a list directly followed by the next block. Had the list not
  // ended, that block would be rendered inside the last item, before the closing tag.
  for (const char* seam :
       {"</ul>\n<p>after bullets</p>", "</ol>\n<pre><code class=\"language-js\">",
        "</ul>\n<h2>Next part</h2>", "</ul>\n<table>"}) {
    EXPECT_NE(html->output.find(seam), std::string::npos) << seam << "\n" << html->output;
  }
}

TEST(MirrorPages, WritesFilesManifestAndRemovesStale) {
  TestWorkspace workspace;
  std::string a = workspace.add_page("A");
  std::string b = workspace.add_page("B", a);
  workspace.add_block(b, "paragraph", "Body of B", "Body of B");
  TempDir dir;
  fs::path mirror = dir / "mirror";

  Result<uint64_t> written = mirror_pages_to_markdown(workspace.conn(), mirror);
  ASSERT_TRUE(written.ok()) << written.error().text();
  EXPECT_EQ(*written, 2u);
  EXPECT_EQ(files_under(mirror), (std::set<std::string>{"A.md", "A/B.md"}));
  EXPECT_NE(read_text(mirror / "A" / "B.md").find("Body of B"), std::string::npos);
  EXPECT_EQ(known_files(workspace, mirror), (SyncManifest{{a, "A.md"}, {b, "A/B.md"}}));
  // The list of written files is kept with the workspace, so the folder itself gets no manifest.
  EXPECT_FALSE(fs::exists(mirror / kSyncManifestName));
  for (const auto& entry : fs::directory_iterator(mirror)) {
    EXPECT_EQ(entry.path().filename().string().find("quirlo-tmp"), std::string::npos);
  }

  // A user's own file keeps the folder "A" alive, so trash a page in a second folder as well.
  std::string c = workspace.add_page("C");
  std::string d = workspace.add_page("D", c);
  ASSERT_TRUE(mirror_pages_to_markdown(workspace.conn(), mirror).ok());
  write_text(mirror / "C" / "mine.txt", "user file");
  // Trashing a parent leaves its child live. B and D therefore move to the root as "B.md" and
  // "D.md", and their old files become stale.
  set_trashed(workspace, a);
  set_trashed(workspace, c);
  ASSERT_TRUE(mirror_pages_to_markdown(workspace.conn(), mirror).ok());
  // Folder "C" stays because "mine.txt" is not the mirror's to remove, while "A" is left empty and
  // goes.
  EXPECT_EQ(files_under(mirror), (std::set<std::string>{"B.md", "D.md", "C/mine.txt"}));
  EXPECT_FALSE(fs::exists(mirror / "A"));
  EXPECT_EQ(known_files(workspace, mirror), (SyncManifest{{b, "B.md"}, {d, "D.md"}}));
}

// Pages the workspace says it deleted: their mirror files may go.
void note_deleted(TestWorkspace& workspace, const std::vector<std::string>& ids) {
  // A fatal assertion in a helper ends only the helper, so a failed insert is reported but the
  // calling test runs on.
  for (const std::string& id : ids) {
    ASSERT_TRUE(workspace.conn()
                    .exec("INSERT INTO sync_tombstones(page_id, deleted_at) VALUES ('" + id +
                          "', '2024-01-01T00:00:00.000Z')")
                    .ok());
  }
}

TEST(MirrorPages, EmptyWorkspaceAndLegacyManifest) {
  TestWorkspace workspace;
  note_deleted(workspace, {"gone"});
  TempDir dir;
  write_text(dir / kLegacySyncManifestName, R"({"gone": "Gone.md"})");
  write_text(dir / "Gone.md", "old");
  Result<uint64_t> written = mirror_pages_to_markdown(workspace.conn(), dir.path());
  ASSERT_TRUE(written.ok());
  // The count covers files written, not removed: it is 0 although "Gone.md" is deleted in the same
  // run.
  EXPECT_EQ(*written, 0u);
  EXPECT_FALSE(fs::exists(dir / "Gone.md"));
  EXPECT_FALSE(fs::exists(dir / kLegacySyncManifestName));
  EXPECT_FALSE(fs::exists(dir / kSyncManifestName));
  EXPECT_TRUE(known_files(workspace, dir.path()).empty());

  // With both names present the legacy file stays untouched.
  write_text(dir / kSyncManifestName, "{}");
  write_text(dir / kLegacySyncManifestName, "legacy");
  // The file under the current name decides, and the load must neither rename nor delete the other
  // one.
  EXPECT_TRUE(load_sync_manifest(dir.path()).empty());
  EXPECT_EQ(read_text(dir / kLegacySyncManifestName), "legacy");
}

TEST(MirrorPages, HostileManifestDeletesNothingOutside) {
  TestWorkspace workspace;
  TempDir dir;
  fs::path mirror = dir / "mirror";
  fs::path outside = dir / "outside";
  write_text(outside / "victim.md", "keep");
  write_text(outside / "sub" / "x.md", "keep");
  fs::create_directories(mirror);
  fs::create_directory_symlink(outside / "sub", mirror / "link");
  fs::create_symlink(outside / "victim.md", mirror / "alias.md");
  write_text(mirror / "notes.txt", "keep");
  write_text(mirror / "real.md", "stale");
  // Only entry 8 may lead to a deletion. The others climb out with "..", are absolute, start with
  // "./", pass through a linked folder, are a link themselves, lack the ".md" ending or hold an
  // empty path part.
  Json manifest = {
      {"1", "../outside/victim.md"},
      {"2", (outside / "victim.md").string()},
      {"3", "./real.md"},
      {"4", "link/x.md"},
      {"5", "alias.md"},
      {"6", "notes.txt"},
      {"7", "a//real.md"},
      {"8", "real.md"},
  };
  write_text(mirror / kSyncManifestName, to_json_pretty(manifest));
  note_deleted(workspace, {"1", "2", "3", "4", "5", "6", "7", "8"});
  // Loading judges the path text alone, so entries 4 and 5 pass here; that they involve links
  // shows only on disk, and the run below must leave them alone.
  EXPECT_EQ(load_sync_manifest(mirror),
            (SyncManifest{{"4", "link/x.md"}, {"5", "alias.md"}, {"8", "real.md"}}));

  ASSERT_TRUE(mirror_pages_to_markdown(workspace.conn(), mirror).ok());
  EXPECT_EQ(read_text(outside / "victim.md"), "keep");
  EXPECT_EQ(read_text(outside / "sub" / "x.md"), "keep");
  EXPECT_TRUE(fs::is_symlink(mirror / "alias.md"));
  EXPECT_EQ(read_text(mirror / "notes.txt"), "keep");
  EXPECT_FALSE(fs::exists(mirror / "real.md"));  // the one entry that is a mirror file

  // A manifest with a value that is not text counts as empty.
  write_text(mirror / kSyncManifestName, R"({"1": "A.md", "2": 3})");
  EXPECT_TRUE(load_sync_manifest(mirror).empty());
}

// A workspace file emptied or replaced under its mirror: the manifest's pages are unknown to the
// new file, which never deleted them, so their files stay; a page it did delete loses its file.
TEST(MirrorPages, FilesOfPagesTheWorkspaceNeverHadStay) {
  TestWorkspace workspace;
  TempDir dir;
  write_text(dir / kSyncManifestName,
             R"({"old-1": "Plans.md", "old-2": "Work/Log.md", "gone": "Gone.md"})");
  write_text(dir / "Plans.md", "plans");
  write_text(dir / "Work" / "Log.md", "log");
  write_text(dir / "Gone.md", "deleted here");
  note_deleted(workspace, {"gone"});
  const std::string kept = workspace.add_page("Kept");

  ASSERT_TRUE(mirror_pages_to_markdown(workspace.conn(), dir.path()).ok());
  EXPECT_EQ(read_text(dir / "Plans.md"), "plans");
  EXPECT_EQ(read_text(dir / "Work" / "Log.md"), "log");
  EXPECT_FALSE(fs::exists(dir / "Gone.md"));
  // The two old files stay on disk but leave the list of known files, which now holds only the
  // page this workspace has.
  EXPECT_EQ(known_files(workspace, dir.path()), (SyncManifest{{kept, "Kept.md"}}));
}

TEST(MirrorPages, FailureKeepsKnownFilesAndFiles) {
  TestWorkspace workspace;
  std::string a = workspace.add_page("A");
  TempDir dir;
  ASSERT_TRUE(mirror_pages_to_markdown(workspace.conn(), dir.path()).ok());
  const SyncManifest before = known_files(workspace, dir.path());

  set_title(workspace, a, "B");
  // A folder cannot be replaced by a file, so the run fails while writing the renamed page.
  fs::create_directories(dir / "B.md");  // a folder where the page file must go
  Result<uint64_t> failed = mirror_pages_to_markdown(workspace.conn(), dir.path());
  ASSERT_FALSE(failed.ok());
  EXPECT_TRUE(failed.error().text().starts_with("IO error: ")) << failed.error().text();
  // After a failed run the known files still name "A.md" and that file is still there, so the page
  // is not left without a copy.
  EXPECT_EQ(known_files(workspace, dir.path()), before);
  EXPECT_TRUE(fs::exists(dir / "A.md"));

  write_text(dir / "file", "x");
  Result<uint64_t> not_folder = mirror_pages_to_markdown(workspace.conn(), dir / "file");
  ASSERT_FALSE(not_folder.ok());
  EXPECT_TRUE(not_folder.error().text().starts_with("IO error: "));
}

TEST(MirrorPages, LetterCaseRenameLeavesNoOrphan) {
  TestWorkspace workspace;
  std::string id = workspace.add_page("old");
  TempDir dir;
  ASSERT_TRUE(mirror_pages_to_markdown(workspace.conn(), dir.path()).ok());
  set_title(workspace, id, "Old");
  ASSERT_TRUE(mirror_pages_to_markdown(workspace.conn(), dir.path()).ok());
  // Where the file system ignores letter case, "old.md" and "Old.md" are one file, and removing
  // the stale name would delete the new text. Where it does not, the old file has to go. Exactly
  // one file is right in both cases.
  EXPECT_EQ(files_under(dir.path()), (std::set<std::string>{"Old.md"}));
}

TEST_F(MirrorHooks, SteppedLaunchMirrorWritesWhatTheFullMirrorWrites) {
  // More pages than one step takes, nested, with twins and a stale file from an earlier run.
  std::vector<std::string> ids;
  // A parent's index is half the child's, so it already exists: page 6 goes under page 3 and page
  // 12 under page 6. Of the nine twins, 30 and 60 are nested, which leaves seven at the root to
  // share one name.
  for (int i = 0; i < 90; ++i) {
    const std::string parent = i > 3 && i % 3 == 0 ? ids[static_cast<size_t>(i) / 2] : "";
    ids.push_back(workspace_.add_page(i % 10 == 0 ? "Twin" : "Page " + std::to_string(i), parent));
    workspace_.add_block(ids.back(), "paragraph", "Text " + std::to_string(i),
                         "Text " + std::to_string(i));
  }
  TempDir full_dir;
  const fs::path full = full_dir / "pages";
  // Both folders start with the same stale file and manifest, so any difference afterwards comes
  // from the way they were run.
  for (const fs::path& folder : {mirror(), full}) {
    write_text(folder / "Gone.md", "old");
    write_sync_manifest(folder, {{"gone-page", "Gone.md"}});
  }
  note_deleted(workspace_, {"gone-page"});
  mirror_workspace_in_steps(workspace_.db());
  ASSERT_TRUE(mirror_pages_to_markdown(workspace_.conn(), full).ok());
  EXPECT_EQ(tree_texts(mirror()), tree_texts(full));
  EXPECT_FALSE(fs::exists(mirror() / "Gone.md"));

  // A second run writes only the page that changed.
  const std::string changed = known_files(workspace_, mirror())[ids[7]];
  const std::string same = known_files(workspace_, mirror())[ids[8]];
  // A file that is replaced gets a new inode, so this also shows a rewrite with the same text,
  // which comparing contents would miss.
  const ino_t changed_before = inode_of(mirror() / changed);
  const ino_t same_before = inode_of(mirror() / same);
  workspace_.add_block(ids[7], "paragraph", "Added", "Added");
  mirror_workspace_in_steps(workspace_.db());
  EXPECT_NE(inode_of(mirror() / changed), changed_before);
  EXPECT_EQ(inode_of(mirror() / same), same_before);
  EXPECT_NE(read_text(mirror() / changed).find("Added"), std::string::npos);

  // The layout the launch run left behind serves the single-page runs that follow.
  set_title(workspace_, ids[6], "Twin");
  // Page 6 is also the folder of page 12, so this single run has to move the pages below it as
  // well, from "Page 3/Page 6/Page 12.md" to "Page 3/Twin/Page 12.md".
  mirror_page(ids[6]);
  // The full mirror is written into an empty place again, so a file that the single-page run
  // failed to remove shows up as a difference.
  fs::remove_all(full);
  ASSERT_TRUE(mirror_pages_to_markdown(workspace_.conn(), full).ok());
  EXPECT_EQ(tree_texts(mirror()), tree_texts(full));
}

TEST_F(MirrorHooks, SteppedLaunchMirrorOffDoesNothing) {
  workspace_.add_page("Plan");
  configure(mirror().string(), false);
  mirror_workspace_in_steps(workspace_.db());
  // With the mirror off not even its folder is created, although there is a page to write.
  EXPECT_FALSE(fs::exists(mirror()));
}

}  // namespace
}  // namespace quirlo
