// The full pass writes in batches with the entity-link indexes dropped and remembers entities
// between sources; the page job rewrites only its own page's links. Each must leave exactly the
// index that writing every source on its own, replacing every link and recounting gives.
#include <array>
#include <fstream>
#include <random>
#include <sstream>

#include "kb/kb_test_support.h"
#include "kb/queries.h"
#include "kb/scratch_fill.h"
#include "kb/writer.h"
#include "support/small_disk.h"
#include "support/temp_dir.h"
#include "util/json.h"

namespace quirlo::testing {
namespace {

using Strings = std::vector<std::string>;

// Every row of the index in a fixed order, entities by name (their ids depend on history). An
// entity's display name and type follow the order sources were written in, so they are compared
// only after full passes.
Strings dump_index(Connection& conn, bool entity_names) {
  const char* queries[] = {
      "SELECT quote(source_id) || quote(kind) || quote(ref_id) || quote(title) || quote(icon) || "
      "quote(content_hash) || quote(updated_at) FROM kb_sources ORDER BY source_id",
      "SELECT quote(event_id) || quote(source_id) || quote(block_id) || quote(line_start) || "
      "quote(heading_path) || quote(body) || quote(search_tokens) || quote(event_time) FROM "
      "kb_events ORDER BY event_id",
      "SELECT quote(f.event_id) || quote(f.title_tokens) || quote(f.heading_tokens) || "
      "quote(f.body_tokens) || quote(f.rowid = e.rowid) FROM kb_events_fts f LEFT JOIN kb_events "
      "e ON e.event_id = f.event_id ORDER BY f.event_id",
      entity_names ? "SELECT quote(norm_name) || quote(display_name) || quote(entity_type) || "
                     "quote(doc_freq) FROM kb_entities ORDER BY norm_name"
                   : "SELECT quote(norm_name) || quote(doc_freq) FROM kb_entities ORDER BY "
                     "norm_name",
      "SELECT quote(ee.event_id) || quote(ent.norm_name) || quote(ee.weight) || quote(ee.signal) "
      "FROM kb_event_entities ee JOIN kb_entities ent ON ent.entity_id = ee.entity_id ORDER BY "
      "ee.event_id, ent.norm_name",
      "SELECT quote(source_page_id) || quote(target_page_id) FROM kb_page_links ORDER BY 1",
      "SELECT name FROM sqlite_schema WHERE type = 'index' ORDER BY name",
  };
  Strings rows;
  for (const char* sql : queries) {
    Statement stmt = conn.prepare(sql).value();
    while (stmt.step().value()) rows.push_back(stmt.text(0).value());
    rows.push_back("--");
  }
  // The full-text index itself must agree with the rows it indexes, read through this connection
  // (a fill writes it through another).
  rows.push_back(
      conn.exec("INSERT INTO kb_events_fts (kb_events_fts) VALUES ('integrity-check')").ok()
          ? "full-text index sound"
          : "full-text index damaged: " + conn.last_error().text());
  return rows;
}

Strings split_lines(const std::string& text) {
  Strings lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Empty when equal; otherwise the first rows that differ (the dumps are long).
std::string difference(const Strings& a, const Strings& b) {
  for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    const std::string left = i < a.size() ? a[i] : "(none)";
    const std::string right = i < b.size() ? b[i] : "(none)";
    if (left != right) return "row " + std::to_string(i) + ":\n  " + left + "\n  " + right;
  }
  return "";
}

class KbBulkIndexTest : public KbTest {
 protected:
  // Pages of words, tags, links, code and headings drawn from small vocabularies, so entities
  // are shared, merged and change type and display name from page to page.
  void generate(int pages) {
    const Strings titles = {"garden", "River", "知识管理", "notes_2024", "py3.11", "晚餐食谱"};
    for (int p = 0; p < pages; ++p) {
      const std::string title = p % 7 == 0 ? "Atlas" : titles[rng_() % titles.size()] + " page";
      ids_.push_back(workspace_.add_page(title));
      const int blocks = 2 + static_cast<int>(rng_() % 9);
      for (int b = 0; b < blocks; ++b) add_block(ids_.back(), b);
    }
    for (int l = 0; l < pages * 2; ++l) link_any();
  }

  void add_block(const std::string& page, int order) {
    const Strings words = {"garden", "River",  "river",    "知识管理", "设计方法", "budget",
                           "Budget", "travel", "会议纪要", "design",   "atlas",    "Atlas"};
    const Strings marks = {"#garden",   "#知识",
                           "[[Atlas]]", "[[Project Atlas|atlas]]",
                           "`kb_sync`", "<code>river</code>",
                           "#river"};
    std::string text;
    const int count = 3 + static_cast<int>(rng_() % 40);
    for (int w = 0; w < count; ++w) {
      if (!text.empty()) text += ' ';
      text += rng_() % 6 == 0 ? marks[rng_() % marks.size()] : words[rng_() % words.size()];
    }
    const std::string type = order % 5 == 3 ? "heading2" : "paragraph";
    workspace_.add_block(page, type, "<p>" + text + "</p>", text, "{}", order);
  }

