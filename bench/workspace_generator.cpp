/*
 * Builds the benchmark databases on disk and reuses them between runs. generate_workspace fills a
 * new database from a fixed seed, tagged copies it and adds tags, and with_todos copies the tagged
 * one and turns the same blocks into to-dos. Each step writes its marker file last, after the
 * checkpoint and close, so a directory without a marker is built again. Within one process, static
 * maps and locals hold the results, and callers get references that stay valid.
 */
#include "workspace_generator.h"

#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <stdexcept>

#include "db/database.h"
#include "db/search_index.h"
#include "db/tag_index.h"
#include "util/random.h"
#include "util/time.h"
#include "util/unicode.h"

namespace quirlo::bench {
namespace {

constexpr int kBigPageBlocks = 1000;
// The number of attempts, not of rows: a repeated pair is ignored on insert. It does not grow with
// the page count, so the huge workspace is more thinly linked.
constexpr int kPageLinks = 20000;

// Turns a failed status into an exception, so a build that fails part-way never reaches the line
// that writes its marker.
void check(const Status& s) {
  if (!s.ok()) throw std::runtime_error(s.error().text());
}

// Notes read like notes: English with a tenth of everyday words (the query words among them)
// in a wide made-up vocabulary, or Chinese in which a few hundred characters are common and a few
// thousand rare; here and there a rare marker word.
class TextMaker {
 public:
  // Keeps a reference, so the generator must outlive this object. The link picks later draw from
  // the same sequence, and an added or removed draw changes all that follows it.
  explicit TextMaker(std::mt19937& rng) : rng_(rng) {}

  std::string sentence(int words, bool chinese) {
    std::string out = chinese ? chinese_text(words * 2) : english_text(words);
    // One in a hundred, then one in ten of those: about one sentence in 1,000, or some 200 of
    // 200,000 blocks. The second draw happens only when the first succeeds.
    if (percent() < 1 && std::uniform_int_distribution<int>(0, 9)(rng_) == 0) {
      out += " rare" + std::to_string(std::uniform_int_distribution<int>(0, kRareWords - 1)(rng_));
    }
    return out;
  }

 private:
  int percent() { return std::uniform_int_distribution<int>(0, 99)(rng_); }

  std::string english_text(int words) {
    static const char* everyday[] = {"garden", "river",  "notes",  "meeting", "project", "design",
                                     "summer", "budget", "travel", "recipe",  "reading", "quarter",
                                     "review", "weekly", "idea",   "draft",   "the",     "and"};
    static const char* syllables[] = {"ka",  "lo",  "mi",  "ren", "tus", "vel", "qua", "zo",
                                      "bri", "den", "fal", "gor", "hin", "jas", "nor", "pex"};
    std::string out;
    for (int i = 0; i < words; ++i) {
      if (i) out += ' ';
      if (percent() < 10) {
        out += everyday[std::uniform_int_distribution<size_t>(0, std::size(everyday) - 1)(rng_)];
      } else {
        // Three picks from 16 syllables give 4,096 possible made-up words.
        for (int k = 0; k < 3; ++k) {
          out +=
              syllables[std::uniform_int_distribution<size_t>(0, std::size(syllables) - 1)(rng_)];
        }
      }
    }
    return out;
  }

  // Characters from U+4E00 on: nine in ten of the first 300, the rest from the next 6,000.
  std::string chinese_text(int characters) {
    std::string out;
    for (int i = 0; i < characters; ++i) {
      // The highest offset, 6,299, gives U+669B, still inside the CJK Unified Ideographs block.
      const int at = percent() < 90 ? std::uniform_int_distribution<int>(0, 299)(rng_)
                                    : std::uniform_int_distribution<int>(300, 6299)(rng_);
      append_utf8(out, static_cast<char32_t>(0x4E00 + at));
      // Punctuation comes on top of the requested count, so 20 characters may give a slightly
      // longer string.
      if (percent() < 8) out += percent() < 50 ? "，" : "。";
    }
    return out;
  }

