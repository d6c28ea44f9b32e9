#include "db/search_index.h"

#include <fstream>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "db/links.h"
#include "db/search.h"
#include "db/search_grams.h"
#include "db/search_order.h"
#include "support/workspace.h"
#include "util/unicode.h"

namespace quirlo {
namespace {

// Search as it is computed without any substring index: the full-text phases over their whole
// ranking, then every live title and block read, lower-cased and tested, newest first.
class PlainSearch {
 public:
  PlainSearch(Connection& conn, std::string_view query) : conn_(conn) {
    std::string word;
    for (char32_t c : to_code_points(trim_white_space(query))) {
      if (!is_white_space(c)) {
        append_utf8(word, c);
      } else if (!word.empty()) {
        words_.push_back(std::exchange(word, {}));
      }
    }
    if (!word.empty()) words_.push_back(word);
    for (const std::string& w : words_) needles_.push_back(to_lower(w));
    expression_ = search_match_expression(query);
  }

  std::vector<SearchHit> run() {
    if (!expression_.empty()) {
      ranked_pages();
      ranked_blocks();
    }
    titles();
    blocks();
    if (hits_.size() > kMaxSearchHits) hits_.resize(kMaxSearchHits);
    return hits_;
  }

 private:
  Statement query(const std::string& sql) { return conn_.prepare(sql).value(); }

  void add(const std::string& key, SearchHit hit) {
    if (std::find(keys_.begin(), keys_.end(), key) != keys_.end()) return;
    keys_.push_back(key);
    hits_.push_back(std::move(hit));
  }

  SearchHit page_hit(const Statement& row, int first) {
    SearchHit hit{row.text(first).value(),
                  row.text(first + 1).value(),
                  row.text(first + 2).value(),
                  row.text(first + 3).value(),
                  std::nullopt,
                  {},
                  {}};
    hit.snippet = hit.page_title;
    return hit;
  }

  void ranked_pages() {
    Statement stmt = query(
        "SELECT p.id, p.title, p.icon, p.page_type, p.updated_at FROM pages_fts "
        "JOIN pages p ON p.id = pages_fts.page_id WHERE pages_fts MATCH ?1 AND p.is_trashed = 0 "
        "ORDER BY bm25(pages_fts) ASC LIMIT 15");
    stmt.bind(1, expression_);
    while (stmt.step().value()) {
      SearchHit hit = page_hit(stmt, 0);
      hit.updated_at = stmt.text(4).value();
      add("page:" + hit.page_id, hit);
    }
  }

  void ranked_blocks() {
    Statement ranked =
        query("SELECT block_id FROM blocks_fts WHERE blocks_fts MATCH ?1 ORDER BY rank");
    ranked.bind(1, expression_);
    int found = 0;
    while (found < 20 && ranked.step().value()) {
      Statement live = query(
          "SELECT p.id, p.title, p.icon, p.page_type, b.plain_text, b.props_json, b.updated_at "
          "FROM blocks b JOIN pages p ON p.id = b.page_id WHERE b.id = ?1 AND p.is_trashed = 0");
      const std::string block_id = ranked.text(0).value();
      live.bind(1, block_id);
      if (!live.step().value()) continue;
      ++found;
      SearchHit hit = page_hit(live, 0);
      hit.block_id = block_id;
      std::string source = live.text(4).value();
      if (trim_white_space(source).empty()) {
        source = parse_block_props_or_empty(live.text(5).value()).children_text().value_or("");
      }
      hit.snippet = search_snippet(source, words_.front());
      hit.updated_at = live.text(6).value();
      add("block:" + block_id, hit);
    }
  }

  void titles() {
    Statement stmt = query(
        "SELECT id, title, icon, page_type, updated_at FROM pages WHERE is_trashed = 0 "
        "ORDER BY updated_at DESC");
    while (stmt.step().value()) {
      SearchHit hit = page_hit(stmt, 0);
      hit.updated_at = stmt.text(4).value();
      if (text_matches_all_terms(needles_, hit.page_title)) add("page:" + hit.page_id, hit);
    }
  }

