#include "db/search_grams.h"

#include <algorithm>
#include <unordered_set>

#include "util/unicode.h"

namespace quirlo {
namespace {

// Needles longer than this many pieces are looked up by their first ones: the index only
// narrows the candidates, every one is checked against its whole text.
constexpr size_t kMaxPiecesPerNeedle = 16;

// The table's tokenizer splits at ASCII characters other than letters and digits, so those
// are stored as private-use characters. A text that holds such characters itself shares
// their pieces, which only adds candidates.
void append_piece_char(std::string& out, char32_t c) {
  const bool ascii_word =
      (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
  append_utf8(out, c < 0x80 && !ascii_word ? 0xE000 + c : c);
}

std::string piece(std::u32string_view chars) {
  std::string out;
  for (char32_t c : chars) append_piece_char(out, c);
  return out;
}

// Every distinct piece of one, two and three characters, sorted. Pieces are told apart as
// numbers first (a character fits in 21 bits), so a long repetitive text costs no string per
// position.
std::vector<std::string> distinct_pieces(std::u32string_view chars) {
  std::unordered_set<uint64_t> seen[3];
  for (size_t at = 0; at < chars.size(); ++at) {
    uint64_t key = 0;
    for (size_t length = 1; length <= 3 && at + length <= chars.size(); ++length) {
      key = (key << 21) | chars[at + length - 1];
      seen[length - 1].insert(key);
    }
  }
  std::vector<std::string> out;
  for (size_t length = 1; length <= 3; ++length) {
    for (uint64_t key : seen[length - 1]) {
      char32_t gram[3];
      for (size_t i = length; i > 0; --i, key >>= 21)
        gram[i - 1] = static_cast<char32_t>(key & 0x1FFFFF);
      out.push_back(piece(std::u32string_view(gram, length)));
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

// One or two characters are pieces of their own; a longer needle is covered by three-character
// pieces side by side, the last one ending with it. Overlapping pieces would narrow the
// candidates little (each is checked against its text anyway) while every piece asked for
// costs a pass over its list, and common pieces have long lists.
std::vector<std::string> needle_pieces(const std::string& needle) {
  const std::u32string chars = to_code_points(needle);
  if (chars.size() <= 2) return {piece(chars)};
  std::vector<std::string> out;
  auto add = [&](size_t at) {
    std::string p = piece(std::u32string_view(chars).substr(at, 3));
    if (std::find(out.begin(), out.end(), p) == out.end()) out.push_back(std::move(p));
  };
  for (size_t at = 0; at + 3 <= chars.size() && out.size() < kMaxPiecesPerNeedle; at += 3) add(at);
  if (chars.size() % 3 != 0 && out.size() < kMaxPiecesPerNeedle) add(chars.size() - 3);
  return out;
}

}  // namespace

std::string search_index_match_expression(const std::vector<std::string>& needles) {
  std::vector<std::string> pieces;
  for (const std::string& needle : needles) {
    for (std::string& p : needle_pieces(needle)) {
      if (std::find(pieces.begin(), pieces.end(), p) == pieces.end()) {
        pieces.push_back(std::move(p));
      }
    }
  }
  std::string expression;
  for (const std::string& p : pieces) {
    if (!expression.empty()) expression += " AND ";
    expression += '"' + p + '"';
  }
  return expression;
}

std::string search_index_pieces(const std::string& lowered) {
  std::string out;
  for (const std::string& p : distinct_pieces(to_code_points(lowered))) {
    if (!out.empty()) out += ' ';
    out += p;
  }
  return out;
}

}  // namespace quirlo
