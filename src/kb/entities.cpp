/*
 * Finds the names a piece of a note is about and returns the heaviest of them. The main function
 * at the end gathers wiki links, code spans, hashtags, headings, database values and plain words
 * into one mention set, with a weight for the source. The set folds names to a normal form,
 * refuses poor ones and merges repeats under the greater weight. A tie keeps the earlier entry, so
 * the order of the sources decides its signal and spelling. The set is kept per thread and emptied
 * before and after use.
 */
#include "kb/entities.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "kb/tokenizer.h"
#include "util/unicode.h"

namespace quirlo {
namespace {

constexpr size_t kMaxMentions = 24;
constexpr size_t kMaxHeadingMention = 24;
constexpr size_t kMaxCodeMention = 32;

// Compared with the whole normalized name, so a longer name that merely contains one of these
// words is still accepted.
constexpr std::string_view kGenericWords[] = {"无标题", "欢迎", "我们",   "你们", "他们", "自己",
                                              "怎么",   "什么", "为什么", "如何", "哪些", "这个",
                                              "那个",   "时候", "问题",   "情况", "方式", "方法",
                                              "内容",   "今天", "昨天",   "上周", "本周", "最近"};
static_assert(std::size(kGenericWords) == 24);

constexpr std::u32string_view kTagStarters = U"(/[。【（，";
// The slash is not among these, so "#work/plan" stays one tag, while "#v1.2" ends at the full stop
// and gives "v1".
constexpr std::u32string_view kTagEnders = U"\"!#')，.:;<>?]}、。《》】）,：；";

bool is_edge_mark(char32_t c) {
  return c == U'"' || c == U'\'' || c == U'(' || c == U')' || c == U',' || c == U'[' || c == U']' ||
         c == U'`';
}

// False for empty text, unlike the standard algorithm, so an empty tag counts neither as a colour
// nor as a number.
bool all_of(std::string_view text, bool (*test)(char)) {
  return !text.empty() && std::all_of(text.begin(), text.end(), test);
}
bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string trimmed_name(std::string_view text) { return std::string(trim_white_space(text)); }

size_t chars_of(std::string_view text) { return count_code_points(text); }

// Pairs of open/close markers in order; stops at the first open marker without a close.
template <typename Visit>
void for_each_between(std::string_view text, std::string_view open, std::string_view close,
                      Visit visit) {
  size_t at = 0;
  while (true) {
    size_t start = text.find(open, at);
    if (start == std::string_view::npos) return;
    start += open.size();
    size_t end = text.find(close, start);
    if (end == std::string_view::npos) return;
    visit(text.substr(start, end - start));
    // Going on behind the close marker keeps pairs apart when both markers are the same: in "`a` b
    // `c`" the visits are "a" and "c", not " b ".
    at = end + close.size();
  }
}

// Needs a non-empty `from`. The search resumes after the inserted text, so a replacement that
// itself contains `from` is not replaced again.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  size_t at = text.find(from);
  while (at != std::string::npos) {
    text.replace(at, from.size(), to);
    at = text.find(from, at + to.size());
  }
  return text;
}

// Weights follow the length of a piece. With base 1.0, two to four characters get 1.1 and five to
// eight get 1.0. A longer piece is not stored whole: its first four and last four characters go in
// at 0.85 each.
void push_chinese_pieces(std::u32string_view run, KbMentionSet& set, double base) {
  for (const std::u32string& piece : kb_normalize_term(run)) {
    const size_t k = piece.size();
    if (k < 2) continue;
    if (k <= 4) {
      set.push(from_code_points(piece), "term", 1.1 * base);
    } else if (k <= 8) {
      set.push(from_code_points(piece), "term", base);
    } else {
      set.push(from_code_points(piece.substr(0, 4)), "term", 0.85 * base);
      set.push(from_code_points(piece.substr(k - 4)), "term", 0.85 * base);
    }
  }
}

// Title or heading part: a heading mention when short, and its terms in any case.
void push_heading_text(std::string_view text, double weight, double base, KbMentionSet& set) {
  if (chars_of(text) <= kMaxHeadingMention) set.push(text, "heading", weight);
  kb_extract_terms(text, set, base);
}

}  // namespace