  void blocks() {
    Statement stmt = query(
        "SELECT p.id, p.title, p.icon, p.page_type, b.id, b.block_type, b.content, b.plain_text, "
        "b.props_json, b.updated_at FROM blocks b JOIN pages p ON p.id = b.page_id "
        "WHERE p.is_trashed = 0 ORDER BY b.updated_at DESC");
    while (hits_.size() < kMaxSearchHits && stmt.step().value()) {
      const std::string text =
          searchable_block_text(stmt.text(5).value(), stmt.text(6).value(), stmt.text(7).value(),
                                parse_block_props_or_empty(stmt.text(8).value()));
      if (text.empty() || !text_matches_all_terms(needles_, text)) continue;
      SearchHit hit = page_hit(stmt, 0);
      hit.block_id = stmt.text(4).value();
      hit.snippet = search_snippet(text, words_.front());
      hit.updated_at = stmt.text(9).value();
      add("block:" + *hit.block_id, hit);
    }
  }

  Connection& conn_;
  std::vector<std::string> words_;
  std::vector<std::string> needles_;
  std::string expression_;
  std::vector<std::string> keys_;
  std::vector<SearchHit> hits_;
};

// A few thousand pages and blocks of English and Chinese text, with many equal update times,
// trashed pages, texts kept in properties and letters whose lower case changes length. "Tiel"
// is in most titles and "lorem" in most paragraphs only, so that they have more candidates than
// the index hands out.
class GeneratedSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    std::mt19937 rng(7);
    auto pick = [&](const std::vector<std::string>& from) {
      return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(rng)];
    };
    const std::vector<std::string> words = {
        "garden", "River",  "notes",  "meeting", "the",     "Project",  "design", "budget",
        "travel", "recipe", "review", "weekly",  "笔记",    "会议",     "项目",   "设计",
        "的",     "旅行",   "读书",   "计划",    "总结",    "İstanbul", "ΟΔΟΣ",   "straße",
        "a",      "e",      "#!",     "data",    "quarter", "夏天"};
    const std::vector<std::string> rare = {"zebrafish", "麒麟", "Kaleidoscope", "鳯"};
    auto sentence = [&](int n) {
      std::string out;
      for (int i = 0; i < n; ++i) {
        if (i) out += std::uniform_int_distribution<int>(0, 3)(rng) == 0 ? "" : " ";
        out += std::uniform_int_distribution<int>(0, 199)(rng) == 0 ? pick(rare) : pick(words);
      }
      return out;
    };
    // Times of ten days; on the first five a few are a half second later, so that those seconds
    // hold two times, and a few are of another shape, which no second orders.
    std::mt19937 shapes(11);
    auto time = [&] {
      const int day = 10 + std::uniform_int_distribution<int>(0, 9)(rng);
      const int shape = std::uniform_int_distribution<int>(0, 19)(shapes);
      const std::string date = "2024-01-" + std::to_string(day);
      if (shape == 0) return date + " 00:00:00";
      return date + (shape < 4 && day < 15 ? "T00:00:00.5Z" : "T00:00:00Z");
    };
    Connection& conn = ws_.conn();
    ASSERT_TRUE(conn.exec("BEGIN").ok());
    Statement page = conn.prepare(
                             "INSERT INTO pages (id, title, icon, page_type, is_trashed, "
                             "created_at, updated_at) VALUES (?1, ?2, '📄', 'doc', ?3, ?4, ?4)")
                         .value();
    Statement block =
        conn.prepare(
                "INSERT INTO blocks (id, page_id, block_type, content, plain_text, props_json, "
                "sort_order, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 0, ?7, ?7)")
            .value();
    for (int i = 0; i < 2600; ++i) {
      std::string id = "page-" + std::to_string(i);
      page.reset();
      page.bind(1, id)
          .bind(2, sentence(3) + (i % 10 ? " Tiel" : ""))
          .bind(3, i % 17 == 0)
          .bind(4, time());
      ASSERT_TRUE(page.run().ok());
      pages_.push_back(id);
    }
    for (int i = 0; i < 5000; ++i) {
      const int kind = i % 10;
      block.reset();
      block.bind(1, "block-" + std::to_string(i)).bind(2, pick(pages_)).bind(7, time());
      if (kind == 0) {
        block.bind(3, "code").bind(4, sentence(6)).bind(5, "").bind(6, "{}");
      } else if (kind == 1) {
        block.bind(3, "image")
            .bind(4, "")
            .bind(5, "")
            .bind(6, R"({"caption":")" + sentence(4) + R"("})");
      } else if (kind == 2) {
        block.bind(3, "toggle")
            .bind(4, "")
            .bind(5, "")
            .bind(6, R"({"childrenText":")" + sentence(8) + R"("})");
      } else {
        const std::string text = sentence(12) + (i % 3 ? " lorem" : "");
        block.bind(3, "paragraph").bind(4, text).bind(5, text).bind(6, "{}");
      }
      ASSERT_TRUE(block.run().ok());
    }
    ASSERT_TRUE(conn.exec("COMMIT").ok());
  }

  static constexpr const char* kQueries[] = {"zebrafish",
                                             "KALEIDOSCOPE",
                                             "麒麟",
                                             "鳯",
                                             "麒",
                                             "the",
                                             "garden river",
                                             "GaRdEn",
                                             "arde",
                                             "的",
                                             "项目",
                                             "目设",
                                             "e",
                                             "a e",
                                             "no-such-word",
                                             "qqq",
                                             "İSTANBUL",
                                             "i̇stanbul",
                                             "istanbul",
                                             "ΟΔΟΣ",
                                             "οδοσ",
                                             "σ",
                                             "STRASSE",
                                             "straße",
                                             "#!",
                                             "!",
                                             "夏",
                                             "data quarter",
                                             "ta#",
                                             "notes 会议",
                                             "tiel",
                                             "iel a",
                                             "lorem",
                                             "orem",
                                             "lorem 的",
                                             "remlor",
                                             "ieltie"};

  // The plain reading's answer to each query, in order (the slow part of a comparison).
  std::vector<std::vector<SearchHit>> plain_answers() {
    std::vector<std::vector<SearchHit>> answers;
    for (const char* query : kQueries) answers.push_back(PlainSearch(ws_.conn(), query).run());
    return answers;
  }

  void expect_same_answers(const std::vector<std::vector<SearchHit>>& plain) {
    size_t at = 0;
    for (const char* query : kQueries) {
      auto hits = search_workspace_engine(ws_.db(), query);
      ASSERT_TRUE(hits.ok()) << query;
      EXPECT_EQ(*hits, plain[at++]) << query;
    }
  }
  void expect_same_answers() { expect_same_answers(plain_answers()); }

  // As a file written by a build without the index: its tables and triggers are absent.
  void reopen_as_file_from_before_the_index() {
    ASSERT_TRUE(ws_.conn()
                    .exec("DROP TABLE search_pending; DROP TABLE search_text; "
                          "DROP TABLE search_pieces;")
                    .ok());
    ASSERT_TRUE(init_schema(ws_.conn(), false).ok());
  }

  // As a file whose index was built before it kept the blocks' order: no order columns, and
  // the trigger that queues a changed block ignores a change of time alone.
  void reopen_as_file_from_before_the_order() {
    reopen_as_file_from_before_placed_keys();
    ASSERT_TRUE(ws_.conn()
                    .exec("ALTER TABLE search_text DROP COLUMN updated_at; "
                          "ALTER TABLE search_text DROP COLUMN item_rowid; "
                          "DROP TRIGGER trg_search_queue_block_changed; "
                          "CREATE TRIGGER trg_search_queue_block_changed AFTER UPDATE OF id, "
                          "block_type, content, plain_text, props_json ON blocks BEGIN "
                          "INSERT INTO search_pending(item) SELECT 'b:' || new.id WHERE NOT "
                          "EXISTS (SELECT 1 FROM search_pending WHERE item = 'b:' || new.id); END;")
                    .ok());
    ASSERT_TRUE(init_schema(ws_.conn(), false).ok());
  }

  // As a file whose index was built before its keys were placed: every key is the next one
  // of its kind, titles have no order, and a page's change of time alone queues nothing.
  void reopen_as_file_from_before_placed_keys() {
    Connection& conn = ws_.conn();
    ASSERT_TRUE(refresh_search_index(conn).ok());
    struct Row {
      std::string item, lowered;
      std::optional<std::string> updated_at;
      std::optional<int64_t> rowid;
    };
    std::vector<Row> rows;
    Statement read =
        conn.prepare("SELECT item, lowered, updated_at, item_rowid FROM search_text ORDER BY item")
            .value();
    while (read.step().value()) {
      Row row{read.text(0).value(), read.text(1).value(), std::nullopt, std::nullopt};
      if (row.item.starts_with(kBlockItemPrefix)) {
        row.updated_at = read.text(2).value();
        row.rowid = read.integer(3).value();
      }
      rows.push_back(std::move(row));
    }
    read.reset();
    ASSERT_TRUE(conn.exec("DROP TABLE search_text; DROP TABLE search_pieces; "
                          "DROP TABLE search_seconds; DROP TRIGGER trg_search_queue_page_changed; "
                          "CREATE TABLE search_text (key INTEGER PRIMARY KEY, item TEXT NOT NULL "
                          "UNIQUE, lowered TEXT NOT NULL, updated_at TEXT, item_rowid INTEGER); "
                          "CREATE VIRTUAL TABLE search_pieces USING fts5(pieces, content = '', "
                          "detail = 'none', tokenize = 'ascii'); "
                          "CREATE TRIGGER trg_search_queue_page_changed AFTER UPDATE OF id, title "
                          "ON pages BEGIN INSERT INTO search_pending(item) SELECT 'p:' || new.id "
                          "WHERE NOT EXISTS (SELECT 1 FROM search_pending WHERE item = 'p:' || "
                          "new.id); END;")
                    .ok());
    Statement text = conn.prepare("INSERT INTO search_text VALUES (?1, ?2, ?3, ?4, ?5)").value();
    Statement pieces =
        conn.prepare("INSERT INTO search_pieces (rowid, pieces) VALUES (?1, ?2)").value();
    int64_t titles = 0, blocks = 0;
    for (const Row& row : rows) {
      const int64_t key = row.item.starts_with(kPageItemPrefix) ? --titles : ++blocks;
      text.reset();
      text.bind(1, key).bind(2, row.item).bind(3, row.lowered).bind(4, row.updated_at);
      if (row.rowid) {
        text.bind(5, *row.rowid);
      } else {
        text.bind(5, std::nullopt);
      }
      ASSERT_TRUE(text.run().ok());
      pieces.reset();
      pieces.bind(1, key).bind(2, search_index_pieces(row.lowered));
      ASSERT_TRUE(pieces.run().ok());
    }
    ASSERT_TRUE(init_schema(conn, false).ok());
  }

  int64_t loose_keys() {
    return query_single_count(ws_.conn(),
                              "SELECT COUNT(*) FROM search_text WHERE key > -4611686018427387904 "
                              "AND key < 4611686018427387904")
        .value();
  }

  int64_t without_order() {
    return query_single_count(ws_.conn(),
                              "SELECT COUNT(*) FROM search_text WHERE key > 0 AND "
                              "(updated_at IS NULL OR item_rowid IS NULL)")
        .value();
  }

  int64_t queued() {
    return query_single_count(ws_.conn(), "SELECT COUNT(*) FROM search_pending").value();
  }

  testing::TestWorkspace ws_;
  std::vector<std::string> pages_;
};

