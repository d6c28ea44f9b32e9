/*
 * Exercises the knowledge-base index end to end: pages, blocks and database rows go into a
 * temporary workspace, a pass, a page job or a direct source write brings them into the index, and
 * SQL on the index shows what was stored. The tests share one engine per fixture, whose hooks
 * before_write_phase and request_pass let them hold a pass or count requests for one. Later tests
 * damage, delete or move the index file itself and check that the next use recovers. Most
 * expectations compare whole lists of rows, so an extra row fails as surely as a missing one.
 */
#include <sys/stat.h>

#include <condition_variable>
#include <fstream>
#include <thread>

#include "kb/kb_test_support.h"
#include "kb/queries.h"
#include "kb/sync.h"
#include "kb/writer.h"
#include "support/scoped_env.h"

namespace quirlo::testing {
namespace {

using Strings = std::vector<std::string>;

class KbIndexTest : public KbTest {};

TEST_F(KbIndexTest, APassIndexesLivePagesAndAnUnchangedOneWritesNoSource) {
  std::string a = page("Alpha", {"知识库 design notes", "more text"});
  std::string b = page("Beta", {});
  workspace_.add_page("Trashed", "", true);
  exec("INSERT INTO page_links (source_page_id, target_page_id) VALUES ('" + a + "', '" + b + "')");
  KbStatus status = sync(true);
  EXPECT_EQ(status.source_count, 2u);
  EXPECT_EQ(status.event_count, 2u);
  EXPECT_TRUE(status.last_indexed_at.has_value());
  // A page with text gives a chunk event ending in "#c0", while an empty page still gives one
  // event, "#title". The ids are sorted here because the order of the two page ids is not known in
  // advance.
  Strings events = {"page:" + a + "#c0", "page:" + b + "#title"};
  std::sort(events.begin(), events.end());
  EXPECT_EQ(index_rows("SELECT event_id FROM kb_events ORDER BY event_id"), events);
  EXPECT_EQ(index_rows("SELECT source_page_id || '>' || target_page_id FROM kb_page_links"),
            Strings{a + ">" + b});

  // Rowids are compared instead of event ids, since a source written again would carry the same
  // event ids and hide the write. Appending '' turns the number into text for index_rows.
  const Strings rowids = index_rows("SELECT rowid || '' FROM kb_events ORDER BY rowid");
  const std::string stamp =
      index_rows("SELECT value FROM kb_meta WHERE key = 'last_indexed_at'")[0];
  // The second pass must record a stamp that differs from the first, so some clock time has to go
  // by between them.
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  sync();
  EXPECT_EQ(index_rows("SELECT rowid || '' FROM kb_events ORDER BY rowid"), rowids);
  EXPECT_NE(index_rows("SELECT value FROM kb_meta WHERE key = 'last_indexed_at'")[0], stamp);

  // Vanished sources: a trashed page and the links that ran to it go.
  exec("UPDATE pages SET is_trashed = 1 WHERE id = '" + b + "'");
  sync();
  EXPECT_EQ(index_rows("SELECT source_id FROM kb_sources"), Strings{"page:" + a});
  EXPECT_EQ(index_count("kb_page_links"), 0);
  // The full-text table has to lose the row of the trashed page too, or searches could still match
  // it.
  EXPECT_EQ(index_count("kb_events_fts"), 1);
}

// A pass reads in full only the pages whose hash differs from the index's, so the hashes taken
// from the rows must be those of the pages read, and an edit that keeps every time still counts.
TEST_F(KbIndexTest, APassFindsChangedPagesByTheirHashesAlone) {
  const std::string a = page("Alpha", {"lantern harbour", "copper meadow"});
  const std::string b = page("Beta", {"signal window"});
  // Stored out of its order: hashed again from its rows in the page's order.
  const std::string g = workspace_.add_page("Gamma");
  workspace_.add_block(g, "paragraph", "<p>second</p>", "second", "{}", 1);
  workspace_.add_block(g, "paragraph", "<p>first</p>", "first", "{}", 0);
  const std::string d = workspace_.add_page("Tasks", "", false, "database");
  workspace_.add_page("Trashed", "", true);
  // Ids run against the sort orders here: c1 is first by sort order but last by id, and so is r1
  // below. A hash that took rows by id on one side and by sort order on the other would not match.
  exec("INSERT INTO db_columns (id, page_id, name, col_type, sort_order) VALUES ('c1', '" + d +
       "', 'Name', 'title', 0), ('c0', '" + d + "', 'Note', 'text', 1)");
  exec(
      "INSERT INTO db_rows (id, page_id, cells_json, sort_order, created_at, updated_at) VALUES "
      "('r1', '" +
      d + "', '{\"c1\":\"Write report\"}', 0, 't', 't'), ('r0', '" + d +
      "', '{\"c0\":\"later\"}', 1, 't', 't')");
  // Enough unchanged pages that the changed ones below are read one by one.
  for (int i = 0; i < 16; ++i) page("Filler " + std::to_string(i), {"river stone"});
  sync();
  // Computes the hashes from the workspace alone, to be compared with those the pass stored. If
  // the two ways of hashing drifted apart, unchanged pages would look changed on every pass.
  const Result<std::vector<KbPageHash>> hashes = kb_live_page_hashes(workspace_.conn());
  ASSERT_TRUE(hashes.ok()) << hashes.error().text();
  Strings from_rows;
  for (const KbPageHash& page : *hashes) from_rows.push_back("page:" + page.id + "=" + page.hash);
  std::sort(from_rows.begin(), from_rows.end());
  EXPECT_EQ(index_rows("SELECT source_id || '=' || content_hash FROM kb_sources ORDER BY 1"),
            from_rows);
  // Alpha, Beta, Gamma and Tasks plus 16 fillers make 20; the trashed page has no hash and no
  // source.
  ASSERT_EQ(from_rows.size(), 20u);

  // Same lengths, same times: only the text differs.
  const Strings beta_events =
      index_rows("SELECT rowid || '' FROM kb_events WHERE source_id = 'page:" + b + "'");
  // "harbour" and "harpoon" both have seven letters, and no time column is touched, so neither a
  // length nor a timestamp gives the edit away. The row edit below does the same with "report" and
  // "resort".
  exec(
      "UPDATE blocks SET plain_text = 'lantern harpoon', content = '<p>lantern harpoon</p>' "
      "WHERE page_id = '" +
      a + "' AND sort_order = 0");
  exec("UPDATE db_rows SET cells_json = '{\"c1\":\"Write resort\"}' WHERE id = 'r1'");
  sync();
  // Both blocks share one event, joined by a newline, so the untouched second block must come back
  // with the changed first one.
  EXPECT_EQ(index_rows("SELECT body FROM kb_events WHERE source_id = 'page:" + a + "'"),
            Strings{"lantern harpoon\ncopper meadow"});
  // A database page gives one event per row, each cell written as the column's name, a colon and
  // the value.
  EXPECT_EQ(
      index_rows("SELECT body FROM kb_events WHERE source_id = 'page:" + d + "' ORDER BY event_id"),
      (Strings{"Name: Write resort", "Note: later"}));
  // Beta did not change, so its events must still be the very same rows.
  EXPECT_EQ(index_rows("SELECT rowid || '' FROM kb_events WHERE source_id = 'page:" + b + "'"),
            beta_events);
}

TEST_F(KbIndexTest, WritingASourceReplacesItAndEntitiesFollowTheirStrongestType) {
  // The pass is run only to open the index, so that the engine holds a connection for the direct
  // writes below.
  sync();
  // The guard is a temporary that ends with this statement, but the connection belongs to the
  // engine's state. The reference holds only while nothing closes or reopens the index.
  Connection& conn = *lock_kb(engine_).value()->conn;
  // Writes a source with a single event and then recounts, because the doc_freq values read by the
  // entity lambda are brought up to date by that separate step. A failed ASSERT leaves only the
  // lambda, not the test.
  auto write = [&](const std::string& id, const std::string& body) {
    KbEvent event{"s:" + id + "#c0", std::nullopt, "", body, body, {}, "t", std::nullopt};
    KbSourceRecord source{"s:" + id, "workspace_page", id, "", "", "", 0, 0, "h", "t"};
    ASSERT_TRUE(kb_write_source(conn, source, {event}).ok());
    ASSERT_TRUE(kb_recount_doc_freq(conn).ok());
  };
  // Gives "display name|type|count" for a normalized name, or "none" when the entity has no row.
  auto entity = [&](const std::string& norm) {
    Statement stmt = conn.prepare(
                             "SELECT display_name || '|' || entity_type || '|' || doc_freq FROM "
                             "kb_entities WHERE "
                             "norm_name = ?1")
                         .value();
    stmt.bind(1, norm);
    return stmt.step().value() ? stmt.text(0).value() : "none";
  };
  // The same source is written twice on purpose: its old event and full-text row must be replaced,
  // so every count stays at 1.
  write("1", "plain zeta words");
  write("1", "plain zeta words");
  EXPECT_EQ(query_single_count(conn, "SELECT COUNT(*) FROM kb_events").value(), 1);
  EXPECT_EQ(query_single_count(conn, "SELECT COUNT(*) FROM kb_events_fts").value(), 1);
  EXPECT_EQ(entity("zeta"), "zeta|code|1");
  write("2", "#zeta");  // a tag is a stronger type and the longer name wins
  EXPECT_EQ(entity("zeta"), "zeta|tag|2");
  // "ZETA" falls under the same normalized name, so the count rises to 3. The plain word does not
  // weaken the type, which stays "tag" from source 2.
  write("3", "ZETA");
  EXPECT_EQ(entity("zeta"), "ZETA|tag|3");
  // Once the last source naming it is rewritten, the entity's row must go as well, not stay behind
  // with a count of 0.
  write("1", "other");
  write("2", "other");
  write("3", "other");
  EXPECT_EQ(entity("zeta"), "none");
}

TEST_F(KbIndexTest, AnEventFoundOnlyThroughAnEntityScoresItsWeight) {
  sync();
  Connection& conn = *lock_kb(engine_).value()->conn;
  // The two text fields differ here, unlike in the test above: only the second holds the bracketed
  // name. The query therefore cannot match "x y" and has to reach the event through the entity.
  KbEvent event{"s:1#c0", std::nullopt, "", "x y", "[[Project Atlas]]", {}, "t", std::nullopt};
  ASSERT_TRUE(
      kb_write_source(conn, {"s:1", "workspace_page", "1", "", "", "", 0, 0, "h", "t"}, {event})
          .ok());
  ASSERT_TRUE(kb_recount_doc_freq(conn).ok());
  KbSearchResult result = kb_run_search(conn, "project atlas", 24, 1).value();
  ASSERT_EQ(result.hits.size(), 1u);
  EXPECT_EQ(result.hits[0].match_kind, "direct");
  // Compared without a tolerance: the score must be this very product of doubles. The JSON check
  // below pins the rounding that comes with it, 2.5600000000000005 and not 2.56.
  EXPECT_EQ(result.hits[0].score, 0.8 * 3.2);
  EXPECT_EQ(to_json_text(kb_hits_json(result.hits)[0]["score"]), "2.5600000000000005");
  EXPECT_EQ(result.top_entities.at(0).name, "Project Atlas");

  // A longer name that starts with the term is found through the prefix, with the lesser weight.
  KbEvent longer{"s:2#c0", std::nullopt, "", "x y", "[[Project Atlases]]", {}, "t", std::nullopt};
  ASSERT_TRUE(
      kb_write_source(conn, {"s:2", "workspace_page", "2", "", "", "", 0, 0, "h", "t"}, {longer})
          .ok());
  ASSERT_TRUE(kb_recount_doc_freq(conn).ok());
  // With 0 hops the second name cannot come in through a neighbouring event, so its presence
  // proves the prefix match. The exact name must be listed first.
  result = kb_run_search(conn, "project atlas", 24, 0).value();
  std::vector<std::string> names;
  for (const KbEntityInfo& entity : result.top_entities) names.push_back(entity.name);
  EXPECT_EQ(names, (Strings{"Project Atlas", "Project Atlases"}));
}

TEST_F(KbIndexTest, ThePageJobFollowsEditsTrashAndTheSwitch) {
  std::string id = page("Gamma", {"first words"});
  sync();
  // The statement has no WHERE clause, which is fine because Gamma's block is the only one in this
  // workspace.
  exec("UPDATE blocks SET plain_text = 'second words', content = '<p>second words</p>'");
  kb_index_page(engine_, workspace_.db(), id);
  EXPECT_EQ(index_rows("SELECT body FROM kb_events"), Strings{"second words"});

  exec("UPDATE pages SET is_trashed = 1");
  kb_index_page(engine_, workspace_.db(), id);
  EXPECT_EQ(index_count("kb_sources"), 0);
  EXPECT_EQ(index_count("kb_entities"), 0);

  exec("UPDATE pages SET is_trashed = 0");
  // The page is live again but the switch is off, so the job must leave the index empty. The same
  // call after switching on adds the page, which shows that only the switch held it back.
  engine_.enabled = false;
  kb_index_page(engine_, workspace_.db(), id);
  EXPECT_EQ(index_count("kb_sources"), 0);
  engine_.enabled = true;
  kb_index_page(engine_, workspace_.db(), id);
  EXPECT_EQ(index_count("kb_sources"), 1);
  EXPECT_FALSE(lock_kb(engine_).value()->last_error.has_value());
}

// Encrypting a page must not leave its plain text in the index file or its log, whether the
// page job or a pass drops its rows.
TEST_F(KbIndexTest, AnEncryptedPagesPlainTextLeavesTheIndexFiles) {
  for (const bool by_page_job : {true, false}) {
    SCOPED_TRACE(by_page_job ? "page job" : "pass");
    // Each round has its own marker, so what the first round left in the index cannot affect the
    // search for the second.
    const std::string marker = by_page_job ? "quokkamarmalade" : "wombatchutney";
    std::string id = page("Diary", {marker + " before encryption"});
    page("Other", {"filler words"});
    sync();
    exec("DELETE FROM blocks WHERE page_id = '" + id + "'");
    // The encrypted page is a single code block marked by its language property, with an empty
    // plain text. Only the title is left to index, hence the lone "#title" event below.
    workspace_.add_block(id, "code", "QmFzZTY0", "", R"({"language":"quirlo-encrypted"})", 0);
    if (by_page_job) {
      kb_index_page(engine_, workspace_.db(), id);
    } else {
      sync();
    }
    EXPECT_EQ(index_rows("SELECT event_id FROM kb_events WHERE source_id = 'page:" + id + "'"),
              Strings{"page:" + id + "#title"});
    // The raw bytes are searched because a deleted SQLite row can linger in free space or in the
    // write-ahead log, where no query would show it. A file that does not exist reads as empty and
    // passes.
    for (const char* suffix : {"", "-wal"}) {
      std::ifstream file(index_path().string() + suffix, std::ios::binary);
      const std::string bytes{std::istreambuf_iterator<char>(file), {}};
      EXPECT_EQ(bytes.find(marker), std::string::npos) << suffix;
    }
  }
}

TEST_F(KbIndexTest, RequestsDuringAPassGiveExactlyOneMorePass) {
  page("Delta", {"text"});
  std::mutex mutex;
  std::condition_variable changed;
  int passes = 0;
  bool release = false;
  // Runs inside each pass. The first pass stops here until release is set, and wait gives up the
  // mutex meanwhile so the test thread can go on. A later pass finds release already true and goes
  // straight through.
  engine_.before_write_phase = [&] {
    std::unique_lock<std::mutex> lock(mutex);
    ++passes;
    changed.notify_all();
    changed.wait(lock, [&] { return release; });
  };
  std::thread runner([&] { kb_sync_if_enabled(engine_, workspace_.db()); });
  {
    std::unique_lock<std::mutex> lock(mutex);
    // The runner must be inside its pass before the calls below. Otherwise this thread could
    // become the one running the pass and wait in the hook for a release that only it can give.
    changed.wait(lock, [&] { return passes == 1; });
  }
  kb_sync_if_enabled(engine_, workspace_.db());  // both return at once: a pass is running
  kb_sync_if_enabled(engine_, workspace_.db());
  {
    std::lock_guard<std::mutex> lock(mutex);
    release = true;
    changed.notify_all();
  }
  // The join comes before the reads of passes and the engine's flags, so they need no lock. The
  // two requests merge into one, giving 1 held pass plus 1 more, 2 in all.
  runner.join();
  EXPECT_EQ(passes, 2);
  EXPECT_FALSE(engine_.sync_running);
  EXPECT_FALSE(engine_.indexing);
}

TEST_F(KbIndexTest, AGarbageIndexIsReplacedByAFreshPrivateOne) {
  page("Epsilon", {"words"});
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the index is opened.
  std::ofstream(index_path()) << "this is not a database at all, not even close to one......";
  int requested = 0;
  engine_.request_pass = [&] { ++requested; };
  Result<KbStatus> status = kb_status_ensure_open(engine_, workspace_.db());
  ASSERT_TRUE(status.ok()) << status.error().text();
  EXPECT_TRUE(status->db_exists);
  EXPECT_EQ(requested, 1);  // a fresh file asks for a pass
  EXPECT_EQ(sync().source_count, 1u);
  struct stat info {};
  // The engine's connection is still open, so the "-wal" and "-shm" files exist and can be checked
  // too; SQLite normally removes them when the last connection closes.
  for (const char* suffix : {"", "-wal", "-shm"}) {
    ASSERT_EQ(::stat((index_path().string() + suffix).c_str(), &info), 0) << suffix;
    EXPECT_EQ(info.st_mode & 0777, 0600u) << suffix;
  }
}

TEST_F(KbIndexTest, AnIndexDeletedWhileOpenIsReopenedByTheNextWriter) {
  std::string id = page("Zeta", {"words"});
  sync();
  // The engine keeps its connection to the deleted file. On POSIX systems writes through it would
  // still succeed but land in a file that no longer has a name, so the writer has to notice and
  // reopen.
  remove_kb_index_files(index_path());
  int requested = 0;
  engine_.request_pass = [&] { ++requested; };
  kb_index_page(engine_, workspace_.db(), id);
  EXPECT_TRUE(std::filesystem::exists(index_path()));
  EXPECT_EQ(requested, 1);
  // The hook above only counts and runs no pass, so this row can only have come from the page job
  // itself, written into the new file.
  EXPECT_EQ(index_rows("SELECT source_id FROM kb_sources"), Strings{"page:" + id});
}

TEST_F(KbIndexTest, ADamagedIndexFoundByAPassIsRebuilt) {
  page("Eta", {"words"});
  sync();
  {
    // Overwrite the pages behind the open connection: SQLite now finds it malformed.
    std::fstream file(index_path(), std::ios::in | std::ios::out | std::ios::binary);
    // The SQLite header takes up the first 100 bytes and is left whole, so the file still looks
    // like a database and the damage shows only once its pages are read.
    file.seekp(100);
    file << std::string(8000, '\x7f');
  }
  // Drops the open connection, so the pass has to open the damaged file anew.
  close_kb_connection(engine_);
  KbStatus status = sync();
  EXPECT_EQ(status.source_count, 1u);
  EXPECT_FALSE(status.last_error.has_value());
}

TEST_F(KbIndexTest, WithoutADataFolderTheIndexGoesToAPrivateTemporaryFolder) {
  lock_db(workspace_.db()).value()->config.active_data_dir.clear();
  TempDir temporary;
  std::filesystem::path path;
  {
    // TMPDIR is changed for this block only, so the path must be worked out inside it and kept in
    // the variable declared outside.
    ScopedEnv tmpdir("TMPDIR", temporary.path().c_str());
    path = kb_index_path(workspace_.db());
  }
  EXPECT_EQ(path, temporary.path() / ("quirlo-" + std::to_string(::geteuid())) / kKbIndexFileName);
  struct stat info {};
  // Nothing has opened an index under this folder, so its existence shows that kb_index_path
  // creates the folder itself, named after the effective user id and closed to other users.
  ASSERT_EQ(::stat(path.parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(KbIndexTest, SwitchingFoldersOffRemovesFileSources) {
  TempDir notes;
  write_text(notes / "a.md", "# A\nalpha");
  set("workspaceFolders", R"([{"path":")" + notes.path().string() + R"(","name":"Notes"}])");
  // The workspace has no pages, so the one source counted is the note file, and it must be gone
  // after the next pass with folders off.
  EXPECT_EQ(sync().source_count, 1u);
  set("kb_include_folders", "false");
  EXPECT_EQ(sync().source_count, 0u);
}

}  // namespace
}  // namespace quirlo::testing
