// Reads of the substring index (search_index.h): the candidates of a query, in the index's key
// order or newest first, each checked against its indexed text.
#include <algorithm>
#include <limits>

#include "db/search_grams.h"
#include "db/search_index.h"
#include "db/search_order.h"

namespace quirlo {

// Queries the full-text table of text pieces for rows that may hold the needles, joined to their
// lowered text. The sign of a row's key tells titles (negative) from blocks (positive), and an
// absent list means more rows than the limit, as opposed to an empty list, which means no match.
// search_index_candidates returns rows as matched, without testing their text, while
// newest_search_matches and IndexedCandidates also run lowered_holds_all. IndexedCandidates walks
// one ascending cursor, so its titles are read before its blocks.
Result<std::optional<std::vector<IndexedText>>> search_index_candidates(
    Connection& conn, SearchItemKind kind, const std::vector<std::string>& needles, size_t limit) {
  const std::string expression = search_index_match_expression(needles);
  CachedStatement stmt = TRY(conn.prepare_cached(
      std::string("SELECT t.item, t.lowered FROM search_pieces JOIN search_text t "
                  "ON t.key = search_pieces.rowid WHERE search_pieces MATCH ?1 AND "
                  "search_pieces.rowid ") +
      (kind == SearchItemKind::Title ? "< 0" : "> 0") + " LIMIT ?2"));
  // One row beyond the limit is asked for, so that a full list can be told from a cut one: with
  // limit 2, a third row gives up.
  stmt->bind(1, expression).bind(2, static_cast<int64_t>(limit) + 1);
  std::vector<IndexedText> out;
  while (TRY(stmt->step())) {
    if (out.size() == limit) return std::optional<std::vector<IndexedText>>();
    out.push_back({TRY(stmt->text(0)), TRY(stmt->text(1)), std::nullopt});
  }
  return std::optional(std::move(out));
}

// Times compare as text, later first, so "10:00:00Z" comes before "10:00:00.5Z" because 'Z' sorts
// above '.'. Equal times fall back to the row: ascending for titles, descending for blocks, the
// same direction the placed keys run.
bool search_order_before(SearchItemKind kind, const BlockOrder& a, const BlockOrder& b) {
  if (a.updated_at != b.updated_at) return a.updated_at > b.updated_at;
  return kind == SearchItemKind::Title ? a.rowid < b.rowid : a.rowid > b.rowid;
}

Result<std::optional<std::vector<IndexedText>>> newest_search_matches(
    Connection& conn, SearchItemKind kind, const std::vector<std::string>& needles, size_t wanted,
    size_t loose_limit, const std::function<Result<bool>(const IndexedText&)>& keep) {
  using Found = std::optional<std::vector<IndexedText>>;
  const bool title = kind == SearchItemKind::Title;
  const std::string expression = search_index_match_expression(needles);
  const std::string columns =
      "SELECT search_pieces.rowid, t.item, t.lowered, t.updated_at, t.item_rowid "
      "FROM search_pieces JOIN search_text t ON t.key = search_pieces.rowid "
      "WHERE search_pieces MATCH ?1 AND search_pieces.rowid ";
  // The order stays unset unless both of its columns are filled; ordered() below then looks it up.
  auto candidate = [&](const Statement& row) -> Result<IndexedText> {
    IndexedText found{TRY(row.text(1)), TRY(row.text(2)), std::nullopt};
    if (!row.is_null(3) && !row.is_null(4)) {
      found.order = BlockOrder{TRY(row.text(3)), TRY(row.integer(4))};
    }
    return found;
  };
  if (wanted == 0) return Found(std::vector<IndexedText>());

  // Loose candidates first, all of them: without them no placed one can be kept.
  CachedStatement loose =
      TRY(conn.prepare_cached(columns +
                              (title ? "> -4611686018427387904 AND search_pieces.rowid < 0"
                                     : "> 0 AND search_pieces.rowid < 4611686018427387904") +
                              " LIMIT ?2"));
  loose->bind(1, expression).bind(2, static_cast<int64_t>(loose_limit) + 1);
  std::vector<IndexedText> loose_found;
  size_t loose_read = 0;
  while (TRY(loose->step())) {
    // Counts rows before the text test, so the limit bounds the work done and not the matches:
    // with a limit of 2, a third row gives up even if the first two were rejected.
    if (++loose_read > loose_limit) return Found();
    if (!lowered_holds_all(needles, TRY(loose->text_view(2)))) continue;
    loose_found.push_back(TRY(candidate(*loose)));
  }
  // An item indexed before the index kept an order has its row's own read; false when gone.
  std::optional<CachedStatement> own_order;
  auto ordered = [&](IndexedText& text) -> Result<bool> {
    if (text.order) return true;
    if (!own_order) {
      own_order.emplace(
          TRY(conn.prepare_cached(title ? "SELECT updated_at, rowid FROM pages WHERE id = ?1"
                                        : "SELECT updated_at, rowid FROM blocks WHERE id = ?1")));
    }
    Statement& read = **own_order;
    read.reset();
    // Drops the two-character kind prefix of the item: "b:block-13" is looked up as "block-13".
    read.bind(1, std::string_view(text.item).substr(2));
    if (!TRY(read.step())) return false;
    text.order = BlockOrder{TRY(read.text(0)), TRY(read.integer(1))};
    return true;
  };
  std::vector<IndexedText> kept;
  for (IndexedText& text : loose_found) {
    // The order is settled before keep sees the text, and an item whose row is gone is dropped
    // here.
    if (TRY(ordered(text)) && TRY(keep(text))) kept.push_back(std::move(text));
  }

  // Placed candidates newest first (upwards), until enough are kept and their last second is
  // read.
  CachedStatement placed = TRY(
      conn.prepare_cached(columns + (title ? "< -4611686018427387904" : ">= 4611686018427387904") +
                          " ORDER BY search_pieces.rowid"));
  CachedStatement mixed =
      TRY(conn.prepare_cached("SELECT mixed FROM search_seconds WHERE second = ?1"));
  placed->bind(1, expression);
  // Set once enough placed rows are kept but their second may hold several times; the rest of that
  // second is then read before stopping.
  std::optional<int64_t> last_second;
  // Loose matches are left out of this count because they may be old: with wanted 2 and two old
  // loose matches, counting them would stop before the newer placed ones were read.
  size_t placed_kept = 0;
  while (TRY(placed->step())) {
    const int64_t key = TRY(placed->integer(0));
    if (last_second && placed_key_second(key) != *last_second) break;
    if (!lowered_holds_all(needles, TRY(placed->text_view(2)))) continue;
    IndexedText text = TRY(candidate(*placed));
    if (!TRY(ordered(text)) || !TRY(keep(text))) continue;
    kept.push_back(std::move(text));
    if (++placed_kept < wanted || last_second) continue;
    // In a second of one time the key order is search order: nothing after this comes first.
    mixed->reset();
    mixed->bind(1, placed_key_second(key));
    // A second with no row in search_seconds is treated like a mixed one and read to its end.
    if (TRY(mixed->step()) && TRY(mixed->integer(0)) == 0) break;
    last_second = placed_key_second(key);
  }
  // Every kept text has an order by now, since ordered() succeeded before it was added; the
  // dereferences rely on that.
  std::stable_sort(kept.begin(), kept.end(), [&](const IndexedText& a, const IndexedText& b) {
    return search_order_before(kind, *a.order, *b.order);
  });
  // Loose matches and a second read whole can both push the list past wanted, so it is cut only
  // after sorting.
  if (kept.size() > wanted) kept.resize(wanted);
  return Found(std::move(kept));
}

// Compares bytes, so the needles must already be lower-cased; no needles at all counts as a match.
// The test is needed because a text can hold a needle's pieces without the needle: "abc bcd" has
// both triples of "abcd".
bool lowered_holds_all(const std::vector<std::string>& needles, std::string_view lowered) {
  return std::all_of(needles.begin(), needles.end(), [&](const std::string& needle) {
    return lowered.find(needle) != std::string::npos;
  });
}

Result<IndexedCandidates> IndexedCandidates::find(Connection& conn,
                                                  std::vector<std::string> needles, size_t limit) {
  CachedStatement rows = TRY(conn.prepare_cached(
      "SELECT search_pieces.rowid, t.item, t.lowered, t.updated_at, t.item_rowid "
      "FROM search_pieces JOIN search_text t ON t.key = search_pieces.rowid "
      "WHERE search_pieces MATCH ?1 AND search_pieces.rowid >= ?2 ORDER BY search_pieces.rowid"));
  IndexedCandidates found(std::move(needles), limit, std::move(rows));
  found.start_at(std::numeric_limits<int64_t>::min());
  return found;
}

// Rewinds the cursor to the first row at or above key and clears the finished mark, so next()
// reads again.
void IndexedCandidates::start_at(int64_t key) {
  rows_->reset();
  rows_->bind(1, search_index_match_expression(needles_)).bind(2, key);
  rows_done_ = false;
}

// Sets key only when it returns a row; at the end key keeps its former value.
Result<std::optional<IndexedText>> IndexedCandidates::next(int64_t& key) {
  // A finished statement stepped again would start over.
  while (!rows_done_) {
    if (!TRY(rows_->step())) break;
    auto lowered = TRY(rows_->text_view(2));
    if (!lowered_holds_all(needles_, lowered)) continue;
    key = TRY(rows_->integer(0));
    // The view belongs to the current row of the statement, so the text is copied before the next
    // step.
    IndexedText found{TRY(rows_->text(1)), std::string(lowered), std::nullopt};
    if (!rows_->is_null(3) && !rows_->is_null(4)) {
      found.order = BlockOrder{TRY(rows_->text(3)), TRY(rows_->integer(4))};
    }
    return std::optional<IndexedText>(std::move(found));
  }
  rows_done_ = true;
  return std::optional<IndexedText>();
}

Result<IndexedCandidates::List> IndexedCandidates::titles() {
  titles_read_ = true;
  std::vector<IndexedText> out;
  int64_t key = 0;
  while (std::optional<IndexedText> row = TRY(next(key))) {
    if (key > 0) {
      // This row has already left the cursor, so it is held for blocks() to hand out first.
      first_block_ = std::move(row);
      break;
    }
    // Tested after the block check, so exactly limit_ titles followed by a block still make a
    // complete list.
    if (out.size() == limit_) {
      start_at(1);  // the blocks, past the titles not read
      return List();
    }
    out.push_back(std::move(*row));
  }
  return List(std::move(out));
}

Result<IndexedCandidates::List> IndexedCandidates::blocks() {
  // Moves the shared cursor past the titles; their list is discarded, and too many of them does
  // not prevent reading the blocks.
  if (!titles_read_) TRY(titles());
  std::vector<IndexedText> out;
  if (first_block_) out.push_back(*std::exchange(first_block_, std::nullopt));
  int64_t key = 0;
  while (std::optional<IndexedText> row = TRY(next(key))) {
    if (out.size() == limit_) return List();
    out.push_back(std::move(*row));
  }
  return List(std::move(out));
}

Result<IndexedTextReader> IndexedTextReader::prepare(Connection& conn) {
  return IndexedTextReader(
      TRY(conn.prepare_cached("SELECT lowered FROM search_text WHERE item = ?1")));
}

// An item without a row gives an empty string, the same answer as a stored empty text. The reset
// lets one prepared statement serve call after call.
Result<std::string> IndexedTextReader::lowered(const std::string& item) {
  stmt_->reset();
  stmt_->bind(1, item);
  if (!TRY(stmt_->step())) return std::string();
  return stmt_->text(0);
}

}  // namespace quirlo