  // Its ends drawn one at a time: the order a call's arguments are computed in differs by
  // compiler, and the saved answers were written with the target drawn first.
  void link_any() {
    const std::string& to = ids_[rng_() % ids_.size()];
    const std::string& from = ids_[rng_() % ids_.size()];
    link(from, to);
  }

  void link(const std::string& from, const std::string& to) {
    exec("INSERT OR IGNORE INTO page_links (source_page_id, target_page_id) VALUES ('" + from +
         "', '" + to + "')");
  }

  // The plain computation: a new index file, each live page written with statements of its own
  // in a transaction of its own, every link replaced, the frequencies recounted.
  Strings plain_index(bool entity_names = true) {
    const std::filesystem::path path =
        folder_.path() / ("plain" + std::to_string(++plain_) + ".db");
    Connection conn = kb_init_schema(path).value();
    std::vector<KbPageSource> pages = kb_load_all_page_sources(workspace_.conn()).value();
    for (const KbPageSource& page : pages) {
      Transaction transaction = Transaction::begin(conn).value();
      const std::string id = "page:" + page.id;
      EXPECT_TRUE(kb_write_source(conn, page_source_record(page, kb_page_content_hash(page)),
                                  kb_events_from_page(page, id))
                      .ok());
      EXPECT_TRUE(transaction.commit().ok());
    }
    EXPECT_TRUE(
        kb_replace_page_links(conn, kb_read_live_page_links(workspace_.conn()).value()).ok());
    EXPECT_TRUE(kb_recount_doc_freq(conn).ok());
    return dump_index(conn, entity_names);
  }

  Strings engine_index(bool entity_names = true) {
    return dump_index(*lock_kb(engine_).value()->conn, entity_names);
  }

  // Fixed ids and times, so answers can be kept in a file.
  void fix_ids_and_times() {
    exec("PRAGMA foreign_keys = OFF");
    exec(
        "UPDATE page_links SET source_page_id = (SELECT printf('p%03d', p.rowid) FROM pages p "
        "WHERE p.id = source_page_id), target_page_id = (SELECT printf('p%03d', p.rowid) FROM "
        "pages p WHERE p.id = target_page_id)");
    exec(
        "UPDATE blocks SET page_id = (SELECT printf('p%03d', p.rowid) FROM pages p WHERE p.id = "
        "blocks.page_id), id = printf('b%04d', rowid), updated_at = "
        "printf('2026-02-0%dT00:00:00+00:00', 1 + rowid % 7)");
    exec(
        "UPDATE pages SET id = printf('p%03d', rowid), updated_at = "
        "printf('2026-01-0%dT00:00:00+00:00', 1 + rowid % 5)");
    exec("PRAGMA foreign_keys = ON");
  }

  static Json search_answer(Connection& conn, const char* query, int limit, unsigned hops) {
    Json answer = kb_search_result_json(
        kb_run_search(conn, query, static_cast<uint64_t>(limit), hops).value());
    answer["elapsedMs"] = 0;
    return answer;
  }

  // The text kept in testdata under that name (QUIRLO_WRITE_KB_ANSWERS keeps `text` first).
  static std::string kept_text(const std::string& name, const std::string& text) {
    const std::string file = std::string(QUIRLO_KB_TESTDATA) + "/" + name;
    if (std::getenv("QUIRLO_WRITE_KB_ANSWERS")) std::ofstream(file) << text;
    std::stringstream kept;
    kept << std::ifstream(file).rdbuf();
    return kept.str();
  }

  static void expect_kept_answers(const Json& answers, const std::string& name) {
    const std::string text = to_json_text(answers);
    EXPECT_EQ(text, kept_text(name, text));
  }

