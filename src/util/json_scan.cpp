/*
 * Reads JSON by moving one index forward through the text: each reader skips leading white space,
 * checks the form it expects and leaves the index just past it. A failure goes through stop(), and
 * the public readers test that flag first, so a caller can chain calls and look at the outcome
 * once. Open containers are tracked by a depth and one bit per depth, which tells next() whether a
 * comma is due. Strings, whether decoded, viewed or merely checked, share string_text();
 * value_text() walks nested values by recursion and leaves the container state alone.
 */
#include "util/json_scan.h"

#include <cstring>

#include "util/percent_encoding.h"
#include "util/unicode.h"

namespace quirlo {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Multiplying kEachByte by a byte value repeats it in all eight bytes: 0x22 gives
// 0x2222222222222222. kHighBits keeps one flag bit for each byte.
constexpr uint64_t kEachByte = 0x0101010101010101;
constexpr uint64_t kHighBits = 0x8080808080808080;

// Whether any of the eight bytes is a quote, a backslash, a control character or not ASCII: a
// word with none of them is plain text, taken whole. (A few plain words answer true too.)
bool needs_a_look(uint64_t word) {
  // The XOR below turns a matching byte into zero. Taking 1 from zero gives 0xFF, whose high bit
  // is set, and & ~w drops bytes that had that bit set before.
  auto has_zero = [](uint64_t w) { return (w - kEachByte) & ~w & kHighBits; };
  return (has_zero(word ^ (kEachByte * '"')) | has_zero(word ^ (kEachByte * '\\')) |
          ((word - kEachByte * 0x20) & ~word & kHighBits) | (word & kHighBits)) != 0;
}

}  // namespace

void JsonScan::skip_white_space() {
  while (at_ < text_.size()) {
    const char c = text_[at_];
    if (c != ' ' && c != '\n' && c != '\r' && c != '\t') return;
    ++at_;
  }
}

bool JsonScan::expect(char c) {
  if (stopped_) return false;
  skip_white_space();
  if (at_ >= text_.size() || text_[at_] != c) return stop();
  ++at_;
  return true;
}

// The outermost container is level 1 and the 64th nested one is refused, so the shift stays below
// 64. The bit is cleared because an earlier container at the same depth may have left it set.
bool JsonScan::open(char c) {
  if (!expect(c)) return false;
  if (++level_ >= kMaxLevels) return stop();
  entered_ &= ~(uint64_t{1} << level_);
  return true;
}

bool JsonScan::next(char close) {
  if (stopped_) return false;
  skip_white_space();
  if (at_ < text_.size() && text_[at_] == close) {
    ++at_;
    --level_;
    return false;
  }
  // The first call in a container finds its bit clear and wants no comma; later calls do. In [1,]
  // the comma is taken here and the item's reader then fails on the bracket.
  const uint64_t bit = uint64_t{1} << level_;
  if ((entered_ & bit) != 0) return expect(',');
  entered_ |= bit;
  return true;
}

bool JsonScan::begin_object() { return open('{'); }
bool JsonScan::begin_array() { return open('['); }
bool JsonScan::next_item() { return next(']'); }

bool JsonScan::next_member(std::string_view& key) {
  if (!next('}')) return false;
  skip_white_space();
  std::string_view raw;
  if (!string_text(nullptr, &raw)) return false;
  // The key is a view of the raw text, so an escaped spelling of a known key would not compare
  // equal to it.
  if (raw.find('\\') != std::string_view::npos) return stop();
  key = raw;
  return expect(':');
}

bool JsonScan::string(std::string& out) {
  if (stopped_) return false;
  skip_white_space();
  out.clear();
  return string_text(&out, nullptr);
}

bool JsonScan::text(std::string_view& out, std::deque<std::string>& decoded) {
  if (stopped_) return false;
  skip_white_space();
  const size_t start = at_;
  std::string_view raw;
  if (!string_text(nullptr, &raw)) return false;
  if (raw.find('\\') == std::string_view::npos) {
    out = raw;
    return true;
  }
  // The first pass only checked the literal and found its end. A second scan of just that piece,
  // quotes included, decodes it, so strings without escapes are not copied.
  JsonScan again(text_.substr(start, at_ - start));
  std::string& text = decoded.emplace_back();
  if (!again.string(text)) return stop();
  out = text;
  return true;
}

// Runs between escapes are checked as UTF-8 one by one: an escape is ASCII, so a sequence cut by
// one is invalid in the whole text too.
bool JsonScan::string_text(std::string* out, std::string_view* raw) {
  if (at_ >= text_.size() || text_[at_] != '"') return stop();
  const size_t start = ++at_;
  size_t run = at_;
  bool ascii = true;
  auto end_run = [&] {
    const std::string_view piece = text_.substr(run, at_ - run);
    if (!ascii && !is_valid_utf8(piece)) return false;
    if (out != nullptr) out->append(piece);
    ascii = true;
    return true;
  };
  for (;;) {
    // The bound keeps the load inside the text, and memcpy allows any alignment. Words taken here
    // are pure ASCII, so the ascii flag needs no update.
    while (at_ + 8 <= text_.size()) {
      uint64_t word = 0;
      std::memcpy(&word, text_.data() + at_, sizeof word);
      if (needs_a_look(word)) break;
      at_ += 8;
    }
    if (at_ >= text_.size()) return stop();
    const auto c = static_cast<unsigned char>(text_[at_]);
    if (c == '"') break;
    if (c < 0x20) return stop();
    if (c != '\\') {
      ascii = ascii && c < 0x80;
      ++at_;
      continue;
    }
    // The run must be flushed first, while at_ is still on the backslash; escape() then moves past
    // the sequence and appends its character after the run.
    if (!end_run() || !escape(out)) return stop();
    run = at_;
  }
  if (!end_run()) return stop();
  if (raw != nullptr) *raw = text_.substr(start, at_ - start);
  ++at_;
  return true;
}

