/*
 * Turns text into the space-separated token strings used for both stored rows and queries.
 * kb_tokenize walks the code points once, cuts Chinese runs into bigrams itself and hands ASCII
 * words to push_word; the tokens of both go through one TokenWriter, which drops repeats and holds
 * the limits. kb_fts_match_expr runs the query through the same kb_tokenize, so a change in how
 * words are cut only matches rows written after it. The word lists do not filter tokens here; they
 * serve the predicates and kb_normalize_term.
 */
#include "kb/tokenizer.h"

#include <algorithm>
#include <iterator>

#include "util/unicode.h"

namespace quirlo {
namespace {

// Raw tokens are counted before repeats are dropped, and the count is tested only between runs, so
// one long run can pass 640. The 600 limit on written tokens is exact.
constexpr size_t kRawTokenCap = 640;
constexpr size_t kTokenCap = 600;
constexpr size_t kMatchTermCap = 16;

constexpr std::string_view kStopWords[] = {
    "the",  "and",  "for",  "are",  "but",  "not",  "you",   "all",   "can",   "had",     "her",
    "was",  "one",  "our",  "out",  "has",  "his",  "how",   "its",   "may",   "new",     "now",
    "old",  "see",  "two",  "way",  "who",  "did",  "get",   "let",   "put",   "say",     "she",
    "too",  "use",  "www",  "com",  "org",  "net",  "with",  "this",  "that",  "from",    "they",
    "have", "will", "what", "when", "make", "like", "time",  "just",  "know",  "take",    "into",
    "year", "your", "some", "them", "than", "then", "look",  "only",  "come",  "over",    "such",
    "also", "back", "work", "well", "even", "want", "give",  "most",  "true",  "null",    "none",
    "http", "html", "page", "note", "file", "todo", "false", "https", "notes", "untitled"};
static_assert(std::size(kStopWords) == 87);

constexpr std::u32string_view kStopChars =
    U"与之也了从其及向吗吧呀呢和啊啦嘛在将就并很或把是更最有某每的着被该过还这那都";
static_assert(kStopChars.size() == 38);

constexpr std::u32string_view kConnectives[] = {
    U"导致", U"引起", U"造成", U"出现", U"发生", U"需要", U"可以", U"已经", U"因为", U"所以",
    U"如果", U"通过", U"进行", U"实现", U"支持", U"相关", U"有关", U"由于", U"关于", U"以及",
    U"但是", U"并且", U"或者", U"虽然", U"而且", U"然后", U"因此", U"从而", U"无法"};
static_assert(std::size(kConnectives) == 29);

bool is_upper(char32_t c) { return c >= U'A' && c <= U'Z'; }
bool is_lower(char32_t c) { return c >= U'a' && c <= U'z'; }
bool is_letter(char32_t c) { return is_upper(c) || is_lower(c); }

// Token strings written as the tokens are made, without keeping them apart first: a token equal
// to the one just written is left out, and writing ends at kTokenCap tokens. Every token made
// counts towards kRawTokenCap.
class TokenWriter {
 public:
  explicit TokenWriter(std::string& out) : out_(out) {}
  size_t made() const { return made_; }

  void add(std::string_view token) {
    ++made_;
    if (full_) return;
    // Only the token directly before is compared: "the the the" gives "the", while "foo bar foo"
    // keeps both foos.
    if (taken_ > 0 && token == std::string_view(out_).substr(last_)) return;
    // The 601st token sets full_; later calls only count, which still lets the scan stop on
    // made().
    if (taken_ == kTokenCap) {
      full_ = true;
      return;
    }
    if (taken_ > 0) out_.push_back(' ');
    last_ = out_.size();
    out_ += token;
    ++taken_;
  }

