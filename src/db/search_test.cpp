/*
 * Tests workspace search from the snippet helpers up to whole queries on a real database. The
 * fixture writes pages, blocks, columns and records with rising timestamps, so expected orders
 * follow from the order of the calls. Hits are mostly compared as short labelled strings. The
 * record tests add a second, index-free way to the answer, a walk over the live records, and
 * demand the same hits after labels or records change. The last tests cover a save during a
 * search, a replaced database file and broken tables.
 */
#include "db/search.h"

#include <cstdio>
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "db/search_index.h"
#include "db/search_records.h"
#include "db/select_options.h"
#include "db/workspace_switch.h"
#include "support/workspace.h"
#include "util/unicode.h"

namespace quirlo {
namespace {

// Characters [from, to) of a text, for building expected snippets.
std::string chars_of(const std::string& text, size_t from, size_t to) {
  // Cuts by code points, so a character of several bytes is never split.
  return from_code_points(to_code_points(text).substr(from, to - from));
}

// Takes a string because the count-and-char constructor of `std::string` repeats a single byte,
// which cannot hold `栖` or `İ`.
std::string repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(SearchSnippet, WindowRules) {
  // 200 characters with the term "key" placed at a chosen position.
  auto placed = [](size_t at) {
    // Three characters replace three, so the length stays 200 wherever the term is put.
    std::string text(200, 'x');
    text.replace(at, 3, "KEY");
    return text;
  };
  const std::string exact(110, 'a');
  const std::string longer = std::string(110, 'a') + "b";
  struct Case {
    std::string name;
    std::string text;
    std::string term;
    std::string expected;
  };
  // A window is 110 characters and starts 24 before the term. At 24 it starts at 0 and at 25 it
  // starts at 1, which adds the leading ellipsis. At 190 it starts at 166 and meets the end of the
  // text after 34 characters, so no ellipsis follows. The last case has 123 characters with the
  // term at 60: the window starts at 36, leaving 24 characters before the term.
  const Case cases[] = {
      {"blank", " \n ", "key", ""},
      {"line feeds become spaces", "  one\ntwo  ", "", "one two"},
      {"110 characters stay whole", exact, "zzz", exact},
      {"111 characters without the term", longer, "zzz", exact + "…"},
      {"empty term never matches", longer, " ", exact + "…"},
      {"term at 24 keeps the start", placed(24), "key", placed(24).substr(0, 110) + "…"},
      {"term at 25 moves the window by one", placed(25), "key",
       "…" + placed(25).substr(1, 110) + "…"},
      {"term near the end", placed(190), "Key", "…" + placed(190).substr(166) + ""},
      {"counts characters, not bytes", repeat("栖", 60) + "KEY" + repeat("页", 60), "key",
       "…" + repeat("栖", 24) + "KEY" + repeat("页", 60)},
  };
  for (const Case& c : cases) EXPECT_EQ(search_snippet(c.text, c.term), c.expected) << c.name;
}

TEST(SearchSnippet, LowerCaseThatChangesLengthStaysAligned) {
  // "İ" lower-cases to two characters, so positions in the lowered text run ahead of the original.
  struct Case {
    std::string name;
    std::string text;
    std::string term;
    size_t at;  // character position of the term in the text
  };
  const std::string dotted = repeat("İ", 30);
  // In the first case the term is character 30 of the text but 60 of its lowered form; a window
  // placed by the lowered position would start at 36 instead of 6. The third case has the growing
  // character inside the term itself, where both the term and the text become longer.
  const Case cases[] = {
      {"before the term", dotted + "target" + std::string(164, 'z'), "target", 30},
      {"near the end", repeat("İ", 150) + "target", "TARGET", 150},
      {"inside the term", std::string(50, 'a') + "İstanbul" + std::string(100, 'b'), "İSTANBUL",
       50},
  };
  for (const Case& c : cases) {
    const size_t n = count_code_points(c.text);
    // Unsigned arithmetic: a case with its term nearer to the start than the lead would wrap
    // around, so each `at` above is at least 24.
    const size_t start = c.at - kSnippetLead;
    const size_t end = std::min(start + kSnippetLength, n);
    std::string expected =
        "…" + chars_of(c.text, start, end) + (start + kSnippetLength < n ? "…" : "");
    EXPECT_EQ(search_snippet(c.text, c.term), expected) << c.name;
  }
}

TEST(TextMatchesAllTerms, EveryNeedleAnywhereInAnyCase) {
  struct Case {
    std::vector<std::string> needles;
    std::string text;
    bool matches;
  };
  // With no needles there is nothing to miss, so even an empty text matches. The needles are given
  // in lower case; the text may be in any case.
  const Case cases[] = {
      {{}, "", true},
      {{"foo"}, "xFOOx", true},
      {{"bar", "foo"}, "Foo and BAR", true},
      {{"foo", "baz"}, "foo bar", false},
      {{"äpfel"}, "ÄPFEL", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(text_matches_all_terms(c.needles, c.text), c.matches) << c.text;
}

// Fixture with a workspace and a clock of its own for each test. The helpers write rows directly
// and stamp them in call order, so what is created later counts as newer.
class WorkspaceSearch : public ::testing::Test {
 protected:
  // Each stamp is newer than the one before.
  std::string next_time() {
    char buffer[40];
    // The clock counts minutes: 75 gives `01:15`. Larger tests run past a day, and 2050 gives
    // `34:10`, which is no real time but still sorts properly as text. That holds up to 5999,
    // since a third hour digit would sort before `99:59`.
    std::snprintf(buffer, sizeof buffer, "2024-01-01T%02d:%02d:00+00:00", clock_ / 60, clock_ % 60);
    ++clock_;
    return buffer;
  }

  // Replaces the time set when the row was added, so that rows made within the same moment still
  // have a definite order.
  void stamp(const std::string& table, const std::string& id) {
    auto stmt = ws_.conn().prepare("UPDATE " + table + " SET updated_at = ?1 WHERE id = ?2");
    stmt->bind(1, next_time()).bind(2, id);
    ASSERT_TRUE(stmt->run().ok());
  }

  std::string page(const std::string& title, bool trashed = false,
                   const std::string& type = "doc") {
    std::string id = ws_.add_page(title, "", trashed, type);
    stamp("pages", id);
    return id;
  }

  // The stamp goes on the block's own row, so a block can be newer than the page that holds it.
  std::string block(const std::string& page_id, const std::string& plain,
                    const std::string& type = "paragraph", const std::string& content = "",
                    const std::string& props = "{}") {
    std::string id = ws_.add_block(page_id, type, content, plain, props);
    stamp("blocks", id);
    return id;
  }

  // The list is stored as given, unchecked, which lets tests plant one that does not parse. Random
  // ids allow several columns on one page.
  void column(const std::string& page_id, const std::string& options_json) {
    auto stmt = ws_.conn().prepare(
        "INSERT INTO db_columns (id, page_id, name, col_type, options_json) "
        "VALUES (lower(hex(randomblob(8))), ?1, 'c', 'select', ?2)");
    stmt->bind(1, page_id).bind(2, options_json);
    ASSERT_TRUE(stmt->run().ok());
  }

  std::string row(const std::string& page_id, const std::string& cells_json) {
    // Read before `next_time` moves the clock on: at clock 5 the id is `row-5` and the next call
    // gets `row-6`. Taking the time once per record is what keeps the ids distinct.
    std::string id = "row-" + std::to_string(clock_);
    auto stmt = ws_.conn().prepare(
        "INSERT INTO db_rows (id, page_id, cells_json, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?4)");
    stmt->bind(1, id).bind(2, page_id).bind(3, cells_json).bind(4, next_time());
    // `ASSERT_TRUE` needs a function returning void, so helpers that return an id use
    // `EXPECT_TRUE`.
    EXPECT_TRUE(stmt->run().ok());
    return id;
  }

  std::vector<SearchHit> search(const std::string& query) {
    auto hits = search_workspace_engine(ws_.db(), query);
    // A failed search counts as a test failure here. Without this, the empty list returned below
    // would satisfy tests that expect no hits.
    EXPECT_TRUE(hits.ok()) << (hits.ok() ? "" : hits.error().text());
    return hits.ok() ? *hits : std::vector<SearchHit>{};
  }

  // "page:<title>" or "block:<snippet>" per hit, for comparing orders.
  std::vector<std::string> labels(const std::string& query) {
    std::vector<std::string> out;
    for (const SearchHit& hit : search(query)) {
      // Record hits carry no block id either and are told from pages by a snippet that differs
      // from the page title. A record whose text equals its table's title would therefore be
      // labelled as a page.
      out.push_back(hit.block_id
                        ? "block:" + hit.snippet
                        : (hit.snippet == hit.page_title ? "page:" : "row:") + hit.snippet);
    }
    return out;
  }

  testing::TestWorkspace ws_;
  int clock_ = 0;
};

TEST_F(WorkspaceSearch, EmptyQueryListsRecentLivePages) {
  // Of 17 live pages 15 are listed: the database first, then `p15` down to `p2`, so hit 14 is
  // `ids[2]` and the two oldest fall off. The trashed page is the newest of all and would come
  // first if it counted.
  std::vector<std::string> ids;
  for (int i = 0; i < 16; ++i) ids.push_back(page("p" + std::to_string(i)));
  std::string database = page("table", false, "database");
  page("gone", true);
  // The ideographic space counts as blank too, so the second query behaves like the empty one.
  for (const char* query : {"", " \u3000\n"}) {
    auto hits = search(query);
    ASSERT_EQ(hits.size(), 15u);
    EXPECT_EQ(hits[0].page_id, database);
    EXPECT_EQ(hits[0].snippet, "多维数据库页面");
    EXPECT_EQ(hits[1].page_id, ids[15]);
    EXPECT_EQ(hits[1].snippet, "最近访问的文档页面");
    EXPECT_EQ(hits[14].page_id, ids[2]);
    for (const SearchHit& hit : hits) EXPECT_FALSE(hit.block_id);
  }
}

TEST_F(WorkspaceSearch, PhaseOrderAndOneHitPerKey) {
  // The creation order sets phase against time: the record is newer than the `xalpha` block, yet
  // is expected after it. `Alpha report` also contains the word as a plain substring and must
  // still appear once.
  std::string notes = page("Notes");
  block(notes, "xalpha in the middle");
  row(page("Table", false, "database"), R"({"c":"alphabet soup"})");
  page("Betaalpha");
  std::string fulltext_block = block(notes, "alpha at the start");
  page("Alpha report");
  EXPECT_EQ(labels("ALPHA"), (std::vector<std::string>{
                                 "page:Alpha report", "block:alpha at the start", "page:Betaalpha",
                                 "block:xalpha in the middle", "row:alphabet soup"}));

  auto hits = search("alpha");
  EXPECT_EQ(hits[1].block_id, fulltext_block);
  EXPECT_EQ(hits[1].page_id, notes);
  EXPECT_EQ(hits[4].page_title, "Table");
  EXPECT_EQ(hits[4].page_type, "database");
  // Compares the serialized text, which fixes the order of the members as well as their names and
  // values.
  EXPECT_EQ(to_json_text(search_hit_to_json(hits[1])),
            R"({"pageId":")" + notes +
                R"(","pageTitle":"Notes","pageIcon":"📄","pageType":"doc",)"
                R"("blockId":")" +
                fulltext_block + R"(","snippet":"alpha at the start","updatedAt":")" +
                hits[1].updated_at + R"("})");
  // A page hit keeps the member and gives it null instead of leaving it out.
  EXPECT_TRUE(search_hit_to_json(hits[0])["blockId"].is_null());
}

