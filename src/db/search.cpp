#include "db/search.h"

#include <algorithm>
#include <tuple>
#include <unordered_set>

#include "db/blocks.h"
#include "db/search_hits.h"
#include "db/search_index.h"
#include "db/search_records.h"
#include "util/json_text.h"
#include "util/unicode.h"

namespace quirlo {
namespace {

std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> words;
  std::u32string word;
  for (char32_t c : to_code_points(text)) {
    if (!is_white_space(c)) {
      word += c;
    } else if (!word.empty()) {
      words.push_back(from_code_points(word));
      word.clear();
    }
  }
  if (!word.empty()) words.push_back(from_code_points(word));
  return words;
}

SearchTerms search_terms(std::string_view query) {
  SearchTerms terms;
  std::vector<std::string> words = split_words(query);
  if (!words.empty()) terms.snippet_term = words.front();
  for (const std::string& word : words) terms.needles.push_back(to_lower(word));
  terms.match_expression = search_match_expression(query);
  return terms;
}

Result<std::vector<SearchHit>> recent_pages(Connection& conn) {
  CachedStatement stmt = TRY(conn.prepare_cached(
      "SELECT id, title, icon, page_type, updated_at FROM pages WHERE is_trashed = 0 "
      "ORDER BY updated_at DESC LIMIT 15"));
  std::vector<SearchHit> hits;
  while (TRY(stmt->step())) {
    SearchHit hit = TRY(page_hit_from_row(*stmt));
    hit.snippet = hit.page_type == "database" ? "多维数据库页面" : "最近访问的文档页面";
    hits.push_back(std::move(hit));
  }
  return hits;
}

// More matches than this and the substring phases walk the items newest first instead, checking
// each against its indexed text: with that many matches the walk ends early.
constexpr size_t kMaxIndexedMatches = 2000;

// The indexed text of an item, or while the index is being built none: the walks then lower
// the row's own text.
Result<std::optional<IndexedTextReader>> walk_texts(Connection& conn, bool indexed) {
  if (!indexed) return std::optional<IndexedTextReader>();
  return std::optional<IndexedTextReader>(TRY(IndexedTextReader::prepare(conn)));
}

// Too many matches, or the index being built: the live pages newest first, each checked against
// its title.
Status walk_titles(Connection& conn, const SearchTerms& terms, HitList& hits, bool indexed) {
  CachedStatement stmt =
      TRY(conn.prepare_cached("SELECT id, title, icon, page_type, updated_at FROM pages "
                              "WHERE is_trashed = 0 ORDER BY updated_at DESC, rowid ASC"));
  std::optional<IndexedTextReader> texts = TRY(walk_texts(conn, indexed));
  while (!hits.full() && TRY(stmt->step())) {
    SearchHit hit = TRY(page_hit_from_row(*stmt, 0));
    const std::string lowered =
        texts ? TRY(texts->lowered(std::string(kPageItemPrefix) + hit.page_id))
              : to_lower(hit.page_title);
    if (!lowered_holds_all(terms.needles, lowered)) continue;
    std::string key = "page:" + hit.page_id;
    hits.add(std::move(key), std::move(hit));
  }
  return {};
}

// The matching items whose hit (under the key prefix) is not taken yet, as a JSON array of ids.
std::string untaken_matches_json(const IndexedCandidates::List& matches,
                                 std::string_view item_prefix, std::string_view key_prefix,
                                 const HitList& hits) {
  std::string ids = "[";
  std::string key(key_prefix);
  for (const IndexedText& text : *matches) {
    const std::string_view id = std::string_view(text.item).substr(item_prefix.size());
    key.resize(key_prefix.size());
    key += id;
    if (hits.taken(key)) continue;
    if (ids.size() > 1) ids += ',';
    append_json_string(ids, id);
  }
  return ids.size() == 1 ? std::string() : ids + ']';
}

// Title hits, newest first; pages of equal time in table order. One statement orders the
// matching pages and reads only the rows it keeps.
Status title_phase(Connection& conn, const SearchTerms& terms,
                   const IndexedCandidates::List& matches, HitList& hits) {
  if (!matches) return walk_titles(conn, terms, hits, true);
  const std::string ids = untaken_matches_json(matches, kPageItemPrefix, "page:", hits);
  if (ids.empty()) return {};
  CachedStatement newest = TRY(conn.prepare_cached(
      "SELECT p.id, p.title, p.icon, p.page_type, p.updated_at FROM json_each(?1) j "
      "CROSS JOIN pages p ON p.id = j.value WHERE p.is_trashed = 0 "
      "ORDER BY p.updated_at DESC, p.rowid ASC LIMIT ?2"));
  newest->bind(1, ids).bind(2, static_cast<int64_t>(hits.room()));
  while (TRY(newest->step())) {
    SearchHit hit = TRY(page_hit_from_row(*newest));
    std::string key = "page:" + hit.page_id;
    hits.add(std::move(key), std::move(hit));
  }
  return {};
}

// A live block with its page, from columns b.rowid, p.id, p.title, p.icon, p.page_type, b.id,
// b.block_type, b.content, b.plain_text, b.props_json, b.updated_at.
constexpr std::string_view kLiveBlockColumns =
    "SELECT b.rowid, p.id, p.title, p.icon, p.page_type, b.id, b.block_type, b.content, "
    "b.plain_text, b.props_json, b.updated_at ";

Result<SearchHit> substring_block_hit(const Statement& row, const SearchTerms& terms) {
  SearchHit hit;
  hit.page_id = TRY(row.text(1));
  hit.page_title = TRY(row.text(2));
  hit.page_icon = TRY(row.text(3));
  hit.page_type = TRY(row.text(4));
  hit.block_id = TRY(row.text(5));
  BlockProps props = parse_block_props_or_empty(TRY(row.text(9)));
  hit.snippet = search_snippet(
      searchable_block_text(TRY(row.text(6)), TRY(row.text(7)), TRY(row.text(8)), props),
      terms.snippet_term);
  hit.updated_at = TRY(row.text(10));
  return hit;
}

// Too many matches, or the index being built: the live blocks newest first, each checked
// against its text.
Status walk_blocks(Connection& conn, const SearchTerms& terms, HitList& hits, bool indexed) {
  CachedStatement walk = TRY(
      conn.prepare_cached(std::string(kLiveBlockColumns) +
                          "FROM blocks b JOIN pages p ON p.id = b.page_id WHERE p.is_trashed = 0 "
                          "ORDER BY b.updated_at DESC, b.rowid DESC"));
  Statement& stmt = *walk;
  std::optional<IndexedTextReader> texts = TRY(walk_texts(conn, indexed));
  while (!hits.full() && TRY(stmt.step())) {
    const std::string block_id = TRY(stmt.text(5));
    std::string key = "block:" + block_id;
    if (hits.taken(key)) continue;
    const std::string lowered =
        texts ? TRY(texts->lowered(std::string(kBlockItemPrefix) + block_id))
              : to_lower(searchable_block_text(TRY(stmt.text(6)), TRY(stmt.text(7)),
                                               TRY(stmt.text(8)),
                                               parse_block_props_or_empty(TRY(stmt.text(9)))));
    if (!lowered_holds_all(terms.needles, lowered)) continue;
    hits.add(std::move(key), TRY(substring_block_hit(stmt, terms)));
  }
  return {};
}

// Block hits after the titles, newest first (blocks of equal time latest row first), until the
// list is full. The matches are ordered by the order kept beside their indexed text, so only the
// blocks kept are read; a match indexed before the index kept an order has its block's read.
Status block_phase(Connection& conn, const SearchTerms& terms,
                   const IndexedCandidates::List& matches, HitList& hits) {
  if (!matches) return walk_blocks(conn, terms, hits, true);
  struct Placed {
    BlockOrder order;
    std::string id;
  };
  std::vector<Placed> placed;
  std::optional<CachedStatement> block_order;
  for (const IndexedText& text : *matches) {
    std::string id = text.item.substr(kBlockItemPrefix.size());
    if (hits.taken("block:" + id)) continue;
    if (text.order) {
      placed.push_back({*text.order, std::move(id)});
      continue;
    }
    if (!block_order) {
      block_order.emplace(
          TRY(conn.prepare_cached("SELECT updated_at, rowid FROM blocks WHERE id = ?1")));
    }
    Statement& read = **block_order;
    read.reset();
    read.bind(1, id);
    if (!TRY(read.step())) continue;  // a block that is gone
    placed.push_back({BlockOrder{TRY(read.text(0)), TRY(read.integer(1))}, std::move(id)});
  }
  std::sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
    return std::tie(b.order.updated_at, b.order.rowid) <
           std::tie(a.order.updated_at, a.order.rowid);
  });
  CachedStatement live = TRY(conn.prepare_cached(
      std::string(kLiveBlockColumns) +
      "FROM blocks b JOIN pages p ON p.id = b.page_id WHERE b.id = ?1 AND p.is_trashed = 0"));
  for (const Placed& block : placed) {
    if (hits.full()) break;
    live->reset();
    live->bind(1, block.id);
    if (!TRY(live->step())) continue;  // a block of a trashed page, or one gone
    hits.add("block:" + block.id, TRY(substring_block_hit(*live, terms)));
  }
  return {};
}

