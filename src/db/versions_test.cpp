/*
 * Checks how page versions are saved, pruned and read back, each test on a workspace of its own
 * with the clock passed in, so ages can be set to the second. Two paths put rows in page_versions:
 * one goes through save_page_version with its age, equality and pruning steps, the other inserts
 * rows directly to set up a history those steps would refuse. Results are then read back newest
 * first through version_info_from_row or counted with plain SQL. Failures are provoked inside the
 * database, by a trigger or by values of the wrong type.
 */
#include "db/versions.h"

#include <gtest/gtest.h>

#include "db/snapshots.h"
#include "support/workspace.h"

namespace quirlo {
namespace {

using testing::count_rows;
using testing::exec_sql;

using std::chrono::seconds;

// 2023-11-14T22:13:20 UTC, the instant that the literal stamps below are worked out from.
const SystemTime kNow{seconds(1700000000)};

int64_t versions_of(Connection& conn, const std::string& page) {
  return count_rows(conn, "SELECT COUNT(*) FROM page_versions WHERE page_id = '" + page + "'");
}

// Bypasses the age rule, the comparison and the pruning. Title, reason and size are constants, so
// size says nothing about the length of snapshot_json. A failed ASSERT leaves only this helper,
// and the calling test runs on.
void add_version(Connection& conn, const std::string& id, const std::string& page,
                 const std::string& created_at, const std::string& snapshot_json) {
  auto stmt = conn.prepare(
      "INSERT INTO page_versions (id, page_id, created_at, title, reason, size, snapshot_json) "
      "VALUES (?1, ?2, ?3, 't', 'edit', 1, ?4)");
  stmt->bind(1, id).bind(2, page).bind(3, created_at).bind(4, snapshot_json);
  ASSERT_TRUE(stmt->run().ok());
}

// A failed save is recorded as a test failure and then reported as NotWritten, so a test that
// expects an error has to call save_page_version itself.
VersionSaved save(Connection& conn, const std::string& page, int64_t min_minutes,
                  SystemTime now = kNow, const std::string& reason = "edit") {
  auto saved = save_page_version(conn, page, reason, min_minutes, now);
  EXPECT_TRUE(saved.ok()) << saved.error().text();
  return saved.ok() ? *saved : VersionSaved::NotWritten;
}

// The row reader takes columns 0 to 5, so the snapshot selected after them is ignored. Index 0 of
// the result is the newest version.
std::vector<VersionInfo> list_versions(Connection& conn, const std::string& page) {
  auto stmt = conn.prepare(
      "SELECT id, page_id, created_at, title, reason, size, snapshot_json FROM page_versions "
      "WHERE page_id = ?1 ORDER BY created_at DESC");
  stmt->bind(1, page);
  std::vector<VersionInfo> out;
  while (stmt->step().value()) out.push_back(version_info_from_row(*stmt).value());
  return out;
}

TEST(PageVersions, FirstVersionHoldsTheCurrentSnapshot) {
  testing::TestWorkspace ws;
  Connection& c = ws.conn();
  // A page that does not exist is an ordinary NotWritten, not an error.
  EXPECT_EQ(save(c, "nope", 0), VersionSaved::NotWritten);
  EXPECT_EQ(count_rows(c, "SELECT COUNT(*) FROM page_versions"), 0);

  std::string page = ws.add_page("笔记");
  ws.add_block(page, "paragraph", "正文", "正文");
  // The ten minutes hold nothing back here, as there is no earlier version to measure from.
  EXPECT_EQ(save(c, page, 10, kNow, "restore"), VersionSaved::Written);

  std::string expected_json = serialize_page_snapshot(*load_page_snapshot(c, page).value());
  auto versions = list_versions(c, page);
  ASSERT_EQ(versions.size(), 1u);
  const VersionInfo& v = versions[0];
  EXPECT_EQ(v.id.size(), 36u);
  EXPECT_EQ(v.page_id, page);
  EXPECT_EQ(v.created_at, "2023-11-14T22:13:20+00:00");
  EXPECT_EQ(v.title, "笔记");
  EXPECT_EQ(v.reason, "restore");
  EXPECT_EQ(v.size, static_cast<int64_t>(expected_json.size()));
  auto stmt = c.prepare("SELECT snapshot_json FROM page_versions");
  ASSERT_TRUE(stmt->step().value());
  EXPECT_EQ(stmt->text(0).value(), expected_json);

  // A later rename leaves the stored title alone.
  exec_sql(c, "UPDATE pages SET title = 'renamed'");
  EXPECT_EQ(list_versions(c, page)[0].title, "笔记");
}

TEST(PageVersions, SizeCountsBytes) {
  testing::TestWorkspace ws;
  Connection& c = ws.conn();
  std::string ascii = ws.add_page("ab");
  std::string chinese = ws.add_page("栖页");
  // Equal times on both pages leave the title as the part that differs: 6 bytes less 2 gives the 4
  // expected below.
  exec_sql(c, "UPDATE pages SET created_at = 'x', updated_at = 'x'");
  EXPECT_EQ(save(c, ascii, 0), VersionSaved::Written);
  EXPECT_EQ(save(c, chinese, 0), VersionSaved::Written);
  // Same snapshot apart from the title: two characters of three bytes against two of one.
  EXPECT_EQ(list_versions(c, chinese)[0].size - list_versions(c, ascii)[0].size, 4);
}

TEST(PageVersions, UnchangedPageGetsNoSecondVersion) {
  for (int64_t min_minutes : {0, 10}) {
    SCOPED_TRACE(min_minutes);
    testing::TestWorkspace ws;
    Connection& c = ws.conn();
    std::string page = ws.add_page("P");
    EXPECT_EQ(save(c, page, min_minutes), VersionSaved::Written);
    // A day is well past ten minutes, so the age rule lets this save through in both passes and
    // the equal snapshot is what stops it.
    EXPECT_EQ(save(c, page, min_minutes, kNow + std::chrono::hours(24)), VersionSaved::NotWritten);
    EXPECT_EQ(versions_of(c, page), 1);
  }
}

TEST(PageVersions, AgeRule) {
  struct Case {
    const char* name;
    int64_t min_minutes;
    std::string newest_created_at;
    VersionSaved expected;
  };
  // Ages are cut to whole seconds and compared with 600: 599.9 becomes 599 and is still too
  // recent, while 600 is not. Offsets count, so 23:03:20+01:00 is 22:03:20 UTC, exactly ten
  // minutes back. The stamp of 1700 lies about 324 years back, more than 64-bit nanoseconds can
  // hold, and takes the overflow branch; the one of 2260 is about 236 years ahead, which fits and
  // gives a negative age.
  const Case cases[] = {
      {"9:59 old", 10, format_rfc3339(kNow - seconds(599)), VersionSaved::NotWritten},
      {"9:59.9 old", 10, format_rfc3339(kNow - std::chrono::milliseconds(599900)),
       VersionSaved::NotWritten},
      {"10:00 old", 10, format_rfc3339(kNow - seconds(600)), VersionSaved::Written},
      {"same instant, other offset", 10, "2023-11-15T06:13:20+08:00", VersionSaved::NotWritten},
      {"10:00 old, other offset", 10, "2023-11-14T23:03:20+01:00", VersionSaved::Written},
      {"stamped in the future", 10, format_rfc3339(kNow + seconds(3600)), VersionSaved::NotWritten},
      {"stamp is not a time", 10, "yesterday", VersionSaved::Written},
      {"stamp centuries back", 10, "1700-01-01T00:00:00Z", VersionSaved::Written},
      {"stamp centuries ahead", 10, "2260-01-01T00:00:00Z", VersionSaved::NotWritten},
      {"no minimum age", 0, format_rfc3339(kNow - seconds(1)), VersionSaved::Written},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    testing::TestWorkspace ws;
    Connection& c = ws.conn();
    std::string page = ws.add_page("P");
    // This text differs from the page's real snapshot, so the equality check cannot be the cause
    // of a NotWritten and the age alone decides.
    add_version(c, "old", page, test.newest_created_at, "different content");
    EXPECT_EQ(save(c, page, test.min_minutes), test.expected);
    EXPECT_EQ(versions_of(c, page), test.expected == VersionSaved::Written ? 2 : 1);
  }
}

TEST(PageVersions, KeepsTheNewestSixtyPerPage) {
  testing::TestWorkspace ws;
  Connection& c = ws.conn();
  std::string page = ws.add_page("P");
  std::string other = ws.add_page("Other");
  // Stamps run from 100 hours back (p0) to 41 hours back (p59). The save below passes the age
  // rule, makes 61 versions, and pruning drops p0 alone. The other page, full as well, shows that
  // pruning stays within one page.
  for (int i = 0; i < 60; ++i) {
    std::string stamp = format_rfc3339(kNow - std::chrono::hours(100 - i));
    add_version(c, "p" + std::to_string(i), page, stamp, "v" + std::to_string(i));
    add_version(c, "o" + std::to_string(i), other, stamp, "v" + std::to_string(i));
  }
  EXPECT_EQ(save(c, page, 10), VersionSaved::Written);
  EXPECT_EQ(versions_of(c, page), 60);
  EXPECT_EQ(versions_of(c, other), 60);
  EXPECT_EQ(count_rows(c, "SELECT COUNT(*) FROM page_versions WHERE id = 'p0'"), 0);
  EXPECT_EQ(count_rows(c, "SELECT COUNT(*) FROM page_versions WHERE id = 'p1'"), 1);
  EXPECT_EQ(list_versions(c, page)[0].created_at, format_rfc3339(kNow));

  // Versions leave with their page.
  exec_sql(c, "DELETE FROM pages WHERE id = '" + page + "'");
  EXPECT_EQ(versions_of(c, page), 0);
  EXPECT_EQ(versions_of(c, other), 60);
}

TEST(PageVersions, FollowsTheCallersTransactionAndReportsFailures) {
  testing::TestWorkspace ws;
  Connection& c = ws.conn();
  std::string page = ws.add_page("P");
  {
    // Never committed, so leaving the scope rolls the version back.
    Transaction tx = Transaction::begin(c).value();
    EXPECT_EQ(save(c, page, 0, kNow, "sync"), VersionSaved::Written);
  }
  EXPECT_EQ(versions_of(c, page), 0);

  // The rollback above left the page without versions, so the next save gets past both early exits
  // and reaches the insert that this trigger aborts.
  exec_sql(c,
           "CREATE TRIGGER block_versions BEFORE INSERT ON page_versions "
           "BEGIN SELECT RAISE(ABORT, 'blocked'); END");
  auto failed = save_page_version(c, page, "edit", 0, kNow);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().text(), "SQLite error: blocked");
}

TEST(PageVersions, InfoFromRow) {
  testing::TestWorkspace ws;
  Connection& c = ws.conn();
  add_version(c, "v1", "p1", "2024-01-01T00:00:00+00:00", "{}");
  VersionInfo info = list_versions(c, "p1").at(0);
  EXPECT_EQ(to_json_text(version_info_to_json(info)),
            R"({"id":"v1","pageId":"p1","createdAt":"2024-01-01T00:00:00+00:00","title":"t",)"
            R"("reason":"edit","size":1})");

  // SQLite keeps both values as given even where the column prefers another type: 'one' does not
  // read as a number, and a blob is never converted. The index in each message counts from 0 in
  // the order of the SELECT below.
  const std::pair<const char*, const char*> broken[] = {
      {"UPDATE page_versions SET size = 'one'", "Invalid column type Text at index: 5"},
      {"UPDATE page_versions SET reason = x'32'", "Invalid column type Blob at index: 4"},
  };
  for (const auto& [sql, message] : broken) {
    SCOPED_TRACE(sql);
    // Rolled back at the end of each pass, so every case has just one bad column.
    Transaction tx = Transaction::begin(c).value();
    exec_sql(c, sql);
    auto stmt = c.prepare("SELECT id, page_id, created_at, title, reason, size FROM page_versions");
    ASSERT_TRUE(stmt->step().value());
    auto read = version_info_from_row(*stmt);
    ASSERT_FALSE(read.ok());
    EXPECT_NE(read.error().message().find(message), std::string::npos) << read.error().message();
  }
}

}  // namespace
}  // namespace quirlo