TEST_F(WorkspaceSearch, CutAtThirty) {
  // Forty titles match, so the limit is reached before the block, which matches merely inside a
  // word, gets a place.
  for (int i = 0; i < 40; ++i) page("item " + std::to_string(i));
  block(page("other"), "xitem only in a block");
  auto hits = search("item");
  ASSERT_EQ(hits.size(), kMaxSearchHits);
  for (const SearchHit& hit : hits) EXPECT_FALSE(hit.block_id);

  // Substring-only block hits come newest first and stop at 30.
  for (int i = 0; i < 5; ++i) page("zzq " + std::to_string(i));
  // Five title hits leave room for 25 blocks. Newest first, these are number 39 at position 5 down
  // to number 15 at position 29.
  for (int i = 0; i < 40; ++i) block(page("holder"), "qzzq " + std::to_string(i));
  auto mixed = labels("zzq");
  ASSERT_EQ(mixed.size(), kMaxSearchHits);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(mixed[i].substr(0, 9), "page:zzq ");
  EXPECT_EQ(mixed[5], "block:qzzq 39");
  EXPECT_EQ(mixed[29], "block:qzzq 15");
}

// The word stands in a trashed title, in a block below it, in a trashed table's title and in that
// table's record. Blocks and records have no trash flag set here, so they must be left out on
// account of their page.
TEST_F(WorkspaceSearch, TrashedPagesNeverAppear) {
  std::string trashed = page("secret plan", true);
  block(trashed, "secret block");
  std::string trashed_table = page("secret table", true, "database");
  row(trashed_table, R"({"c":"secret row"})");
  std::string live = page("Live");
  block(live, "a secret here");
  auto hits = search("secret");
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].page_id, live);
}