  std::mt19937 rng_{11};
  Strings ids_;
  TempDir folder_;
  int plain_ = 0;
};

TEST_F(KbBulkIndexTest, PassesAndPageJobsLeaveThePlainIndex) {
  generate(60);
  sync(true);
  const Strings full = engine_index();
  ASSERT_GT(full.size(), 300u);
  EXPECT_EQ(difference(full, plain_index()), "");

  // Edits, a trashed page, links gained and lost; each touched page's job runs.
  Strings touched;
  for (int i = 0; i < 8; ++i) {
    const std::string& page = ids_[rng_() % ids_.size()];
    exec("DELETE FROM blocks WHERE page_id = '" + page + "' AND sort_order = 1");
    add_block(page, 20 + i);
    link(page, ids_[rng_() % ids_.size()]);
    const std::string& from = ids_[rng_() % ids_.size()];
    link(from, page);
    touched.push_back(page);
  }
  exec("DELETE FROM page_links WHERE source_page_id = '" + touched[0] + "'");
  exec("UPDATE pages SET is_trashed = 1 WHERE id = '" + touched[1] + "'");
  for (const std::string& page : touched) kb_index_page(engine_, workspace_.db(), page);
  EXPECT_EQ(difference(engine_index(false), plain_index(false)), "");

  // An unchanged pass changes nothing; a pass after more edits again gives the plain index.
  sync();
  EXPECT_EQ(difference(engine_index(false), plain_index(false)), "");
  exec("UPDATE pages SET is_trashed = 0 WHERE id = '" + touched[1] + "'");
  exec(
      "UPDATE blocks SET plain_text = 'garden Atlas #river', content = '<p>[[River]]</p>' WHERE "
      "sort_order = 0 AND page_id = '" +
      ids_[3] + "'");
  sync();
  EXPECT_EQ(difference(engine_index(false), plain_index(false)), "");

  // A full pass again, on an index already full.
  sync(true);
  EXPECT_EQ(difference(engine_index(), plain_index()), "");
}

// Every page read at once (blocks in table order, then put in each page's order) gives what
// reading each page alone in the engine's order gives: blocks stored out of their page's order,
// interleaved with another page's, equal sort orders (by rowid), negative and fractional ones, a
// sort order stored as text, and a trashed page left out.
TEST_F(KbBulkIndexTest, ReadingEveryPageAtOnceReadsEachAsReadingItAlone) {
  generate(12);
  for (const std::string& page : ids_) {
    exec("UPDATE blocks SET sort_order = (rowid * 7) % 5 - 2 WHERE page_id = '" + page + "'");
  }
  const std::string a = workspace_.add_page("interleaved a");
  const std::string b = workspace_.add_page("interleaved b");
  for (int order : {3, 1, 2, 1, 0}) {
    add_block(a, order);
    add_block(b, 4 - order);
  }
  exec("UPDATE blocks SET sort_order = 1.5 WHERE page_id = '" + ids_[0] + "' AND rowid IN " +
       "(SELECT rowid FROM blocks WHERE page_id = '" + ids_[0] + "' ORDER BY rowid LIMIT 1)");
  exec("UPDATE blocks SET sort_order = 'later' WHERE page_id = '" + ids_[1] + "' AND rowid IN " +
       "(SELECT rowid FROM blocks WHERE page_id = '" + ids_[1] + "' ORDER BY rowid LIMIT 1)");
  const std::string trashed = workspace_.add_page("trashed", "", /*trashed=*/true);
  add_block(trashed, 0);

  auto describe = [](const KbPageSource& page) {
    Strings out = {page.id + "|" + page.title + "|" + page.page_type};
    for (const KbPageBlock& block : page.blocks) {
      out.push_back(block.id + "|" + block.block_type + "|" + block.content + "|" +
                    block.plain_text + "|" + block.props_json + "|" + block.updated_at);
    }
    return out;
  };
  Connection& conn = workspace_.conn();
  const std::vector<KbPageSource> all = kb_load_all_page_sources(conn).value();
  Strings ids;
  for (const KbPageSource& page : all) {
    ids.push_back(page.id);
    const std::optional<KbPageSource> alone = kb_load_page_source(conn, page.id).value();
    ASSERT_TRUE(alone.has_value());
    EXPECT_EQ(describe(page), describe(*alone));
  }
  Strings live;
  Statement pages =
      conn.prepare("SELECT id FROM pages WHERE is_trashed = 0 ORDER BY sort_order, rowid").value();
  while (pages.step().value()) live.push_back(pages.text(0).value());
  EXPECT_EQ(ids, live);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), trashed), 0);
}

// The first pass of an empty index is written as a full pass; a pass that reads every page
// because many changed writes them in batches. Both end with the plain index.
TEST_F(KbBulkIndexTest, FillingAnEmptyIndexAndPassesOverManyChangesLeaveThePlainIndex) {
  generate(60);
  // Scratch files left by a fill that stopped (here not even databases) are replaced.
  const std::filesystem::path scratch = KbScratchFill::folder(index_path());
  std::filesystem::create_directories(scratch);
  for (const char* name : {"text.db", "links.db"})
    std::ofstream(scratch / name) << "not a database";
  sync();
  EXPECT_EQ(difference(engine_index(), plain_index()), "");
  EXPECT_FALSE(std::filesystem::exists(scratch));

  // More than an eighth of the pages changed, one of them trashed.
  for (int i = 0; i < 20; ++i) add_block(ids_[static_cast<size_t>(i) * 3], 40 + i);
  exec("UPDATE pages SET is_trashed = 1 WHERE id = '" + ids_[6] + "'");
  sync();
  EXPECT_EQ(difference(engine_index(false), plain_index(false)), "");

  // A page job that made the file before the first pass: that pass fills the rest of it.
  close_kb_connection(engine_);
  remove_kb_index_files(index_path());
  kb_index_page(engine_, workspace_.db(), ids_[1]);
  ASSERT_EQ(index_count("kb_sources"), 1);
  sync();
  EXPECT_EQ(difference(engine_index(false), plain_index(false)), "");

  // A fill stopped before it wrote its entities: the next pass fills the index again.
  {
    KbGuard guard = lock_kb(engine_).value();
    ASSERT_TRUE(
        guard->conn
            ->exec("PRAGMA foreign_keys = OFF; DELETE FROM kb_entities; INSERT INTO kb_meta "
                   "(key, value) VALUES ('fill_pending', '1'); PRAGMA foreign_keys = ON")
            .ok());
  }
  sync();
  EXPECT_EQ(difference(engine_index(false), plain_index(false)), "");
  EXPECT_TRUE(index_rows("SELECT key FROM kb_meta WHERE key = 'fill_pending'").empty());
}

