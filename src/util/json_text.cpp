#include "util/json_text.h"

#include <cstdint>
#include <cstring>

#include "util/unicode.h"

namespace quirlo {
namespace {

constexpr std::uint64_t kJsonTextSubtype = 0x4a534f4e;  // "JSON"
constexpr char kHex[] = "0123456789abcdef";

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// Reads the canonical forms only; anything else (white space, other escapes, unsorted or
// repeated keys, numbers the writer would spell otherwise, deep nesting) answers false, and the
// caller goes the long way through the reader and the writer.
class CanonicalScan {
 public:
  explicit CanonicalScan(std::string_view text) : text_(text) {}

  bool whole_object() { return peek() == '{' && value(0) && at_ == text_.size(); }
  size_t leading_value(int depth) { return value(depth) ? at_ : 0; }

 private:
  char peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }

  bool literal(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  bool value(int depth) {
    switch (peek()) {
      case '{':
        return object(depth + 1);
      case '[':
        return array(depth + 1);
      case '"':
        return string(nullptr);
      case 't':
        return literal("true");
      case 'f':
        return literal("false");
      case 'n':
        return literal("null");
      default:
        return number();
    }
  }

  bool object(int depth) {
    if (depth >= kMaxJsonDepth) return false;
    ++at_;
    if (peek() == '}') return ++at_, true;
    std::string_view last;
    for (bool first = true;; first = false) {
      std::string_view key;
      // Keys with escapes would sort by their decoded text; they take the long way.
      if (!string(&key) || key.find('\\') != std::string_view::npos) return false;
      if (!first && !(last < key)) return false;
      last = key;
      if (peek() != ':') return false;
      ++at_;
      if (!value(depth)) return false;
      if (peek() == '}') return ++at_, true;
      if (peek() != ',') return false;
      ++at_;
    }
  }

  bool array(int depth) {
    if (depth >= kMaxJsonDepth) return false;
    ++at_;
    if (peek() == ']') return ++at_, true;
    for (;;) {
      if (!value(depth)) return false;
      if (peek() == ']') return ++at_, true;
      if (peek() != ',') return false;
      ++at_;
    }
  }

  // The writer escapes '"', '\\' and control characters only: the five short forms and
  // lower-case \u00xx for the rest. Text must be valid UTF-8 (the reader refuses the rest).
  bool string(std::string_view* content) {
    const size_t start = ++at_;
    bool ascii = true;
    for (;;) {
      if (at_ >= text_.size()) return false;
      const auto c = static_cast<unsigned char>(text_[at_]);
      if (c == '"') break;
      if (c < 0x20) return false;
      if (c != '\\') {
        ascii = ascii && c < 0x80;
        ++at_;
        continue;
      }
      const char escaped = at_ + 1 < text_.size() ? text_[at_ + 1] : '\0';
      if (std::string_view("\"\\bfnrt").find(escaped) != std::string_view::npos &&
          escaped != '\0') {
        at_ += 2;
        continue;
      }
      if (escaped != 'u' || text_.substr(at_ + 2, 2) != "00" || at_ + 6 > text_.size() ||
          !is_lower_hex(text_[at_ + 4]) || !is_lower_hex(text_[at_ + 5])) {
        return false;
      }
      const int code = std::stoi(std::string(text_.substr(at_ + 4, 2)), nullptr, 16);
      if (code >= 0x20 || code == '\b' || code == '\f' || code == '\n' || code == '\r' ||
          code == '\t') {
        return false;
      }
      at_ += 6;
    }
    std::string_view inside = text_.substr(start, at_ - start);
    ++at_;
    if (!ascii && !is_valid_utf8(inside)) return false;
    if (content != nullptr) *content = inside;
    return true;
  }

  // Integers of up to 18 digits are written as they are read; other numbers are checked by
  // writing what the reader makes of them.
  bool number() {
    const size_t start = at_;
    while (at_ < text_.size() &&
           std::string_view("-+.0123456789eE").find(text_[at_]) != std::string_view::npos) {
      ++at_;
    }
    std::string_view token = text_.substr(start, at_ - start);
    if (token.empty()) return false;
    std::string_view digits = token.front() == '-' ? token.substr(1) : token;
    const bool plain = !digits.empty() && digits.size() <= 18 &&
                       digits.find_first_not_of("0123456789") == std::string_view::npos;
    if (plain) return digits == "0" ? token == "0" : digits.front() != '0';
    Result<Json> read = parse_json(token);
    return read.ok() && read->is_number() && to_json_text(*read) == token;
  }

  std::string_view text_;
  size_t at_ = 0;
};

// Whether any byte of `text` must be escaped (below 0x20, '"' or '\\'), and whether any is
// above 0x7f; eight bytes at a time, as most texts need neither.
struct TextScan {
  bool escape = false;
  bool non_ascii = false;
};

TextScan scan_text(std::string_view text) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHigh = 0x8080808080808080ULL;
  // Exact as a whole: a false byte can only follow a true one.
  auto has_zero = [](uint64_t v) { return ((v - kOnes) & ~v & kHigh) != 0; };
  TextScan scan;
  size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t v;
    std::memcpy(&v, text.data() + i, 8);
    if (v & kHigh) scan.non_ascii = true;
    // An ASCII byte below 0x20: with every high bit set first no byte borrows from the next, and
    // a byte's high bit stays set exactly when its low seven bits are at least 0x20.
    bool below_space = (~((v | kHigh) - kOnes * 0x20) & ~v & kHigh) != 0;
    if (below_space || has_zero(v ^ (kOnes * '"')) || has_zero(v ^ (kOnes * '\\'))) {
      scan.escape = true;
      return scan;
    }
  }
  for (; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == '"' || c == '\\') {
      scan.escape = true;
      return scan;
    }
    if (c >= 0x80) scan.non_ascii = true;
  }
  return scan;
}

}  // namespace