TEST_F(WorkspaceSearch, DatabaseRowText) {
  std::string archive = page("archive", true, "database");
  // The column belongs to a trashed table, but its option still gives its label to a live record
  // that uses the id.
  column(archive, R"([{"id":"opt-old","label":"Archived","color":"gray"}])");
  std::string table = page("Tasks", false, "database");
  column(table, R"([{"id":"opt-1","label":"Done","color":"green"}])");
  // An unreadable option list must not spoil the labels read from the other columns.
  column(table, "not json");
  // The cells are written out of order and shown sorted by column id. Of `c5` the two strings
  // remain; the boolean, the nulls, the object and the number inside the array are left out.
  row(table, R"({"c7":{"x":"hidden"},"c2":"opt-1","c1":"hello","c3":true,"c4":42,)"
             R"("c5":["opt-1","raw",5,null],"c6":null,"c8":"opt-old"})");
  // Cells that parse to something other than an object, and cells that do not parse, give no hit
  // and no error.
  row(table, "[1]");
  row(table, "{broken");
  auto hits = search("done");
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].snippet, "hello · Done · 42 · Done · raw · Archived");
  EXPECT_EQ(hits[0].page_id, table);
  EXPECT_FALSE(hits[0].block_id);
  // Each of these stands in the stored JSON but not in the shown text: an id replaced by its
  // label, a boolean, a nested value and a nested key.
  for (const char* absent : {"opt-1", "true", "hidden", "x"}) {
    EXPECT_TRUE(search(absent).empty()) << absent;
  }
  // The words may occur in another order than typed: 42 comes before `Archived` in the text.
  EXPECT_EQ(search("archived 42").size(), 1u);
}

