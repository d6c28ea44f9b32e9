/*
 * Exercises the workspace database on real files: creating and upgrading the schema, the triggers
 * behind the full-text tables, settings and credentials, copies of the file, and the end of
 * snapshots. A test reaches the workspace by two routes: ws.conn() is the bare connection, used
 * for plain SQL and for checks, and ws.db() is the handle that the settings and snapshot calls
 * take and that lock_db locks. Calling init_schema again on the same connection plays the part of
 * a further program start. Several tests read the raw bytes or the size of the database and its
 * log, so the places where they checkpoint are part of what they check.
 */
#include "db/database.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <fstream>
#include <thread>

#include "db/credential_settings.h"
#include "db/pages.h"
#include "db/welcome_page.h"
#include "db/workspace_snapshot.h"
#include "support/workspace.h"

namespace quirlo {
namespace {

using testing::count_rows;

TEST(Schema, FreshWorkspaceHasWelcomePageAndDefaults) {
  testing::TestWorkspace ws(/*seed=*/true);
  Connection& c = ws.conn();
  EXPECT_EQ(count_rows(c, "SELECT COUNT(*) FROM pages"), 1);
  // Proves that the page stored under kWelcomePageId is the welcome page. The queries below spell
  // the same id out as 'page-welcome'.
  EXPECT_EQ(get_page(c, kWelcomePageId).value().title, "欢迎使用 栖页 (Quirlo)");
  EXPECT_EQ(count_rows(c, "SELECT COUNT(*) FROM blocks WHERE page_id = 'page-welcome'"), 14);
  // Eight of them keep the tag index (three queue tagged blocks, five keep each tag's pages), three
  // queue option labels for search, fifteen drop the mirror's mark on any change to pages, blocks
  // and databases, fifteen note the page changed for the next sync and nineteen note it changed
  // since its mirror file was written, three note a page whose stored mirror path may change, six
  // keep the open to-dos.
  EXPECT_EQ(count_rows(c, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger'"), 89);
  // One of them finds the pages an import is still writing, one the pages out of sight.
  EXPECT_EQ(count_rows(
                c, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%'"),
            13);
  auto settings = read_all_settings(ws.db()).value();
  // The whole map is compared, so a new default setting has to be added here as well.
  EXPECT_EQ(settings, (std::map<std::string, std::string>{
                          {"fontStyle", "sans"}, {"fullWidth", "false"}, {"theme", "light"}}));
  struct stat st {};
  ASSERT_EQ(::stat((ws.data_dir() / "quirlo.db").c_str(), &st), 0);
  // The mask drops the file type bits and keeps the permissions: the owner may read and write the
  // file, nobody else has access.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The stored welcome rows, byte for byte: type, content, plain text and property JSON.
TEST(Schema, WelcomeRowsMatchGolden) {
  testing::TestWorkspace ws(true);
  auto stmt = ws.conn().prepare(
      "SELECT block_type, content, plain_text, props_json, sort_order FROM blocks "
      "WHERE page_id = 'page-welcome' ORDER BY sort_order");
  std::string actual;
  int64_t expected_order = 0;
  while (stmt->step().value()) {
    // The sort orders must run 0, 1, 2 and so on without a gap, which ORDER BY alone would not
    // show.
    EXPECT_EQ(stmt->integer(4).value(), expected_order++);
    actual += stmt->text(0).value() + "\t" + stmt->text(1).value() + "\t" + stmt->text(2).value() +
              "\t" + stmt->text(3).value() + "\n";
  }
  // One line per block with tabs between the fields. A deliberate change to the welcome blocks
  // needs the golden file changed with it.
  EXPECT_EQ(actual, testing::read_text(std::filesystem::path(QUIRLO_DB_TESTDATA) /
                                       "welcome_blocks.golden"));
}

TEST(Schema, SecondStartChangesNothingAndRestoresWelcomeWhenEmpty) {
  testing::TestWorkspace ws(true);
  Connection& c = ws.conn();
  // Stores a value that differs from the default "light", so a second start that wrote the
  // defaults again would be noticed.
  ASSERT_TRUE(write_setting(c, "theme", "dark").ok());
  ASSERT_TRUE(init_schema(c, true).ok());
  EXPECT_EQ(count_rows(c, "SELECT COUNT(*) FROM pages"), 1);
  EXPECT_EQ(count_rows(c, "SELECT COUNT(*) FROM blocks"), 14);
  EXPECT_EQ(read_setting(c, "theme").value(), "dark");

  // A welcome page that carries this title is renamed at the next start. The title "Mine", set
  // further down, is left as it is.
  ASSERT_TRUE(c.exec("UPDATE pages SET title = '欢迎使用 Vorpen Desktop'").ok());
  ASSERT_TRUE(init_schema(c, true).ok());
  EXPECT_EQ(get_page(c, kWelcomePageId).value().title, "欢迎使用 栖页 (Quirlo)");
  ASSERT_TRUE(c.exec("UPDATE pages SET title = 'Mine'").ok());
  ASSERT_TRUE(init_schema(c, true).ok());
  EXPECT_EQ(get_page(c, kWelcomePageId).value().title, "Mine");

  ASSERT_TRUE(c.exec("DELETE FROM pages").ok());
  // The flag decides whether an empty workspace gets its welcome page: false leaves it without
  // pages, true creates the page again under its fixed id.
  ASSERT_TRUE(init_schema(c, false).ok());
  EXPECT_EQ(count_rows(c, "SELECT COUNT(*) FROM pages"), 0);
  ASSERT_TRUE(init_schema(c, true).ok());
  EXPECT_EQ(get_page(c, kWelcomePageId).value().id, "page-welcome");
}

TEST(Schema, TriggersKeepSearchTablesAndBookkeeping) {
  testing::TestWorkspace ws;
  Connection& c = ws.conn();
  std::string a = ws.add_page("Alpha");
  std::string b = ws.add_page("Beta");
  // The caption is not searchable while the properties also hold a data: URL. The update below
  // stores the caption alone, and the same word is then found once.
  std::string blk =
      ws.add_block(a, "image", "", "", R"({"url":"data:image/png;base64,AA","caption":"zebra"})");
  EXPECT_EQ(count_rows(c, "SELECT COUNT(*) FROM blocks_fts WHERE blocks_fts MATCH 'zebra'"), 0);
  ASSERT_TRUE(
      c.exec("UPDATE blocks SET props_json = '{\"caption\":\"zebra\"}' WHERE id = '" + blk + "'")
          .ok());
  EXPECT_EQ(count_rows(c, "SELECT COUNT(*) FROM blocks_fts WHERE blocks_fts MATCH 'zebra'"), 1);

  // count_rows returns the integer the query selects, here a rowid. The same rowid after a change
  // of icon and sort order is the sign that the title's index row was left alone and not deleted
  // and inserted again.
  int64_t rowid_before = count_rows(c, "SELECT rowid FROM pages_fts WHERE page_id = '" + a + "'");
  ASSERT_TRUE(c.exec("UPDATE pages SET icon = 'x', sort_order = 3 WHERE id = '" + a + "'").ok());
  EXPECT_EQ(count_rows(c, "SELECT rowid FROM pages_fts WHERE page_id = '" + a + "'"), rowid_before);
  ASSERT_TRUE(c.exec("UPDATE pages SET title = 'Gamma' WHERE id = '" + a + "'").ok());
  EXPECT_EQ(count_rows(c, "SELECT COUNT(*) FROM pages_fts WHERE pages_fts MATCH 'gamma'"), 1);
  EXPECT_EQ(count_rows(c, "SELECT COUNT(*) FROM pages_fts WHERE pages_fts MATCH 'alpha'"), 0);

  // One link leads away from the page and one leads to it, so deleting the page has to clear both
  // directions.
  ASSERT_TRUE(c.exec("INSERT INTO page_links VALUES ('" + a + "','" + b + "',''), ('" + b + "','" +
                     a + "','')")
                  .ok());
  ASSERT_TRUE(
      c.exec("INSERT INTO page_versions VALUES ('v','" + a + "','t','T','edit',1,'{}')").ok());
  // Plants a tombstone for the page in advance. The delete must replace its time and not fail on
  // the existing row or add a second one.
  ASSERT_TRUE(c.exec("INSERT INTO sync_tombstones VALUES ('" + a + "','old')").ok());
  ASSERT_TRUE(c.exec("DELETE FROM pages WHERE id = '" + a + "'").ok());
  EXPECT_EQ(count_rows(c, "SELECT COUNT(*) FROM page_links"), 0);
  EXPECT_EQ(count_rows(c, "SELECT COUNT(*) FROM page_versions"), 0);
  EXPECT_EQ(count_rows(c, "SELECT COUNT(*) FROM blocks_fts"), 0);
  // Each underscore in a LIKE pattern stands for one character, so this accepts a UTC time with
  // milliseconds and rejects the planted "old".
  EXPECT_EQ(
      count_rows(
          c,
          "SELECT COUNT(*) FROM sync_tombstones WHERE deleted_at LIKE '____-__-__T__:__:__.___Z'"),
      1);
}

TEST(Settings, StoreRules) {
  testing::TestWorkspace ws;
  ASSERT_TRUE(write_setting(ws.db(), "sync.secret.token", "s3cret").ok());
  ASSERT_TRUE(write_setting(ws.db(), "theme", "dark").ok());
  // A credential is read back through its own key but is left out of the listing of all settings
  // below.
  EXPECT_EQ(read_setting(ws.db(), "sync.secret.token").value(), "s3cret");
  auto all = read_all_settings(ws.db()).value();
  EXPECT_EQ(all.count("sync.secret.token"), 0u);
  EXPECT_EQ(all.at("theme"), "dark");
  // Deleting a key that was never set succeeds, and reading it succeeds too with an empty
  // optional. Absence is not an error for either call.
  EXPECT_TRUE(delete_setting(ws.db(), "never-set").ok());
  EXPECT_EQ(read_setting(ws.db(), "never-set").value(), std::nullopt);
}

// Every byte of the workspace's files (the database and its log).
std::string workspace_bytes(const testing::TestWorkspace& ws) {
  std::string all;
  // The log is read as well, because committed pages can stay there until a checkpoint copies them
  // into the database file.
  for (const char* name : {"quirlo.db", "quirlo.db-wal"}) {
    // A file that does not exist adds no bytes: the stream fails to open and the iterator is at
    // its end from the start.
    std::ifstream in(ws.data_dir() / name, std::ios::binary);
    all.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return all;
}

TEST(Settings, CredentialsNeverReachTheWorkspaceFile) {
  testing::TestWorkspace ws;
  ASSERT_TRUE(write_setting(ws.db(), "sync.secret.passphrase", "fresh-pass-7f3a").ok());
  ASSERT_TRUE(write_setting(ws.db(), "ai.secret.apiKey", "fresh-key-91c2").ok());
  EXPECT_EQ(read_setting(ws.db(), "sync.secret.passphrase").value(), "fresh-pass-7f3a");
  // The bare connection accepts an ordinary setting such as the theme but refuses a credential
  // key, so credentials have to be written through the workspace handle.
  EXPECT_FALSE(write_setting(ws.conn(), "sync.secret.passphrase", "x").ok());
  EXPECT_EQ(workspace_bytes(ws).find("fresh-"), std::string::npos);

  // Rows an older build wrote move out at the next start, and their bytes are overwritten.
  for (const char* sql :
       {"INSERT INTO app_settings VALUES ('sync.secret.webdavPassword', 'legacy-pass-5d21')",
        "INSERT INTO app_settings VALUES ('sync.secret.passphrase', 'legacy-pass-0000')"})
    ASSERT_TRUE(ws.conn().exec(sql).ok());
  // Moves the planted rows from the log into the database file and empties the log. The next
  // assertion proves that the old bytes really are on disk; without it the final search could
  // succeed on a file that never held them.
  ASSERT_TRUE(ws.conn().exec("PRAGMA wal_checkpoint(TRUNCATE)").ok());
  ASSERT_NE(workspace_bytes(ws).find("legacy-pass-5d21"), std::string::npos);
  ASSERT_TRUE(move_credentials_out(ws.db()).ok());
  EXPECT_EQ(read_setting(ws.db(), "sync.secret.webdavPassword").value(), "legacy-pass-5d21");
  // One set since then stays.
  EXPECT_EQ(read_setting(ws.db(), "sync.secret.passphrase").value(), "fresh-pass-7f3a");
  EXPECT_EQ(count_rows(ws.conn(), "SELECT COUNT(*) FROM app_settings WHERE key LIKE '%secret%'"),
            0);
  // The prefix is common to both planted values, so this covers the one that was moved out and
  // also the one dropped in favour of the newer passphrase.
  EXPECT_EQ(workspace_bytes(ws).find("legacy-pass"), std::string::npos);
}

// The move-out turns secure_delete on for its own work and leaves it as the connection had it:
// a page encrypted later in the session leaves no plaintext in the file.
TEST(Settings, MovingCredentialsOutKeepsSecureDeleteOn) {
  testing::TestWorkspace ws;
  ASSERT_TRUE(ws.conn()
                  .exec("INSERT INTO app_settings VALUES ('sync.secret.passphrase', 'old-9e1f')")
                  .ok());
  ASSERT_EQ(count_rows(ws.conn(), "PRAGMA secure_delete"), 1);
  ASSERT_TRUE(move_credentials_out(ws.db()).ok());
  EXPECT_EQ(count_rows(ws.conn(), "PRAGMA secure_delete"), 1);

  const std::string page = ws.add_page("secret page");
  std::string words;
  // Gives 40 times 17, that is 680 characters. Four blocks hold them as content and again as plain
  // text, 5440 bytes in all before the index copies.
  for (int i = 0; i < 40; ++i) words += "plain-words-4c7d ";
  for (int i = 0; i < 4; ++i) ws.add_block(page, "paragraph", words, words);
  ASSERT_TRUE(ws.conn().exec("PRAGMA wal_checkpoint(TRUNCATE)").ok());
  // Without this check the search at the end would prove nothing if the words had never reached
  // the files.
  ASSERT_NE(workspace_bytes(ws).find("plain-words-4c7d"), std::string::npos);
  // What encrypting the page writes: its blocks are replaced by one holding the ciphertext.
  ASSERT_TRUE(ws.conn().exec("DELETE FROM blocks WHERE page_id = '" + page + "'").ok());
  ws.add_block(page, "paragraph", "ENC:c1ph3r", "");
  // The overwritten pages are still in the log until now. This checkpoint puts them in place of
  // the old ones in the database file, so the search below sees the final bytes.
  ASSERT_TRUE(ws.conn().exec("PRAGMA wal_checkpoint(TRUNCATE)").ok());
  EXPECT_EQ(workspace_bytes(ws).find("plain-words-4c7d"), std::string::npos);

  // A connection that had it off keeps it off.
  ASSERT_TRUE(ws.conn().exec("PRAGMA secure_delete = OFF").ok());
  // Covers the other starting state: the replacement has to restore the value it found, so leaving
  // secure_delete on afterwards would be as wrong as switching it off in the case above.
  ASSERT_TRUE(replace_setting_securely(ws.conn(), "theme", std::string("dark")).ok());
  EXPECT_EQ(count_rows(ws.conn(), "PRAGMA secure_delete"), 0);
}

TEST(Settings, ACredentialOverTheLimitIsRefusedAndAStoredOneIsThatEntrysError) {
  testing::TestWorkspace ws;
  // 2 << 20 is 2097152 characters. The write is refused as a whole, so the key still reads as
  // unset, while a token of 4000 characters is accepted.
  const std::string huge(2 << 20, 't');
  Status written = write_setting(ws.db(), "sync.secret.serverToken", huge);
  ASSERT_FALSE(written.ok());
  EXPECT_NE(written.error().text().find("凭据过长"), std::string::npos);
  EXPECT_EQ(read_setting(ws.db(), "sync.secret.serverToken").value(), std::nullopt);
  EXPECT_TRUE(write_setting(ws.db(), "sync.secret.serverToken", std::string(4000, 't')).ok());

  // One an older build stored: only that entry fails, and removing it mends it.
  auto store = make_memory_secret_store();
  // From here on the settings calls use this store, and the test keeps its own pointer to the same
  // object so that it can write into it directly.
  use_secret_store(store);
  ASSERT_TRUE(write_setting(ws.db(), "sync.secret.passphrase", "pass").ok());
  // Goes past write_setting and its length limit, straight into the store under the workspace's
  // identity, which is how a value too long for the limit can be there at all.
  ASSERT_TRUE(
      store->write(workspace_identity(ws.conn()).value(), "sync.secret.officialToken", huge).ok());
  Result<std::optional<std::string>> read = read_setting(ws.db(), "sync.secret.officialToken");
  ASSERT_FALSE(read.ok());
  EXPECT_NE(read.error().text().find("凭据过长"), std::string::npos);
  EXPECT_EQ(read_setting(ws.db(), "sync.secret.passphrase").value(), "pass");
  // Removal must not depend on reading the value first, since the read of this entry fails.
  // Afterwards the key reads as unset and no longer as an error.
  ASSERT_TRUE(delete_setting(ws.db(), "sync.secret.officialToken").ok());
  EXPECT_EQ(read_setting(ws.db(), "sync.secret.officialToken").value(), std::nullopt);
}

TEST(Settings, PoisonedLockFailsEveryOperation) {
  testing::TestWorkspace ws;
  try {
    // The guard has to be alive when the exception is thrown: it is released while the stack
    // unwinds, and that is what marks the lock as poisoned. A throw after the guard's normal end
    // would leave the lock usable.
    DbGuard guard = lock_db(ws.db()).value();
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  // The mark outlasts the caught exception. Reads, writes and the full listing all return the
  // error instead of working on state that a failed holder may have left half changed.
  EXPECT_EQ(read_setting(ws.db(), "theme").error().text(), "Lock poisoned");
  EXPECT_EQ(write_setting(ws.db(), "theme", "x").error().text(), "Lock poisoned");
  EXPECT_EQ(read_all_settings(ws.db()).error().text(), "Lock poisoned");
}

TEST(DatabaseCopies, VacuumIntoCopiesCommittedAndWalContent) {
  testing::TestWorkspace ws(true);
  Connection& c = ws.conn();
  // Committed after the workspace was set up and not checkpointed by the test. The copy must count
  // 2 pages, the welcome page and this one.
  ws.add_page("in the log");
  auto target = ws.root() / "copies" / "copy.db";
  // VACUUM INTO itself refuses a target that already has content, so vacuum_into has to deal with
  // the old file before it writes.
  testing::write_text(target, "stale bytes");
  ASSERT_TRUE(vacuum_into(c, target).ok());
  Connection copy = open_database_file(target).value();
  EXPECT_EQ(count_rows(copy, "SELECT COUNT(*) FROM pages"), 2);
  struct stat st {};
  ::stat(target.c_str(), &st);
  // The copy holds the same data as the workspace, so it needs the same owner-only permissions.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(DatabaseCopies, InsideATransactionTheOnlineBackupServes) {
  testing::TestWorkspace ws(true);
  Connection& c = ws.conn();
  // Stays open until the test ends, so the copy is made while the connection is inside a
  // transaction.
  auto tx = Transaction::begin(c);
  ASSERT_TRUE(tx.ok());
  auto target = ws.root() / "tx-copy.db";
  ASSERT_TRUE(vacuum_into(c, target).ok());  // VACUUM INTO refuses inside a transaction
  Connection copy = open_database_file(target).value();
  EXPECT_EQ(count_rows(copy, "SELECT COUNT(*) FROM blocks"), 14);
}

TEST(DatabaseCopies, CopyDatabaseFileAndRemoveCompanions) {
  testing::TestWorkspace ws(true);
  auto source = ws.data_dir() / "quirlo.db";
  // The test does not create the folder "elsewhere", so the copy has to make the missing parent
  // folder itself.
  auto dest = ws.root() / "elsewhere" / "quirlo.db";
  ASSERT_TRUE(copy_database_to(source, dest).ok());
  Connection copy = open_database_file(dest).value();
  EXPECT_EQ(count_rows(copy, "SELECT COUNT(*) FROM pages"), 1);
  // The connection is closed before the companion files are planted; otherwise these writes could
  // hit the log and shared memory files of an open database.
  copy.close();
  testing::write_text(dest.string() + "-wal", "");
  testing::write_text(dest.string() + "-shm", "");
  remove_wal_shm(dest);
  EXPECT_FALSE(std::filesystem::exists(dest.string() + "-wal"));
  EXPECT_FALSE(std::filesystem::exists(dest.string() + "-shm"));
  EXPECT_TRUE(std::filesystem::exists(dest));
}

}  // namespace
}  // namespace quirlo

namespace quirlo {
namespace {

TEST(Schema, BlockIndexRowsFollowReplaceAndDelete) {
  testing::TestWorkspace ws;
  Connection& c = ws.conn();
  std::string page = ws.add_page("P");
  std::string blk = ws.add_block(page, "paragraph", "walrus", "walrus");
  // REPLACE removes the old row before it inserts the new one, and SQLite fires delete triggers
  // for that removal only when recursive triggers are on. The old index row must go all the same,
  // or "walrus" would still be found.
  ASSERT_TRUE(c.exec("INSERT OR REPLACE INTO blocks (id, page_id, block_type, content, plain_text, "
                     "created_at, updated_at) VALUES ('" +
                     blk + "', '" + page + "', 'paragraph', 'otter', 'otter', 't', 't')")
                  .ok());
  EXPECT_EQ(count_rows(c, "SELECT COUNT(*) FROM blocks_fts WHERE blocks_fts MATCH 'walrus'"), 0);
  EXPECT_EQ(count_rows(c, "SELECT COUNT(*) FROM blocks_fts WHERE blocks_fts MATCH 'otter'"), 1);
  // Only pages are deleted here. The blocks go with their page, and both the full-text rows and
  // the map that points to them must follow.
  ASSERT_TRUE(c.exec("DELETE FROM pages").ok());
  EXPECT_EQ(count_rows(c, "SELECT COUNT(*) FROM blocks_fts"), 0);
  EXPECT_EQ(count_rows(c, "SELECT COUNT(*) FROM blocks_fts_rows"), 0);
}

// A file whose block triggers delete by block id gets the row-map triggers once.
TEST(Schema, OlderBlockTriggersAreUpgradedWithTheirRows) {
  testing::TestWorkspace ws;
  Connection& c = ws.conn();
  // Rebuilds the older state inside a current file: the row map is dropped and the three block
  // triggers are replaced by ones that find index rows by block id.
  ASSERT_TRUE(c.exec(R"sql(
    DROP TRIGGER trg_blocks_ai; DROP TRIGGER trg_blocks_au; DROP TRIGGER trg_blocks_ad;
    DROP TABLE blocks_fts_rows;
    CREATE TRIGGER trg_blocks_ai AFTER INSERT ON blocks BEGIN
      INSERT INTO blocks_fts(block_id, page_id, plain_text, extra_text)
      VALUES (new.id, new.page_id, new.plain_text, new.props_json);
    END;
    CREATE TRIGGER trg_blocks_ad AFTER DELETE ON blocks BEGIN
      DELETE FROM blocks_fts WHERE block_id = old.id;
    END;
    CREATE TRIGGER trg_blocks_au AFTER UPDATE ON blocks BEGIN
      DELETE FROM blocks_fts WHERE block_id = old.id;
      INSERT INTO blocks_fts(block_id, page_id, plain_text, extra_text)
      VALUES (new.id, new.page_id, new.plain_text, new.props_json);
    END;)sql")
                  .ok());
  // The page and its block are added while the older triggers are active, so the block's index row
  // has no map entry. The init_schema call that follows has to create the entry, which is the 1
  // counted next.
  std::string page = ws.add_page("P");
  std::string blk = ws.add_block(page, "paragraph", "walrus", "walrus");
  ASSERT_TRUE(init_schema(c, false).ok());
  EXPECT_EQ(count_rows(c, "SELECT COUNT(*) FROM blocks_fts_rows"), 1);
  ASSERT_TRUE(c.exec("UPDATE blocks SET plain_text = 'otter' WHERE id = '" + blk + "'").ok());
  // The new update trigger finds the old index row through the map. With a missing or wrong entry
  // the old word would still match.
  EXPECT_EQ(count_rows(c, "SELECT COUNT(*) FROM blocks_fts WHERE blocks_fts MATCH 'walrus'"), 0);
  ASSERT_TRUE(c.exec("DELETE FROM blocks").ok());
  EXPECT_EQ(count_rows(c, "SELECT COUNT(*) FROM blocks_fts"), 0);
  ASSERT_TRUE(init_schema(c, false).ok());  // a second run finds nothing to upgrade
}

// A file whose title triggers delete by page id gets the row-map triggers once; a rename or a
// delete afterwards leaves one full-text row per live page, as before.
TEST(Schema, OlderTitleTriggersAreUpgradedWithTheirRows) {
  testing::TestWorkspace ws;
  Connection& c = ws.conn();
  // This page is added before the older triggers and "Heron" after them. The first lost its map
  // entry with the dropped table, the second never had one, and the upgrade must give both an
  // entry.
  std::string kept = ws.add_page("Walrus");
  ASSERT_TRUE(c.exec(R"sql(
    DROP TRIGGER trg_pages_ai; DROP TRIGGER trg_pages_au; DROP TRIGGER trg_pages_ad;
    DROP TABLE pages_fts_rows;
    CREATE TRIGGER trg_pages_ai AFTER INSERT ON pages BEGIN
      INSERT INTO pages_fts(page_id, title) VALUES (new.id, new.title);
    END;
    CREATE TRIGGER trg_pages_au AFTER UPDATE OF title ON pages BEGIN
      DELETE FROM pages_fts WHERE page_id = old.id;
      INSERT INTO pages_fts(page_id, title) VALUES (new.id, new.title);
    END;
    CREATE TRIGGER trg_pages_ad AFTER DELETE ON pages BEGIN
      DELETE FROM pages_fts WHERE page_id = old.id;
    END;)sql")
                  .ok());
  std::string gone = ws.add_page("Heron");
  ASSERT_TRUE(init_schema(c, false).ok());
  // Compares with the number of pages instead of a fixed figure, so the check is one map row for
  // each page in the table.
  EXPECT_EQ(count_rows(c, "SELECT COUNT(*) FROM pages_fts_rows"),
            count_rows(c, "SELECT COUNT(*) FROM pages"));
  ASSERT_TRUE(c.exec("UPDATE pages SET title = 'Otter' WHERE id = '" + kept + "'").ok());
  EXPECT_EQ(count_rows(c, "SELECT COUNT(*) FROM pages_fts WHERE pages_fts MATCH 'walrus'"), 0);
  EXPECT_EQ(count_rows(c, "SELECT COUNT(*) FROM pages_fts WHERE pages_fts MATCH 'otter'"), 1);
  ASSERT_TRUE(c.exec("DELETE FROM pages WHERE id = '" + gone + "'").ok());
  EXPECT_EQ(count_rows(c, "SELECT COUNT(*) FROM pages_fts WHERE pages_fts MATCH 'heron'"), 0);
  // Index and map must both shrink with the pages. A rename that left its old row behind, or a
  // delete that missed one, would make these counts differ.
  EXPECT_EQ(count_rows(c, "SELECT COUNT(*) FROM pages_fts"),
            count_rows(c, "SELECT COUNT(*) FROM pages"));
  EXPECT_EQ(count_rows(c, "SELECT COUNT(*) FROM pages_fts_rows"),
            count_rows(c, "SELECT COUNT(*) FROM pages"));
  ASSERT_TRUE(init_schema(c, false).ok());  // a second run finds nothing to upgrade
}

// The program's last checkpoint empties the log only once no snapshot reads an older state: the
// end takes no new snapshot and waits for the open one, however its holder goes on.
TEST(WorkspaceSnapshot, TheEndWaitsForOpenSnapshotsAndBeginsNoMore) {
  testing::TestWorkspace ws;
  std::optional<WorkspaceSnapshot> snapshot = begin_workspace_snapshot(ws.db());
  ASSERT_TRUE(snapshot.has_value());
  ws.add_page("written after the snapshot began");
  // SQLite keeps its log next to the database under the same name with "-wal" added.
  const std::string wal = wal_file_of(ws.conn()) + "-wal";
  // With a busy timeout of 0 the checkpoint gives up at once instead of waiting for the snapshot.
  // The statement still succeeds, because a blocked checkpoint is reported in its result row and
  // not as an error.
  ASSERT_TRUE(ws.conn().exec("PRAGMA busy_timeout = 0; PRAGMA wal_checkpoint(TRUNCATE)").ok());
  EXPECT_GT(std::filesystem::file_size(wal), 0u);  // the snapshot's read keeps the log

  // With no time to wait the call returns false, since the snapshot is still open. The ending
  // state stays set even so, which is why the next lines find it and get no new snapshot.
  EXPECT_FALSE(end_workspace_snapshots(ws.db(), std::chrono::milliseconds(0)));
  EXPECT_TRUE(workspace_snapshots_ending(ws.db()));
  EXPECT_FALSE(begin_workspace_snapshot(ws.db()).has_value());
  // The snapshot is released from a second thread while the main thread waits in the next call. It
  // must still show the older state, so the page added after it began counts as 0.
  std::thread holder([&] {
    EXPECT_EQ(count_rows(*snapshot, "SELECT COUNT(*) FROM pages WHERE title LIKE 'written%'"), 0);
    snapshot.reset();
  });
  // Five minutes is the upper limit and not a fixed delay: the call returns true once the holder
  // has let go of the snapshot. The main thread leaves the snapshot alone until then.
  EXPECT_TRUE(end_workspace_snapshots(ws.db(), std::chrono::minutes(5)));
  holder.join();
  // The same checkpoint that was blocked above now has no reader in its way and can cut the log to
  // zero bytes.
  ASSERT_TRUE(ws.conn().exec("PRAGMA wal_checkpoint(TRUNCATE)").ok());
  EXPECT_EQ(std::filesystem::file_size(wal), 0u);
}

}  // namespace
}  // namespace quirlo
