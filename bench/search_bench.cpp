// Workspace search over a fixed table of queries of every kind, on the generated 10,000- and
// 50,000-page workspaces, beside SQLite's own full-text MATCH (LIMIT 20) of the same words and
// beside the search's own work written as bare SQL; what a one-block save costs the index; and a
// save and a page open sent while a one-letter search runs, beside the same alone.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "commands/commands.h"
#include "db/database.h"
#include "db/search.h"
#include "db/search_grams.h"
#include "db/search_index.h"
#include "util/json_text.h"
#include "util/time.h"
#include "util/unicode.h"
#include "workspace_generator.h"

namespace quirlo::bench {
namespace {

// One search to time. The kind is the group its times are collected under and becomes part of a
// counter's name; the text is passed on as a user would type it, case and spaces kept.
struct Query {
  std::string kind;
  std::string text;
};

// One Chinese character as UTF-8, counted from U+4E00, where Unicode's block of CJK unified
// ideographs starts: han(7) is U+4E07. The largest offset the table asks for is 300 + 14 * 397 =
// 5858, still inside that block.
std::string han(int at) {
  std::string out;
  append_utf8(out, static_cast<char32_t>(0x4E00 + at));
  return out;
}

// Rare and common English words, two words, one and two Chinese characters (common and rare),
// queries without a hit, mixed-case or partial words, words typed letter by letter, upper-case
// words, and words that are in no note though each of their three-letter pieces is in thousands
// (everyday words run together).
std::vector<Query> query_table() {
  // 240 queries in all, in the same order on each call, so the search, the plain MATCH and the
  // bare SQL are timed on the same list and their counters can be set side by side. Changing an
  // entry or a loop's length changes the percentiles of all three.
  static const char* common[] = {"garden", "river",  "notes",  "meeting", "project",
                                 "design", "summer", "budget", "travel",  "recipe"};
  static const char* partial[] = {"ard", "ive", "eeti", "roj", "udge", "kalo", "renvel", "zobri"};
  std::vector<Query> queries;
  for (int i = 0; i < 40; ++i) queries.push_back({"rare word", "rare" + std::to_string(i * 37)});
  // Ten words three times over: repeats give this kind 30 times a round, though only ten different
  // texts.
  for (int i = 0; i < 30; ++i) queries.push_back({"common word", common[i % 10]});
  for (int i = 0; i < 30; ++i) {
    // The second word's place is 3i + 1 modulo 10, which never equals i modulo 10, so a word is
    // not paired with itself: i = 0 gives "garden river", i = 5 gives "design summer".
    queries.push_back({"two words", std::string(common[i % 10]) + " " + common[(i * 3 + 1) % 10]});
  }
  for (int i = 0; i < 15; ++i) queries.push_back({"CJK one common", han(i * 7)});
  // Steps of 397 from 300 spread these characters far apart, while the common ones stay within the
  // first hundred places of the block.
  for (int i = 0; i < 15; ++i) queries.push_back({"CJK one rare", han(300 + i * 397)});
  for (int i = 0; i < 15; ++i) queries.push_back({"CJK two common", han(i * 5) + han(i * 5 + 3)});
  // A character from the spread-out range followed by one of the first fifteen, so the pair is
  // made of a rare and a common half.
  for (int i = 0; i < 15; ++i) queries.push_back({"CJK two rare", han(301 + i * 389) + han(i)});
  for (int i = 0; i < 20; ++i) queries.push_back({"no hit", "nohit" + std::to_string(i)});
  for (int i = 0; i < 20; ++i) {
    queries.push_back({"mixed case/partial", i % 2 ? std::string(partial[i % 8]) : "GaRdEn"});
  }
  static const char* run_together[] = {"ardenrive", "eetingpro", "ummerbud", "udgettra",
                                       "ecipedes",  "rojectgar", "otesmee",  "ravelrec",
                                       "eviewwee",  "uarterrev"};
  for (const char* word : run_together) queries.push_back({"absent, common pieces", word});
  for (std::string_view word : {"project", "meeting", "kalomi", "quarter"}) {
    // Stops one letter short of the whole word: "project" gives "p", "pr" and so on to "projec",
    // six queries. The four words give 23 in all, four of them a single letter.
    for (size_t length = 1; length < word.size(); ++length) {
      queries.push_back({"typed letter by letter", std::string(word.substr(0, length))});
    }
  }
  static const char* upper[] = {"GARDEN", "Project", "MEETING", "Budget",
                                "Notes",  "DESIGN",  "Kalo"};
  for (const char* word : upper) queries.push_back({"upper case", word});
  return queries;
}

double milliseconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

// The value at place p * (n - 1) of the sorted list, rounded down, with no interpolation: for 240
// values and p = 0.95 that is 227.05, so place 227. p = 1.0 gives the largest. The list is taken
// by value because it is sorted here and callers keep theirs in order of time. It must hold at
// least one value, as size() - 1 would wrap around on an empty one.
double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[static_cast<size_t>(p * static_cast<double>(values.size() - 1))];
}

// Turns the collected times into the benchmark's counters: p95 and maximum for each kind, then the
// figures over all queries. The prefix goes before each name, so "match " and "common word" give
// "match common word p95 ms". At least one time must have been collected before the call.
void report(benchmark::State& state, std::map<std::string, std::vector<double>>& by_kind,
            const std::string& prefix, const std::vector<double>& cpu = {}) {
  // The kinds are pooled query by query, so a kind with 40 queries weighs more in the overall
  // percentiles than one with 10.
  std::vector<double> all;
  for (auto& [kind, times] : by_kind) {
    all.insert(all.end(), times.begin(), times.end());
    state.counters[prefix + kind + " p95 ms"] = percentile(times, 0.95);
    state.counters[prefix + kind + " max ms"] = percentile(times, 1.0);
  }
  state.counters[prefix + "p50 ms"] = percentile(all, 0.5);
  state.counters[prefix + "p95 ms"] = percentile(all, 0.95);
  state.counters[prefix + "max ms"] = percentile(all, 1.0);
  state.counters[prefix + "load"] = load_average();
  // A caller that measured wall time only leaves the list out and gets no CPU counters.
  if (cpu.empty()) return;
  state.counters[prefix + "cpu p95 ms"] = percentile(cpu, 0.95);
  state.counters[prefix + "cpu max ms"] = percentile(cpu, 1.0);
}

void run_search_table(benchmark::State& state, const GeneratedWorkspace& workspace) {
  // The connection is opened and its schema set up before it is moved into the Database; from then
  // on the search reaches it only through db.
  DbInner inner;
  inner.conn = open_database_file(workspace.data_dir / kDatabaseFileName).value();
  if (!init_schema(inner.conn, false).ok()) state.SkipWithError("schema failed");
  Database db(std::move(inner));
  const std::vector<Query> queries = query_table();
  std::map<std::string, std::vector<double>> by_kind;
  // As after a launch, the index's upkeep is done in steps (a file generated by an older build
  // has its blocks' order filled); the first search brings it up to date: not a query's cost.
  refresh_search_index_in_steps(db);
  if (!search_workspace_engine(db, "warm").ok()) state.SkipWithError("first search failed");
  // Beside each query, on its own connection, the raw engine's ranked work of the same words: the
  // best 15 titles and 20 blocks by SQLite's bm25, each with its id.
  Connection raw_conn = open_database_file(workspace.data_dir / kDatabaseFileName).value();
  Statement raw_titles = raw_conn
                             .prepare(
                                 "SELECT page_id FROM pages_fts WHERE pages_fts MATCH ?1 "
                                 "ORDER BY bm25(pages_fts) LIMIT 15")
                             .value();
  Statement raw_blocks = raw_conn
                             .prepare(
                                 "SELECT block_id FROM blocks_fts WHERE blocks_fts MATCH ?1 "
                                 "ORDER BY bm25(blocks_fts) LIMIT 20")
                             .value();
  // Sums over every query of every round, not divided by the number of rounds, so they can be
  // compared only between runs with the same iteration count.
  double search_wall_total = 0;
  double search_cpu_total = 0;
  std::vector<double> cpu;
  std::map<std::string, std::vector<double>> cpu_by_kind, raw_by_kind;
  std::vector<double> raw_cpu;
  std::pair<std::string, double> slowest;
  for (auto _ : state) {
    for (const Query& query : queries) {
      // The wall clock starts before the CPU clock and is read after it, so the wall time of a
      // query encloses the span its CPU time is taken over.
      const auto start = std::chrono::steady_clock::now();
      const double cpu_at = thread_cpu_ms();
      auto hits = search_workspace_engine(db, query.text);
      if (!hits.ok()) {
        state.SkipWithError(hits.error().text().c_str());
        return;
      }
      // Writing the hits as JSON happens inside both measured spans, so it counts as part of a
      // search's cost. DoNotOptimize keeps the compiler from dropping the unused text.
      benchmark::DoNotOptimize(search_hits_to_json(*hits));
      cpu.push_back(thread_cpu_ms() - cpu_at);
      search_cpu_total += cpu.back();
      by_kind[query.kind].push_back(milliseconds_since(start));
      search_wall_total += by_kind[query.kind].back();
      cpu_by_kind[query.kind].push_back(cpu.back());
      // Only a strictly larger time replaces the entry, so of equal ones the first stays. It is
      // judged by CPU and not by wall time, which other load on the machine would disturb.
      if (cpu.back() > slowest.second) slowest = {query.text, cpu.back()};
      const double raw_at = thread_cpu_ms();
      // The title and block statements run one after the other inside one measured span: their sum
      // is the raw figure set against this query's search.
      for (Statement* raw : {&raw_titles, &raw_blocks}) {
        // SQLite refuses to bind to a statement that is still part-way through its rows, so the
        // reset must come before the bind.
        raw->reset();
        raw->bind(1, search_match_expression(query.text));
        for (Result<bool> row = raw->step(); row.ok() && *row; row = raw->step()) {
          benchmark::DoNotOptimize(raw->text(0));
        }
      }
      raw_cpu.push_back(thread_cpu_ms() - raw_at);
      raw_by_kind[query.kind].push_back(raw_cpu.back());
    }
  }
  // Printed to stderr, apart from the benchmark's results on stdout. The table below pairs the
  // search's CPU time with the raw work's for the same kind; both maps were filled in the same
  // loop, so each kind found in one is in the other.
  std::fprintf(stderr, "slowest query (CPU): \"%s\" %.1f ms\n", slowest.first.c_str(),
               slowest.second);
  std::fprintf(stderr, "CPU p95 / max by class, search beside the raw ranked work (ms):\n");
  for (const auto& [kind, times] : cpu_by_kind) {
    std::fprintf(stderr, "  %-24s %8.2f / %8.2f   raw %8.2f / %8.2f\n", kind.c_str(),
                 percentile(times, 0.95), percentile(times, 1.0),
                 percentile(raw_by_kind[kind], 0.95), percentile(raw_by_kind[kind], 1.0));
  }
  state.counters["search cpu ms all rounds"] = search_cpu_total;
  state.counters["search wall ms all rounds"] = search_wall_total;
  state.counters["raw ranked cpu p95 ms"] = percentile(raw_cpu, 0.95);
  state.counters["raw ranked cpu max ms"] = percentile(raw_cpu, 1.0);
  report(state, by_kind, "", cpu);
}

// The raw engine: the full-text MATCH of the same words, first 20 rows; ranked, the best 20 by
// bm25 as the search's ranked phase takes them, which scores every match.
void run_match_table(benchmark::State& state, const GeneratedWorkspace& workspace,
                     bool ranked = false) {
  Connection conn = open_database_file(workspace.data_dir / kDatabaseFileName).value();
  // Both forms differ only in the ORDER BY. Without it SQLite can stop after 20 matches; with it
  // each match is scored before the first row comes out, which shows most for words found in many
  // blocks.
  Statement match =
      conn.prepare(std::string("SELECT block_id FROM blocks_fts WHERE blocks_fts MATCH ?1 ") +
                   (ranked ? "ORDER BY bm25(blocks_fts) " : "") + "LIMIT 20")
          .value();
  const std::vector<Query> queries = query_table();
  std::map<std::string, std::vector<double>> by_kind;
  std::vector<double> cpu;
  for (auto _ : state) {
    for (const Query& query : queries) {
      const auto start = std::chrono::steady_clock::now();
      const double cpu_at = thread_cpu_ms();
      match.reset();
      match.bind(1, search_match_expression(query.text));
      for (Result<bool> row = match.step(); row.ok() && *row; row = match.step()) {
        benchmark::DoNotOptimize(match.text(0));
      }
      cpu.push_back(thread_cpu_ms() - cpu_at);
      by_kind[query.kind].push_back(milliseconds_since(start));
    }
  }
  // The two forms carry different prefixes, so their counters keep different names when results
  // are put together.
  report(state, by_kind, ranked ? "ranked match " : "match ", cpu);
}

// The search's own work written as bare SQL, prepared once: the ranked pages, the best 20 live
// blocks by bm25, then (when the list is not full) the titles and blocks whose indexed text
// holds every word, newest first, found through the same substring index. No snippets, no JSON.
class BareSearch {
 public:
  // The pieces index only shows that a text holds the pieces of the words, so NOT EXISTS then
  // drops a row if any whole word is absent from its lowered text; "ardenrive" needs this. Rowids
  // below zero are titles, above zero blocks, and substr(item, 3) cuts the two characters before
  // the id. CROSS JOIN keeps SQLite from reordering the tables: the index's matches come first and
  // each is then looked up by id. The ranked statement takes 64 blocks, as some may lie in trashed
  // pages.
  explicit BareSearch(Connection& conn)
      : pages_(prepare(conn,
                       "SELECT p.id FROM pages_fts JOIN pages p ON p.id = pages_fts.page_id "
                       "WHERE pages_fts MATCH ?1 AND p.is_trashed = 0 "
                       "ORDER BY bm25(pages_fts) LIMIT 15")),
        ranked_(prepare(conn,
                        "SELECT block_id FROM blocks_fts WHERE blocks_fts MATCH ?1 "
                        "ORDER BY bm25(blocks_fts) LIMIT 64")),
        live_(prepare(conn,
                      "SELECT b.updated_at FROM blocks b JOIN pages p ON p.id = b.page_id "
                      "WHERE b.id = ?1 AND p.is_trashed = 0")),
        titles_(prepare(conn,
                        "SELECT p.id FROM search_pieces JOIN search_text t "
                        "ON t.key = search_pieces.rowid CROSS JOIN pages p "
                        "ON p.id = substr(t.item, 3) WHERE search_pieces MATCH ?1 "
                        "AND search_pieces.rowid < 0 AND p.is_trashed = 0 AND NOT EXISTS "
                        "(SELECT 1 FROM json_each(?2) n WHERE instr(t.lowered, n.value) = 0) "
                        "ORDER BY p.updated_at DESC, p.rowid LIMIT 30")),
        blocks_(prepare(conn,
                        "SELECT b.id FROM search_pieces JOIN search_text t "
                        "ON t.key = search_pieces.rowid CROSS JOIN blocks b "
                        "ON b.id = substr(t.item, 3) JOIN pages p ON p.id = b.page_id "
                        "WHERE search_pieces MATCH ?1 AND search_pieces.rowid > 0 "
                        "AND p.is_trashed = 0 AND NOT EXISTS "
                        "(SELECT 1 FROM json_each(?2) n WHERE instr(t.lowered, n.value) = 0) "
                        "ORDER BY b.updated_at DESC, b.rowid DESC LIMIT 30")) {}