// Steps `live` (its id bound) on an item's row; false when the item is not live.
Result<bool> read_live(Statement& live, std::string_view id) {
  live.reset();
  live.bind(1, id);
  return live.step();
}

// The ids of the first items of one kind that can still be hits, newest first through the
// index's own order, each with a row that `live` reads; nullopt while an older index still has
// its keys placed.
Result<std::optional<std::vector<std::string>>> newest_live_ids(Connection& conn,
                                                                const SearchTerms& terms,
                                                                SearchItemKind kind,
                                                                Statement& live, HitList& hits) {
  const std::string_view item_prefix =
      kind == SearchItemKind::Title ? kPageItemPrefix : kBlockItemPrefix;
  const std::string key_prefix = kind == SearchItemKind::Title ? "page:" : "block:";
  auto found =
      TRY(newest_search_matches(conn, kind, terms.needles, hits.room(), kMaxIndexedMatches,
                                [&](const IndexedText& text) -> Result<bool> {
                                  const std::string_view id =
                                      std::string_view(text.item).substr(item_prefix.size());
                                  if (hits.taken(key_prefix + std::string(id))) return false;
                                  return read_live(live, id);
                                }));
  if (!found) return std::optional<std::vector<std::string>>();
  std::vector<std::string> ids;
  for (const IndexedText& text : *found) ids.push_back(text.item.substr(item_prefix.size()));
  return std::optional(std::move(ids));
}

