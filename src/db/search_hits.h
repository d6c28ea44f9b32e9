// What the phases of workspace search share (search.cpp, search_ranked.cpp): the query's terms,
// the list of hits found so far, a page's hit, and the ranked full-text phases.
#pragma once

#include <string>
#include <unordered_set>
#include <vector>

#include "db/search.h"
#include "db/sqlite.h"

namespace quirlo {

struct SearchTerms {
  std::string snippet_term;          // first word of the query
  std::vector<std::string> needles;  // every word, lower-cased
  std::string match_expression;      // empty when the query has no word characters
};

// Hits in discovery order; a key (kind and id) that was taken once is never added again.
class HitList {
 public:
  bool full() const { return hits_.size() >= kMaxSearchHits; }
  // Hits still wanted.
  size_t room() const { return full() ? 0 : kMaxSearchHits - hits_.size(); }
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

// Columns id, title, icon, page_type, updated_at from `first` on; the title is the snippet.
inline Result<SearchHit> page_hit_from_row(const Statement& row, int first = 0) {
  SearchHit hit;
  hit.page_id = TRY(row.text(first));
  hit.page_title = TRY(row.text(first + 1));
  hit.page_icon = TRY(row.text(first + 2));
  hit.page_type = TRY(row.text(first + 3));
  hit.updated_at = TRY(row.text(first + 4));
  hit.snippet = hit.page_title;
  return hit;
}

// The full-text phases are best effort: a rejected expression or a broken row ends or skips
// that phase and the substring scans still run.
void fulltext_pages(Connection& conn, const std::string& expression, HitList& hits);
void fulltext_blocks(Connection& conn, const SearchTerms& terms, HitList& hits);

}  // namespace quirlo