  std::mt19937& rng_;
};

}  // namespace

GeneratedWorkspace generate_workspace(const std::filesystem::path& dir, int pages, int blocks) {
  std::filesystem::create_directories(dir);
  auto db_file = dir / kDatabaseFileName;
  GeneratedWorkspace ws{dir, "bench-big-page"};
  // The marker alone decides, and the page and block counts are not compared. Changed counts or
  // text therefore take effect only in a directory that lacks it.
  if (std::filesystem::exists(dir / "complete-with-links")) return ws;

  std::fprintf(stderr, "generating the benchmark workspace in %s ...\n", dir.c_str());
  // A database without its marker may be half written. Its WAL and shm files go too, as SQLite
  // could otherwise apply an old log to the new file.
  std::filesystem::remove(db_file);
  remove_wal_shm(db_file);
  Connection conn = open_database_file(db_file).value();
  check(init_schema(conn, false));
  // One transaction around all the inserts; without it SQLite would commit each row separately.
  check(conn.exec("BEGIN"));
  // The fixed seed repeats the same text and links on each build, while the ids from new_uuid and
  // the timestamps differ.
  std::mt19937 rng(42);
  TextMaker text(rng);
  const std::string now = now_rfc3339();
  Statement page = conn.prepare(
                           "INSERT INTO pages (id, parent_id, title, icon, cover, page_type, "
                           "is_favorite, is_trashed, sort_order, created_at, updated_at) "
                           "VALUES (?1, ?2, ?3, '📄', NULL, 'doc', 0, 0, ?4, ?5, ?5)")
                       .value();
  Statement block = conn.prepare(
                            "INSERT INTO blocks (id, page_id, block_type, content, plain_text, "
                            "props_json, sort_order, created_at, updated_at) "
                            "VALUES (?1, ?2, 'paragraph', ?3, ?3, '{}', ?4, ?5, ?5)")
                        .value();
  std::vector<std::string> ids;
  for (int i = 0; i < pages; ++i) {
    std::string id = i == 0 ? ws.big_page_id : new_uuid();
    page.reset();
    page.bind(1, id).bind(3, text.sentence(3, i % 2 == 1)).bind(4, i).bind(5, now);
    // Page 12 goes under page 6 and page 24 under page 12. A parent always has a lower index, so
    // its id is already in the list and no cycle can form.
    if (i > 10 && i % 4 == 0)
      page.bind(2, ids[static_cast<size_t>(i) / 2]);
    else
      page.bind(2, std::nullopt);
    check(page.run());
    ids.push_back(id);
  }
  for (int i = 0; i < blocks; ++i) {
    // Besides its first 1,000 blocks, page 0 takes its turn in the rotation: with 10,000 pages and
    // 200,000 blocks, numbers 10,000 to 190,000 add 19 more. Pages 1 to 999 get 19 each and the
    // rest 20.
    const std::string& owner =
        i < kBigPageBlocks ? ws.big_page_id : ids[static_cast<size_t>(i) % ids.size()];
    block.reset();
    block.bind(1, new_uuid())
        .bind(2, owner)
        .bind(3, text.sentence(10, i % 2 == 1))
        .bind(4, i)
        .bind(5, now);
    check(block.run());
  }
  // Links mostly between nearby pages, so the graph has neighbourhoods as real notes do.
  Statement link = conn.prepare(
                           "INSERT OR IGNORE INTO page_links (source_page_id, target_page_id, "
                           "excerpt) VALUES (?1, ?2, '')")
                       .value();
  std::uniform_int_distribution<int> pick_page(0, pages - 1);
  std::uniform_int_distribution<int> pick_step(1, 60);
  for (int i = 0; i < kPageLinks; ++i) {
    int source = pick_page(rng);
    // The step wraps at the end: page 9,990 plus 25 links to page 15. With more than 60 pages a
    // page never links to itself.
    int target = (source + pick_step(rng)) % pages;
    link.reset();
    link.bind(1, ids[static_cast<size_t>(source)]).bind(2, ids[static_cast<size_t>(target)]);
    check(link.run());
  }
  check(conn.exec("COMMIT"));
  check(refresh_search_index(conn));
  // Moves the whole log into the main file and empties it, so the database file is complete by
  // itself.
  check(conn.exec("PRAGMA wal_checkpoint(TRUNCATE)"));
  conn.close();
  std::FILE* done = std::fopen((dir / "complete-with-links").c_str(), "w");
  if (done) std::fclose(done);
  return ws;
}

const GeneratedWorkspace& tagged(const GeneratedWorkspace& workspace) {
  // Keyed by the source directory. Map nodes do not move, so references returned earlier survive
  // later additions.
  static std::map<std::filesystem::path, GeneratedWorkspace> made;
  auto [found, added] = made.try_emplace(workspace.data_dir, workspace);
  GeneratedWorkspace& copy = found->second;
  if (!added) return copy;
  copy.data_dir = workspace.data_dir.string() + "-tagged";
  if (std::filesystem::exists(copy.data_dir / "complete")) return copy;
  std::fprintf(stderr, "tagging a copy of the workspace in %s ...\n", copy.data_dir.c_str());
  std::filesystem::create_directories(copy.data_dir);
  const auto db_file = copy.data_dir / kDatabaseFileName;
  check(copy_database_to(workspace.data_dir / kDatabaseFileName, db_file));
  Connection conn = open_database_file(db_file).value();
  check(init_schema(conn, false));
  // Rowid 266 is 19 × 14, so it takes tag 14, and as it divides by 7 the tag is upper-cased: "
  // #HEALTH" is appended. Only plain_text changes; content stays as generated.
  check(conn.exec(
      "WITH tags(n, tag) AS (VALUES (0, 'project'), (1, 'idea'), (2, 'Reading'), (3, 'todo'), "
      "(4, '工作'), (5, 'travel'), (6, 'review'), (7, '学习'), (8, 'budget'), (9, 'draft'), "
      "(10, 'garden/plants'), (11, 'meeting-notes'), (12, 'Summer'), (13, 'recipe'), "
      "(14, 'health'), (15, '读书'), (16, 'weekly'), (17, 'archive')) "
      "UPDATE blocks SET plain_text = plain_text || ' #' || "
      "(SELECT CASE WHEN blocks.rowid % 7 = 0 THEN upper(tag) ELSE tag END FROM tags "
      "WHERE n = (blocks.rowid / 19) % 18) "
      "WHERE rowid % 19 = 0"));
  // The list itself is dropped and only failure matters. It runs before the checkpoint, so
  // anything it writes ends up in the main file.
  if (auto listed = list_indexed_tags(conn); !listed.ok())
    throw std::runtime_error(listed.error().text());
  check(conn.exec("PRAGMA wal_checkpoint(TRUNCATE)"));
  conn.close();
  std::FILE* done = std::fopen((copy.data_dir / "complete").c_str(), "w");
  if (done) std::fclose(done);
  return copy;
}

const GeneratedWorkspace& with_todos(const GeneratedWorkspace& workspace) {
  static std::map<std::filesystem::path, GeneratedWorkspace> made;
  const GeneratedWorkspace& source = tagged(workspace);
  auto [found, added] = made.try_emplace(source.data_dir, source);
  GeneratedWorkspace& copy = found->second;
  if (!added) return copy;
  copy.data_dir = workspace.data_dir.string() + "-todos";
  const auto db_file = copy.data_dir / kDatabaseFileName;
  if (std::filesystem::exists(copy.data_dir / "complete")) {
    // A copy made by an earlier build is brought to this build's schema once, as the application
    // brings a workspace at its open (the to-do index's migration among it).
    const auto start = std::chrono::steady_clock::now();
    Connection conn = open_database_file(db_file).value();
    check(init_schema(conn, false));
    check(conn.exec("PRAGMA wal_checkpoint(TRUNCATE)"));
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (ms > 100) std::fprintf(stderr, "schema pass on %s: %.0f ms\n", copy.data_dir.c_str(), ms);
    return copy;
  }
  std::fprintf(stderr, "making to-dos in a copy of the workspace in %s ...\n",
               copy.data_dir.c_str());
  std::filesystem::create_directories(copy.data_dir);
  check(copy_database_to(source.data_dir / kDatabaseFileName, db_file));
  Connection conn = open_database_file(db_file).value();
  check(init_schema(conn, false));
  // Four in five are checked: rowid 19 is. Rowid 95 (5 × 19) stays open without a date, and 285
  // (15 × 19) is open and due. The tagged blocks match the same condition, so these to-dos carry
  // tags.
  check(
      conn.exec("UPDATE blocks SET block_type = 'todo', props_json = CASE "
                "WHEN (rowid / 19) % 5 <> 0 THEN '{\"checked\":true}' "
                "WHEN (rowid / 19) % 3 = 0 THEN '{\"dueAt\":\"2026-12-31T09:00\"}' ELSE '{}' END "
                "WHERE rowid % 19 = 0"));
  check(conn.exec("PRAGMA wal_checkpoint(TRUNCATE)"));
  conn.close();
  std::FILE* done = std::fopen((copy.data_dir / "complete").c_str(), "w");
  if (done) std::fclose(done);
  return copy;
}

const GeneratedWorkspace& large_workspace() {
  static const GeneratedWorkspace ws =
      generate_workspace(std::filesystem::path(QUIRLO_BENCH_CACHE) / "large-10k", 10'000, 200'000);
  return ws;
}

// Five times the large workspace, with the same average of 20 blocks per page. It is built or
// found on the first call only.
const GeneratedWorkspace& huge_workspace() {
  static const GeneratedWorkspace ws =
      generate_workspace(std::filesystem::path(QUIRLO_BENCH_CACHE) / "huge-50k", 50'000, 1'000'000);
  return ws;
}

}  // namespace quirlo::bench
