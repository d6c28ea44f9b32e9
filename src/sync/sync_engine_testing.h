// The engine tests' fixture: a real workspace, an in-memory remote store, and shortcuts for
// putting page versions on either side.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "db/snapshots.h"
#include "support/recording_hooks.h"
#include "support/workspace.h"
#include "sync/memory_store_testing.h"
#include "sync/page_files.h"
#include "sync/sync_engine.h"

namespace quirlo::testing {

// One page with one block, both written at `time`.
inline PageSnapshot version(const std::string& title, const std::string& time,
                            const std::string& id = "p") {
  // The block id is built from the page id, so the default "p" gives the block "p-b". Two calls
  // with the same id therefore describe the same page and block, and differ only in their text and
  // in `time`.
  PageSnapshot s;
  s.page = {.id = id,
            .title = title,
            .icon = "",
            .page_type = "doc",
            .created_at = "2024-01-01T00:00:00.000Z",
            .updated_at = time};
  s.blocks.push_back({.id = id + "-b",
                      .block_type = "paragraph",
                      .content = title,
                      .plain_text = title,
                      .props_json = "{}",
                      .created_at = time,
                      .updated_at = time});
  return s;
}

class SyncEngineTest : public ::testing::Test {
 protected:
  // All three share the id "p" and the same created_at, so they are successive states of one page.
  // Their updated_at values lie a month apart, which leaves no ties.
  const PageSnapshot v1 = version("one", "2024-01-01T00:00:00.000Z");
  const PageSnapshot v2 = version("two", "2024-02-01T00:00:00.000Z");
  const PageSnapshot v3 = version("three", "2024-03-01T00:00:00.000Z");

  // ASSERT_TRUE in a helper returns from the helper only: the failure is recorded, but the calling
  // test runs on.
  void exec(const std::string& sql) { ASSERT_TRUE(ws.conn().exec(sql).ok()) << sql; }
  void put_local(const PageSnapshot& s) { ASSERT_TRUE(apply_page_snapshot(ws.conn(), s).ok()); }
  void put_remote(const PageSnapshot& s) {
    // The device is "other" while run() syncs as "here", so the file looks like another machine's
    // work.
    ASSERT_TRUE(write_remote_page(store, s, std::nullopt, "other").ok());
  }
  void put_remote_deletion(const std::string& id) {
    // The word "deleted" stands in the hash field and again in the file key below; keep the two
    // equal.
    RemotePageFile file{
        .id = id, .hash = "deleted", .deleted = true, .written_at = "w", .device = "other"};
    ASSERT_TRUE(store.put(page_file_key(id, "deleted"), *serialize_remote_page(file, {})).ok());
  }
  void set_base(const std::string& id, const std::string& base) {
    // The values are pasted into the SQL, so neither may hold a single quote. Without a column
    // list their order must match the table: page id first, then base hash.
    exec("INSERT OR REPLACE INTO sync_state VALUES ('" + id + "','" + base + "')");
  }
  std::optional<std::string> base(const std::string& id) {
    auto s = ws.conn().prepare("SELECT base_hash FROM sync_state WHERE page_id = ?1");
    s->bind(1, id);
    // No row gives nullopt, which a test can tell from a row holding an empty hash.
    if (!*s->step()) return std::nullopt;
    return *s->text(0);
  }
  std::optional<PageSnapshot> local(const std::string& id) {
    return *load_page_snapshot(ws.conn(), id);
  }
  static std::string hash(const PageSnapshot& s) { return snapshot_hash(s, std::nullopt); }
  Result<SyncReport> run(std::string passphrase = "") {
    return sync_pages(ws.db(), store, {.device = "here", .passphrase = passphrase}, hooks);
  }

  // GoogleTest builds a new fixture object for each test, so these start fresh there, while
  // several run() calls within one test build on each other's results.
  TestWorkspace ws;
  MemoryStore store;
  RecordingHooks hooks;
};

}  // namespace quirlo::testing