// Title hits, then block hits, each newest first, through the index's own order: only the
// candidates up to the last hit kept are read. False, having added nothing, while an older index
// still has its keys placed; the block phase then falls back to the candidates' path alone.
Result<bool> newest_phases(Connection& conn, const SearchTerms& terms, HitList& hits) {
  CachedStatement page = TRY(conn.prepare_cached(
      "SELECT id, title, icon, page_type, updated_at FROM pages WHERE id = ?1 AND is_trashed = 0"));
  auto titles = TRY(newest_live_ids(conn, terms, SearchItemKind::Title, *page, hits));
  if (!titles) return false;
  for (const std::string& id : *titles) {
    if (!TRY(read_live(*page, id))) continue;
    hits.add("page:" + id, TRY(page_hit_from_row(*page)));
  }
  if (hits.full()) return true;

  CachedStatement block = TRY(conn.prepare_cached(
      std::string(kLiveBlockColumns) +
      "FROM blocks b JOIN pages p ON p.id = b.page_id WHERE b.id = ?1 AND p.is_trashed = 0"));
  auto blocks = TRY(newest_live_ids(conn, terms, SearchItemKind::Block, *block, hits));
  if (!blocks) {
    IndexedCandidates matches =
        TRY(IndexedCandidates::find(conn, terms.needles, kMaxIndexedMatches));
    TRY(matches.titles());
    TRY_STATUS(block_phase(conn, terms, TRY(matches.blocks()), hits));
    return true;
  }
  for (const std::string& id : *blocks) {
    if (!TRY(read_live(*block, id))) continue;
    hits.add("block:" + id, TRY(substring_block_hit(*block, terms)));
  }
  return true;
}

