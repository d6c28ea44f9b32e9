// The ranked phases of workspace search: the best full-text matches of titles and blocks.
#include <algorithm>
#include <functional>

#include "db/blocks.h"
#include "db/bm25_best.h"
#include "db/search_hits.h"
#include "util/unicode.h"

namespace quirlo {
namespace {

// The rowids of the ranked window [offset, offset + limit) of a full-text query, best first.
// A query of one word is ranked in one pass over its matches (best_rowids_of_one_phrase); others
// by bm25_best, which scores only the matches that can be among those asked for so far.
Result<std::vector<int64_t>> ranked_window(Connection& conn, const std::string& index,
                                           const std::string& expression, int64_t limit,
                                           int64_t offset) {
  std::vector<int64_t> rowids;
  // The expression quotes each word apart: one without a space is one phrase.
  if (expression.find(' ') == std::string::npos) {
    auto best = TRY(best_rowids_of_one_phrase(conn, index, expression,
                                              static_cast<size_t>(limit + offset)));
    if (best) {
      if (static_cast<int64_t>(best->size()) > offset) rowids.assign(best->begin() + offset, best->end());
      return rowids;
    }
  }
  CachedStatement ranked = TRY(prepare_best_ranked(conn, [&](bool best) {
    const std::string score = best ? "bm25_best(" + index + ", ?2 + ?3)" : "bm25(" + index + ")";
    return "SELECT rowid FROM " + index + " WHERE " + index + " MATCH ?1 ORDER BY " + score +
           " LIMIT ?2 OFFSET ?3";
  }));
  ranked->bind(1, expression).bind(2, limit).bind(3, offset);
  while (TRY(ranked->step())) rowids.push_back(TRY(ranked->integer(0)));
  return rowids;
}

// Ranks inside a full-text index by its rows alone, then reads only the rows it keeps: reading
// each match's ids (or joining it to its row) before ranking would read hundreds of thousands of
// rows to keep a few. More are asked for when matches of trashed pages used them up. `live_sql`
// takes one ranked full-text row and gives its item's row when its page is live, handed to
// `take`; rows are looked up one by one in rank order until enough are taken, so no row past the
// last one kept is read. Best effort: a rejected expression or a failed step ends it.
void take_best_ranked(Connection& conn, const std::string& index, const std::string& live_sql,
                      const std::string& expression, size_t wanted,
                      const std::function<void(const Statement&)>& take) {
  auto live_lease = conn.prepare_cached(live_sql);
  if (!live_lease.ok()) return;
  Statement& live = **live_lease;
  size_t found = 0;
  int64_t read = 0;
  // The first window holds a few rows more than wanted, for matches of trashed pages: each row
  // asked for costs the rows that could reach it their lengths.
  for (auto window = static_cast<int64_t>(wanted) + 8; found < wanted; window *= 4) {
    auto rowids = ranked_window(conn, index, expression, window, read);
    if (!rowids.ok()) return;
    for (int64_t rowid : *rowids) {
      if (found == wanted) break;
      live.reset();
      live.bind(1, rowid);
      auto kept = live.step();
      if (!kept.ok()) return;
      if (!*kept) continue;  // of a trashed page
      ++found;
      take(live);
    }
    read += static_cast<int64_t>(rowids->size());
    if (static_cast<int64_t>(rowids->size()) < window) return;
  }
}

}  // namespace

void fulltext_pages(Connection& conn, const std::string& expression, HitList& hits) {
  constexpr size_t kMaxFulltextPages = 15;
  const std::string live =
      "SELECT id, title, icon, page_type, updated_at FROM pages "
      "WHERE id = (SELECT page_id FROM pages_fts WHERE rowid = ?1) AND is_trashed = 0";
  take_best_ranked(conn, "pages_fts", live, expression, kMaxFulltextPages,
                   [&](const Statement& row) {
                     auto hit = page_hit_from_row(row);
                     if (!hit.ok()) return;
                     std::string key = "page:" + hit->page_id;
                     hits.add(std::move(key), std::move(hit).value());
                   });
}

namespace {

Result<SearchHit> fulltext_block_hit(const Statement& row, const std::string& snippet_term) {
  SearchHit hit;
  hit.page_id = TRY(row.text(0));
  hit.page_title = TRY(row.text(1));
  hit.page_icon = TRY(row.text(2));
  hit.page_type = TRY(row.text(3));
  hit.block_id = TRY(row.text(4));
  std::string source = TRY(row.text(5));
  if (trim_white_space(source).empty()) {
    source = parse_block_props_or_empty(TRY(row.text(6))).children_text().value_or("");
  }
  hit.snippet = search_snippet(source, snippet_term);
  hit.updated_at = TRY(row.text(7));
  return hit;
}

}  // namespace

void fulltext_blocks(Connection& conn, const SearchTerms& terms, HitList& hits) {
  constexpr size_t kMaxFulltextBlocks = 20;
  const std::string live =
      "SELECT p.id, p.title, p.icon, p.page_type, b.id, b.plain_text, b.props_json, b.updated_at "
      "FROM blocks b JOIN pages p ON p.id = b.page_id "
      "WHERE b.id = (SELECT block_id FROM blocks_fts WHERE rowid = ?1) AND p.is_trashed = 0";
  // Blocks past the list's room would be cut from it.
  const size_t wanted = std::min(kMaxFulltextBlocks, hits.room());
  if (wanted == 0) return;
  take_best_ranked(conn, "blocks_fts", live, terms.match_expression, wanted,
                   [&](const Statement& row) {
                     auto hit = fulltext_block_hit(row, terms.snippet_term);
                     if (!hit.ok()) return;
                     std::string key = "block:" + *hit->block_id;
                     hits.add(std::move(key), std::move(hit).value());
                   });
}

}  // namespace quirlo