bool kb_is_strong_entity_type(std::string_view type) {
  return type == "wiki_link" || type == "tag" || type == "heading";
}

// White space runs become one space, and only ASCII letters are lowered: " Foo  Bar " gives "foo
// bar". A space is written only when another character follows, which drops those at the end. The
// byte path and the decoding path must agree, since the result is the key under which mentions
// merge.
std::string kb_normalize_name(std::string_view name) {
  std::string out;
  bool pending_space = false;
  if (is_ascii(name)) {
    // Each byte is its own character: nothing to decode.
    out.reserve(name.size());
    for (char c : name) {
      if (is_white_space(static_cast<char32_t>(c))) {
        pending_space = !out.empty();
        continue;
      }
      if (pending_space) out.push_back(' ');
      pending_space = false;
      out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    return out;
  }
  for (char32_t c : to_code_points(name)) {
    if (is_white_space(c)) {
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) out.push_back(' ');
    pending_space = false;
    if (c >= U'A' && c <= U'Z') c = c - U'A' + U'a';
    append_utf8(out, c);
  }
  return out;
}

// Linear probing over a table whose size is a power of two, as the mask requires. A slot holds the
// mention's index plus one, and zero means free. When the name is absent, `slot` is left at the
// free place where it belongs, valid until the next growth. The probe ends because push keeps at
// least half of the slots free.
KbEntityMention* KbMentionSet::find(std::string_view norm, size_t& slot) {
  if (slots_.empty()) grow();
  const size_t mask = slots_.size() - 1;
  for (slot = std::hash<std::string_view>{}(norm)&mask; slots_[slot] != 0;
       slot = (slot + 1) & mask) {
    KbEntityMention& mention = mentions_[slots_[slot] - 1];
    if (mention.norm_name == norm) return &mention;
  }
  return nullptr;
}

// Sizes run 64, 128, 256 and so on. Room for mentions is reserved up to half the slots, the point
// at which push grows again. Names are already unique, so rebuilding needs only a free slot and no
// comparison.
void KbMentionSet::grow() {
  slots_.assign(std::max<size_t>(64, slots_.size() * 2), 0);
  mentions_.reserve(slots_.size() / 2);
  const size_t mask = slots_.size() - 1;
  for (size_t at = 0; at < mentions_.size(); ++at) {
    size_t slot = std::hash<std::string_view>{}(mentions_[at].norm_name) & mask;
    while (slots_[slot] != 0) slot = (slot + 1) & mask;
    slots_[slot] = static_cast<uint32_t>(at + 1);
  }
}

void KbMentionSet::clear() {
  // Zeroing a large table for each short text would cost more than growing it again.
  constexpr size_t kKeptSlots = 1024;
  // A table of 1024 slots serves up to 511 names; the 512th doubles it, and a set that large gives
  // its memory back here.
  if (slots_.size() > kKeptSlots) {
    slots_ = {};
    mentions_ = {};
    return;
  }
  mentions_.clear();
  std::fill(slots_.begin(), slots_.end(), 0);
}

// The display name keeps the case as written, while the normalized one decides identity. Refused
// names are dropped without a sign to the caller.
void KbMentionSet::push(std::string_view name, std::string_view signal, double weight) {
  const std::string_view trimmed = trim_white_space(name);
  std::string display;
  if (is_ascii(trimmed)) {
    // Each byte is its own character: the marks are cut from the bytes, nothing is decoded.
    size_t begin = 0;
    size_t end = trimmed.size();
    while (begin < end && is_edge_mark(static_cast<char32_t>(trimmed[begin]))) ++begin;
    while (end > begin && is_edge_mark(static_cast<char32_t>(trimmed[end - 1]))) --end;
    // The limits count characters after the edge marks are cut, and the decoding branch below
    // applies the same ones.
    if (end - begin < 2 || end - begin > 32) return;
    display = trimmed.substr(begin, end - begin);
  } else {
    std::u32string chars = to_code_points(trimmed);
    size_t begin = 0;
    size_t end = chars.size();
    while (begin < end && is_edge_mark(chars[begin])) ++begin;
    while (end > begin && is_edge_mark(chars[end - 1])) --end;
    const size_t length = end - begin;
    if (length < 2 || length > 32) return;
    display = from_code_points(std::u32string_view(chars).substr(begin, length));
  }
  std::string norm = kb_normalize_name(display);
  // Normalizing can shorten the name, so the length is tested again: "( a)" loses its brackets,
  // passes as " a" with two characters, then shrinks to "a" and is refused.
  if (chars_of(norm) < 2 || is_kb_stop_word(norm)) return;
  if (std::find(std::begin(kGenericWords), std::end(kGenericWords), norm) !=
      std::end(kGenericWords)) {
    return;
  }
  // Bare numbers count only with three to five digits: "2024" stays, "42" and "123456" go.
  if (all_of(norm, is_digit) && (norm.size() < 3 || norm.size() > 5)) return;
  size_t slot = 0;
  KbEntityMention* found = find(norm, slot);
  if (found == nullptr) {
    mentions_.push_back({std::move(norm), std::move(display), std::string(signal), weight});
    // Must come before growing, which rebuilds the table and makes `slot` stale. The size after
    // the append is the new index plus one.
    slots_[slot] = static_cast<uint32_t>(mentions_.size());
    if (mentions_.size() * 2 >= slots_.size()) grow();
    return;
  }
  KbEntityMention& present = *found;
  // An equal weight changes nothing, so a code span and a database value of the same name, both at
  // 2.2, stay "code" because code is pushed first.
  if (weight > present.weight) {
    present.weight = weight;
    present.signal = std::string(signal);
    present.display_name = std::move(display);
  }
}

void kb_extract_hashtags(std::string_view text, KbMentionSet& set) {
  // Most texts hold no tag at all: they are not decoded.
  if (text.find('#') == std::string_view::npos) return;
  const std::u32string c = to_code_points(text);
  const size_t n = c.size();
  size_t i = 0;
  while (i < n) {
    // A tag needs the start of the text, white space or an opening mark before it, and neither
    // white space nor another "#" after it. So "a#b" is no tag, and neither sign of "## Title"
    // starts one.
    const bool starts = c[i] == U'#' &&
                        (i == 0 || is_white_space(c[i - 1]) ||
                         kTagStarters.find(c[i - 1]) != std::u32string_view::npos) &&
                        i + 1 < n && !is_white_space(c[i + 1]) && c[i + 1] != U'#';
    if (!starts) {
      ++i;
      continue;
    }
    size_t end = i + 1;
    while (end < n && !is_white_space(c[end]) &&
           kTagEnders.find(c[end]) == std::u32string_view::npos) {
      ++end;
    }
    std::string tag = from_code_points(std::u32string_view(c).substr(i + 1, end - i - 1));
    const size_t bytes = tag.size();
    // "#fff" and "#a1b2c3" are taken for colours by length and hex digits, and "#123" is dropped
    // as a mere number.
    const bool colour =
        (bytes == 3 || bytes == 4 || bytes == 6 || bytes == 8) && all_of(tag, is_hex);
    if (!colour && !all_of(tag, is_digit)) set.push(tag, "tag", 2.8);
    // Resumes at the character that ended the tag. In "#one#two" that is the second "#", which
    // follows a letter and so starts no tag.
    i = end;
  }
}

namespace {

// The end of a web address starting at `i` ("scheme://" and what follows up to white space, a
// bracket, a quote or a CJK character), or `i` when none starts there: its host, port and file
// name are no words of the note.
size_t address_end(const std::u32string& c, size_t i) {
  size_t j = i;
  while (j < c.size() && (is_ascii_alnum(c[j]) || c[j] == U'+' || c[j] == U'.' || c[j] == U'-'))
    ++j;
  // Without "://" right after the scheme letters the position comes back unchanged, which callers
  // read as no address.
  if (j == i || c.compare(j, 3, U"://") != 0) return i;
  constexpr std::u32string_view kEnds = U")]>\"'<（）【】，。";
  while (j < c.size() && !is_white_space(c[j]) && kEnds.find(c[j]) == std::u32string_view::npos &&
         !is_cjk_char(c[j]))
    ++j;
  return j;
}

bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

// The end of a bare IPv4 address starting at `i` (with its ":port"), or `i` when none starts
// there: a machine's address is no topic of the note, nor its port a number in it.
size_t ip_address_end(const std::u32string& c, size_t i) {
  size_t j = i;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (j >= c.size() || c[j] != U'.') return i;
      ++j;
    }
    const size_t start = j;
    while (j < c.size() && j - start < 3 && is_ascii_digit(c[j])) ++j;
    if (j == start) return i;
  }
  // A longer word (a version "1.2.3.4a"); a full stop after the address ends it.
  const bool goes_on =
      j < c.size() && (is_ascii_alnum(c[j]) ||
                       (is_word_joiner(c[j]) && j + 1 < c.size() && is_ascii_alnum(c[j + 1])));
  if (goes_on) return i;
  if (j + 1 < c.size() && c[j] == U':' && is_ascii_digit(c[j + 1])) {
    ++j;
    while (j < c.size() && is_ascii_digit(c[j])) ++j;
  }
  return j;
}