  // One search from the typed text to the last row. The ranked stage runs for every query; the
  // substring stage only when the first has found fewer than kMaxSearchHits.
  void run(const std::string& query) {
    std::vector<std::string> needles;
    std::string word;
    // The added space ends the last word, so it needs no step of its own after the loop: "garden
    // river" gives "garden" and "river". Several spaces in a row add nothing, as an empty word is
    // passed over.
    for (char c : query + " ") {
      if (c != ' ') {
        word += c;
      } else if (!word.empty()) {
        // The words are compared with the lowered column by instr, which heeds case, so they must
        // be lowered too. The exchange also leaves word empty for the next one.
        needles.push_back(to_lower(std::exchange(word, {})));
      }
    }
    size_t found = read_all(pages_, search_match_expression(query));
    ranked_.reset();
    ranked_.bind(1, search_match_expression(query));
    // The count is tested before the step, so no further ranked row is fetched once 20 live blocks
    // are found. With fewer, the loop runs to the end of the 64 candidates.
    for (size_t blocks = 0; blocks < 20 && ranked_.step().value();) {
      live_.reset();
      live_.bind(1, ranked_.text(0).value());
      // The lookup gives a row only when the block's page is not trashed. Whether there is a row
      // is all that matters here; its value is not read.
      if (live_.step().value()) ++blocks, ++found;
    }
    // The ranked stage can give at most 15 pages and 20 blocks, 35 in all.
    if (found >= kMaxSearchHits) return;
    // All words go to SQL as one JSON array, which json_each takes apart again, so the same
    // prepared statement serves any number of words. The comma is added from the second word on,
    // when the text is longer than the opening bracket.
    std::string words = "[";
    for (const std::string& needle : needles) {
      if (words.size() > 1) words += ',';
      append_json_string(words, needle);
    }
    words += ']';
    const std::string pieces = search_index_match_expression(needles);
    // The title and block statements use the same two parameters, the pieces to look up and the
    // words to check.
    for (Statement* stmt : {&titles_, &blocks_}) {
      stmt->reset();
      stmt->bind(1, pieces).bind(2, words);
      while (stmt->step().value()) benchmark::DoNotOptimize(stmt->text(0));
    }
  }