// A fill writes its full-text rows into a scratch file beside the index and copies them in at
// the end. Wherever a full disk stops it, the pass fails, leaves no scratch file and an index
// that counts as unfilled, and the first pass with room fills it as if nothing had happened.
TEST_F(KbBulkIndexTest, AFillStoppedByAFullDiskLeavesNothingHalfWayAndIsMadeAgain) {
  generate(40);
  const std::filesystem::path folder = folder_.path() / "small";
  {
    DbGuard guard = lock_db(workspace_.db()).value();
    guard->config.active_data_dir = folder.string();
  }
  const std::filesystem::path scratch = KbScratchFill::folder(folder / kKbIndexFileName);
  // Stopped while opening, while writing pages, while copying the full-text rows, at the end.
  for (size_t kib : {128, 512, 768, 1024, 1536}) {
    SCOPED_TRACE(std::to_string(kib) + " KiB");
    close_kb_connection(engine_);
    SmallDisk disk(folder, kib * 1024);
    if (!disk.why_not().empty()) GTEST_SKIP() << disk.why_not();
    Result<KbStatus> stopped = kb_sync_index(engine_, workspace_.db(), false);
    ASSERT_FALSE(stopped.ok());
    EXPECT_NE(stopped.error().text().find("disk is full"), std::string::npos)
        << stopped.error().text();
    ASSERT_TRUE(disk.grow(64 << 20));
    EXPECT_FALSE(std::filesystem::exists(scratch));
    sync();
    EXPECT_FALSE(std::filesystem::exists(scratch));
    EXPECT_EQ(difference(engine_index(), plain_index()), "");
    EXPECT_TRUE(index_rows("SELECT key FROM kb_meta WHERE key = 'fill_pending'").empty());
    close_kb_connection(engine_);
  }
}

TEST_F(KbBulkIndexTest, AnIndexFromBeforeRowidsFollowedEventsIsRenumberedOnOpening) {
  generate(5);
  sync(true);
  const Strings before = engine_index();
  close_kb_connection(engine_);
  {
    // Shift every full-text row to a rowid of its own and forget the marker, as an older file.
    Connection conn = Connection::open_file(index_path()).value();
    ASSERT_TRUE(conn.exec("CREATE TEMP TABLE moved AS SELECT rowid + 1000 AS r, * FROM "
                          "kb_events_fts; DELETE FROM kb_events_fts; INSERT INTO kb_events_fts "
                          "(rowid, event_id, title_tokens, heading_tokens, body_tokens) SELECT * "
                          "FROM moved; INSERT INTO kb_events_fts (rowid, event_id, title_tokens, "
                          "heading_tokens, body_tokens) VALUES (5, 'gone#c0', 'x', 'y', 'z'); "
                          "DELETE FROM kb_meta WHERE key = 'fts_rowids';")
                    .ok());
  }
  sync();
  EXPECT_EQ(difference(engine_index(), before), "");
  add_block(ids_[0], 30);
  kb_index_page(engine_, workspace_.db(), ids_[0]);
  EXPECT_EQ(difference(engine_index(false), plain_index(false)), "");
}

TEST_F(KbBulkIndexTest, AnIndexWithTheNarrowEntityIndexGetsTheWideOneAndAnswersAlike) {
  generate(8);
  sync(true);
  const Json before = kb_hits_json(kb_entity_events_body(engine_, "garden", 8).value());
  close_kb_connection(engine_);
  {
    // As an older file: the entity index without weights and no time index.
    Connection conn = Connection::open_file(index_path()).value();
    ASSERT_TRUE(
        conn.exec("DROP INDEX idx_kb_ee_entity_weight; DROP INDEX idx_kb_events_time; "
                  "CREATE INDEX idx_kb_ee_entity ON kb_event_entities(entity_id, event_id);")
            .ok());
  }
  sync();
  EXPECT_EQ(index_rows("SELECT name FROM sqlite_master WHERE name IN ('idx_kb_ee_entity', "
                       "'idx_kb_ee_entity_weight', 'idx_kb_events_time') ORDER BY name"),
            (Strings{"idx_kb_ee_entity_weight", "idx_kb_events_time"}));
  EXPECT_EQ(kb_hits_json(kb_entity_events_body(engine_, "garden", 8).value()), before);
  EXPECT_FALSE(before.empty());
}