 private:
  std::string& out_;
  size_t made_ = 0;
  size_t taken_ = 0;
  size_t last_ = 0;  // where the last token written starts
  bool full_ = false;
};

// `chars` (ASCII) lower-cased into `out`, which it replaces.
std::string_view lower_ascii(std::u32string_view chars, std::string& out) {
  out.clear();
  for (char32_t c : chars) out.push_back(static_cast<char>(is_upper(c) ? c - U'A' + U'a' : c));
  // The view points into `out` and is stale once the next call refills that buffer.
  return out;
}

// Camel-case and letter/digit segments of one part; pieces under 2 characters are dropped.
void push_segments(std::u32string_view part, std::string_view word, std::string& segment,
                   TokenWriter& raw) {
  const size_t m = part.size();
  if (m < 2) return;
  size_t start = 0;
  for (size_t k = 1; k < m; ++k) {
    const char32_t before = part[k - 1];
    const char32_t at = part[k];
    // A cut falls before k in three cases: fooBar gives foo and Bar; HTMLParser is cut before the
    // P, the upper-case letter that a lower-case one follows; abc123 is cut where letters meet
    // digits.
    const bool boundary =
        (is_lower(before) && is_upper(at)) ||
        (is_upper(before) && is_upper(at) && k + 1 < m && is_lower(part[k + 1])) ||
        (is_letter(before) != is_letter(at));
    if (!boundary) continue;
    if (k - start >= 2 && lower_ascii(part.substr(start, k - start), segment) != word) {
      raw.add(segment);
    }
    start = k;
  }
  // With no cut, start is still 0 and nothing is added, as the uncut part is push_word's to write.
  // In iPhone the single i is dropped and phone remains.
  if (start > 0 && m - start >= 2 && lower_ascii(part.substr(start), segment) != word) {
    raw.add(segment);
  }
}

// Writes the whole word first, then each part between joiners with its segments: py3.11 gives
// py3.11, py3, py, 11. A word without joiners is its own only part, and the comparison with `word`
// keeps it from being added twice.
void push_word(std::u32string_view word_chars, TokenWriter& raw) {
  if (word_chars.size() < 2) return;
  std::string word;
  std::string piece;
  lower_ascii(word_chars, word);
  raw.add(word);
  size_t start = 0;
  while (start <= word_chars.size()) {
    size_t end = start;
    while (end < word_chars.size() && !is_word_joiner(word_chars[end])) ++end;
    std::u32string_view part = word_chars.substr(start, end - start);
    if (part.size() >= 2 && lower_ascii(part, piece) != word) raw.add(piece);
    push_segments(part, word, piece, raw);
    start = end + 1;
  }
}

}  // namespace

// Kana, full-width letters and ideographs above U+FFFF fall outside these ranges, so kb_tokenize
// treats them as separators.
bool is_cjk_char(char32_t c) {
  return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
         (c >= 0xF900 && c <= 0xFAFF);
}
bool is_ascii_alnum(char32_t c) { return is_letter(c) || (c >= U'0' && c <= U'9'); }
bool is_word_joiner(char32_t c) { return c == U'-' || c == U'.' || c == U'_'; }

bool is_kb_stop_word(std::string_view word) {
  return std::find(std::begin(kStopWords), std::end(kStopWords), word) != std::end(kStopWords);
}

bool is_cjk_stop_char(char32_t c) { return kStopChars.find(c) != std::u32string_view::npos; }

std::string kb_tokenize(std::string_view text) {
  const std::u32string c = to_code_points(text);
  const size_t n = c.size();
  std::string out;
  TokenWriter raw(out);
  std::string token;
  size_t i = 0;
  while (i < n) {
    if (raw.made() >= kRawTokenCap) break;
    if (is_cjk_char(c[i])) {
      size_t j = i;
      while (j < n && is_cjk_char(c[j])) ++j;
      std::u32string_view run(c.data() + i, j - i);
      auto add_chars = [&](std::u32string_view chars) {
        token.clear();
        for (char32_t ch : chars) append_utf8(token, ch);
        raw.add(token);
      };
      if (run.size() == 1) {
        add_chars(run);
      } else {
        // A run of two is its own single bigram, and runs of three or four add the whole run as
        // well. Longer ones give bigrams alone, so 知识管理系统 makes five tokens.
        for (size_t k = 0; k + 1 < run.size(); ++k) add_chars(run.substr(k, 2));
        if (run.size() == 3 || run.size() == 4) add_chars(run);
      }
      i = j;
    } else if (is_ascii_alnum(c[i])) {
      size_t j = i;
      while (j < n && (is_ascii_alnum(c[j]) || is_word_joiner(c[j]))) ++j;
      // Trailing joiners are cut, so "end." gives end, yet i moves on to j and skips them.
      size_t end = j;
      while (end > i && is_word_joiner(c[end - 1])) --end;
      push_word(std::u32string_view(c.data() + i, end - i), raw);
      i = j;
    } else {
      ++i;
    }
  }
  return out;
}

// Repeats are removed across the whole query here, not only side by side, and the first 16
// distinct terms are kept. The quotes make FTS5 read a term such as x-ray as a string and not as
// syntax.
std::optional<std::string> kb_fts_match_expr(std::string_view query, bool all_terms) {
  const std::string tokens = kb_tokenize(query);
  std::vector<std::string> terms;
  size_t start = 0;
  while (start < tokens.size() && terms.size() < kMatchTermCap) {
    size_t end = tokens.find(' ', start);
    if (end == std::string::npos) end = tokens.size();
    std::string term;
    for (char ch : std::string_view(tokens).substr(start, end - start)) {
      if (ch != '"') term.push_back(ch);
    }
    if (!term.empty() && std::find(terms.begin(), terms.end(), term) == terms.end()) {
      terms.push_back(std::move(term));
    }
    start = end + 1;
  }
  if (terms.empty()) return std::nullopt;
  std::string expr;
  for (size_t k = 0; k < terms.size(); ++k) {
    if (k > 0) expr += all_terms ? " AND " : " OR ";
    expr += '"' + terms[k] + '"';
  }
  return expr;
}

std::vector<std::u32string> kb_normalize_term(std::u32string_view text) {
  std::u32string replaced(text);
  for (std::u32string_view word : kConnectives) {
    size_t at = replaced.find(word);
    while (at != std::u32string::npos) {
      // The space keeps the pieces on both sides apart: 内存泄漏导致崩溃 becomes 内存泄漏 and 崩溃. The search
      // then goes on behind it.
      replaced.replace(at, word.size(), U" ");
      at = replaced.find(word, at + 1);
    }
  }
  std::vector<std::u32string> pieces;
  std::u32string piece;
  for (char32_t ch : replaced) {
    if (is_white_space(ch)) {
      if (!piece.empty()) pieces.push_back(std::move(piece));
      piece.clear();
    } else {
      piece.push_back(ch);
    }
  }
  if (!piece.empty()) pieces.push_back(std::move(piece));
  return pieces;
}

}  // namespace quirlo