// Option id to label read from every column's list, later columns winning, unreadable lists left
// out: what the label index must always give.
OptionLabels labels_from_every_column(Connection& conn) {
  // Reads the lists themselves and none of the label tables, so a comparison with it exposes a
  // stale index. When two columns name the same id, the one read last overwrites the other.
  auto stmt = conn.prepare("SELECT options_json FROM db_columns");
  OptionLabels labels;
  while (stmt->step().value()) {
    auto options = parse_select_options(stmt->text(0).value());
    if (!options.ok()) continue;
    for (SelectOption& option : *options) labels[option.id] = std::move(option.label);
  }
  return labels;
}

// Records found through their index answer as a walk over every live record does: newest first
// (equal times in table order), each record's shown text checked for every word.
class RecordSearch : public WorkspaceSearch {
 protected:
  void SetUp() override {
    // `opt-z` is defined in a trashed table and used by a live record further down, so its label
    // must still be found.
    std::string archive = page("旧表", true, "database");
    column(archive, R"([{"id":"opt-z","label":"Zeta","color":"gray"}])");
    table_ = page("数据表", false, "database");
    column(
        table_,
        R"([{"id":"opt-a","label":"Alpha","color":"red"},{"id":"opt-b","label":"Beta Gamma","color":"blue"}])");
    std::string tags = "[";
    // Forty labels contain `tag`, more than the 32 options a needle may ask for. The query `tag`
    // thus leaves the index nothing to narrow by, while in `tag 7` the needle `7` still does: it
    // is in the labels of 7, 17, 27 and 37.
    for (int i = 0; i < 40; ++i) {
      tags += (i > 0 ? "," : "") + std::string(R"({"id":"t)") + std::to_string(i) +
              R"(","label":"tag )" + std::to_string(i) + R"(","color":"red"})";
    }
    column(table_, tags + "]");
    row(table_, R"({"c":"opt-a","d":"note one"})");
    gamma_ = row(table_, R"({"c":"plain gamma","n":1234})");
    row(table_, R"({"c":["opt-b","t3"],"d":"opt-z"})");
    // Has the word `alpha` in its own text, but in a trashed table: no expected answer may contain
    // it.
    row(archive, R"({"c":"alpha in the trash"})");
    // The cell contains the separator itself, so the query `·` meets it inside a value as well as
    // between parts.
    row(table_, R"({"c":"t7","e":"x · y"})");
    row(table_, "[1]");
    // `bulk` matches far more records than a search returns, `bulk 2049` exactly one.
    for (int i = 0; i < 2050; ++i) row(table_, R"({"c":"bulk )" + std::to_string(i) + "\"}");
    // Two records of one time: table order.
    for (const char* text : {"same time first", "same time second"}) {
      // Inserted without `row`, which would give each its own time. With equal times the row order
      // alone decides which comes first.
      auto stmt = ws_.conn().prepare(
          "INSERT INTO db_rows (id, page_id, cells_json, created_at, updated_at) "
          "VALUES (?1, ?2, ?3, 't', '2023-01-01T00:00:00+00:00')");
      stmt->bind(1, std::string("tie-") + text)
          .bind(2, table_)
          .bind(3, std::string(R"({"c":")") + text + "\"}");
      ASSERT_TRUE(stmt->run().ok());
    }
  }

  // The expected answer, worked out without the record index: splits the query into words, walks
  // the live records in result order and labels the matches as `labels` does. It covers record
  // hits alone, so the queries must match no page title.
  std::vector<std::string> plain(const std::string& query) {
    std::vector<std::string> needles;
    for (const std::string& word : {query}) {
      std::string part;
      // The added space ends the last word. `7 tag` gives `7` and `tag`, and a run of spaces gives
      // no empty needle.
      for (char c : word + " ") {
        if (c != ' ')
          part += c;
        else if (!part.empty())
          needles.push_back(to_lower(std::exchange(part, {})));
      }
    }
    const OptionLabels labels = labels_from_every_column(ws_.conn());
    // Must state the same order as the search itself: newest first, equal times by rowid. Trash is
    // judged by the page, not the record.
    auto rows = ws_.conn().prepare(
        "SELECT r.cells_json FROM db_rows r JOIN pages p ON p.id = r.page_id "
        "WHERE p.is_trashed = 0 ORDER BY r.updated_at DESC, r.rowid ASC");
    std::vector<std::string> out;
    while (out.size() < kMaxSearchHits && rows->step().value()) {
      auto cells = parse_json(rows->text(0).value());
      if (!cells.ok() || !cells->is_object()) continue;
      const std::string text = record_text(*cells, labels);
      if (text.empty() || !text_matches_all_terms(needles, text)) continue;
      // The snippet is placed around the first word of the query; without a space, `find` gives
      // npos and the whole query is taken.
      out.push_back("row:" + search_snippet(text, query.substr(0, query.find(' '))));
    }
    return out;
  }

  void expect_same_answers() {
    // `opt` and `opt-a` occur in the stored text but are normally hidden behind labels, so the
    // index offers records that the check of the shown text must reject. `omega` and `override`
    // match after the renames in later tests, and `trash` stands in a trashed table's record.
    for (const char* query :
         {"alpha", "ALPHA note", "omega", "gamma", "beta", "zeta", "opt", "opt-a", "1234", "·",
          "tag", "tag 7", "7 tag", "bulk", "bulk 2049", "time", "no such", "trash", "override"}) {
      EXPECT_EQ(labels(query), plain(query)) << query;
    }
    // The index names every option as the lists do.
    Json every_id = Json::object();
    // `json_valid` keeps out the lists that are not JSON, on which `json_each` would raise an
    // error.
    auto ids = ws_.conn().prepare(
        "SELECT DISTINCT o.value ->> 'id' FROM db_columns c, json_each(c.options_json) o "
        "WHERE json_valid(c.options_json)");
    while (ids->step().value()) {
      every_id[ids->text(0).value()] = ids->text(0).value();
    }
    // An id that belongs to no option must be missing from the answer, not mapped to itself or to
    // an empty label.
    every_id["not an option"] = "opt-gone";
    // Brings queued column changes into the label tables before the lookup is compared.
    ASSERT_TRUE(refresh_search_index(ws_.conn()).ok());
    OptionLabelLookup lookup = OptionLabelLookup::prepare(ws_.conn()).value();
    // Equality works both ways: a missing label fails, and so does one too many.
    EXPECT_EQ(*lookup.for_cells(every_id).value(), labels_from_every_column(ws_.conn()));
  }

  void exec(const std::string& sql) { ASSERT_TRUE(ws_.conn().exec(sql).ok()) << sql; }

  std::string table_;
  // Id of the record that a later test rewrites.
  std::string gamma_;
};