TEST_F(KbBulkIndexTest, EntityLinksWithRowidsAreKeyedOnceOnOpeningAndAnswerAlike) {
  generate(8);
  sync(true);
  const Strings before = engine_index();
  const Json answer = search_answer(*lock_kb(engine_).value()->conn, "garden", 12, 1);
  close_kb_connection(engine_);
  {
    // As an older file: the links in a table with rowids, in no particular order.
    Connection conn = Connection::open_file(index_path()).value();
    ASSERT_TRUE(
        conn.exec("PRAGMA foreign_keys = OFF; CREATE TABLE old_links AS SELECT * FROM "
                  "kb_event_entities; DROP TABLE kb_event_entities; CREATE TABLE "
                  "kb_event_entities (event_id TEXT NOT NULL REFERENCES kb_events(event_id) ON "
                  "DELETE CASCADE, entity_id INTEGER NOT NULL REFERENCES kb_entities(entity_id) "
                  "ON DELETE CASCADE, weight REAL NOT NULL DEFAULT 1.0, signal TEXT NOT NULL "
                  "DEFAULT 'term', PRIMARY KEY (event_id, entity_id)); INSERT INTO "
                  "kb_event_entities SELECT * FROM old_links ORDER BY random(); DROP TABLE "
                  "old_links; CREATE INDEX idx_kb_ee_entity_weight ON kb_event_entities(entity_id, "
                  "event_id, weight);")
            .ok());
  }
  ASSERT_TRUE(kb_status_ensure_open(engine_, workspace_.db()).ok());
  EXPECT_EQ(index_rows("SELECT wr || '' FROM pragma_table_list WHERE name = 'kb_event_entities'"),
            Strings{"1"});
  EXPECT_EQ(difference(engine_index(), before), "");
  EXPECT_EQ(search_answer(*lock_kb(engine_).value()->conn, "garden", 12, 1), answer);
  EXPECT_FALSE(answer["hits"].empty());
  // Pages written after it still leave the plain index.
  add_block(ids_[0], 30);
  kb_index_page(engine_, workspace_.db(), ids_[0]);
  exec("UPDATE pages SET is_trashed = 1 WHERE id = '" + ids_[1] + "'");
  kb_index_page(engine_, workspace_.db(), ids_[1]);
  EXPECT_EQ(difference(engine_index(false), plain_index(false)), "");
}

// A fill leaves the rows the build before it left (the file was written by that build): events,
// token strings and entities of every kind of block stay what they were.
TEST_F(KbBulkIndexTest, AFillLeavesTheRowsItLeftBefore) {
  generate(40);
  const std::string kinds = workspace_.add_page("设计方法 with camelCaseWords");
  const std::vector<std::array<std::string, 3>> blocks = {
      {"heading1", "Release plan v2.3", "{}"},
      {"heading3", "知识管理的方法", "{}"},
      {"paragraph",
       "<p>See <a data-wiki-target=\"Atlas &amp; River\">it</a> at https://example.org/a?b=1 "
       "and 127.0.0.1:8080, not 1.2.3.4a; HTTPServer2 parses JSONValue x86_64 #tag_one "
       "#ff00aa 数据库性能导致查询变慢以及内存泄漏问题 React组件</p>",
       "{}"},
      {"code", "fn main() { kbSync(); }", "{\"language\":\"rust\"}"},
      {"divider", "", "{}"},
      {"toggle", "Details", "{\"childrenText\":\"<p>hidden `inline_code` [[Garden|g]]</p>\"}"},
      {"quote", "为什么 我们 需要 知识图谱", "{}"},
      {"paragraph", "<p><code>river.flow()</code> 2024 12345 123456 ab</p>", "{}"},
      {"bookmark", "", "{\"bookmarkTitle\":\"Quartz Docs\",\"url\":\"https://quartz.test\"}"},
  };
  int64_t order = 0;
  for (const auto& [type, content, props] : blocks) {
    std::string plain = content;
    if (type == "paragraph") plain = plain.substr(3, plain.size() - 7);
    workspace_.add_block(kinds, type, content, plain, props, order++);
  }
  fix_ids_and_times();
  sync();
  Strings rows = engine_index();
  ASSERT_GT(rows.size(), 300u);
  // One line a row: a text's line breaks are kept as "\n".
  std::string text;
  for (std::string& row : rows) {
    for (size_t at = row.find('\n'); at != std::string::npos; at = row.find('\n', at + 2)) {
      row.replace(at, 1, "\\n");
    }
    text += row + "\n";
  }
  EXPECT_EQ(difference(rows, split_lines(kept_text("fill_rows.txt", text))), "");
}