// A record's hit when its shown text holds every needle, from columns r.id, p.id, p.title,
// p.icon, p.page_type, r.cells_json, r.updated_at.
Status add_record_hit(const Statement& row, const SearchTerms& terms, OptionLabelLookup& labels,
                      HitList& hits) {
  std::string row_id = TRY(row.text(0));
  auto cells = parse_json(TRY(row.text(5)));
  if (!cells.ok() || !cells->is_object()) return {};
  std::string text = record_text(*cells, *TRY(labels.for_cells(*cells)));
  if (text.empty() || !text_matches_all_terms(terms.needles, text)) return {};
  SearchHit hit;
  hit.page_id = TRY(row.text(1));
  hit.page_title = TRY(row.text(2));
  hit.page_icon = TRY(row.text(3));
  hit.page_type = TRY(row.text(4));
  hit.snippet = search_snippet(text, terms.snippet_term);
  hit.updated_at = TRY(row.text(6));
  hits.add("dbrow:" + row_id, std::move(hit));
  return {};
}

constexpr std::string_view kRecordColumns =
    "SELECT r.id, p.id, p.title, p.icon, p.page_type, r.cells_json, r.updated_at ";

// Record hits last, newest first (records of equal time in table order), until the list is
// full; found through the record index, or by walking every live record when too many qualify
// or the index is being built.
Status record_phase(Connection& conn, const SearchTerms& terms, bool indexed, HitList& hits) {
  // A workspace without records reads no columns.
  CachedStatement any = TRY(conn.prepare_cached("SELECT 1 FROM db_rows LIMIT 1"));
  if (!TRY(any->step())) return {};
  std::optional<std::vector<std::string>> candidates;
  if (indexed) candidates = TRY(search_record_candidates(conn, terms.needles, kMaxIndexedMatches));
  if (candidates && candidates->empty()) return {};
  CachedStatement rows = TRY(conn.prepare_cached(
      std::string(kRecordColumns) +
      (candidates ? "FROM json_each(?1) j CROSS JOIN db_rows r ON r.id = j.value "
                  : "FROM db_rows r ") +
      "JOIN pages p ON p.id = r.page_id WHERE p.is_trashed = 0 "
      "ORDER BY r.updated_at DESC, r.rowid ASC"));
  if (candidates) rows->bind(1, to_json_text(Json(*candidates)));
  OptionLabelLookup labels = TRY(OptionLabelLookup::prepare(conn));
  while (!hits.full() && TRY(rows->step())) TRY_STATUS(add_record_hit(*rows, terms, labels, hits));
  return {};
}

// Every phase reads in one transaction: each statement on its own would begin and end a read.
class OneRead {
 public:
  explicit OneRead(Connection& conn) : conn_(conn) {
    if (!conn_.autocommit()) return;
    auto begin = conn_.prepare_cached("BEGIN");
    open_ = begin.ok() && (*begin)->run().ok();
  }
  OneRead(const OneRead&) = delete;
  OneRead& operator=(const OneRead&) = delete;
  ~OneRead() {
    if (!open_) return;
    auto commit = conn_.prepare_cached("COMMIT");
    if (!commit.ok() || !(*commit)->run().ok()) (void)conn_.exec("ROLLBACK");
  }

 private:
  Connection& conn_;
  bool open_ = false;
};

}  // namespace

Json search_hit_to_json(const SearchHit& hit) {
  Json out = Json::object();
  out["pageId"] = hit.page_id;
  out["pageTitle"] = hit.page_title;
  out["pageIcon"] = hit.page_icon;
  out["pageType"] = hit.page_type;
  out["blockId"] = hit.block_id ? Json(*hit.block_id) : Json(nullptr);
  out["snippet"] = hit.snippet;
  out["updatedAt"] = hit.updated_at;
  return out;
}

Json search_hits_to_json(const std::vector<SearchHit>& hits) {
  Json out = Json::array();
  for (const SearchHit& hit : hits) out.push_back(search_hit_to_json(hit));
  return out;
}

// Quoting keeps the user's text literal: FTS operators, column filters and brackets in the query
// mean nothing here.
std::string search_match_expression(std::string_view query) {
  std::string expression;
  std::u32string token;
  auto flush = [&] {
    if (token.empty()) return;
    if (!expression.empty()) expression += ' ';
    expression += '"' + from_code_points(token) + "\"*";
    token.clear();
  };
  for (char32_t c : to_code_points(query)) {
    if (c == U'_' || is_alphanumeric(c)) {
      token += c;
    } else {
      flush();
    }
  }
  flush();
  return expression;
}