TEST_F(RecordSearch, SameHitsAndOrderAsWalkingEveryRecord) {
  expect_same_answers();
  // Found through its label, as the cell holds `opt-a`; the trashed record with the same word
  // stays out.
  EXPECT_EQ(labels("alpha"), std::vector<std::string>{"row:Alpha · note one"});
}

TEST_F(RecordSearch, StaysRightAfterLabelsAndRecordsChange) {
  // Renames both options without touching any record, so the right answers must come from labels
  // read at query time, not from text indexed again.
  ASSERT_TRUE(ws_.conn()
                  .exec("UPDATE db_columns SET options_json = "
                        "'[{\"id\":\"opt-a\",\"label\":\"Omega\",\"color\":\"red\"},"
                        "{\"id\":\"opt-b\",\"label\":\"Beta\",\"color\":\"red\"}]' "
                        "WHERE options_json LIKE '%opt-a%'")
                  .ok());
  // A changed and a deleted record follow, so the index has to replace one text and drop another.
  auto update = ws_.conn().prepare("UPDATE db_rows SET cells_json = ?1 WHERE id = ?2");
  update->bind(1, R"({"c":"now delta"})").bind(2, gamma_);
  ASSERT_TRUE(update->run().ok());
  ASSERT_TRUE(ws_.conn().exec("DELETE FROM db_rows WHERE id = 'tie-same time first'").ok());
  expect_same_answers();
  EXPECT_TRUE(labels("alpha").empty());
  EXPECT_EQ(labels("delta"), std::vector<std::string>{"row:now delta"});
}