TEST_F(GeneratedSearch, SameHitsAndOrderAsReadingEveryBlock) {
  const auto plain = plain_answers();
  expect_same_answers(plain);  // from the rows, the index not yet built
  ASSERT_TRUE(refresh_search_index(ws_.conn()).ok());
  expect_same_answers(plain);
}

// The best-ranked titles and blocks all belong to trashed pages, so each ranked phase has to
// look past several windows of them.
TEST(RankedSearch, LiveHitsPastWindowsOfTrashedOnes) {
  for (const bool in_titles : {false, true}) {
    testing::TestWorkspace ws;
    const std::string bin = ws.add_page("bin", "", true);
    const std::string kept = ws.add_page("kept");
    for (int i = 0; i < 300; ++i) {
      if (in_titles) {
        ws.add_page("gamma gamma", "", true);
      } else {
        ws.add_block(bin, "paragraph", "", "gamma gamma", "{}");
      }
    }
    for (int i = 0; i < 40; ++i) {
      const std::string text = "gamma among many more words " + std::to_string(i);
      if (in_titles) {
        ws.add_page(text);
      } else {
        ws.add_block(kept, "paragraph", "", text, "{}");
      }
    }
    auto hits = search_workspace_engine(ws.db(), "gamma");
    ASSERT_TRUE(hits.ok());
    ASSERT_EQ(hits->size(), kMaxSearchHits);
    for (const SearchHit& hit : *hits) {
      EXPECT_EQ(hit.snippet.substr(0, 11), "gamma among") << in_titles;
    }
    EXPECT_EQ(*hits, PlainSearch(ws.conn(), "gamma").run()) << in_titles;
  }
}

