// Workspace search: ranked full-text hits first, then substring matches over titles, blocks and
// database rows, newest first; each page, block or row once, at most 30 hits.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"
#include "util/json.h"

namespace quirlo {

inline constexpr size_t kMaxSearchHits = 30;
inline constexpr size_t kSnippetLength = 110;
// Characters kept before the matched term when the snippet window has to move.
inline constexpr size_t kSnippetLead = 24;

struct SearchHit {
  std::string page_id;  // for a database row: the database page
  std::string page_title;
  std::string page_icon;
  std::string page_type;
  std::optional<std::string> block_id;  // block hits only
  std::string snippet;
  std::string updated_at;  // of the page, block or row that matched
  bool operator==(const SearchHit&) const = default;
};

Json search_hit_to_json(const SearchHit& hit);
Json search_hits_to_json(const std::vector<SearchHit>& hits);

// The full-text expression of a query: every run of letters, digits and "_" as one quoted
// prefix term; empty when there is none.
std::string search_match_expression(std::string_view query);

// True when the lower-cased text contains every (already lower-cased) needle.
bool text_matches_all_terms(const std::vector<std::string>& needles, std::string_view text);

// The text on one line, cut to a window of 110 characters around the first occurrence of the
// term in any letter case, with "…" where text was left out.
std::string search_snippet(std::string_view text, std::string_view term);

// Brings the index up to date and begins its read under the workspace lock, then reads on a
// connection of its own without the lock, so saves and page opens go on meanwhile: it sees every
// save committed before it and none after. `reading`, when given, is called once the lock is
// given up. An empty query lists the 15 most recently updated pages.
Result<std::vector<SearchHit>> search_workspace_engine(
    Database& db, std::string_view query, const std::function<void()>& reading = nullptr);

// The full-text indexes keep the words of deleted rows until their segments merge, the substring
// index keeps removed text until its queue is worked off, and the log keeps old page images
// until a checkpoint: this does all three, so with secure_delete on, text that was removed is
// gone from the files too. Costs a pass over the indexes.
Status erase_removed_text(Connection& conn);

}  // namespace quirlo