TEST_F(RecordSearch, LabelsFollowRenamedRemovedAndOverriddenOptions) {
  // A later column naming the same id shows its label instead.
  column(table_, R"([{"id":"opt-a","label":"Override","color":"red"}])");
  expect_same_answers();
  EXPECT_TRUE(labels("alpha").empty());
  // The later column stops naming `opt-a`, so the earlier label has to come back; for `opt-b` the
  // same change now overrides `Beta Gamma` with `Beta`.
  exec(
      "UPDATE db_columns SET options_json = '[{\"id\":\"opt-b\",\"label\":\"Beta\"}]' "
      "WHERE options_json LIKE '%Override%'");
  expect_same_answers();
  EXPECT_EQ(labels("alpha"), std::vector<std::string>{"row:Alpha · note one"});
  // Options removed from their list, a list that no longer reads, a column deleted.
  exec("UPDATE db_columns SET options_json = '[]' WHERE options_json LIKE '%Beta Gamma%'");
  // The cells still hold `t7`, which from here on is shown as the bare id.
  exec("UPDATE db_columns SET options_json = 'not json' WHERE options_json LIKE '%tag 7%'");
  exec("DELETE FROM db_columns WHERE options_json LIKE '%Zeta%'");
  expect_same_answers();
  EXPECT_TRUE(labels("tag 7").empty());
}

// Labels left behind by a column that is gone are never shown.
TEST_F(RecordSearch, StaleLabelsOfRemovedColumns) {
  // Puts the labels into the index first, so that there is something to be left behind.
  ASSERT_TRUE(refresh_search_index(ws_.conn()).ok());
  // Clearing the queue in the same step hides the deletion from the next refresh, and the old
  // label stays in the table.
  exec(
      "DELETE FROM db_columns WHERE options_json LIKE '%Alpha%'; "
      "DELETE FROM search_option_pending");
  // Checks the setup: without the leftover row the rest would pass and prove nothing.
  EXPECT_GT(query_single_count(ws_.conn(),
                               "SELECT COUNT(*) FROM search_option_labels WHERE label = 'Alpha'")
                .value(),
            0);
  expect_same_answers();
  // With its column gone, the option falls back to the id stored in the cell.
  EXPECT_EQ(labels("opt-a"), std::vector<std::string>{"row:opt-a · note one"});
}

TEST_F(RecordSearch, FileFromBeforeTheRecordIndexIsIndexedOnce) {
  // As a file written by a build without the record index: its tables and triggers are absent.
  ASSERT_TRUE(ws_.conn()
                  .exec("DROP TABLE search_record_pending; DROP TABLE search_record_text; "
                        "DROP TABLE search_record_pieces; DROP TABLE search_option_pending; "
                        "DROP TABLE search_option_labels; DROP TABLE search_option_pieces;")
                  .ok());
  // Creates the missing tables again and queues what the file already holds. The counts below
  // include trashed and unreadable records, since queueing does not look at their content.
  ASSERT_TRUE(init_schema(ws_.conn(), false).ok());
  EXPECT_EQ(query_single_count(ws_.conn(), "SELECT COUNT(*) FROM search_record_pending").value(),
            query_single_count(ws_.conn(), "SELECT COUNT(*) FROM db_rows").value());
  EXPECT_EQ(query_single_count(ws_.conn(), "SELECT COUNT(*) FROM search_option_pending").value(),
            query_single_count(ws_.conn(), "SELECT COUNT(*) FROM db_columns").value());
  refresh_search_index_in_steps(ws_.db());
  for (const char* queue : {"search_record_pending", "search_option_pending"}) {
    EXPECT_EQ(query_single_count(ws_.conn(), std::string("SELECT COUNT(*) FROM ") + queue).value(),
              0)
        << queue;
  }
  expect_same_answers();
}