bool JsonScan::escape(std::string* out) {
  if (at_ + 1 >= text_.size()) return false;
  const char kind = text_[at_ + 1];
  at_ += 2;
  char plain = '\0';
  switch (kind) {
    case '"':
    case '\\':
    case '/':
      plain = kind;
      break;
    case 'b':
      plain = '\b';
      break;
    case 'f':
      plain = '\f';
      break;
    case 'n':
      plain = '\n';
      break;
    case 'r':
      plain = '\r';
      break;
    case 't':
      plain = '\t';
      break;
    case 'u':
      break;
    default:
      return false;
  }
  if (kind != 'u') {
    if (out != nullptr) out->push_back(plain);
    return true;
  }
  auto code_unit = [this](char32_t& unit) {
    if (at_ + 4 > text_.size()) return false;
    unit = 0;
    for (size_t i = 0; i < 4; ++i) {
      const int digit = hex_digit_value(text_[at_ + i]);
      if (digit < 0) return false;
      unit = unit * 16 + static_cast<char32_t>(digit);
    }
    at_ += 4;
    return true;
  };
  char32_t code = 0;
  if (!code_unit(code)) return false;
  if (code >= 0xDC00 && code <= 0xDFFF) return false;  // a low half alone
  if (code >= 0xD800 && code <= 0xDBFF) {
    char32_t low = 0;
    if (text_.substr(at_, 2) != "\\u") return false;
    at_ += 2;
    if (!code_unit(low) || low < 0xDC00 || low > 0xDFFF) return false;
    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
  }
  if (out != nullptr) append_utf8(*out, code);
  return true;
}

bool JsonScan::integer(int64_t& out) {
  if (stopped_) return false;
  skip_white_space();
  const bool negative = at_ < text_.size() && text_[at_] == '-';
  if (negative) ++at_;
  const size_t start = at_;
  while (at_ < text_.size() && is_digit(text_[at_])) ++at_;
  const size_t digits = at_ - start;
  // Eighteen digits always fit in int64_t, so the sum below cannot overflow. Longer numbers stop
  // the scan even when they would fit.
  if (digits == 0 || digits > 18 || (digits > 1 && text_[start] == '0')) return stop();
  if (at_ < text_.size() && (text_[at_] == '.' || text_[at_] == 'e' || text_[at_] == 'E')) {
    return stop();
  }
  int64_t value = 0;
  for (size_t i = start; i < at_; ++i) value = value * 10 + (text_[i] - '0');
  out = negative ? -value : value;
  return true;
}

bool JsonScan::value_text(std::string_view& out) {
  if (stopped_) return false;
  skip_white_space();
  const size_t start = at_;
  // Counting starts from the containers already open, so the level limit covers the whole nesting
  // and bounds the recursion.
  if (!skip_value(level_)) return stop();
  out = text_.substr(start, at_ - start);
  return true;
}

bool JsonScan::skip_value(int levels) {
  skip_white_space();
  if (at_ >= text_.size()) return false;
  const char c = text_[at_];
  if (c == '"') return string_text(nullptr, nullptr);
  if (c == '{' || c == '[') {
    if (++levels >= kMaxLevels) return false;
    const char close = c == '{' ? '}' : ']';
    ++at_;
    skip_white_space();
    // An empty container is accepted only here. After a comma the loop demands another member or
    // value, which refuses [1,] and {"a":1,}.
    if (at_ < text_.size() && text_[at_] == close) return ++at_, true;
    for (;;) {
      if (c == '{') {
        skip_white_space();
        if (!string_text(nullptr, nullptr)) return false;
        skip_white_space();
        if (at_ >= text_.size() || text_[at_] != ':') return false;
        ++at_;
      }
      if (!skip_value(levels)) return false;
      skip_white_space();
      if (at_ >= text_.size()) return false;
      if (text_[at_] == close) return ++at_, true;
      if (text_[at_] != ',') return false;
      ++at_;
    }
  }
  for (std::string_view word : {"true", "false", "null"}) {
    if (text_.substr(at_, word.size()) == word) return at_ += word.size(), true;
  }
  return skip_number();
}

// '-'? ('0' | [1-9][0-9]*) ('.' [0-9]+)? ([eE] [+-]? [0-9]+)?
bool JsonScan::skip_number() {
  auto digits = [this] {
    const size_t start = at_;
    while (at_ < text_.size() && is_digit(text_[at_])) ++at_;
    return at_ - start;
  };
  if (at_ < text_.size() && text_[at_] == '-') ++at_;
  if (at_ >= text_.size() || !is_digit(text_[at_])) return false;
  // Nothing more is taken after a leading 0, so in 01 the 1 is left over for the next call to
  // refuse.
  if (text_[at_] == '0') {
    ++at_;
  } else {
    digits();
  }
  if (at_ < text_.size() && text_[at_] == '.') {
    ++at_;
    if (digits() == 0) return false;
  }
  if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
    ++at_;
    if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
    if (digits() == 0) return false;
  }
  return true;
}

bool JsonScan::at_end() {
  if (stopped_) return false;
  skip_white_space();
  return at_ == text_.size() || stop();
}

}  // namespace quirlo