TEST_F(GeneratedSearch, StaysRightAfterEditsReplacementsAndDeletes) {
  ASSERT_TRUE(refresh_search_index(ws_.conn()).ok());
  Connection& conn = ws_.conn();
  for (const char* sql : {
           "UPDATE blocks SET plain_text = 'zebrafish 麒 now', content = 'zebrafish 麒 now', "
           "updated_at = '2024-02-01T00:00:00Z' WHERE id = 'block-13'",
           "UPDATE blocks SET props_json = '{\"caption\":\"the Kaleidoscope\"}' "
           "WHERE id = 'block-21'",
           "DELETE FROM blocks WHERE id IN ('block-3', 'block-4', 'block-5')",
           "INSERT OR REPLACE INTO blocks (id, page_id, block_type, content, plain_text, "
           "props_json, created_at, updated_at) SELECT id, page_id, 'paragraph', '鳯 garden', "
           "'鳯 garden', '{}', created_at, updated_at FROM blocks WHERE id = 'block-6'",
           "UPDATE pages SET title = 'River zebrafish' WHERE id = 'page-2'",
           "INSERT INTO pages (id, title, icon, created_at, updated_at) VALUES ('page-9', "
           "'鳯 upserted', '', '', '') ON CONFLICT(id) DO UPDATE SET title = excluded.title",
           "UPDATE pages SET is_trashed = 1 WHERE id = 'page-5'",
           "DELETE FROM pages WHERE id = 'page-7'",
           // A change of time alone moves blocks to the front, tied among themselves.
           "UPDATE blocks SET updated_at = '2024-03-01T00:00:00Z' WHERE rowid % 97 = 0",
           // As a trashed subtree of many pages: each title is queued, its time having changed.
           "UPDATE pages SET updated_at = '2024-03-01T00:00:00.75Z', is_trashed = rowid % 4 = 0 "
           "WHERE rowid % 2 = 0",
       }) {
    ASSERT_TRUE(conn.exec(sql).ok()) << sql;
  }
  EXPECT_GT(queued(), 1300);
  expect_same_answers();
  // The first search brought the titles up to date and answered from the index.
  EXPECT_EQ(queued(), 0);
}