TEST_F(WorkspaceSearch, PunctuationOnlyQueryUsesSubstrings) {
  std::string doc = page("Why #!? now");
  block(doc, "so #!? here");
  row(page("Grid", false, "database"), R"({"c":"#!?"})");
  // The query has no letters or digits for the full-text search to use, so the substring scans
  // supply the hits in their order: titles, blocks, records.
  EXPECT_EQ(labels("#!?"),
            (std::vector<std::string>{"page:Why #!? now", "block:so #!? here", "row:#!?"}));
}

TEST_F(WorkspaceSearch, QueryTextNeverActsAsFullTextSyntax) {
  std::string doc = page("Doc");
  std::string joined = block(doc, "foo bar baz");
  block(doc, "alpha only");
  // Hyphens split words for the full-text search, which alone finds this block.
  auto hits = search("foo-bar baz");
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].block_id, joined);
  // Operators, column filters and quotes are plain words: none of these may match "alpha only".
  for (const char* query :
       {"alpha OR zzz", "zzz OR alpha", "plain_text:alpha", "alpha NOT zzz", "NEAR(alpha)"}) {
    // Taken as plain words, `alpha OR zzz` also asks for `or` and `zzz`, which the block does not
    // have. As an operator, `OR` would have matched it.
    EXPECT_TRUE(search(query).empty()) << query;
  }
  // An unbalanced quote does not break the full-text search, which alone finds the block.
  EXPECT_EQ(search("\"alpha").size(), 1u);
}

TEST_F(WorkspaceSearch, BlockTextsAndSnippets) {
  std::string doc = page("Doc");
  // These blocks have an empty plain text, so what is found and shown comes from their content or
  // properties.
  block(doc, "", "paragraph", "", R"({"childrenText":"hidden words"})");
  block(doc, "", "code", "print(zebra)");
  block(doc, "", "bookmark", "", R"({"bookmarkTitle":"Site","bookmarkDesc":"about owls"})");
  // The caption and the recognised text are shown, the url is not.
  block(doc, "", "image", "", R"({"caption":"cap","url":"data:xyz","ocrText":"penguin"})");
  // `Needle` is character 61, so the window runs from 37 to 147. `haystack` begins at 149, outside
  // the snippet, which shows that words are checked against the whole text.
  std::string lead = std::string(60, 'w') + " ";
  block(doc, lead + "Needle " + std::string(80, 'v') + " haystack");
  // "hidden" is found by the full-text search in the properties, "idden" only by the scan.
  EXPECT_EQ(labels("hidden"), (std::vector<std::string>{"block:hidden words"}));
  EXPECT_EQ(labels("idden"), (std::vector<std::string>{"block:hidden words"}));
  EXPECT_EQ(labels("zebra"), (std::vector<std::string>{"block:print(zebra)"}));
  EXPECT_EQ(labels("wls"), (std::vector<std::string>{"block:Site about owls"}));
  EXPECT_EQ(labels("penguin"), (std::vector<std::string>{"block:cap penguin"}));
  // Both words must occur; the snippet centres on the first.
  auto hits = search("NEEDLE haystack");
  ASSERT_EQ(hits.size(), 1u);
  // The ellipsis takes 3 bytes in UTF-8; 23 letters, a space and the 6 letters of the word make
  // the other 30.
  EXPECT_EQ(hits[0].snippet.substr(0, 3 + 30), "…" + std::string(23, 'w') + " Needle");
  EXPECT_TRUE(search("needle absent").empty());
}