bool text_matches_all_terms(const std::vector<std::string>& needles, std::string_view text) {
  if (needles.empty()) return true;
  const std::string lowered = to_lower(text);
  return std::all_of(needles.begin(), needles.end(), [&](const std::string& needle) {
    return lowered.find(needle) != std::string::npos;
  });
}

std::string search_snippet(std::string_view text, std::string_view term) {
  std::string flat(text);
  std::replace(flat.begin(), flat.end(), '\n', ' ');
  const std::string_view trimmed = trim_white_space(flat);
  const std::u32string chars = to_code_points(trimmed);
  if (chars.size() <= kSnippetLength) return std::string(trimmed);

  const std::u32string wanted = lower_each(to_code_points(trim_white_space(term))).chars;
  const LoweredText lowered = lower_each(chars);
  const size_t found = wanted.empty() ? std::u32string::npos : lowered.chars.find(wanted);
  if (found == std::u32string::npos) return from_code_points(chars.substr(0, kSnippetLength)) + "…";

  const size_t at = lowered.origin[found];
  const size_t start = at > kSnippetLead ? at - kSnippetLead : 0;
  const size_t end = std::min(start + kSnippetLength, chars.size());
  std::string snippet = start > 0 ? "…" : "";
  snippet += from_code_points(std::u32string_view(chars).substr(start, end - start));
  if (start + kSnippetLength < chars.size()) snippet += "…";
  return snippet;
}

namespace {

Result<std::vector<SearchHit>> search_on(Connection& conn, std::string_view query, bool indexed) {
  const std::string_view trimmed = trim_white_space(query);
  if (trimmed.empty()) return recent_pages(conn);

  const SearchTerms terms = search_terms(trimmed);
  const OneRead read(conn);
  HitList hits;
  if (!terms.match_expression.empty()) {
    fulltext_pages(conn, terms.match_expression, hits);
    fulltext_blocks(conn, terms, hits);
  }
  // A full list takes no more hits: later phases could only add past its end.
  if (!hits.full() && indexed) {
    if (!TRY(newest_phases(conn, terms, hits))) {
      IndexedCandidates matches =
          TRY(IndexedCandidates::find(conn, terms.needles, kMaxIndexedMatches));
      TRY_STATUS(title_phase(conn, terms, TRY(matches.titles()), hits));
      if (!hits.full()) TRY_STATUS(block_phase(conn, terms, TRY(matches.blocks()), hits));
    }
  } else if (!hits.full()) {
    TRY_STATUS(walk_titles(conn, terms, hits, false));
    if (!hits.full()) TRY_STATUS(walk_blocks(conn, terms, hits, false));
  }
  if (!hits.full()) TRY_STATUS(record_phase(conn, terms, indexed, hits));
  return std::move(hits).finish();
}

}  // namespace

Result<std::vector<SearchHit>> search_workspace_engine(Database& db, std::string_view query,
                                                       const std::function<void()>& reading) {
  bool indexed = false;
  std::vector<SearchHit> under_lock;
  // The index's catch-up writes, so it runs under the lock; the read begins after it.
  auto begin = [&]() -> Result<std::optional<WorkspaceRead>> {
    DbGuard guard = TRY(lock_db(db));
    indexed = TRY(refresh_search_index_if_short(guard->conn));
    std::optional<WorkspaceRead> read = guard->conn.begin_read();
    if (!read) under_lock = TRY(search_on(guard->conn, query, indexed));
    return read;
  };
  std::optional<WorkspaceRead> read = TRY(begin());
  if (!read) return under_lock;
  if (reading) reading();
  return search_on(read->conn(), query, indexed);
}

Status erase_removed_text(Connection& conn) {
  TRY_STATUS(refresh_search_index(conn));
  for (const char* index : {"blocks_fts", "pages_fts", "search_pieces", "search_record_pieces"}) {
    TRY_STATUS(
        conn.exec(std::string("INSERT INTO ") + index + "(" + index + ") VALUES ('optimize')"));
  }
  return conn.exec("PRAGMA wal_checkpoint(TRUNCATE)");
}

}  // namespace quirlo