// Every piece of these words is in thousands of items while the words themselves are in three:
// the candidates are checked against their texts instead of walking the workspace.
TEST_F(GeneratedSearch, FewHitsAmongManyCandidates) {
  ws_.add_page("Tieltiel");
  for (const std::string& page : {pages_[1], pages_[2], pages_[1]}) {
    ws_.add_block(page, "paragraph", "", "x loremlorem y", "{}");
  }
  ws_.add_block(pages_[3], "paragraph", "", "ieltie and remlor", "{}");
  expect_same_answers();
  auto hits = search_workspace_engine(ws_.db(), "remlor");
  ASSERT_TRUE(hits.ok());
  EXPECT_EQ(hits->size(), 4u);
  hits = search_workspace_engine(ws_.db(), "ieltie");
  ASSERT_TRUE(hits.ok());
  ASSERT_EQ(hits->size(), 2u);
  EXPECT_EQ(hits->back().page_title, "Tieltiel");
  EXPECT_FALSE(hits->back().block_id);
}

// An index row left behind by an item that is gone never becomes a hit.
TEST_F(GeneratedSearch, StaleRowsOfRemovedItems) {
  ASSERT_TRUE(refresh_search_index(ws_.conn()).ok());
  ASSERT_TRUE(ws_.conn()
                  .exec("DELETE FROM blocks WHERE id IN ('block-13', 'block-27'); "
                        "DELETE FROM pages WHERE id = 'page-3'; DELETE FROM search_pending")
                  .ok());
  EXPECT_GT(query_single_count(ws_.conn(),
                               "SELECT COUNT(*) FROM search_text WHERE item IN "
                               "('b:block-13', 'b:block-27', 'p:page-3')")
                .value(),
            0);
  expect_same_answers();
}

