// A run reads only the pages changed since the last one; every way a page changes must still
// reach the store.
#include <gtest/gtest.h>

#include "db/snapshots.h"
#include "db/sync_changes.h"
#include "support/recording_hooks.h"
#include "support/workspace.h"
#include "sync/memory_store_testing.h"
#include "sync/sync_engine.h"

namespace quirlo {
namespace {

using testing::MemoryStore;
using testing::RecordingHooks;
using testing::TestWorkspace;

PageSnapshot page(const std::string& id, const std::string& text) {
  PageSnapshot s;
  const std::string time = "2024-01-01T00:00:00.000Z";
  s.page = {.id = id,
            .title = text,
            .icon = "",
            .page_type = "doc",
            .created_at = time,
            .updated_at = time};
  s.blocks.push_back({.id = id + "-b",
                      .block_type = "paragraph",
                      .content = text,
                      .plain_text = text,
                      .props_json = "{}",
                      .created_at = time,
                      .updated_at = time});
  return s;
}

class SyncChangesTest : public ::testing::Test {
 protected:
  void exec(const std::string& sql) { ASSERT_TRUE(ws.conn().exec(sql).ok()) << sql; }
  void put_local(const PageSnapshot& s) { ASSERT_TRUE(apply_page_snapshot(ws.conn(), s).ok()); }
  uint64_t uploaded(const std::string& passphrase = "") {
    auto report = sync_pages(ws.db(), store, {.device = "here", .passphrase = passphrase}, hooks);
    EXPECT_TRUE(report.ok()) << report.error().text();
    return report.ok() ? report->uploaded : 0;
  }
  // Two synced pages and a run that found nothing to do.
  void synced_pair(const std::string& passphrase = "") {
    exec("DELETE FROM pages; DELETE FROM sync_state; DELETE FROM sync_tombstones");
    store.files.clear();
    put_local(page("p", "one"));
    put_local(page("q", "two"));
    ASSERT_EQ(uploaded(passphrase), 2u);
    ASSERT_EQ(uploaded(passphrase), 0u);
  }

  TestWorkspace ws;
  MemoryStore store;
  RecordingHooks hooks;
};

// Also made outside the program (the sqlite3 shell), and under the statement's own conflict rule.
TEST_F(SyncChangesTest, EveryKindOfChangeIsUploaded) {
  struct Case {
    const char* sql;
    uint64_t pages;
  } cases[] = {
      {"UPDATE blocks SET content = 'x', plain_text = 'x' WHERE page_id = 'p'", 1},
      {"UPDATE pages SET title = 'renamed' WHERE id = 'q'", 1},
      {"DELETE FROM blocks WHERE page_id = 'p'", 1},
      {"UPDATE blocks SET page_id = 'q' WHERE id = 'p-b'", 2},
      {"INSERT OR IGNORE INTO blocks (id, page_id, block_type, content, plain_text, created_at, "
       "updated_at) VALUES ('new', 'q', 'paragraph', 'n', 'n', 't', 't')",
       1},
      {"INSERT INTO db_meta (page_id, active_view) VALUES ('p', 'table')", 1},
      // A replaced row's deletion fires no trigger: the page that loses the block must be noted.
      {"INSERT OR REPLACE INTO blocks (id, page_id, block_type, content, plain_text, created_at, "
       "updated_at) VALUES ('p-b', 'q', 'paragraph', 'one', 'one', 't', 't')",
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    synced_pair();
    exec(c.sql);
    EXPECT_EQ(uploaded(), c.pages);
    EXPECT_EQ(uploaded(), 0u);
  }
}

// The run reads the pages, talks to the store without the lock, then records what it did: an
// edit made in between, also to a page the run uploads, waits for the next run.
TEST_F(SyncChangesTest, AnEditMadeDuringARunIsUploadedByTheNextOne) {
  synced_pair();
  exec("UPDATE blocks SET content = 'first', plain_text = 'first' WHERE page_id = 'p'");
  bool edited = false;
  store.fault = [&](std::string_view op, std::string_view) -> Status {
    if (op != "flush" || edited) return {};
    edited = true;
    return ws.conn().exec(
        "INSERT OR IGNORE INTO blocks (id, page_id, block_type, content, plain_text, created_at, "
        "updated_at) VALUES ('during', 'p', 'paragraph', 'd', 'd', 't', 't')");
  };
  EXPECT_EQ(uploaded(), 1u);
  ASSERT_TRUE(edited);
  EXPECT_EQ(uploaded(), 1u);
  EXPECT_EQ(uploaded(), 0u);
}

// A workspace synced by a build without the change notes: its edits from then are not noted, so
// every page with a base is read once.
TEST_F(SyncChangesTest, AWorkspaceFromBeforeTheNotesReadsEveryPageOnce) {
  synced_pair();
  exec("DROP TABLE sync_changes");
  Statement triggers = ws.conn()
                           .prepare("SELECT name FROM sqlite_master WHERE type = 'trigger' AND "
                                    "name LIKE 'trg_sync_changes_%'")
                           .value();
  std::vector<std::string> names;
  while (*triggers.step()) names.push_back(*triggers.text(0));
  ASSERT_FALSE(names.empty());
  for (const std::string& name : names) exec("DROP TRIGGER " + name);
  exec("UPDATE blocks SET content = 'old build', plain_text = 'old build' WHERE page_id = 'q'");

  ASSERT_TRUE(init_schema(ws.conn(), false).ok());
  EXPECT_EQ(uploaded(), 1u);
  EXPECT_EQ(uploaded(), 0u);
}

TEST_F(SyncChangesTest, ASealedRunTakesUnchangedPagesAtTheirBase) {
  synced_pair("secret");
  exec("UPDATE pages SET title = 'sealed edit' WHERE id = 'p'");
  EXPECT_EQ(uploaded("secret"), 1u);
  EXPECT_EQ(uploaded("secret"), 0u);
}

}  // namespace
}  // namespace quirlo
