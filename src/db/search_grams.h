// The grams the substring indexes store for a text (its distinct one-, two- and three-character
// grams) and the full-text expression that finds the items holding a query's needles.
#pragma once

#include <string>
#include <vector>

namespace quirlo {

// The index's full-text expression for items that hold every piece of every needle.
std::string search_index_match_expression(const std::vector<std::string>& needles);

// The space-separated pieces of a lower-cased text as the index stores them.
std::string search_index_pieces(const std::string& lowered);

}  // namespace quirlo