// Whether a code span holds only an address, with or without its scheme.
bool is_address(std::string_view text) {
  const std::u32string c = to_code_points(text);
  return !c.empty() && (address_end(c, 0) == c.size() || ip_address_end(c, 0) == c.size());
}

}  // namespace

void kb_extract_terms(std::string_view text, KbMentionSet& set, double base) {
  const std::u32string c = to_code_points(text);
  const size_t n = c.size();
  size_t i = 0;
  while (i < n) {
    // Tested before words, or the scheme, host and port would be stored as code mentions.
    if (const size_t end = std::max(address_end(c, i), ip_address_end(c, i)); end != i) {
      i = end;
    } else if (is_cjk_char(c[i])) {
      size_t j = i;
      while (j < n && is_cjk_char(c[j]) && !is_cjk_stop_char(c[j])) ++j;
      push_chinese_pieces(std::u32string_view(c).substr(i, j - i), set, base);
      i = j;
      // Steps over the stop character that ended the run. If the run began with one, `j` equals
      // `i` and this step alone moves the loop on.
      if (i < n && is_cjk_stop_char(c[i])) ++i;
    } else if (is_ascii_alnum(c[i])) {
      size_t j = i;
      while (j < n && (is_ascii_alnum(c[j]) || is_word_joiner(c[j]))) ++j;
      size_t end = j;
      while (end > i && is_word_joiner(c[end - 1])) --end;
      const std::u32string_view word = std::u32string_view(c).substr(i, end - i);
      const size_t d = word.size();
      std::string written = from_code_points(word);
      const bool has_digit_or_upper = std::any_of(word.begin(), word.end(), [](char32_t ch) {
        return (ch >= U'0' && ch <= U'9') || (ch >= U'A' && ch <= U'Z');
      });
      // Two-character words need a digit or a capital: "h2" passes this test and "ab" does not.
      // The weight is at least 1.6, so body text with base 1.0 gives 1.6 and a title with base 1.8
      // gives 1.8.
      if ((d >= 3 || (d == 2 && has_digit_or_upper)) && !is_kb_stop_word(ascii_lower(written))) {
        set.push(written, "code", std::max(base, 1.6));
      }
      // A Latin word running straight into Chinese also yields a joined name, made with the first
      // piece of up to six following characters: "API网关" if that piece is "网关". Joiners at the end
      // of the word are left out of it.
      if (j < n && is_cjk_char(c[j]) && d >= 2 && d <= 16) {
        size_t k = j;
        while (k < n && k - j < 6 && is_cjk_char(c[k]) && !is_cjk_stop_char(c[k])) ++k;
        if (k - j >= 2) {
          std::vector<std::u32string> pieces =
              kb_normalize_term(std::u32string_view(c).substr(j, k - j));
          if (!pieces.empty() && pieces.front().size() >= 2) {
            set.push(written + from_code_points(pieces.front()), "term", 1.15 * base);
          }
        }
      }
      // Continues at the Chinese text even when a joined name was made, so those characters are
      // read again as terms of their own.
      i = j;
    } else {
      ++i;
    }
  }
}

