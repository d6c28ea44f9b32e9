#include "markdown/mirror_manifest.h"

#include <gtest/gtest.h>

#include <random>

#include "db/database_pages.h"
#include "markdown/mirror_test_support.h"
#include "util/json.h"

namespace quirlo::testing {
namespace {

namespace fs = std::filesystem;

// The folder a full mirror of the same workspace writes, inside `dir`.
fs::path full_mirror_into(TestWorkspace& workspace, const TempDir& dir) {
  const fs::path full = dir / "pages";
  EXPECT_TRUE(mirror_pages_to_markdown(workspace.conn(), full).ok());
  return full;
}

// Single-page runs append their manifest changes to the journal instead of writing every entry
// again; what the manifest reads as is always what a full mirror writes, and the launch mirror
// folds the journal back into one file that older builds read whole.
TEST_F(MirrorHooks, JournalledManifestEqualsAFullMirrorsManifest) {
  const std::string top = workspace_.add_page("Top");
  const std::string plan = workspace_.add_page("Plan", top);
  const std::string twin = workspace_.add_page("Plan");
  mirror_page(top);  // the first run writes the manifest whole
  const fs::path manifest = mirror() / kSyncManifestName;
  const ino_t written_whole = inode_of(manifest);
  set_title(workspace_, top, "Renamed");
  mirror_page(top);
  mirror_page(workspace_.add_page("Added", plan));
  set_trashed(workspace_, twin);
  mirror_page(twin);
  EXPECT_EQ(inode_of(manifest), written_whole);
  EXPECT_TRUE(fs::exists(mirror() / kSyncManifestJournalName));

  TempDir full_dir;
  const fs::path full = full_mirror_into(workspace_, full_dir);
  EXPECT_EQ(load_sync_manifest(mirror()), load_sync_manifest(full));
  mirror_workspace_in_steps(workspace_.db());
  EXPECT_EQ(read_text(manifest), read_text(full / kSyncManifestName));
  EXPECT_FALSE(fs::exists(mirror() / kSyncManifestJournalName));
}

// The launch pass keeps the manifest it wrote: the next page added is journalled, not written
// whole again, and the manifest still reads as a full mirror's.
TEST_F(MirrorHooks, PageAddedAfterLaunchPassIsJournalled) {
  const std::string top = workspace_.add_page("Top");
  workspace_.add_page("Plan", top);
  mirror_workspace_in_steps(workspace_.db());
  const fs::path manifest = mirror() / kSyncManifestName;
  const ino_t written_whole = inode_of(manifest);
  mirror_page(workspace_.add_page("Added", top));
  EXPECT_EQ(inode_of(manifest), written_whole);
  EXPECT_TRUE(fs::exists(mirror() / kSyncManifestJournalName));

  TempDir full_dir;
  const fs::path full = full_mirror_into(workspace_, full_dir);
  EXPECT_EQ(load_sync_manifest(mirror()), load_sync_manifest(full));
}

// A damaged manifest or journal never applies wrong entries and is written whole again by the
// next run.
TEST_F(MirrorHooks, DamagedManifestOrJournalHeals) {
  const std::string first = workspace_.add_page("First");
  mirror_page(first);
  const std::string second = workspace_.add_page("Second");
  mirror_page(second);  // journalled
  const fs::path manifest = mirror() / kSyncManifestName;
  const fs::path journal = mirror() / kSyncManifestJournalName;
  const std::string journal_text = read_text(journal);
  const SyncManifest both = {{first, "First.md"}, {second, "Second.md"}};
  EXPECT_EQ(load_sync_manifest(mirror()), both);
  const std::string first_only = read_text(manifest);
  TempDir whole_dir;
  write_sync_manifest(whole_dir.path(), both);
  const std::string whole = read_text(whole_dir / kSyncManifestName);

  struct Case {
    const char* what;
    std::string journal;  // written over the journal
    SyncManifest reads;   // what the manifest reads as before the next run
  };
  const Case cases[] = {
      {"torn last line", journal_text.substr(0, journal_text.size() - 1), {{first, "First.md"}}},
      {"damaged line", journal_text + "[\"x\",\n[\"y\",\"Y.md\"]\n", both},
      {"line outside the folder", journal_text + "[\"" + first + "\",\"../out.md\"]\n", both},
      {"journal of another manifest",
       "quirlo-manifest-journal 1 1 0000000000000000\n[\"z\",\"Z.md\"]\n",
       {{first, "First.md"}}},
  };
  for (const Case& c : cases) {
    write_text(manifest, first_only);
    write_text(journal, c.journal);
    EXPECT_EQ(load_sync_manifest(mirror()), c.reads) << c.what;
    mirror_page(second);
    EXPECT_EQ(read_text(manifest), whole) << c.what;
    EXPECT_FALSE(fs::exists(journal)) << c.what;
    mirror_page(workspace_.add_page(std::string("Then ") + c.what));  // journalled again
    ASSERT_TRUE(fs::exists(journal)) << c.what;
    fs::remove(journal);
    write_text(manifest, whole);
  }

  write_text(manifest, "{ not json");
  mirror_page(second);
  EXPECT_EQ(load_sync_manifest(mirror()), (SyncManifest{{second, "Second.md"}}));
  EXPECT_FALSE(fs::exists(journal));
}

// Record saves leave the table's file for one later write: until then the file is as before, and
// that write or another page's run brings it, and any other table left waiting beside it, to what
// a full mirror writes.
TEST_F(MirrorHooks, DelayedTableMirrorWritesOnceAndFlushesOnPageChange) {
  const std::string table = workspace_.add_page("Table", "", false, "database");
  ASSERT_TRUE(ensure_default_database(workspace_.conn(), table).ok());
  const std::string other = workspace_.add_page("Other", "", false, "database");
  ASSERT_TRUE(ensure_default_database(workspace_.conn(), other).ok());
  mirror_page(table);
  const fs::path table_file = mirror() / "Table.md";
  const std::string before = read_text(table_file);
  auto later = [&](const std::string& id) {
    MirrorWait wait = MirrorWait::off;
    with_inner([&](DbInner& inner) { wait = mirror_page_to_markdown_later(inner, id); });
    return wait;
  };
  auto expect_as_full_mirror = [&](const char* what) {
    TempDir full_dir;
    ASSERT_TRUE(mirror_pages_to_markdown(workspace_.conn(), full_dir / "pages").ok());
    EXPECT_EQ(tree_texts(mirror()), tree_texts(full_dir / "pages")) << what;
  };
  auto rename_first_title = [&](const std::string& page, const std::string& title) {
    ASSERT_TRUE(workspace_.conn()
                    .exec("UPDATE db_rows SET cells_json = (SELECT json_object(id, '" + title +
                          "') FROM db_columns WHERE page_id = '" + page +
                          "' AND col_type = 'title') WHERE rowid = (SELECT MIN(rowid) FROM "
                          "db_rows WHERE page_id = '" +
                          page + "')")
                    .ok());
  };

  rename_first_title(table, "First edit");
  EXPECT_EQ(later(table), MirrorWait::first_waiting);
  rename_first_title(table, "Second edit");
  EXPECT_EQ(later(table), MirrorWait::already_waiting);  // one write takes in both saves
  EXPECT_EQ(read_text(table_file), before);
  with_inner([](DbInner& inner) { flush_pending_mirror(inner); });
  EXPECT_NE(read_text(table_file).find("Second edit"), std::string::npos);
  expect_as_full_mirror("after the delayed write");

  rename_first_title(table, "Third edit");
  EXPECT_EQ(later(table), MirrorWait::first_waiting);
  rename_first_title(other, "Other edit");
  // Another table waits beside it; the save that left it writes neither.
  EXPECT_EQ(later(other), MirrorWait::beside_others);
  EXPECT_EQ(read_text(table_file).find("Third edit"), std::string::npos);
  mirror_page(workspace_.add_page("Note"));  // any other run writes the waiting ones
  EXPECT_NE(read_text(table_file).find("Third edit"), std::string::npos);
  expect_as_full_mirror("after another page's run");

  rename_first_title(table, "Gone edit");
  EXPECT_EQ(later(table), MirrorWait::first_waiting);
  set_trashed(workspace_, table);
  mirror_page(table);  // the trash removes the file; nothing writes it again
  with_inner([](DbInner& inner) { flush_pending_mirror(inner); });
  EXPECT_FALSE(fs::exists(table_file));
  expect_as_full_mirror("after the table was trashed");
}

// A new page left waiting has no file yet; the next page's run writes it first, in its place
// among the pages added after it, as a full mirror would.
TEST_F(MirrorHooks, ANewPageLeftWaitingIsWrittenByTheNextRun) {
  mirror_page(workspace_.add_page("Top"));
  const std::string made = workspace_.add_page("Untitled");
  MirrorWait wait = MirrorWait::off;
  with_inner([&](DbInner& inner) { wait = mirror_page_to_markdown_later(inner, made); });
  EXPECT_EQ(wait, MirrorWait::first_waiting);
  EXPECT_FALSE(fs::exists(mirror() / "Untitled.md"));
  mirror_page(workspace_.add_page("Untitled"));
  TempDir full_dir;
  ASSERT_TRUE(mirror_pages_to_markdown(workspace_.conn(), full_dir / "pages").ok());
  EXPECT_EQ(tree_texts(mirror()), tree_texts(full_dir / "pages"));
  EXPECT_EQ(load_sync_manifest(mirror()).at(made), "Untitled.md");
}

// The packed manifest answers as the plain map it stands for through inserts, path changes and
// removals, including those that pack its text again.
TEST(PackedManifest, AnswersAsThePlainMap) {
  std::mt19937 rng(5);
  auto below = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  SyncManifest plain;
  for (int i = 0; i < 40; ++i)
    plain["id-" + std::to_string(i * 3)] = "Page " + std::to_string(i) + ".md";
  PackedManifest packed(plain);
  const std::vector<std::string> paths = {"a.md", "Folder/页面.md", "", "x (2).md"};
  for (int step = 0; step < 2000; ++step) {
    const std::string id = "id-" + std::to_string(below(130));
    if (below(3) == 0) {
      plain.erase(id);
      packed.erase(id);
    } else {
      const std::string& path = paths[below(paths.size())];
      plain[id] = path;
      packed.set(id, path);
    }
    const std::string probe = "id-" + std::to_string(below(130));
    auto expected = plain.find(probe);
    ASSERT_EQ(packed.find(probe), expected == plain.end()
                                      ? std::nullopt
                                      : std::optional<std::string_view>(expected->second))
        << "step " << step;
  }
  ASSERT_EQ(packed.size(), plain.size());
  size_t index = 0;
  for (const auto& [id, path] : plain) {
    EXPECT_EQ(packed.at(index).page_id, id);
    EXPECT_EQ(packed.at(index).path, path);
    ++index;
  }
}

// The manifest file is the object of page ids to paths as the JSON writer prints it with two
// spaces, which older builds read: written straight, byte for byte the same.
TEST(PackedManifest, WritesTheTextOfThePrettyPrintedObject) {
  const std::vector<SyncManifest> cases = {
      {},
      {{"a", "A.md"}},
      {{"id-1", "Folder/页面.md"}, {"id-2", "quote \" back\\slash\ttab.md"}, {"id-3", "\x01.md"}},
      {{"bad-\xff", "bad \xc3.md"}},
  };
  for (const SyncManifest& manifest : cases) {
    TempDir dir;
    write_packed_manifest(dir.path(), PackedManifest(manifest));
    Json object = Json::object();
    for (const auto& [page_id, path] : manifest) object[page_id] = path;
    EXPECT_EQ(read_text(dir / kSyncManifestName), to_json_pretty(object))
        << manifest.size() << " entries";
  }
}

}  // namespace
}  // namespace quirlo::testing