// Search, related content and entity events answer exactly what they answered when every hit
// query read whole rows (the file was written by that build, on this workspace).
TEST_F(KbBulkIndexTest, AnswersStayAsTheyWere) {
  generate(60);
  fix_ids_and_times();
  sync(true);

  Json answers = Json::array();
  Connection& conn = *lock_kb(engine_).value()->conn;
  for (const char* query : {"garden", "river design", "知识", "知识管理", "atlas", "#garden",
                            "budget travel", "kb_sync", "project atlas", "会议纪要 river"}) {
    for (const auto& [limit, hops] : {std::pair{12, 1u}, std::pair{3, 0u}}) {
      answers.push_back(search_answer(conn, query, limit, hops));
    }
  }
  for (const char* page : {"p001", "p020", "p059"}) {
    std::string text;
    for (const std::string& row :
         index_rows(std::string("SELECT body FROM kb_events WHERE source_id = 'page:") + page +
                    "' ORDER BY event_id")) {
      text += row + "\n";
    }
    for (int limit : {12, 3}) {
      KbRelatedContext context{"workspace_page", page, "Atlas", text};
      Json answer = kb_related_result_json(
          kb_related_for_context_body(engine_, context, static_cast<uint64_t>(limit)).value());
      answer["elapsedMs"] = 0;
      answers.push_back(std::move(answer));
    }
  }
  for (const char* name : {"garden", "Atlas", "知识", "riv"}) {
    answers.push_back(kb_hits_json(kb_entity_events_body(engine_, name, 8).value()));
  }
  expect_kept_answers(answers, "answers.json");
}

// Search over a workspace whose words are common, middling and rare, so the hop meets hundreds
// of candidates with long and short entity link lists and many equal scores, and links make the
// linked-page bonus count: every limit answers the hits, scores and order it answered when
// every link of the hop's entities was read and scored (the file was written by that build).
TEST_F(KbBulkIndexTest, SearchAnswersOverManyLinksAndTiesStayAsTheyWere) {
  // Word i of the vocabulary is used about 1 / (i + 1) as often as the first.
  Strings vocabulary;
  for (const char* word : {"garden", "river",  "budget", "travel",  "design", "meeting", "summer",
                           "recipe", "atlas",  "harbor", "lantern", "meadow", "orchard", "pepper",
                           "quartz", "saddle", "timber", "velvet",  "walnut", "yonder"}) {
    vocabulary.push_back(word);
  }
  for (const char* word : {"知识管理", "设计方法", "会议纪要", "晚餐食谱", "旅行计划"}) {
    vocabulary.push_back(word);
  }
  for (int i = 0; i < 60; ++i) vocabulary.push_back("term" + std::to_string(i));
  std::vector<double> weights;
  for (size_t i = 0; i < vocabulary.size(); ++i) weights.push_back(1.0 / double(i + 1));
  std::discrete_distribution<size_t> pick(weights.begin(), weights.end());
  const Strings titles = {"Garden", "Harbor notes", "知识管理", "Atlas", "Timber"};
  for (int p = 0; p < 220; ++p) {
    ids_.push_back(workspace_.add_page(titles[rng_() % titles.size()]));
    const int blocks = 1 + static_cast<int>(rng_() % 6);
    for (int b = 0; b < blocks; ++b) {
      std::string text;
      // Short blocks of few words, so many events carry the same entities and weights.
      const int count = 1 + static_cast<int>(rng_() % 5);
      for (int w = 0; w < count; ++w) {
        text += (w ? " " : "") + vocabulary[pick(rng_)];
      }
      if (rng_() % 9 == 0) text += " #garden";
      workspace_.add_block(ids_.back(), b % 4 == 3 ? "heading2" : "paragraph",
                           "<p>" + text + "</p>", text, "{}", b);
    }
  }
  for (int l = 0; l < 300; ++l) link_any();
  fix_ids_and_times();
  sync(true);

  Json answers = Json::array();
  Connection& conn = *lock_kb(engine_).value()->conn;
  for (const char* query : {"garden", "harbor lantern", "quartz", "term7", "term42 meadow",
                            "知识管理", "atlas timber", "#garden", "yonder", "nothing here"}) {
    for (int limit : {24, 50, 5, 1}) answers.push_back(search_answer(conn, query, limit, 1));
  }
  expect_kept_answers(answers, "hop_answers.json");
  ASSERT_NE(to_json_text(answers).find("hyperedge"), std::string::npos);
}

// Hundreds of hop candidates with one score: the search keeps only its best few hundred, but
// equal scores are ordered by event time, so the latest events, met last, still come first.
TEST_F(KbBulkIndexTest, EqualHopScoresBeyondTheKeptOnesStillRankByTime) {
  page("Seed", {"zephyr quokka"});
  for (int i = 0; i < 300; ++i) page("Note", {"quokka"});
  for (int i = 0; i < 200; ++i) page("Filler", {"plain words"});
  fix_ids_and_times();
  sync(true);
  KbGuard guard = lock_kb(engine_).value();
  Connection& conn = *guard->conn;
  // Later event ids are later in time: the latest arrive last.
  ASSERT_TRUE(conn.exec("UPDATE kb_events SET event_time = event_id").ok());
  for (int limit : {2, 6}) {
    const KbSearchResult result = kb_run_search(conn, "zephyr", limit, 1).value();
    Strings hop;
    for (const KbHit& hit : result.hits) {
      if (hit.match_kind == "hyperedge") hop.push_back(hit.row.event_id);
    }
    Strings latest;
    Statement stmt = conn.prepare(
                             "SELECT event_id FROM kb_events WHERE body = 'quokka' "
                             "ORDER BY event_id DESC LIMIT ?1")
                         .value();
    stmt.bind(1, static_cast<int64_t>(limit - 1));
    while (stmt.step().value()) latest.push_back(stmt.text(0).value());
    ASSERT_EQ(latest.size(), static_cast<size_t>(limit - 1));
    EXPECT_EQ(hop, latest) << "limit " << limit;
  }
}

