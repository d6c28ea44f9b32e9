/*
 * Runs the page version commands by name and checks their JSON answers, the rows they leave and
 * the follow-up work they queue. Versions get into the table in two ways: saving a page's blocks
 * can record the state being replaced, and add_version inserts a row directly so that a test can
 * choose its id, time, reason and snapshot text. Restore and get read such a snapshot back, so
 * several tests take the live page's snapshot, change or keep it, and store it as a version. Time
 * matters throughout, because listing order and the recording of edits both depend on created_at.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "commands/content_test_support.h"
#include "db/snapshots.h"
#include "util/files.h"
#include "util/time.h"

namespace quirlo::testing {
namespace {

using Strings = std::vector<std::string>;

class VersionCommandsTest : public ContentCommandsTest {
 protected:
  // The row bypasses the save command, so no age rule applies and the page need not exist, as with
  // "p" and "q" below. The size is the byte length of the snapshot text: "{}" gives 2.
  void add_version(const std::string& id, const std::string& page, const std::string& created_at,
                   const std::string& snapshot_json, const std::string& reason = "edit") {
    Statement stmt = workspace()
                         .conn()
                         .prepare(
                             "INSERT INTO page_versions (id, page_id, created_at, title, reason, "
                             "size, snapshot_json) "
                             "VALUES (?1, ?2, ?3, 'title', ?4, ?5, ?6)")
                         .value();
    stmt.bind(1, id)
        .bind(2, page)
        .bind(3, created_at)
        .bind(4, reason)
        .bind(5, static_cast<int64_t>(snapshot_json.size()))
        .bind(6, snapshot_json);
    // A fatal assertion leaves only this helper, so the calling test runs on after a failed
    // insert.
    ASSERT_TRUE(stmt.run().ok());
  }

  // Reads the live page, not a stored version. Serialized, the result can serve as the snapshot
  // text of add_version.
  PageSnapshot snapshot_of(const std::string& page) {
    return load_page_snapshot(workspace().conn(), page).value().value();
  }

  // Replaces the page's whole content with one paragraph, and may record the previous state as an
  // "edit" version.
  Json save_blocks(const std::string& page, const std::string& content) {
    return ok("save_page_blocks",
              {{"pageId", page},
               {"blocks", Json::array({{{"blockType", "paragraph"}, {"content", content}}})}});
  }

  // Keeps the order of the list, newest first, so comparing the result checks both which versions
  // exist and how they are ordered.
  Strings reasons(const std::string& page) {
    Strings out;
    for (const Json& info : ok("page_versions_list", {{"pageId", page}}))
      out.push_back(info["reason"]);
    return out;
  }
};

TEST_F(VersionCommandsTest, ListsNewestFirstAndClearsCountingDeletions) {
  // A page without versions is no error: the list is empty and clearing counts zero.
  EXPECT_EQ(ok("page_versions_list", {{"pageId", "none"}}), Json::array());
  EXPECT_EQ(ok("page_versions_clear", {{"pageId", "none"}}), 0);

  add_version("v1", "p", "2024-01-01T00:00:00+00:00", "{}");
  add_version("v2", "p", "2024-03-01T00:00:00+00:00", "{}", "sync");
  // Another page's version, dated between the two of "p", must neither show up in that page's list
  // nor go when it is cleared.
  add_version("v3", "q", "2024-02-01T00:00:00+00:00", "{}");
  Json list = ok("page_versions_list", {{"pageId", "p"}});
  ASSERT_EQ(list.size(), 2u);
  // Comparing the text rather than the parsed value also fixes the order of the keys and shows
  // that the snapshot itself is not sent.
  EXPECT_EQ(to_json_text(list[0]),
            R"({"id":"v2","pageId":"p","createdAt":"2024-03-01T00:00:00+00:00","title":"title",)"
            R"("reason":"sync","size":2})");
  EXPECT_EQ(list[1]["id"], "v1");

  EXPECT_EQ(ok("page_versions_clear", {{"pageId", "p"}}), 2);
  EXPECT_EQ(ok("page_versions_list", {{"pageId", "p"}}), Json::array());
  EXPECT_EQ(count("SELECT COUNT(*) FROM page_versions"), 1);
  EXPECT_TRUE(follow_ups().empty());
}

// What the page does when it encrypts: the envelope replaces the blocks, then the versions go.
TEST_F(VersionCommandsTest, AfterEncryptionThePlaintextIsInNoDatabaseFile) {
  const std::string word = "quokkasecretword";
  std::string page = workspace().add_page("Diary");
  save_blocks(page, "the " + word + " is here");
  save_blocks(page, "again " + word);
  // Proves that the word was indexed, so the zero at the end means it was removed. It is one
  // match, not two, because the second save replaced the first one's block.
  ASSERT_EQ(count("SELECT COUNT(*) FROM blocks_fts WHERE blocks_fts MATCH '" + word + "'"), 1);
  ok("save_page_blocks",
     {{"pageId", page},
      {"blocks", Json::array({{{"blockType", "code"},
                               {"content", R"({"v":1,"ct":"c2VhbGVk"})"},
                               {"props", {{"language", "quirlo-encrypted"}}}}})}});
  // Clearing has to follow the save: a save can record the plaintext it replaces, which an earlier
  // clear would leave behind.
  ok("page_versions_clear", {{"pageId", page}});

  // In WAL mode recent changes sit in the log before they reach the main file, so both are
  // searched.
  for (const char* name : {"quirlo.db", "quirlo.db-wal"}) {
    std::filesystem::path file = workspace().data_dir() / name;
    if (!std::filesystem::exists(file)) continue;
    std::string bytes = read_file(file, size_t{1} << 30).value();
    EXPECT_EQ(bytes.find(word), std::string::npos) << name;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM blocks_fts WHERE blocks_fts MATCH '" + word + "'"), 0);
}

TEST_F(VersionCommandsTest, EditVersionsFollowTheTenMinuteRule) {
  using std::chrono::seconds;
  std::string page = workspace().add_page("Page");
  save_blocks(page, "one");
  save_blocks(page, "two");
  // The second save comes moments after the first, so the two share one version.
  EXPECT_EQ(reasons(page), Strings{"edit"});

  struct Case {
    seconds age;
    size_t versions;
  };
  // Whole seconds are compared with 600; a second of slack keeps the clock out of the test.
  const Case cases[] = {{seconds(598), 1}, {seconds(602), 2}};
  // The cases build on each other: at 598 seconds the single version still covers the save, at 602
  // a second one is added. In the reverse order the counts would not hold.
  for (const Case& c : cases) {
    exec("UPDATE page_versions SET created_at = '" + format_rfc3339(system_now() - c.age) + "'");
    save_blocks(page, "content " + std::to_string(c.age.count()));
    EXPECT_EQ(reasons(page).size(), c.versions) << c.age.count();
  }
  // The newest version shows the page as it was before the save that made it.
  Json newest = ok("page_versions_list", {{"pageId", page}})[0];
  Json detail = ok("page_version_get", {{"versionId", newest["id"]}});
  // The last save wrote "content 602", so its version holds what the save before it had written.
  EXPECT_EQ(detail["blocks"][0]["text"], "content 598");
}

TEST_F(VersionCommandsTest, GetPreviewsTheStoredSnapshotInSortOrder) {
  std::string page = workspace().add_page("Doc");
  PageSnapshot snapshot = snapshot_of(page);
  // Only the copy in memory changes; the live page has no such icon, so the preview must come from
  // the stored snapshot.
  snapshot.page.icon = "🌱";
  auto block = [](const char* type, const char* content, const char* plain, int64_t order) {
    BlockRow row;
    row.id = content;
    row.block_type = type;
    row.content = content;
    row.plain_text = plain;
    row.props_json = "{}";
    row.sort_order = order;
    return row;
  };
  // Stored out of order on purpose: sort orders 2, 1, 1 must come out as image, heading,
  // paragraph, with the tie in stored order. The paragraph's plain text is only blanks, one of
  // them an ideographic space, so its preview falls back to the content.
  snapshot.blocks = {block("paragraph", "<p>second</p>", " \u3000", 2), block("image", "", "", 1),
                     block("heading1", "<h1>a</h1>", "first", 1)};
  add_version("v", page, "2024-01-01T00:00:00+00:00", serialize_page_snapshot(snapshot));

  Json detail = ok("page_version_get", {{"versionId", "v"}});
  EXPECT_EQ(detail["meta"]["id"], "v");
  EXPECT_EQ(detail["icon"], "🌱");
  EXPECT_EQ(
      detail["blocks"],
      Json::parse(R"([{"blockType":"image","text":""},{"blockType":"heading1","text":"first"},)"
                  R"({"blockType":"paragraph","text":"<p>second</p>"}])"));
  EXPECT_EQ(detail["isDatabase"], false);
  EXPECT_EQ(detail["columnNames"], Json::array());
  EXPECT_EQ(detail["rowCount"], 0);

  snapshot.page.page_type = "database";
  snapshot.blocks.clear();
  // Sort orders 5, 0, 5 give Name, Later, Tie.
  snapshot.db_columns = {DbColumnRow{"c2", "Later", "text", "[]", 180, 5},
                         DbColumnRow{"c1", "Name", "title", "[]", 180, 0},
                         DbColumnRow{"c3", "Tie", "text", "[]", 180, 5}};
  snapshot.db_rows = {DbRowRow{"r1", "{}", std::nullopt, 0, "t", "t"},
                      DbRowRow{"r2", "{}", std::nullopt, 1, "t", "t"}};
  add_version("db", page, "2024-01-02T00:00:00+00:00", serialize_page_snapshot(snapshot));
  detail = ok("page_version_get", {{"versionId", "db"}});
  EXPECT_EQ(detail["isDatabase"], true);
  EXPECT_EQ(detail["columnNames"], Json::array({"Name", "Later", "Tie"}));
  EXPECT_EQ(detail["rowCount"], 2);
  EXPECT_EQ(detail["blocks"], Json::array());
}

TEST_F(VersionCommandsTest, MissingAndDamagedVersionsChangeNothing) {
  std::string page = workspace().add_page("Doc");
  add_version("broken", page, "2024-01-01T00:00:00+00:00", "{\"page\":");
  const std::string before = page_updated_at(page);
  struct Case {
    const char* id;
    const char* text;
  };
  const Case cases[] = {{"missing", "Not found: 这个历史版本已不存在"},
                        {"broken", "Validation error: 历史版本数据已损坏"}};
  for (const Case& c : cases) {
    EXPECT_EQ(error("page_version_get", {{"versionId", c.id}}), c.text);
    EXPECT_EQ(error("page_version_restore", {{"versionId", c.id}}), c.text);
  }
  // A failed restore must not leave a "restore" version behind.
  EXPECT_EQ(count("SELECT COUNT(*) FROM page_versions"), 1);
  EXPECT_EQ(page_updated_at(page), before);
  EXPECT_TRUE(follow_ups().empty());
}

TEST_F(VersionCommandsTest, RestoreBringsBackContentButKeepsPlaceAndMarks) {
  std::string target = workspace().add_page("Target");
  std::string parent = workspace().add_page("Parent");
  std::string page = workspace().add_page("Old title");
  save_blocks(page, "old [[Target]]");
  // Removes what the setup save recorded, so the lists below hold only versions this test accounts
  // for.
  exec("DELETE FROM page_versions");
  PageSnapshot old = snapshot_of(page);
  add_version("v-old", page, "2024-01-01T00:00:00+00:00", serialize_page_snapshot(old));

  // Adds no version although v-old is far older than ten minutes: the state being replaced is
  // exactly the one v-old holds.
  save_blocks(page, "new text");
  // Every value set here differs from the snapshot, so the checks can tell what the restore brings
  // back, the title, from what it leaves alone.
  exec("UPDATE pages SET title = 'New title', parent_id = '" + parent +
       "', is_favorite = 1, is_trashed = 1, sort_order = 9 WHERE id = '" + page + "'");
  // Drops what the saves queued, so that only the restore's own follow-ups are compared.
  forget_follow_ups();

  EXPECT_EQ(ok("page_version_restore", {{"versionId", "v-old"}}), page);
  EXPECT_EQ(follow_ups(), (Strings{"mirror_all", "kb_index:" + page}));
  PageSnapshot now = snapshot_of(page);
  EXPECT_EQ(now.page.title, "Old title");
  EXPECT_EQ(now.page.parent_id, parent);
  EXPECT_EQ(now.page.is_favorite, 1);
  EXPECT_EQ(now.page.is_trashed, 1);
  EXPECT_EQ(now.page.sort_order, 9);
  EXPECT_NE(now.page.updated_at, old.page.updated_at);
  EXPECT_EQ(now.blocks, old.blocks);
  // The link to Target comes back with the old text, so the link table has to follow the restored
  // blocks.
  EXPECT_EQ(count("SELECT COUNT(*) FROM page_links WHERE source_page_id = ?1", page), 1);

  // The state it replaced is kept as a "restore" version.
  EXPECT_EQ(reasons(page), (Strings{"restore", "edit"}));
  Json replaced = ok("page_versions_list", {{"pageId", page}})[0];
  EXPECT_EQ(replaced["title"], "New title");

  // A state that already is the newest version is not recorded again.
  add_version("v-now", page, "2999-01-01T00:00:00+00:00",
              serialize_page_snapshot(snapshot_of(page)));
  // The date in 2999 makes v-now the newest whatever the clock says, and it equals the live page.
  // The list therefore stays at three: v-now, the replaced state and v-old.
  ok("page_version_restore", {{"versionId", replaced["id"]}});
  EXPECT_EQ(snapshot_of(page).page.title, "New title");
  EXPECT_EQ(reasons(page), (Strings{"edit", "restore", "edit"}));
}

TEST_F(VersionCommandsTest, ArgumentErrorsNameTheKey) {
  EXPECT_EQ(error("page_versions_list", Json::object()),
            "invalid args `pageId` for command `page_versions_list`: command page_versions_list "
            "missing required key pageId");
  // A number is refused, not turned into text, and the message quotes the value received.
  EXPECT_EQ(error("page_version_get", {{"versionId", 3}}),
            "invalid args `versionId` for command `page_version_get`: invalid type: integer `3`, "
            "expected a string");
  EXPECT_EQ(error("page_version_restore", {{"versionId", true}}),
            "invalid args `versionId` for command `page_version_restore`: invalid type: boolean "
            "`true`, expected a string");
}

}  // namespace
}  // namespace quirlo::testing
