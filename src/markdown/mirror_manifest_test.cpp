#include "markdown/mirror_manifest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "db/database_pages.h"
#include "markdown/mirror_test_support.h"
#include "util/json.h"

namespace quirlo::testing {
namespace {

namespace fs = std::filesystem;

// Single-page runs keep in the workspace the files a full mirror would, and write no manifest
// into the folder.
TEST_F(MirrorHooks, SinglePageRunsKeepTheFilesAFullMirrorKeeps) {
  const std::string top = workspace_.add_page("Top");
  const std::string plan = workspace_.add_page("Plan", top);
  const std::string twin = workspace_.add_page("Plan");
  mirror_page(top);
  set_title(workspace_, top, "Renamed");
  mirror_page(top);
  mirror_page(workspace_.add_page("Added", plan));
  set_trashed(workspace_, twin);
  mirror_page(twin);
  EXPECT_EQ(known_files(workspace_, mirror()),
            assign_mirror_paths(list_live_pages(workspace_.conn()).value()));
  EXPECT_FALSE(fs::exists(mirror() / kSyncManifestName));
  EXPECT_FALSE(fs::exists(mirror() / kSyncManifestJournalName));
}

// The manifest (with its journal) an earlier build kept in the folder is taken on once: the files
// it names are the workspace's from then on, so a page retitled since loses its old file, and the
// manifest goes. Entries outside the folder, or of a journal that extends another manifest, are
// not taken on; a damaged manifest gives no files.
TEST_F(MirrorHooks, AnEarlierBuildsManifestIsTakenOnOnce) {
  const std::string first = workspace_.add_page("First");
  const std::string second = workspace_.add_page("Second");
  // The journal's first line names the manifest it extends: its length and FNV-1a digest.
  auto journal_for = [](const std::string& text, const std::string& lines) {
    uint64_t digest = 0xcbf29ce484222325ULL;
    for (unsigned char byte : text) digest = (digest ^ byte) * 0x100000001b3ULL;
    char header[64];
    std::snprintf(header, sizeof header, "quirlo-manifest-journal 1 %zu %016llx\n", text.size(),
                  static_cast<unsigned long long>(digest));
    return header + lines;
  };
  struct Case {
    const char* what;
    std::string manifest;
    std::string journal;  // empty: none
    SyncManifest taken;   // the files taken on
  };
  const std::string first_entry = "{\n  \"" + first + "\": \"Old first.md\"\n}";
  const std::string older_entry = "{\"" + first + "\": \"Older.md\"}";
  const std::string moved = "[\"" + first + "\",\"Old first.md\"]\n";
  const Case cases[] = {
      {"manifest alone",
       first_entry.substr(0, first_entry.size() - 2) + ",\n  \"stranger\": \"Stranger.md\"\n}",
       "",
       {{first, "Old first.md"}}},
      {"manifest and journal",
       older_entry,
       journal_for(older_entry, moved),
       {{first, "Old first.md"}}},
      {"journal of another manifest",
       older_entry,
       journal_for(first_entry, moved),
       {{first, "Older.md"}}},
      {"outside the folder", "{\"" + first + "\": \"../Old first.md\"}", "", {}},
      {"damaged", "{ not json", "", {}},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A folder met for the first time, as an earlier build left it.
    const fs::path folder = dir_ / ("mirror " + std::to_string(++index));
    for (const char* name : {"Old first.md", "Older.md", "Stranger.md"})
      write_text(folder / name, "old");
    write_text(dir_ / "Old first.md", "outside");
    write_text(folder / kSyncManifestName, c.manifest);
    if (!c.journal.empty()) write_text(folder / kSyncManifestJournalName, c.journal);
    configure(folder.string(), true);
    mirror_page(second);
    EXPECT_FALSE(fs::exists(folder / kSyncManifestName));
    EXPECT_FALSE(fs::exists(folder / kSyncManifestJournalName));
    // Only the file the taken-on manifest gave the retitled page goes.
    for (const char* name : {"Old first.md", "Older.md"}) {
      const bool owned = c.taken.contains(first) && c.taken.at(first) == name;
      EXPECT_EQ(fs::exists(folder / name), !owned) << name;
    }
    EXPECT_TRUE(fs::exists(dir_ / "Old first.md"));
    EXPECT_TRUE(fs::exists(folder / "Stranger.md"));  // of a page this workspace never had
    EXPECT_EQ(known_files(workspace_, folder),
              (SyncManifest{{first, "First.md"}, {second, "Second.md"}}));
    // Once: a manifest put back later is not read again.
    write_text(folder / kSyncManifestName, "{\"" + second + "\": \"Old second.md\"}");
    write_text(folder / "Old second.md", "old");
    mirror_page(second);
    EXPECT_TRUE(fs::exists(folder / "Old second.md"));
  }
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
  EXPECT_EQ(known_files(workspace_, mirror()).at(made), "Untitled.md");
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