TEST_F(GeneratedSearch, FileFromBeforeTheIndexIsIndexedOnce) {
  reopen_as_file_from_before_the_index();
  EXPECT_EQ(query_single_count(ws_.conn(), "SELECT COUNT(*) FROM search_pending").value(), 7600);
  // A page save resolves titles: it indexes the titles and leaves the blocks to the steps.
  ASSERT_TRUE(rebuild_page_links(ws_.conn(), pages_.front()).ok());
  EXPECT_EQ(query_single_count(ws_.conn(), "SELECT COUNT(*) FROM search_pending").value(), 5000);
  EXPECT_EQ(query_single_count(ws_.conn(), "SELECT COUNT(*) FROM search_pending WHERE item < 'c'")
                .value(),
            5000);
  // As after a launch: worked off in steps, then every answer comes from the index.
  refresh_search_index_in_steps(ws_.db());
  EXPECT_EQ(query_single_count(ws_.conn(), "SELECT COUNT(*) FROM search_pending").value(), 0);
  expect_same_answers();
}

// An older file's index takes long to build: search answers meanwhile, from the rows, and
// leaves the work to the steps.
TEST_F(GeneratedSearch, AnswersWhileAFileFromBeforeTheIndexIsIndexed) {
  reopen_as_file_from_before_the_index();
  expect_same_answers();
  // The titles, short, were indexed by the first search; the blocks wait for the steps.
  EXPECT_EQ(queued(), 5000);
  ASSERT_TRUE(refresh_search_index_titles(ws_.conn()).ok());
  expect_same_answers();
  EXPECT_EQ(queued(), 5000);

  std::vector<std::vector<SearchHit>> expected;
  for (const char* query : kQueries) expected.push_back(PlainSearch(ws_.conn(), query).run());
  // Beside the steps, each search takes the workspace between two of them.
  std::thread steps([&] { refresh_search_index_in_steps(ws_.db()); });
  for (size_t i = 0; i < expected.size(); ++i) {
    auto hits = search_workspace_engine(ws_.db(), kQueries[i]);
    EXPECT_TRUE(hits.ok()) << kQueries[i];
    if (hits.ok()) EXPECT_EQ(*hits, expected[i]) << kQueries[i];
  }
  steps.join();
  EXPECT_EQ(queued(), 0);
  expect_same_answers();
}

// An older index gains the order at once, empty, and has it filled in steps; search answers the
// same before, during and after, and a change of time alone is seen throughout.
TEST_F(GeneratedSearch, OrderOfAnOlderIndexIsFilledInSteps) {
  reopen_as_file_from_before_the_order();
  EXPECT_EQ(without_order(), 5000);
  EXPECT_EQ(queued(), 0);
  expect_same_answers();

  ASSERT_EQ(fill_search_order(ws_.conn(), 2000).value(), false);
  EXPECT_EQ(without_order(), 3000);
  ASSERT_TRUE(ws_.conn()
                  .exec("UPDATE blocks SET updated_at = '2024-03-01T00:00:00Z' "
                        "WHERE rowid % 89 = 0")
                  .ok());
  EXPECT_GT(queued(), 0);
  expect_same_answers();

  refresh_search_index_in_steps(ws_.db());
  EXPECT_EQ(without_order(), 0);
  EXPECT_EQ(query_single_count(ws_.conn(),
                               "SELECT COUNT(*) FROM sqlite_master "
                               "WHERE name = 'search_order_fill'")
                .value(),
            0);
  expect_same_answers();
  // A later launch finds nothing left to do.
  ASSERT_TRUE(init_schema(ws_.conn(), false).ok());
  EXPECT_EQ(fill_search_order(ws_.conn(), 10).value(), true);
}