// Heaviest first, then by name. NaN compares false with everything and would break the strict
// ordering that sorting needs, so such weights are placed last.
bool kb_entity_order(const KbEntityMention& a, const KbEntityMention& b) {
  const bool nan_a = std::isnan(a.weight);
  const bool nan_b = std::isnan(b.weight);
  if (nan_a != nan_b) return nan_b;
  if (!nan_a && a.weight != b.weight) return a.weight > b.weight;
  return a.norm_name < b.norm_name;
}

std::vector<KbEntityMention> kb_extract_entities(std::string_view title,
                                                 std::string_view heading_path,
                                                 std::string_view body, std::string_view content,
                                                 const std::vector<std::string>& db_values) {
  // One set a thread, kept from event to event: a fill makes hundreds of thousands of them, and
  // growing each from empty took the allocator's lock several times an event.
  thread_local KbMentionSet set;
  // Also cleared here, in case an exception ended the previous call on this thread before its own
  // clearing.
  set.clear();
  for_each_between(content, "[[", "]]", [&](std::string_view inner) {
    std::string name = trimmed_name(inner);
    // "[[Plan|our plan]]" links to "Plan"; the text after the bar is only the label.
    size_t bar = name.find('|');
    if (bar != std::string::npos) name = trimmed_name(std::string_view(name).substr(0, bar));
    set.push(name, "wiki_link", 3.2);
  });
  for_each_between(content, "data-wiki-target=\"", "\"", [&](std::string_view inner) {
    std::string name = replace_all(std::string(inner), "&quot;", "\"");
    // The ampersand is decoded last, so "&amp;quot;" becomes the literal "&quot;" and is not
    // decoded twice into a quote.
    set.push(trimmed_name(replace_all(std::move(name), "&amp;", "&")), "wiki_link", 3.2);
  });
  auto push_code = [&](std::string_view inner, char refused) {
    std::string code = trimmed_name(inner);
    // The refused character is looked for after trimming. It keeps out backtick pairs that span
    // lines and code elements with markup inside.
    if (code.find(refused) == std::string::npos && chars_of(code) <= kMaxCodeMention &&
        !is_address(code)) {
      set.push(code, "code", 2.2);
    }
  };
  for_each_between(content, "`", "`", [&](std::string_view inner) { push_code(inner, '\n'); });
  for_each_between(content, "<code>", "</code>",
                   [&](std::string_view inner) { push_code(inner, '<'); });
  kb_extract_hashtags(body, set);
  kb_extract_hashtags(content, set);

  const std::string title_text = trimmed_name(title);
  // Placeholder titles say nothing about the note, so they give neither a heading mention nor
  // terms.
  if (!title_text.empty() && title_text != "无标题" && ascii_lower(title_text) != "untitled") {
    push_heading_text(title_text, 2.6, 1.8, set);
  }
  if (!trim_white_space(heading_path).empty()) {
    size_t start = 0;
    // "A / B" gives "A" and "B". After the last part `start` lies beyond the size, which ends the
    // loop; a path ending in the separator gives one empty part, which is skipped.
    while (start <= heading_path.size()) {
      size_t end = heading_path.find(" / ", start);
      if (end == std::string_view::npos) end = heading_path.size();
      std::string part = trimmed_name(heading_path.substr(start, end - start));
      if (!part.empty() && part != "无标题章节") push_heading_text(part, 2.2, 1.5, set);
      start = end + 3;
    }
  }
  for (const std::string& value : db_values) {
    std::string text = trimmed_name(value);
    if (text.empty()) continue;
    set.push(text, "db_val", 2.2);
    // The value's own words weigh less than the whole: 1.6 for Latin words and 1.54 for short
    // Chinese terms, against 2.2.
    kb_extract_terms(text, set, 1.4);
  }
  kb_extract_terms(body, set, 1.0);

  // Names are unique in the set, so the order is total: the first of them in order are the same
  // as after a full sort.
  const std::vector<KbEntityMention>& all = set.mentions();
  // The list must have its final size beforehand, because the partial sort fills only the room it
  // is given. It copies the mentions, so the set can be cleared afterwards.
  std::vector<KbEntityMention> list(std::min(all.size(), kMaxMentions));
  std::partial_sort_copy(all.begin(), all.end(), list.begin(), list.end(), kb_entity_order);
  set.clear();
  return list;
}

}  // namespace quirlo
