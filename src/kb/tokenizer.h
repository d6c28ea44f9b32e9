// Token strings for the index's full-text table, and the character classes and word lists that
// entity extraction shares. Chinese runs become characters, bigrams and short whole runs; ASCII
// words become the whole word plus its parts. Pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quirlo {

bool is_cjk_char(char32_t c);
bool is_ascii_alnum(char32_t c);
bool is_word_joiner(char32_t c);
bool is_kb_stop_word(std::string_view word);  // exact, lower-case list
bool is_cjk_stop_char(char32_t c);

// Tokens separated by one space; empty when the text yields none.
std::string kb_tokenize(std::string_view text);
// The FTS5 MATCH expression of a query (quoted terms joined by " AND " or " OR "); nothing when
// the query yields no token.
std::optional<std::string> kb_fts_match_expr(std::string_view query, bool all_terms);
// The pieces of a text split at the Chinese connective words and at white space.
std::vector<std::u32string> kb_normalize_term(std::u32string_view text);

}  // namespace quirlo