// Search keeps its statements prepared on the index connection: after a full pass has dropped and
// made again the tables they read, and inside a transaction the caller holds, they answer what a
// fresh connection answers.
TEST_F(KbBulkIndexTest, KeptSearchStatementsAnswerAsAFreshConnection) {
  generate(30);
  sync(true);
  auto answers = [](Connection& conn) {
    Json out = Json::array();
    for (const char* query : {"garden", "river design", "知识管理", "#garden"}) {
      Json answer = kb_search_result_json(kb_run_search(conn, query, 12, 1).value());
      answer["elapsedMs"] = 0;
      out.push_back(std::move(answer));
    }
    return to_json_text(out);
  };
  const std::filesystem::path path = *lock_kb(engine_).value()->db_path;
  answers(*lock_kb(engine_).value()->conn);
  sync(true);
  Connection fresh = Connection::open_file(path).value();
  const std::string expected = answers(fresh);
  ASSERT_NE(expected.find("hyperedge"), std::string::npos);

  KbGuard guard = lock_kb(engine_).value();
  Connection& kept = *guard->conn;
  EXPECT_EQ(answers(kept), expected);
  ASSERT_TRUE(kept.exec("BEGIN").ok());
  EXPECT_EQ(answers(kept), expected);
  EXPECT_FALSE(kept.autocommit());
  EXPECT_TRUE(kept.exec("ROLLBACK").ok());
}

// The heaviest events by summed link weight: the same events, sums and order as SQLite's grouped
// sum over the joined rows, for entity sets with many equal sums and with sums of many links,
// and with an event whose row is gone but whose links stay.
TEST_F(KbBulkIndexTest, HeaviestEventsAreWhatTheGroupedSumAnswers) {
  generate(60);
  sync();
  Connection& conn = *lock_kb(engine_).value()->conn;
  auto ids_of = [&](const std::string& sql) {
    std::vector<int64_t> ids;
    Statement stmt = conn.prepare(sql).value();
    while (stmt.step().value()) ids.push_back(stmt.integer(0).value());
    return ids;
  };
  const std::string busiest =
      "(SELECT event_id FROM kb_event_entities GROUP BY event_id ORDER BY COUNT(*) DESC, "
      "event_id LIMIT 1)";
  ASSERT_TRUE(conn.exec("PRAGMA foreign_keys = OFF; DELETE FROM kb_events WHERE event_id = (SELECT "
                        "event_id FROM "
                        "kb_event_entities ORDER BY weight DESC, event_id LIMIT 1)")
                  .ok());
  const std::vector<std::vector<int64_t>> sets = {
      ids_of("SELECT entity_id FROM kb_event_entities WHERE event_id = " + busiest),
      ids_of("SELECT entity_id FROM kb_entities ORDER BY doc_freq DESC, entity_id LIMIT 3"),
      ids_of("SELECT entity_id FROM kb_entities ORDER BY doc_freq DESC, entity_id LIMIT 1"),
      ids_of("SELECT entity_id FROM kb_entities ORDER BY doc_freq, entity_id LIMIT 5"),
      {},
  };
  Statement grouped = conn.prepare(
                              "SELECT e.event_id, SUM(ee.weight) AS w FROM kb_event_entities ee "
                              "JOIN kb_events e ON e.event_id = ee.event_id JOIN kb_sources s ON "
                              "s.source_id = e.source_id WHERE ee.entity_id IN (SELECT value FROM "
                              "json_each(?1)) GROUP BY e.event_id ORDER BY w DESC LIMIT ?2")
                          .value();
  for (const std::vector<int64_t>& ids : sets) {
    // Every event too: each one once, with its whole sum, wherever its links fall.
    for (int64_t count : {16, 3, 100000}) {
      std::vector<std::pair<std::string, double>> expected;
      grouped.reset();
      grouped.bind(1, kb_id_list_json(ids)).bind(2, count);
      while (grouped.step().value()) {
        expected.emplace_back(grouped.text(0).value(), grouped.real(1).value());
      }
      std::vector<std::pair<std::string, double>> got;
      KbEntityLinks links = KbEntityLinks::prepare(conn).value();
      KbHitRowReader reader = KbHitRowReader::prepare(conn).value();
      const auto heaviest =
          kb_heaviest_events(reader, links, ids, static_cast<size_t>(count)).value();
      for (const auto& [row, sum] : heaviest) got.emplace_back(row.event_id, sum);
      EXPECT_EQ(got, expected) << kb_id_list_json(ids) << " " << count;
    }
  }
  EXPECT_GT(sets[0].size(), 3u);
}

