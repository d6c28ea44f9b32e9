#include "db/search.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "db/blocks.h"
#include "db/select_options.h"
#include "util/unicode.h"

namespace quirlo {
namespace {

struct PageSummary {
  std::string title;
  std::string icon;
  std::string page_type;
};
using PageSummaries = std::unordered_map<std::string, PageSummary>;

struct SearchTerms {
  std::string snippet_term;          // first word of the query
  std::vector<std::string> needles;  // every word, lower-cased
  std::string match_expression;      // empty when the query has no word characters
};

// Hits in discovery order; a key (kind and id) that was taken once is never added again.
class HitList {
 public:
  bool full() const { return hits_.size() >= kMaxSearchHits; }
  bool taken(const std::string& key) const { return keys_.contains(key); }
  // Build the key before moving the hit in: argument order is unspecified.
  void add(std::string key, SearchHit hit) {
    if (keys_.insert(std::move(key)).second) hits_.push_back(std::move(hit));
  }
  std::vector<SearchHit> finish() && {
    if (hits_.size() > kMaxSearchHits) hits_.resize(kMaxSearchHits);
    return std::move(hits_);
  }

 private:
  std::unordered_set<std::string> keys_;
  std::vector<SearchHit> hits_;
};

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

// Every run of letters, digits and "_" becomes one quoted prefix term. Quoting keeps the user's
// text literal: FTS operators, column filters and brackets in the query mean nothing here.
std::string fts_match_expression(std::string_view query) {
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

SearchTerms search_terms(std::string_view query) {
  SearchTerms terms;
  std::vector<std::string> words = split_words(query);
  if (!words.empty()) terms.snippet_term = words.front();
  for (const std::string& word : words) terms.needles.push_back(to_lower(word));
  terms.match_expression = fts_match_expression(query);
  return terms;
}

// Columns id, title, icon, page_type, updated_at; the title is the snippet.
Result<SearchHit> page_hit_from_row(const Statement& row) {
  SearchHit hit;
  hit.page_id = TRY(row.text(0));
  hit.page_title = TRY(row.text(1));
  hit.page_icon = TRY(row.text(2));
  hit.page_type = TRY(row.text(3));
  hit.updated_at = TRY(row.text(4));
  hit.snippet = hit.page_title;
  return hit;
}

Result<std::vector<SearchHit>> recent_pages(Connection& conn) {
  Statement stmt = TRY(
      conn.prepare("SELECT id, title, icon, page_type, updated_at FROM pages WHERE is_trashed = 0 "
                   "ORDER BY updated_at DESC LIMIT 15"));
  std::vector<SearchHit> hits;
  while (TRY(stmt.step())) {
    SearchHit hit = TRY(page_hit_from_row(stmt));
    hit.snippet = hit.page_type == "database" ? "多维数据库页面" : "最近访问的文档页面";
    hits.push_back(std::move(hit));
  }
  return hits;
}

// The full-text phases are best effort: a rejected expression or a broken row ends or skips
// that phase and the substring scans still run.
void fulltext_pages(Connection& conn, const std::string& expression, HitList& hits) {
  auto stmt = conn.prepare(
      "SELECT p.id, p.title, p.icon, p.page_type, p.updated_at FROM pages_fts "
      "JOIN pages p ON p.id = pages_fts.page_id "
      "WHERE pages_fts MATCH ?1 AND p.is_trashed = 0 ORDER BY bm25(pages_fts) ASC LIMIT 15");
  if (!stmt.ok()) return;
  stmt->bind(1, expression);
  while (true) {
    auto row = stmt->step();
    if (!row.ok() || !*row) return;
    auto hit = page_hit_from_row(*stmt);
    if (!hit.ok()) continue;
    std::string key = "page:" + hit->page_id;
    hits.add(std::move(key), std::move(hit).value());
  }
}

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

// Ranks inside the full-text index, then reads only the blocks it needs: joining every match to
// its block and page before ranking would read thousands of rows to keep twenty.
void fulltext_blocks(Connection& conn, const SearchTerms& terms, HitList& hits) {
  constexpr size_t kMaxFulltextBlocks = 20;
  auto ranked =
      conn.prepare("SELECT block_id FROM blocks_fts WHERE blocks_fts MATCH ?1 ORDER BY rank");
  auto live_block = conn.prepare(
      "SELECT p.id, p.title, p.icon, p.page_type, b.id, b.plain_text, b.props_json, b.updated_at "
      "FROM blocks b JOIN pages p ON p.id = b.page_id WHERE b.id = ?1 AND p.is_trashed = 0");
  if (!ranked.ok() || !live_block.ok()) return;
  ranked->bind(1, terms.match_expression);
  size_t found = 0;
  while (found < kMaxFulltextBlocks) {
    auto row = ranked->step();
    if (!row.ok() || !*row) return;
    auto block_id = ranked->text(0);
    if (!block_id.ok()) continue;
    live_block->reset();
    live_block->bind(1, *block_id);
    auto live = live_block->step();
    if (!live.ok()) return;
    if (!*live) continue;  // a block of a trashed page
    ++found;
    auto hit = fulltext_block_hit(*live_block, terms.snippet_term);
    if (!hit.ok()) continue;
    std::string key = "block:" + *hit->block_id;
    hits.add(std::move(key), std::move(hit).value());
  }
}

// Reads every live page (the later scans take titles and icons from here) and adds title matches.
Result<PageSummaries> scan_pages(Connection& conn, const SearchTerms& terms, HitList& hits) {
  Statement stmt = TRY(
      conn.prepare("SELECT id, title, icon, page_type, updated_at FROM pages WHERE is_trashed = 0 "
                   "ORDER BY updated_at DESC"));
  PageSummaries pages;
  while (TRY(stmt.step())) {
    SearchHit hit = TRY(page_hit_from_row(stmt));
    pages[hit.page_id] = {hit.page_title, hit.page_icon, hit.page_type};
    if (text_matches_all_terms(terms.needles, hit.page_title)) {
      std::string key = "page:" + hit.page_id;
      hits.add(std::move(key), std::move(hit));
    }
  }
  return pages;
}

SearchHit hit_on_page(const std::string& page_id, const PageSummary& page) {
  return {page_id, page.title, page.icon, page.page_type, std::nullopt, {}, {}};
}

// What a block shows, plus the property texts (folded text, captions, bookmark details) that
// its own text does not already contain.
std::string searchable_block_text(const std::string& block_type, const std::string& content,
                                  const std::string& plain_text, const BlockProps& props) {
  std::string text;
  if (is_raw_text_block_type(block_type)) {
    text = content.empty() ? plain_text : content;
  } else if (!trim_white_space(plain_text).empty()) {
    text = plain_text;
  } else {
    text = block_plain_text(block_type, content, "", props);
  }
  for (const auto* extra : {&props.children_text(), &props.caption(), &props.bookmark_title(),
                            &props.bookmark_desc(), &props.bookmark_site()}) {
    if (*extra && !(*extra)->empty() && text.find(**extra) == std::string::npos) {
      text += ' ' + **extra;
    }
  }
  return text;
}

Status scan_blocks(Connection& conn, const SearchTerms& terms, const PageSummaries& pages,
                   HitList& hits) {
  Statement stmt = TRY(conn.prepare(
      "SELECT b.id, b.page_id, b.block_type, b.content, b.plain_text, b.props_json, b.updated_at "
      "FROM blocks b JOIN pages p ON p.id = b.page_id WHERE p.is_trashed = 0 "
      "ORDER BY b.updated_at DESC"));
  while (TRY(stmt.step())) {
    if (hits.full()) return {};
    std::string key = "block:" + TRY(stmt.text(0));
    if (hits.taken(key)) continue;
    std::string page_id = TRY(stmt.text(1));
    auto page = pages.find(page_id);
    if (page == pages.end()) continue;
    BlockProps props = parse_block_props_or_empty(TRY(stmt.text(5)));
    std::string text =
        searchable_block_text(TRY(stmt.text(2)), TRY(stmt.text(3)), TRY(stmt.text(4)), props);
    if (text.empty() || !text_matches_all_terms(terms.needles, text)) continue;
    SearchHit hit = hit_on_page(page_id, page->second);
    hit.block_id = key.substr(std::string_view("block:").size());
    hit.snippet = search_snippet(text, terms.snippet_term);
    hit.updated_at = TRY(stmt.text(6));
    hits.add(std::move(key), std::move(hit));
  }
  return {};
}

// Option id to label over every column; unreadable option lists are left out.
Result<std::unordered_map<std::string, std::string>> option_labels(Connection& conn) {
  Statement stmt = TRY(conn.prepare("SELECT options_json FROM db_columns"));
  std::unordered_map<std::string, std::string> labels;
  while (TRY(stmt.step())) {
    auto text = stmt.text(0);
    if (!text.ok()) continue;
    auto options = parse_select_options(*text);
    if (!options.ok()) continue;
    for (SelectOption& option : *options) labels[option.id] = std::move(option.label);
  }
  return labels;
}

// Cell texts in column-id order, option ids shown as their labels, joined with " · ".
std::string row_text(const Json& cells,
                     const std::unordered_map<std::string, std::string>& labels) {
  std::vector<std::pair<const std::string*, const Json*>> members;
  for (const auto& [key, value] : cells.items()) members.emplace_back(&key, &value);
  std::sort(members.begin(), members.end(),
            [](const auto& a, const auto& b) { return *a.first < *b.first; });
  std::vector<std::string> parts;
  auto add_text = [&](const std::string& value) {
    auto label = labels.find(value);
    parts.push_back(label == labels.end() ? value : label->second);
  };
  for (const auto& [key, value] : members) {
    if (value->is_string()) {
      add_text(value->get_ref<const std::string&>());
    } else if (value->is_array()) {
      for (const Json& element : *value) {
        if (element.is_string()) add_text(element.get_ref<const std::string&>());
      }
    } else if (value->is_number()) {
      parts.push_back(to_json_text(*value));
    }
  }
  std::string text;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) text += " · ";
    text += parts[i];
  }
  return text;
}

Status scan_rows(Connection& conn, const SearchTerms& terms, const PageSummaries& pages,
                 HitList& hits) {
  const auto labels = TRY(option_labels(conn));
  Statement stmt = TRY(conn.prepare(
      "SELECT r.id, r.page_id, r.cells_json, r.updated_at FROM db_rows r "
      "JOIN pages p ON p.id = r.page_id WHERE p.is_trashed = 0 ORDER BY r.updated_at DESC"));
  while (TRY(stmt.step())) {
    if (hits.full()) return {};
    std::string row_id = TRY(stmt.text(0));
    std::string page_id = TRY(stmt.text(1));
    auto page = pages.find(page_id);
    if (page == pages.end()) continue;
    auto cells = parse_json(TRY(stmt.text(2)));
    if (!cells.ok() || !cells->is_object()) continue;
    std::string text = row_text(*cells, labels);
    if (text.empty() || !text_matches_all_terms(terms.needles, text)) continue;
    SearchHit hit = hit_on_page(page_id, page->second);
    hit.snippet = search_snippet(text, terms.snippet_term);
    hit.updated_at = TRY(stmt.text(3));
    hits.add("dbrow:" + row_id, std::move(hit));
  }
  return {};
}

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

Result<std::vector<SearchHit>> search_workspace_engine(Database& db, std::string_view query) {
  DbGuard guard = TRY(lock_db(db));
  Connection& conn = guard->conn;
  const std::string_view trimmed = trim_white_space(query);
  if (trimmed.empty()) return recent_pages(conn);

  const SearchTerms terms = search_terms(trimmed);
  HitList hits;
  if (!terms.match_expression.empty()) {
    fulltext_pages(conn, terms.match_expression, hits);
    fulltext_blocks(conn, terms, hits);
  }
  const PageSummaries pages = TRY(scan_pages(conn, terms, hits));
  TRY_STATUS(scan_blocks(conn, terms, pages, hits));
  if (!hits.full()) TRY_STATUS(scan_rows(conn, terms, pages, hits));
  return std::move(hits).finish();
}

Status erase_removed_text(Connection& conn) {
  TRY_STATUS(conn.exec("INSERT INTO blocks_fts(blocks_fts) VALUES ('optimize')"));
  TRY_STATUS(conn.exec("INSERT INTO pages_fts(pages_fts) VALUES ('optimize')"));
  return conn.exec("PRAGMA wal_checkpoint(TRUNCATE)");
}

}  // namespace quirlo