 private:
  static Statement prepare(Connection& conn, const char* sql) { return conn.prepare(sql).value(); }
  // Steps through all the rows and counts them without reading a column, so the caller can add
  // them to the hits found so far.
  static size_t read_all(Statement& stmt, const std::string& expression) {
    stmt.reset();
    stmt.bind(1, expression);
    size_t rows = 0;
    while (stmt.step().value()) ++rows;
    return rows;
  }

  // Members are initialised in this order whatever the constructor's list says, so keep the two
  // alike when adding a statement.
  Statement pages_, ranked_, live_, titles_, blocks_;
};

void run_bare_search_table(benchmark::State& state, const GeneratedWorkspace& workspace) {
  // Must stay declared before the BareSearch: locals are destroyed in reverse order, so the
  // prepared statements go before their connection.
  Connection conn = open_database_file(workspace.data_dir / kDatabaseFileName).value();
  BareSearch bare(conn);
  const std::vector<Query> queries = query_table();
  std::map<std::string, std::vector<double>> by_kind;
  for (auto _ : state) {
    for (const Query& query : queries) {
      const auto start = std::chrono::steady_clock::now();
      bare.run(query.text);
      by_kind[query.kind].push_back(milliseconds_since(start));
    }
  }
  // No CPU times are passed, so this table reports wall time only.
  report(state, by_kind, "bare search ");
}

// A one-block save's writes (the block's text and time, its page's time) on a copy of the
// 10,000-page workspace, beside the same writes with the search index's triggers dropped (the
// raw engine), and the index's catch-up the next search does for it. CPU of this thread.
void run_one_block_save(benchmark::State& state, bool raw) {
  // Works on a copy, because the edits and the dropped triggers would otherwise change the
  // workspace the other benchmarks read.
  WorkspaceCopy copy(large_workspace());
  Connection conn = copy.open();
  if (raw) {
    for (const char* trigger : {"block_added", "block_changed", "block_removed", "page_added",
                                "page_changed", "page_removed"}) {
      // The triggers go before anything is written, so in the raw run no edit of the loop fires
      // them.
      checked(conn.exec(std::string("DROP TRIGGER trg_search_queue_") + trigger));
    }
  }
  // Brings the index up to date before the loop; work left over from the copied file would
  // otherwise be charged to the first round's catch-up.
  checked(refresh_search_index(conn));
  Statement block_id =
      checked(conn.prepare("SELECT id FROM blocks WHERE page_id = ?1 ORDER BY sort_order LIMIT 1"));
  block_id.bind(1, large_workspace().big_page_id);
  checked(block_id.step());
  const std::string block = checked(block_id.text(0));
  // Parameter 2 is used twice: the block's content and its plain text get the same string.
  Statement write_block = checked(conn.prepare(
      "UPDATE blocks SET content = ?2, plain_text = ?2, updated_at = ?3 WHERE id = ?1"));
  Statement write_page = checked(conn.prepare("UPDATE pages SET updated_at = ?2 WHERE id = ?1"));
  double save_cpu = 0, catch_up_cpu = 0;
  int64_t edit = 0;
  for (auto _ : state) {
    const std::string now = now_rfc3339();
    // The counter makes each round's text differ from the last, so every save really changes the
    // block. Building the strings stays outside the measured span.
    const std::string text = "garden river line edit " + std::to_string(edit++);
    double at = thread_cpu_ms();
    // One transaction around both updates, so the save pays for a single commit; without it each
    // statement would commit by itself.
    checked(conn.exec("BEGIN"));
    write_block.reset();
    write_block.bind(1, block).bind(2, text).bind(3, now);
    checked(write_block.run());
    write_page.reset();
    write_page.bind(1, large_workspace().big_page_id).bind(2, now);
    checked(write_page.run());
    checked(conn.exec("COMMIT"));
    save_cpu += thread_cpu_ms() - at;
    // The clock is read afresh, so the catch-up is measured apart from the save that made it
    // necessary.
    at = thread_cpu_ms();
    checked(refresh_search_index(conn));
    catch_up_cpu += thread_cpu_ms() - at;
  }
  // The sums become means per save; the benchmark's own time for a round covers the save and the
  // catch-up together.
  const double rounds = static_cast<double>(state.iterations());
  state.counters["save cpu ms"] = save_cpu / rounds;
  state.counters["index catch-up cpu ms"] = catch_up_cpu / rounds;
  state.counters["load"] = load_average();
}

// A one-block save (`upsert_block`) and a page open (`get_page_detail`) sent 30 ms into a
// one-letter search, through the dispatcher as the page sends them, on a copy of the 50,000-page
// workspace: wall time from sending to the answer, beside the same alone.
void BM_SaveAndOpenBesideSearch50k(benchmark::State& state) {
  WorkspaceCopy copy(huge_workspace());
  BenchCommands commands(copy.open(), register_workspace_commands);
  // Done before anything is timed, so the index's upkeep does not fall into the first search.
  refresh_search_index_in_steps(commands.database());
  std::string page_id, block_id;
  {
    // Picks the page that owns the block at half the highest rowid, then that page's first block:
    // with a highest rowid of 1000, the page of block 500. The braces end the statement's life
    // before the first command is sent.
    Statement pick = checked(commands.conn().prepare(
        "SELECT page_id, id FROM blocks WHERE page_id = (SELECT page_id FROM blocks "
        "WHERE rowid = (SELECT max(rowid) / 2 FROM blocks)) ORDER BY sort_order LIMIT 1"));
    checked(pick.step());
    page_id = checked(pick.text(0));
    block_id = checked(pick.text(1));
  }
  int64_t edit = 0;
  // Sends one command and returns its wall time in milliseconds. The error text is local to each
  // call, as two calls run at once when a search is under way. A failed command marks the
  // benchmark as skipped, yet its time is still returned.
  auto call = [&](const std::string& name, Json args) {
    std::string error;
    const auto start = std::chrono::steady_clock::now();
    if (!commands.call(name, std::move(args), error)) state.SkipWithError(error.c_str());
    return milliseconds_since(start);
  };
  // Only the main thread saves, so the edit counter needs no lock; it makes each save's text new.
  auto save = [&] {
    const std::string text = "garden river line edit " + std::to_string(edit++);
    return call("upsert_block", {{"block",
                                  {{"id", block_id},
                                   {"pageId", page_id},
                                   {"blockType", "paragraph"},
                                   {"content", text},
                                   {"plainText", text}}}});
  };
  auto open = [&] { return call("get_page_detail", {{"id", page_id}}); };
  // The request sent 30 ms after the search's; the search's own wall time beside it.
  auto beside_search = [&](const std::string& letter, const std::function<double()>& request,
                           std::vector<double>& searches) {
    // Written by the search thread and read here only after the join, which orders the two.
    double search_ms = 0;
    std::thread search([&] { search_ms = call("search_workspace", {{"query", letter}}); });
    // Gives the search time to get under way. The wait lies outside the request's own time, which
    // starts inside the call. A search that ends within 30 ms leaves the request running alone.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const double ms = request();
    // The thread holds references to this call's locals, so it must end before they do; joining
    // also keeps one search from running into the next measurement.
    search.join();
    searches.push_back(search_ms);
    return ms;
  };
  // The first search's one-time costs are paid here and its time is thrown away.
  call("search_workspace", {{"query", "warm"}});
  std::map<std::string, std::vector<double>> times;
  for (auto _ : state) {
    // Five letters over four rounds give 20 times for each kind of request and 40 for the
    // searches, as each letter is searched once beside a save and once beside an open.
    for (const char* letter : {"s", "c", "w", "p", "m"}) {
      times["save alone"].push_back(save());
      times["open alone"].push_back(open());
      // The reference to the "search" list stays good while other keys are added, as a std::map
      // does not move its entries.
      times["save beside search"].push_back(beside_search(letter, save, times["search"]));
      times["open beside search"].push_back(beside_search(letter, open, times["search"]));
    }
  }
  // With 20 times the median is the value at place 9 of the sorted list (0.5 * 19, rounded down).
  for (const auto& [what, values] : times) {
    state.counters[what + " p50 ms"] = percentile(values, 0.5);
    state.counters[what + " max ms"] = percentile(values, 1.0);
  }
  state.counters["load"] = load_average();
}
// The iteration count is fixed, so each run collects the same number of times however fast the
// machine is.
BENCHMARK(BM_SaveAndOpenBesideSearch50k)->Unit(benchmark::kMillisecond)->Iterations(4);

void BM_OneBlockSave10k(benchmark::State& state) { run_one_block_save(state, false); }
BENCHMARK(BM_OneBlockSave10k)->Unit(benchmark::kMillisecond)->Iterations(200);
void BM_OneBlockSaveRaw10k(benchmark::State& state) { run_one_block_save(state, true); }
// The same 200 saves as with the triggers, so the difference in "save cpu ms" is what the triggers
// add to a save.
BENCHMARK(BM_OneBlockSaveRaw10k)->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_SearchTable10k(benchmark::State& state) { run_search_table(state, large_workspace()); }
// Three rounds of the 240 queries give 720 times, so the overall p95 is the value at place 683 of
// the sorted list.
BENCHMARK(BM_SearchTable10k)->Unit(benchmark::kMillisecond)->Iterations(3);
void BM_MatchTable10k(benchmark::State& state) { run_match_table(state, large_workspace()); }
BENCHMARK(BM_MatchTable10k)->Unit(benchmark::kMillisecond)->Iterations(3);
void BM_RankedMatchTable10k(benchmark::State& state) {
  run_match_table(state, large_workspace(), true);
}
BENCHMARK(BM_RankedMatchTable10k)->Unit(benchmark::kMillisecond)->Iterations(3);
void BM_BareSearchTable10k(benchmark::State& state) {
  run_bare_search_table(state, large_workspace());
}
BENCHMARK(BM_BareSearchTable10k)->Unit(benchmark::kMillisecond)->Iterations(3);
void BM_SearchTable50k(benchmark::State& state) { run_search_table(state, huge_workspace()); }
BENCHMARK(BM_SearchTable50k)->Unit(benchmark::kMillisecond)->Iterations(3);
void BM_MatchTable50k(benchmark::State& state) { run_match_table(state, huge_workspace()); }
BENCHMARK(BM_MatchTable50k)->Unit(benchmark::kMillisecond)->Iterations(3);
void BM_RankedMatchTable50k(benchmark::State& state) {
  run_match_table(state, huge_workspace(), true);
}
BENCHMARK(BM_RankedMatchTable50k)->Unit(benchmark::kMillisecond)->Iterations(3);
void BM_BareSearchTable50k(benchmark::State& state) {
  run_bare_search_table(state, huge_workspace());
}
BENCHMARK(BM_BareSearchTable50k)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace quirlo::bench