// An older index has its keys placed in steps after launch; search answers the same before,
// during and after, and changes meanwhile are seen.
TEST_F(GeneratedSearch, KeysOfAnOlderIndexArePlacedInSteps) {
  reopen_as_file_from_before_placed_keys();
  EXPECT_EQ(loose_keys(), 7600);
  expect_same_answers();

  ASSERT_EQ(place_search_keys(ws_.conn(), 3000).value(), false);
  EXPECT_LT(loose_keys(), 5000);
  Connection& conn = ws_.conn();
  for (const char* sql : {
           "UPDATE blocks SET updated_at = '2024-03-01T00:00:00Z' WHERE rowid % 89 = 0",
           "UPDATE pages SET updated_at = '2024-03-01T00:00:00.25Z' WHERE rowid % 71 = 0",
           "UPDATE blocks SET plain_text = 'zebrafish Tiel', content = 'zebrafish Tiel', "
           "updated_at = '2024-03-02 00:00:00' WHERE id = 'block-8'",
       }) {
    ASSERT_TRUE(conn.exec(sql).ok()) << sql;
  }
  expect_same_answers();

  refresh_search_index_in_steps(ws_.db());
  EXPECT_EQ(
      query_single_count(conn, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'search_key_fill'")
          .value(),
      0);
  // Only the items whose time is of another shape stay loose.
  EXPECT_EQ(loose_keys(),
            query_single_count(conn,
                               "SELECT (SELECT COUNT(*) FROM pages WHERE updated_at LIKE '% %') + "
                               "(SELECT COUNT(*) FROM blocks WHERE updated_at LIKE '% %')")
                .value());
  expect_same_answers();
  // A later launch finds nothing left to do.
  ASSERT_TRUE(init_schema(conn, false).ok());
  EXPECT_EQ(place_search_keys(conn, 10).value(), true);
}

// A second that holds two times is read whole: the rows of its later time (in text order) come
// first although their keys come last in it.
TEST(PlacedSearchKeys, SecondOfTwoTimesIsReadWhole) {
  testing::TestWorkspace ws;
  const std::string page = ws.add_page("Notes");
  for (int i = 0; i < 40; ++i) ws.add_block(page, "paragraph", "", "line %% " + std::to_string(i));
  ASSERT_TRUE(
      ws.conn()
          .exec("UPDATE blocks SET updated_at = CASE WHEN rowid < (SELECT min(rowid) + 10 "
                "FROM blocks) THEN '2024-05-01T10:00:00Z' ELSE '2024-05-01T10:00:00.5Z' END")
          .ok());
  ASSERT_TRUE(refresh_search_index(ws.conn()).ok());
  auto hits = search_workspace_engine(ws.db(), "%%");  // no word: no ranked phase
  ASSERT_TRUE(hits.ok());
  ASSERT_EQ(hits->size(), kMaxSearchHits);
  EXPECT_EQ(hits->front().updated_at, "2024-05-01T10:00:00Z");
  EXPECT_EQ(*hits, PlainSearch(ws.conn(), "%%").run());
}

// Placed keys, read upwards, follow the text order of times from the latest by their second,
// then the row (titles ascending, blocks descending); other times stay loose.
TEST(PlacedSearchKeys, FollowSearchOrder) {
  const char* in_text_order[] = {"1970-01-01T00:00:00Z",      "2023-12-31T23:59:60Z",
                                 "2024-01-01T00:00:00+08:00", "2024-01-01T00:00:00.5Z",
                                 "2024-01-01T00:00:01Z",      "2024-01-31T23:59:59.999Z",
                                 "2024-02-01T00:00:00Z",      "2225-12-31T23:59:59Z"};
  for (const SearchItemKind kind : {SearchItemKind::Title, SearchItemKind::Block}) {
    std::optional<int64_t> previous;
    for (const char* time : in_text_order) {
      const std::optional<int64_t> low = placed_search_key(kind, {time, 1});
      const std::optional<int64_t> high = placed_search_key(kind, {time, (1 << 29) - 1});
      ASSERT_TRUE(low && high) << time;
      EXPECT_TRUE(is_placed_search_key(*low) && is_placed_search_key(*high)) << time;
      EXPECT_EQ(*low < 0, kind == SearchItemKind::Title) << time;
      // Read upwards: titles of one second by ascending row, blocks by descending row.
      EXPECT_EQ(*low < *high, kind == SearchItemKind::Title) << time;
      EXPECT_EQ(placed_key_second(*low), placed_key_second(*high)) << time;
      // A later time never comes after an earlier one.
      if (previous) EXPECT_GE(*previous, placed_key_second(*low)) << time;
      previous = placed_key_second(*low);
    }
  }
  EXPECT_EQ(placed_key_second(*placed_search_key(SearchItemKind::Block, {in_text_order[2], 5})),
            placed_key_second(*placed_search_key(SearchItemKind::Block, {in_text_order[3], 9})));
  for (const BlockOrder& loose : std::vector<BlockOrder>{{"", 1},
                                                         {"1969-12-31T23:59:59Z", 1},
                                                         {"2024-01-01 00:00:00", 1},
                                                         {"2024-13-01T00:00:00Z", 1},
                                                         {"2024-01-01T24:00:00Z", 1},
                                                         {"2226-01-01T00:00:00Z", 1},
                                                         {"2024-01-01T00:00", 1},
                                                         {"2024-01-01T00:00:00Z", 1 << 29},
                                                         {"2024-01-01T00:00:00Z", -1}}) {
    EXPECT_FALSE(placed_search_key(SearchItemKind::Block, loose)) << loose.updated_at;
  }
  EXPECT_FALSE(is_placed_search_key(1));
  EXPECT_FALSE(is_placed_search_key(-1));
}

TEST(SearchIndexPieces, CharactersPairsAndTriplesOnce) {
  EXPECT_EQ(search_index_pieces("abab"), "a ab aba b ba bab");
  // ASCII outside letters and digits is kept apart from the tokenizer's separators.
  EXPECT_EQ(search_index_pieces("a b"), "a a\uE020 a\uE020b b \uE020 \uE020b");
  EXPECT_EQ(search_index_pieces("的的"), "的 的的");
  EXPECT_EQ(search_index_pieces(""), "");
}

// One page of the file overwritten: the launch's steps meet it, say so once and stop; the shared
// connection is left outside any transaction, so saves that do not touch that page go on.
TEST(SearchIndexSteps, DamagedPageEndsTheStepsAndSavesGoOn) {
  testing::TestWorkspace ws;
  const std::string page = ws.add_page("Notes");
  for (int i = 0; i < 50; ++i) ws.add_block(page, "paragraph", "line", "line " + std::to_string(i));
  ASSERT_TRUE(refresh_search_index_titles(ws.conn()).ok());  // search_text holds rows now
  ASSERT_GT(query_single_count(ws.conn(), "SELECT COUNT(*) FROM search_pending").value(), 0);
  const int64_t page_size = query_single_count(ws.conn(), "PRAGMA page_size").value();
  const int64_t root =
      query_single_count(ws.conn(), "SELECT rootpage FROM sqlite_master WHERE name = 'search_text'")
          .value();
  const std::filesystem::path file = ws.data_dir() / kDatabaseFileName;
  {
    auto guard = lock_db(ws.db()).value();
    ASSERT_TRUE(guard->conn.exec("PRAGMA wal_checkpoint(TRUNCATE)").ok());
    guard->conn.close();
    std::fstream bytes(file, std::ios::in | std::ios::out | std::ios::binary);
    bytes.seekp((root - 1) * page_size);
    const std::string zeros(static_cast<size_t>(page_size), '\0');
    bytes.write(zeros.data(), page_size);
    bytes.close();
    guard->conn = open_database_file(file).value();
  }

  ::testing::internal::CaptureStderr();
  refresh_search_index_in_steps(ws.db());
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("[Quirlo] the search index was not brought up to date"), std::string::npos)
      << said;
  EXPECT_EQ(said.find('\n'), said.size() - 1) << said;
  EXPECT_TRUE(ws.conn().autocommit());

  const std::string later = ws.add_page("Written after");
  ws.add_block(later, "paragraph", "still saved", "still saved");
  Transaction save = Transaction::begin(ws.conn()).value();
  ASSERT_TRUE(ws.conn().exec("UPDATE pages SET icon = 'x' WHERE id = '" + later + "'").ok());
  ASSERT_TRUE(save.commit().ok());
  EXPECT_EQ(query_single_count(ws.conn(), "SELECT COUNT(*) FROM pages").value(), 2);
}

}  // namespace
}  // namespace quirlo
