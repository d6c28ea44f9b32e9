// Substring index of the workspace: the lower-cased text of every page title and block, and its
// one-, two- and three-character pieces in a full-text table, so that substring search finds
// its candidates without reading every block. Triggers only queue what changed (plain SQL, so
// any build may write the file); the queue is worked off before each search, or after launch
// in steps when it is long.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "db/blocks.h"
#include "db/database.h"
#include "db/search_text_store.h"
#include "db/sqlite.h"

namespace quirlo {

// Indexed items are named "p:<page id>" (the title) and "b:<block id>" (the block's text).
inline constexpr std::string_view kPageItemPrefix = "p:";
inline constexpr std::string_view kBlockItemPrefix = "b:";

// What a block shows, plus the property texts (folded text, captions, bookmark details) that
// its own text does not already contain.
std::string searchable_block_text(const std::string& block_type, const std::string& content,
                                  const std::string& plain_text, const BlockProps& props);

// Creates the index tables and triggers; a file made before them has all its items queued.
Status init_search_index(Connection& conn);

// Brings the index up to date with every queued change, records included (search_records.h).
Status refresh_search_index(Connection& conn);
// The same when few changes are queued, answering true; false, leaving the queue as it is,
// while more are (a file from before the index being indexed after launch): search then reads
// the rows themselves, so that it answers during the build.
Result<bool> refresh_search_index_if_short(Connection& conn);
// The same for page titles only: enough for title lookups, and quick even while a file from
// before the index still has all its blocks queued.
Status refresh_search_index_titles(Connection& conn);
// The same in short steps, each holding the workspace lock for a few hundred items, so that a
// file from before the index (or the record index, or the blocks' stored order) is indexed after
// launch while commands go on. Failures end it; the next launch takes it up again.
void refresh_search_index_in_steps(Database& db);
// Places the keys (search_order.h) of up to `limit` loose items of an index from before placed
// keys, in one savepoint; true when none is left to visit.
Result<bool> place_search_keys(Connection& conn, int64_t limit);

struct IndexedText {
  std::string item;
  std::string lowered;
  // A block's or a title's; absent until a file's older rows are filled.
  std::optional<BlockOrder> order;
};

enum class SearchItemKind { Title, Block };

// Indexed items of one kind whose text may contain every needle (lower-cased, non-empty): a
// superset of those that do. Nullopt when more than `limit` items qualify.
Result<std::optional<std::vector<IndexedText>>> search_index_candidates(
    Connection& conn, SearchItemKind kind, const std::vector<std::string>& needles, size_t limit);

// Whether `a` comes before `b` in search order: later time first; in one time, titles by
// ascending row and blocks by descending row.
bool search_order_before(SearchItemKind kind, const BlockOrder& a, const BlockOrder& b);

// The first `wanted` items of one kind, in search order, whose indexed text holds every needle
// (lower-cased, non-empty) and which `keep` accepts (a live item not yet a hit). Placed items
// are read in the index's key order and the read stops once enough are kept (reading the rest
// of the last second when that second holds more than one time); loose ones are few and
// ordered here. Nullopt, before `keep` is asked, when more than `loose_limit` loose items are
// candidates: an older index whose keys are still being placed.
Result<std::optional<std::vector<IndexedText>>> newest_search_matches(
    Connection& conn, SearchItemKind kind, const std::vector<std::string>& needles, size_t wanted,
    size_t loose_limit, const std::function<Result<bool>(const IndexedText&)>& keep);

// Whether a lower-cased text holds every needle.
bool lowered_holds_all(const std::vector<std::string>& needles, std::string_view lowered);

// Items of both kinds whose indexed text holds every needle, from one lookup: titles come first
// in the index, so blocks are read only when asked for after the titles. Every candidate the
// pieces give is checked against its text before any item is read, so the cost follows the
// candidates and never the size of the workspace. A list is nullopt when more than `limit` items
// match: those are found faster by walking the items newest first.
class IndexedCandidates {
 public:
  using List = std::optional<std::vector<IndexedText>>;

  static Result<IndexedCandidates> find(Connection& conn, std::vector<std::string> needles,
                                        size_t limit);
  // Call once, before blocks().
  Result<List> titles();
  Result<List> blocks();

 private:
  IndexedCandidates(std::vector<std::string> needles, size_t limit, CachedStatement rows)
      : needles_(std::move(needles)), limit_(limit), rows_(std::move(rows)) {}
  // Reads candidates from the index key on (titles have negative keys, blocks positive ones).
  void start_at(int64_t key);
  // The next candidate that holds every needle.
  Result<std::optional<IndexedText>> next(int64_t& key);

  std::vector<std::string> needles_;
  size_t limit_;
  CachedStatement rows_;
  bool titles_read_ = false;
  bool rows_done_ = false;
  std::optional<IndexedText> first_block_;
};

// The lower-cased text indexed for an item; empty when it has none.
class IndexedTextReader {
 public:
  static Result<IndexedTextReader> prepare(Connection& conn);
  Result<std::string> lowered(const std::string& item);

 private:
  explicit IndexedTextReader(CachedStatement stmt) : stmt_(std::move(stmt)) {}
  CachedStatement stmt_;
};

}  // namespace quirlo