// Links read for many entities in one statement are each entity's own, in event id order, as
// reading them one entity at a time gives: the busiest entities, one read before, one without
// links and one that does not exist.
TEST_F(KbBulkIndexTest, EntityLinksReadTogetherAreThoseReadOneByOne) {
  generate(60);
  sync();
  Connection& conn = *lock_kb(engine_).value()->conn;
  std::vector<int64_t> ids;
  Statement stmt =
      conn.prepare("SELECT entity_id FROM kb_entities ORDER BY doc_freq DESC, entity_id LIMIT 8")
          .value();
  while (stmt.step().value()) ids.push_back(stmt.integer(0).value());
  ASSERT_TRUE(conn.exec("INSERT INTO kb_entities (norm_name, display_name, entity_type) VALUES "
                        "('zz-unlinked', 'zz-unlinked', 'term')")
                  .ok());
  ids.push_back(query_single_count(conn, "SELECT MAX(entity_id) FROM kb_entities").value());
  ids.push_back(ids.back() + 1000);
  auto listed = [](const KbEntityLinkList& list) {
    std::vector<std::pair<std::string, double>> out;
    for (size_t i = 0; i < list.size(); ++i) out.emplace_back(list.event_id(i), list.weight(i));
    return out;
  };
  KbEntityLinks together = KbEntityLinks::prepare(conn).value();
  ASSERT_TRUE(together.of(ids[2]).ok());
  ASSERT_TRUE(together.read_all(ids).ok());
  KbEntityLinks one_by_one = KbEntityLinks::prepare(conn).value();
  for (int64_t id : ids) {
    const auto expected = listed(*one_by_one.of(id).value());
    EXPECT_EQ(listed(*together.of(id).value()), expected) << id;
    EXPECT_TRUE(std::is_sorted(expected.begin(), expected.end()));
  }
  EXPECT_GT(together.of(ids[0]).value()->size(), 10u);
}

// The totals the writers keep are what counting the rows gives, after every kind of write, on a
// file from before they were kept and after a fill that stopped while it did not keep them.
TEST_F(KbBulkIndexTest, KeptTotalsAreWhatCountingTheRowsGives) {
  auto expect_counted = [&](const std::string& after) {
    EXPECT_EQ(index_rows("SELECT sources || ' ' || events FROM kb_totals"),
              index_rows("SELECT (SELECT COUNT(*) FROM kb_sources) || ' ' || (SELECT COUNT(*) "
                         "FROM kb_events)"))
        << after;
  };
  generate(30);
  sync();
  expect_counted("the fill");
  for (int step = 0; step < 40; ++step) {
    const std::string& page = ids_[rng_() % ids_.size()];
    switch (rng_() % 6) {
      case 0:
        exec("DELETE FROM blocks WHERE page_id = '" + page + "' AND sort_order < 3");
        kb_index_page(engine_, workspace_.db(), page);
        break;
      case 1:
        for (int b = 0; b < 12; ++b) add_block(page, 50 + step * 20 + b);
        kb_index_page(engine_, workspace_.db(), page);
        break;
      case 2:
        exec("UPDATE pages SET is_trashed = 1 - is_trashed WHERE id = '" + page + "'");
        kb_index_page(engine_, workspace_.db(), page);
        break;
      case 3:
        ids_.push_back(workspace_.add_page("new page"));
        add_block(ids_.back(), 0);
        kb_index_page(engine_, workspace_.db(), ids_.back());
        break;
      case 4:
        exec("UPDATE pages SET is_trashed = 1 WHERE id = '" + page + "'");
        sync();
        break;
      default:
        sync(rng_() % 2 == 0);
    }
    expect_counted("step " + std::to_string(step));
  }

  // An older file, and one whose fill stopped with its triggers dropped and its totals stale.
  for (const char* older :
       {"DROP TABLE kb_totals; DROP TRIGGER kb_totals_sources_in; DROP TRIGGER "
        "kb_totals_sources_out; DROP TRIGGER kb_totals_events_in; DROP TRIGGER "
        "kb_totals_events_out",
        "DROP TRIGGER kb_totals_events_in; DELETE FROM kb_events WHERE rowid % 3 = 0; UPDATE "
        "kb_totals SET sources = 7; INSERT INTO kb_meta (key, value) VALUES ('fill_pending', "
        "'1')"}) {
    close_kb_connection(engine_);
    {
      Connection conn = Connection::open_file(index_path()).value();
      ASSERT_TRUE(conn.exec(older).ok()) << older;
    }
    ASSERT_TRUE(kb_status_ensure_open(engine_, workspace_.db()).ok());
    expect_counted(older);
    kb_index_page(engine_, workspace_.db(), ids_[0]);
    expect_counted(older);
  }
  sync();
  expect_counted("the last pass");
  EXPECT_EQ(difference(engine_index(false), plain_index(false)), "");
}

}  // namespace
}  // namespace quirlo::testing