// A save goes through while a search reads on its own connection; the search reads the workspace
// as it was when it began, and the next one sees the save.
TEST_F(WorkspaceSearch, SaveGoesThroughWhileASearchReads) {
  const std::string id = page("Garden notes");
  const std::string first = block(id, "first draft");
  // Two signals fix the order: `reading` says that the search is under way, `saved` lets it go on
  // once the save has had its chance.
  std::promise<void> reading, saved;
  std::shared_future<void> save_done = saved.get_future().share();
  std::vector<SearchHit> seen;
  std::thread searcher([&] {
    // The callback stops the search midway and holds it there, so the save has to get through
    // while the search is still open.
    auto hits = search_workspace_engine(ws_.db(), "draft", [&] {
      reading.set_value();
      save_done.wait();
    });
    if (hits.ok()) seen = *hits;
  });
  reading.get_future().wait();
  auto save = std::async(std::launch::async, [&] {
    // The save takes the workspace lock. If the search kept that lock while reading, this would
    // wait until the search ended.
    auto guard = lock_db(ws_.db());
    if (!guard.ok()) return false;
    auto stmt = (*guard)->conn.prepare("UPDATE blocks SET plain_text = 'second version' WHERE id = ?1");
    return stmt.ok() && stmt->bind(1, first).run().ok();
  });
  // Bounded, so that a save waiting behind the search fails the test instead of hanging it.
  const bool went_through = save.wait_for(std::chrono::minutes(2)) == std::future_status::ready;
  // Released and joined before anything is asserted: an early return would destroy a running
  // `std::thread`, which ends the whole process. The join also makes `seen` safe to read here.
  saved.set_value();
  searcher.join();
  ASSERT_TRUE(went_through);
  EXPECT_TRUE(save.get());
  ASSERT_EQ(seen.size(), 1u);
  // The save was finished before this search went on, and the old text is still what it saw.
  EXPECT_EQ(seen[0].snippet, "first draft");
  EXPECT_EQ(labels("version"), (std::vector<std::string>{"block:second version"}));
  EXPECT_TRUE(search("draft").empty());
}

// The read connections go with the workspace connection: after its file is replaced (as a
// restore does) a search reads the new file, and none of them, closing, takes the new file's log.
TEST_F(WorkspaceSearch, ReadsFollowTheReplacedFile) {
  page("alpha title");
  // Searches before the swap, so that connections kept for reading are already open on the old
  // file.
  EXPECT_EQ(labels("alpha"), (std::vector<std::string>{"page:alpha title"}));
  testing::TestWorkspace other;
  other.add_page("beta title");
  const std::filesystem::path file = ws_.data_dir() / kDatabaseFileName;
  {
    // The lock is held for the whole swap, up to the point where the new connection is in place.
    auto guard = lock_db(ws_.db());
    ASSERT_TRUE(guard.ok());
    // The order matters. The connection leaves the file, the new copy is written beside it, the
    // old log files go, and then the rename puts the copy in place. A log left from the old file
    // could otherwise be applied to the new one.
    ASSERT_TRUE(park_on_placeholder(**guard).ok());
    ASSERT_TRUE(vacuum_into(other.conn(), file.string() + ".new").ok());
    remove_wal_shm(file);
    std::filesystem::rename(file.string() + ".new", file);
    auto opened = open_workspace_file(file, false);
    ASSERT_TRUE(opened.ok());
    (*guard)->conn = std::move(opened).value();
  }
  EXPECT_EQ(labels("beta"), (std::vector<std::string>{"page:beta title"}));
  EXPECT_TRUE(search("alpha").empty());
  // A page only in the new file's log is still there for a connection opened afresh.
  page("gamma title");
  EXPECT_EQ(labels("gamma"), (std::vector<std::string>{"page:gamma title"}));
  // Opens the file independently of the workspace, so it sees the page only if the log it was
  // written to is still there.
  auto fresh = open_database_file(file);
  ASSERT_TRUE(fresh.ok());
  EXPECT_EQ(testing::count_rows(*fresh, "SELECT count(*) FROM pages WHERE title = 'gamma title'"),
            1);
}

TEST_F(WorkspaceSearch, Failures) {
  page("kept title");
  // A broken full-text table is skipped; the substring scans still answer.
  ASSERT_TRUE(ws_.conn().exec("DROP TABLE pages_fts").ok());
  // The title is found without the full-text table, and its absence is not reported as an error.
  EXPECT_EQ(labels("kept"), (std::vector<std::string>{"page:kept title"}));
  // A broken table of a substring scan fails the call.
  ASSERT_TRUE(ws_.conn().exec("DROP TABLE db_rows").ok());
  // Unlike the full-text phase, a failed scan returns an error even though the remaining tables
  // could have been searched.
  auto failed = search_workspace_engine(ws_.db(), "nothing");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().kind(), ErrorKind::Sqlite);
}

}  // namespace
}  // namespace quirlo