bool is_sorted_compact_json_object(std::string_view text) {
  return CanonicalScan(text).whole_object();
}

size_t sorted_compact_json_prefix(std::string_view text, int depth) {
  return CanonicalScan(text).leading_value(depth);
}

bool is_plain_json_text(std::string_view text) {
  const TextScan scan = scan_text(text);
  return !scan.escape && !scan.non_ascii;
}

void append_json_string(std::string& out, std::string_view text) {
  const TextScan scan = scan_text(text);
  // The writer replaces ill-formed UTF-8; such text takes its way.
  if ((scan.escape || scan.non_ascii) && !is_valid_utf8(text)) {
    out += to_json_text(Json(std::string(text)));
    return;
  }
  if (!scan.escape) {
    out += '"';
    out += text;
    out += '"';
    return;
  }
  out += '"';
  size_t run = 0;
  for (size_t at = 0; at < text.size(); ++at) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.substr(run, at - run));
    run = at + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default: {
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
      }
    }
  }
  out.append(text.substr(run));
  out += '"';
}

void append_json_ascii_string(std::string& out, std::string_view text) {
  const size_t start = out.size();
  append_json_string(out, text);
  size_t at = start;
  while (at < out.size() && static_cast<unsigned char>(out[at]) < 0x80) ++at;
  if (at == out.size()) return;
  // What the writer wrote is well-formed UTF-8: it replaced anything else.
  const std::u32string tail = to_code_points(std::string_view(out).substr(at));
  out.resize(at);
  const auto escape = [&out](char32_t unit) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
  };
  for (char32_t c : tail) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x10000) {
      escape(c);
    } else {
      escape(0xD800 + ((c - 0x10000) >> 10));
      escape(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
}

void append_json_string_or_null(std::string& out, const std::optional<std::string>& text) {
  if (text) {
    append_json_string(out, *text);
  } else {
    out += "null";
  }
}

void append_json_member(std::string& out, std::string_view key, std::string_view text) {
  out += key;
  append_json_string(out, text);
}

void append_json_member(std::string& out, std::string_view key, int64_t number) {
  out += key;
  out += std::to_string(number);
}

void append_json_member_or_null(std::string& out, std::string_view key,
                                const std::optional<std::string>& text) {
  out += key;
  append_json_string_or_null(out, text);
}

Json json_text_value(std::string_view text) {
  // Byte pointers, so the copy is one block move rather than a loop converting each character.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  return json_text_value(JsonTextBytes(bytes, bytes + text.size()));
}

Json json_text_value(JsonTextBytes text) { return Json::binary(std::move(text), kJsonTextSubtype); }

bool is_json_text_value(const Json& value) {
  return value.is_binary() && value.get_binary().has_subtype() &&
         value.get_binary().subtype() == kJsonTextSubtype;
}

std::string answer_json_text(const Json& value) {
  if (!is_json_text_value(value)) return to_json_text(value);
  const Json::binary_t& bytes = value.get_binary();
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace quirlo
