// The engine's decisions on one run: what goes up, what comes down, what is deleted, and what
// becomes a conflict copy.
#include "sync/sync_engine.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>

#include "db/versions.h"
#include "sync/conflicts.h"
#include "sync/sync_engine_testing.h"

namespace quirlo {
namespace {

using testing::SyncEngineTest;
using testing::version;

// A store whose listing names files it does not give (a server that lists what it has lost):
// `missing` more names than the memory store holds.
class ListsMissingFiles final : public testing::ForwardingStore {
 public:
  ListsMissingFiles(RemoteStore& inner, size_t missing)
      : ForwardingStore(inner), missing_(missing) {}
  Result<std::vector<std::string>> list(std::string_view prefix) override {
    std::vector<std::string> keys = TRY(inner_.list(prefix));
    for (size_t i = 0; i < missing_; ++i)
      keys.push_back(page_file_key("lost-" + std::to_string(i), std::string(64, 'a')));
    return keys;
  }
  Result<std::optional<std::string>> get(std::string_view key) override {
    ++gets;
    return inner_.get(key);
  }
  std::atomic<size_t> gets{0};

 private:
  size_t missing_;
};

int count_statement(unsigned, void* count, void*, void*) {
  ++*static_cast<int*>(count);
  return 0;
}

// Each such name costs its one request and nothing in the workspace: the statements the run
// makes on the workspace's connection do not grow with them, so no command waits behind them.
TEST_F(SyncEngineTest, NamesTheStoreListsButCannotGiveWriteNothing) {
  put_local(v1);
  ASSERT_TRUE(run().ok());
  auto statements_with = [&](size_t missing) {
    ListsMissingFiles listing(store, missing);
    int statements = 0;
    sqlite3_trace_v2(ws.conn().raw(), SQLITE_TRACE_STMT, count_statement, &statements);
    auto report = sync_pages(ws.db(), listing, {.device = "here"}, hooks);
    sqlite3_trace_v2(ws.conn().raw(), 0, nullptr, nullptr);
    EXPECT_TRUE(report.ok()) << report.error().text();
    EXPECT_EQ(listing.gets, missing + 1);  // and the vault's file
    return statements;
  };
  EXPECT_EQ(statements_with(300), statements_with(3));
  EXPECT_EQ(local("p")->page.title, "one");
}

TEST_F(SyncEngineTest, DecisionRows) {
  enum Side { none, one, two, three, gone };
  struct Row {
    const char* name;
    Side local, base, remote;
    uint64_t uploaded, downloaded, deleted_local, conflicts;
    Side local_after, base_after;
  } rows[] = {
      {"2 unchanged", one, one, one, 0, 0, 0, 0, one, one},
      {"3 local edit", two, one, one, 1, 0, 0, 0, two, two},
      {"4 new local page", one, none, none, 1, 0, 0, 0, one, one},
      {"5 both hold the same", one, none, one, 0, 0, 0, 0, one, one},
      {"6 edit beats remote deletion", two, one, gone, 1, 0, 0, 0, two, two},
      {"7 remote edit restores a deleted page", gone, one, two, 0, 1, 0, 0, two, two},
      {"8 both edited: newer wins", two, one, three, 0, 1, 0, 1, three, three},
      {"9 remote files vanished", one, one, none, 0, 0, 0, 0, one, one},
      {"10 remote deletion: to the trash", one, one, gone, 0, 0, 1, 0, one, gone},
      {"11 remote edit", one, one, two, 0, 1, 0, 0, two, two},
  };
  auto snapshot_of = [&](Side side) { return side == one ? v1 : side == two ? v2 : v3; };
  auto base_text = [&](Side side) -> std::optional<std::string> {
    if (side == none) return std::nullopt;
    if (side == gone) return "deleted";
    return hash(snapshot_of(side));
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    exec("DELETE FROM pages; DELETE FROM sync_state; DELETE FROM sync_tombstones");
    store.files.clear();
    if (row.local == gone) {
      put_local(v1);
      exec("DELETE FROM pages WHERE id = 'p'");  // leaves a tombstone
    } else if (row.local != none) {
      put_local(snapshot_of(row.local));
    }
    if (auto b = base_text(row.base)) set_base("p", *b);
    if (row.remote == gone)
      put_remote_deletion("p");
    else if (row.remote != none)
      put_remote(snapshot_of(row.remote));

    auto report = run();
    ASSERT_TRUE(report.ok()) << report.error().text();
    EXPECT_EQ(report->uploaded, row.uploaded);
    EXPECT_EQ(report->downloaded, row.downloaded);
    EXPECT_EQ(report->deleted_local, row.deleted_local);
    EXPECT_EQ(report->conflicts, row.conflicts);
    auto page = local("p");
    if (row.local_after == none) {
      EXPECT_FALSE(page);
    } else {
      ASSERT_TRUE(page);
      EXPECT_EQ(page->page.title, snapshot_of(row.local_after).page.title);
    }
    EXPECT_EQ(base("p"), base_text(row.base_after));
    EXPECT_EQ(*query_single_count(ws.conn(), "SELECT COUNT(*) FROM sync_tombstones"), 0);
  }
}

TEST_F(SyncEngineTest, ConflictKeepsTheLoserAsACopyOnBothSides) {
  put_local(v2);
  set_base("p", hash(v1));
  put_remote(v3);
  auto report = run();
  ASSERT_TRUE(report.ok());
  EXPECT_EQ(report->conflict_titles, std::vector<std::string>{"two"});
  auto copies = ws.conn().prepare("SELECT id, title FROM pages WHERE id <> 'p'");
  ASSERT_TRUE(*copies->step());
  std::string copy_id = *copies->text(0);
  EXPECT_EQ(*copies->text(1), "two（冲突副本 · here 2024-02-01 00:00）");
  EXPECT_EQ(base(copy_id), hash(*local(copy_id)));
  // The copy is in the store too, so the other device gets it.
  bool found = false;
  for (const auto& [key, value] : store.files) found |= key.starts_with("pages/" + copy_id + "~");
  EXPECT_TRUE(found);
  // A second run has nothing to do.
  auto again = run();
  EXPECT_EQ(again->uploaded + again->downloaded + again->conflicts, 0u);
}

TEST_F(SyncEngineTest, SupersededVersionsBecomeCopiesAndAreRemoved) {
  // Two devices uploaded over this device's base without seeing each other.
  put_local(v1);
  set_base("p", hash(v1));
  put_remote(v1);
  put_remote(v2);
  put_remote(v3);
  auto report = run();
  ASSERT_TRUE(report.ok());
  EXPECT_EQ(report->conflicts, 2u);  // v1 (still held here) and v2
  EXPECT_EQ(report->conflict_titles, (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(local("p")->page.title, "three");
  EXPECT_FALSE(store.has(page_file_key("p", hash(v1))));
  EXPECT_FALSE(store.has(page_file_key("p", hash(v2))));
}

TEST_F(SyncEngineTest, EditDuringTheRunIsNeverOverwrittenOrDeleted) {
  put_local(v1);
  put_local(version("other", "2024-01-01T00:00:00.000Z", "q"));
  set_base("p", hash(v1));
  set_base("q", hash(*local("q")));
  put_remote(v2);            // p: download
  put_remote_deletion("q");  // q: delete locally
  store.fault = [&](std::string_view op, std::string_view key) -> Status {
    if (op == "get" && key.starts_with("pages/q~")) {
      put_local(version("mine", "2024-05-01T00:00:00.000Z"));
      put_local(version("mine too", "2024-05-01T00:00:00.000Z", "q"));
    }
    return {};
  };
  auto report = run();
  ASSERT_TRUE(report.ok());
  store.fault = nullptr;
  EXPECT_EQ(local("p")->page.title, "mine");
  ASSERT_TRUE(local("q"));
  EXPECT_EQ(local("q")->page.title, "mine too");
  // The next run uploads both edits.
  auto next = run();
  ASSERT_TRUE(next.ok());
  EXPECT_EQ(local("q")->page.title, "mine too");
  EXPECT_TRUE(store.has(page_file_key("q", hash(*local("q")))));
}

// A run reads each page again as it uploads it rather than holding every page: what goes up is
// what was hashed, also when pages are edited meanwhile (and with a rollback journal, where no
// second reader can see the workspace as it was, so the run keeps what it read). A conflict the
// local page wins, decided after the edits began, goes up as hashed too.
TEST_F(SyncEngineTest, UploadsCarryThePagesAsHashedWhileTheyAreEdited) {
  const std::string time = "2024-01-01T00:00:00.000Z";
  for (const std::string journal : {"WAL", "DELETE"}) {
    SCOPED_TRACE(journal);
    store.files.clear();
    exec("PRAGMA journal_mode = " + journal);
    exec("DELETE FROM pages; DELETE FROM sync_state; DELETE FROM sync_tombstones");
    PageSnapshot mine = version("mine", "2024-06-01T00:00:00.000Z", "c");
    set_base("c", hash(version("base", time, "c")));
    put_local(mine);
    put_remote(version("theirs", "2024-02-01T00:00:00.000Z", "c"));
    std::vector<PageSnapshot> pages{mine};
    for (int i = 0; i < 12; ++i) {
      pages.push_back(version("page " + std::to_string(i), time, "p" + std::to_string(i)));
      put_local(pages.back());
    }
    bool edited = false;
    store.fault = [&](std::string_view op, std::string_view) -> Status {
      if (op == "put" && !edited) {
        edited = true;
        for (const PageSnapshot& page : pages)
          put_local(version("edited", "2024-07-01T00:00:00.000Z", page.page.id));
      }
      return {};
    };
    auto report = run();
    store.fault = nullptr;
    ASSERT_TRUE(report.ok()) << report.error().text();
    EXPECT_EQ(report->conflicts, 1u);
    for (const PageSnapshot& page : pages) {
      SCOPED_TRACE(page.page.id);
      auto bytes = store.get(page_file_key(page.page.id, hash(page)));
      ASSERT_TRUE(bytes.ok() && *bytes);
      auto file = read_remote_page(**bytes, std::nullopt);
      ASSERT_TRUE(file.ok() && file->snapshot);
      EXPECT_EQ(file->snapshot->page.title, page.page.title);
      EXPECT_TRUE(*file->snapshot == page);
      EXPECT_EQ(base(page.page.id), hash(page));
      EXPECT_EQ(local(page.page.id)->page.title, "edited");
    }
    // The next run uploads the edits.
    auto next = run();
    ASSERT_TRUE(next.ok()) << next.error().text();
    EXPECT_EQ(next->uploaded, pages.size());
  }
}

TEST_F(SyncEngineTest, DamagedPageFilesAreNamedAndSkipped) {
  put_local(v1);
  const PageSnapshot other = version("other", "2024-01-01T00:00:00.000Z", "o");
  put_remote(other);
  const std::string foreign_key = page_file_key("x", hash(v1));  // holds page p, not x
  ASSERT_TRUE(store.put("pages/x~abc.json", "not json").ok());
  ASSERT_TRUE(
      store
          .put(foreign_key,
               *serialize_remote_page(
                   {.id = "p", .hash = hash(v1), .written_at = "w", .device = "d", .snapshot = v1},
                   {}))
          .ok());
  auto report = run();
  ASSERT_TRUE(report.ok()) << report.error().text();
  std::vector<std::string> damaged = report->damaged_files;
  std::sort(damaged.begin(), damaged.end());
  EXPECT_EQ(damaged, (std::vector<std::string>{foreign_key, "pages/x~abc.json"}));
  EXPECT_EQ(local("o"), other);  // the rest still syncs
  EXPECT_TRUE(store.has(page_file_key("p", hash(v1))));
  EXPECT_FALSE(local("x"));
}

// A page written here names a block another page keeps: the page edited last keeps the id, the
// other page's copy takes a derived id, and the next run uploads what changed, then all is still.
TEST_F(SyncEngineTest, ABlockHeldByTwoPagesGoesToTheNewerOne) {
  for (bool download_is_newer : {false, true}) {
    SCOPED_TRACE(download_is_newer);
    store.files.clear();
    exec("DELETE FROM pages; DELETE FROM sync_state; DELETE FROM sync_tombstones");
    const std::string older = "2024-01-01T00:00:00.000Z", newer = "2024-06-01T00:00:00.000Z";
    PageSnapshot kept = version("kept", download_is_newer ? older : newer, "n");
    PageSnapshot claimer = version("claimer", download_is_newer ? newer : older, "t");
    claimer.blocks[0].id = "n-b";
    claimer.blocks[0].updated_at = claimer.page.updated_at;
    put_local(kept);
    set_base("n", hash(kept));
    put_remote(kept);
    put_remote(claimer);

    auto report = run();
    ASSERT_TRUE(report.ok()) << report.error().text();
    const std::string loser = download_is_newer ? "n" : "t";
    const std::string winner = download_is_newer ? "t" : "n";
    EXPECT_EQ(local(winner)->blocks[0].id, "n-b");
    EXPECT_EQ(local(loser)->blocks[0].id, moved_child_id(loser, "n-b"));
    EXPECT_EQ(local("n")->blocks[0].content, "kept");
    EXPECT_EQ(local("t")->blocks[0].content, "claimer");

    auto second = run();
    ASSERT_TRUE(second.ok()) << second.error().text();
    EXPECT_EQ(second->uploaded, 1u);  // the page whose copy took the new id
    auto third = run();
    ASSERT_TRUE(third.ok()) << third.error().text();
    EXPECT_EQ(third->uploaded + third->downloaded + third->conflicts, 0u);
  }
}

TEST_F(SyncEngineTest, APageDeletedInTheStoreGoesToTheTrashWithItsHistory) {
  put_local(v1);
  ASSERT_TRUE(save_page_version(ws.conn(), "p", "edit", 0).ok());
  put_local(v2);
  set_base("p", hash(v2));
  put_remote_deletion("p");
  auto report = run();
  ASSERT_TRUE(report.ok()) << report.error().text();
  EXPECT_EQ(report->deleted_local, 1u);
  EXPECT_EQ(report->trashed_titles, std::vector<std::string>{"two"});
  ASSERT_TRUE(local("p"));
  EXPECT_TRUE(local("p")->page.is_trashed);
  EXPECT_EQ(
      *query_single_count(ws.conn(), "SELECT COUNT(*) FROM page_versions WHERE page_id = 'p'"), 2);
  auto last = ws.conn().prepare(
      "SELECT snapshot_json FROM page_versions WHERE page_id = 'p' AND reason = 'sync'");
  ASSERT_TRUE(*last->step());
  EXPECT_NE(last->text(0)->find("two"), std::string::npos);  // the state sync removed

  // Left in the trash, it stays there and goes nowhere.
  auto again = run();
  ASSERT_TRUE(again.ok()) << again.error().text();
  EXPECT_EQ(again->uploaded + again->downloaded + again->deleted_local + again->deleted_remote, 0u);
  EXPECT_TRUE(again->trashed_titles.empty());
  EXPECT_TRUE(local("p")->page.is_trashed);

  // Restored by the user, it is an edit again, and goes back up.
  exec("UPDATE pages SET is_trashed = 0 WHERE id = 'p'");
  auto restored = run();
  ASSERT_TRUE(restored.ok()) << restored.error().text();
  EXPECT_EQ(restored->uploaded, 1u);
  EXPECT_EQ(base("p"), hash(*local("p")));
  EXPECT_TRUE(store.has(page_file_key("p", hash(*local("p")))));
}

TEST_F(SyncEngineTest, ABlockMovedBetweenPagesElsewhereFollows) {
  PageSnapshot n = version("neighbour", "2024-01-01T00:00:00.000Z", "n");
  put_local(v1);
  put_local(n);
  set_base("p", hash(v1));
  set_base("n", hash(n));
  PageSnapshot p_moved = version("one", "2024-02-01T00:00:00.000Z");
  p_moved.blocks.push_back(n.blocks[0]);
  PageSnapshot n_left = n;
  n_left.blocks.clear();
  n_left.page.updated_at = "2024-02-01T00:00:00.000Z";
  put_remote(p_moved);
  put_remote(n_left);
  auto report = run();
  ASSERT_TRUE(report.ok()) << report.error().text();
  EXPECT_EQ(local("p")->blocks.size(), 2u);
  EXPECT_TRUE(local("n")->blocks.empty());
}

TEST_F(SyncEngineTest, TargetChangeDuringTheRunWritesNothing) {
  put_local(v1);
  ASSERT_TRUE(write_setting(ws.conn(), "sync.mode", "folder").ok());
  store.fault = [&](std::string_view op, std::string_view) -> Status {
    if (op == "put") EXPECT_TRUE(write_setting(ws.conn(), "sync.folder", "/elsewhere").ok());
    return {};
  };
  auto report =
      sync_pages(ws.db(), store, {.device = "here", .target_fingerprint = "folder|||"}, hooks);
  ASSERT_FALSE(report.ok());
  EXPECT_EQ(report.error().message(), "同步目标已更改，请重新同步");
  EXPECT_EQ(*query_single_count(ws.conn(), "SELECT COUNT(*) FROM sync_state"), 0);
}

TEST_F(SyncEngineTest, EncryptedRunSealsEveryPageFile) {
  put_local(v1);
  auto report = run("secret");
  ASSERT_TRUE(report.ok());
  EXPECT_TRUE(report->encrypted);
  for (const auto& [key, value] : store.files)
    if (key.starts_with("pages/")) EXPECT_TRUE(value.starts_with("ZOENC1"));
  EXPECT_EQ(run("wrong").error().text(), "Validation error: 同步密码不正确");
}

TEST_F(SyncEngineTest, TwinWelcomePagesMergeOnlyWhenTheyLookAlike) {
  PageSnapshot mine = version("欢迎", "2024-01-01T00:00:00.000Z", "page-welcome");
  PageSnapshot theirs = mine;
  theirs.page.updated_at = "2024-01-02T00:00:00.000Z";
  put_local(mine);
  put_remote(theirs);
  EXPECT_EQ(run()->conflicts, 0u);

  exec("DELETE FROM pages; DELETE FROM sync_state");
  store.files.clear();
  put_local(mine);
  theirs.blocks[0].content = "edited";
  put_remote(theirs);
  EXPECT_EQ(run()->conflicts, 1u);
}

TEST(SyncReport, RoundTripsAndRefusesIncompleteRecords) {
  SyncReport report{1, 2, 3, 4, 1, {"a\"b"}, "2024-01-01T00:00:00+00:00", true, {}, {"gone"}};
  std::string text = serialize_sync_report(report);
  EXPECT_EQ(text,
            R"({"uploaded":1,"downloaded":2,"deletedLocal":3,"deletedRemote":4,"conflicts":1,)"
            R"("conflictTitles":["a\"b"],"trashedTitles":["gone"],)"
            R"("finishedAt":"2024-01-01T00:00:00+00:00","encrypted":true})");
  EXPECT_EQ(parse_sync_report(text), report);
  // A report an older build stored has no trashed titles.
  report.trashed_titles.clear();
  EXPECT_EQ(parse_sync_report(
                R"({"uploaded":1,"downloaded":2,"deletedLocal":3,"deletedRemote":4,"conflicts":1,)"
                R"("conflictTitles":["a\"b"],"finishedAt":"2024-01-01T00:00:00+00:00",)"
                R"("encrypted":true})"),
            report);
  EXPECT_FALSE(parse_sync_report(R"({"uploaded":-1})"));
}

}  // namespace
}  // namespace quirlo
