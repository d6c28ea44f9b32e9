#include "util/unicode.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>

namespace quirlo {
namespace {

// Decodes one code point at i, advancing i; invalid sequences give U+FFFD (maximal subpart).
char32_t next_code_point(std::string_view s, size_t& i) {
  UChar32 c;
  int32_t pos = static_cast<int32_t>(i);
  U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), pos, static_cast<int32_t>(s.size()), c);
  i = static_cast<size_t>(pos);
  return c < 0 ? 0xFFFD : static_cast<char32_t>(c);
}

// Where the run of ASCII bytes from `i` ends: eight bytes are tested at a time, since long texts
// are checked whole and are mostly ASCII.
size_t ascii_run_end(const unsigned char* bytes, size_t i, size_t n) {
  constexpr uint64_t kHighBits = 0x8080808080808080ULL;
  for (uint64_t word = 0; i + sizeof word <= n; i += sizeof word) {
    std::memcpy(&word, bytes + i, sizeof word);
    if ((word & kHighBits) != 0) break;
  }
  while (i < n && bytes[i] < 0x80) ++i;
  return i;
}

}  // namespace

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool is_valid_utf8(std::string_view bytes) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t i = 0;
  const size_t n = bytes.size();
  while (true) {
    i = ascii_run_end(data, i, n);  // ASCII needs no decoding
    // Nor do three-byte characters led by E1 to EC, EE or EF (all of Han): only E0 and ED leads
    // have overlong or surrogate forms.
    while (i + 2 < n && data[i] >= 0xE1 && data[i] <= 0xEF && data[i] != 0xED &&
           (data[i + 1] & 0xC0) == 0x80 && (data[i + 2] & 0xC0) == 0x80) {
      i += 3;
    }
    if (i == n) break;
    if (data[i] < 0x80) continue;
    UChar32 c;
    int32_t pos = static_cast<int32_t>(i);
    U8_NEXT(reinterpret_cast<const uint8_t*>(bytes.data()), pos, static_cast<int32_t>(bytes.size()),
            c);
    if (c < 0) return false;
    i = static_cast<size_t>(pos);
  }
  return true;
}

std::string lossy_utf8(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  size_t i = 0;
  while (i < bytes.size()) append_utf8(out, next_code_point(bytes, i));
  return out;
}

bool is_white_space(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

bool is_alphanumeric(char32_t c) {
  auto code = static_cast<UChar32>(c);
  return u_hasBinaryProperty(code, UCHAR_ALPHABETIC) ||
         (U_GET_GC_MASK(code) & (U_GC_ND_MASK | U_GC_NL_MASK | U_GC_NO_MASK)) != 0;
}

std::string_view trim_white_space_start(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    size_t next = i;
    if (!is_white_space(next_code_point(text, next))) break;
    i = next;
  }
  return text.substr(i);
}

std::string_view trim_white_space_end(std::string_view text) {
  size_t end = text.size();
  while (end > 0) {
    // Step back to the start of the last code point.
    size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && end - start < 4)
      --start;
    size_t probe = start;
    char32_t c = next_code_point(text, probe);
    if (probe != end || !is_white_space(c)) break;
    end = start;
  }
  return text.substr(0, end);
}

std::string_view trim_white_space(std::string_view text) {
  return trim_white_space_end(trim_white_space_start(text));
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string to_lower(std::string_view text) {
  bool ascii = true;
  for (char ch : text) {
    if (static_cast<unsigned char>(ch) >= 0x80) {
      ascii = false;
      break;
    }
  }
  std::string out;
  if (ascii) {
    out.assign(text);
    for (char& ch : out)
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return out;
  }
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  u.toLower(icu::Locale::getRoot());
  u.toUTF8String(out);
  return out;
}

std::u32string to_code_points(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) out += next_code_point(text, i);
  return out;
}

std::string from_code_points(std::u32string_view points) {
  std::string out;
  out.reserve(points.size());
  for (char32_t c : points) append_utf8(out, c);
  return out;
}

size_t count_code_points(std::string_view text) {
  size_t n = 0;
  size_t i = 0;
  while (i < text.size()) {
    next_code_point(text, i);
    ++n;
  }
  return n;
}

namespace {

// Whether lower-casing each character of the Basic Multilingual Plane alone leaves it unchanged,
// learnt from ICU the first time it is met (0 not yet, 1 unchanged, 2 changed): most text beyond
// ASCII (Han, kana, punctuation) has no case, and asking ICU for each character cost more than
// the search a snippet serves.
std::atomic<uint8_t> bmp_lowering[0x10000];

}  // namespace

namespace {

// The character's full lower case, when that is not the character itself.
std::optional<std::u32string> changed_lower(char32_t c) {
  const uint8_t known = c < 0x10000 ? bmp_lowering[c].load(std::memory_order_relaxed) : 2;
  if (known == 1) return std::nullopt;
  std::string encoded;
  append_utf8(encoded, c);
  std::u32string low = to_code_points(to_lower(encoded));
  const bool unchanged = low.size() == 1 && low[0] == c;
  if (known == 0) bmp_lowering[c].store(unchanged ? 1 : 2, std::memory_order_relaxed);
  if (unchanged) return std::nullopt;
  return low;
}

}  // namespace

LoweredText lower_each(std::u32string_view chars) {
  LoweredText lowered;
  lowered.chars.reserve(chars.size());
  lowered.origin.reserve(chars.size());
  for (size_t i = 0; i < chars.size(); ++i) {
    const char32_t c = chars[i];
    if (c < 0x80) {
      lowered.chars += c >= U'A' && c <= U'Z' ? static_cast<char32_t>(c - U'A' + U'a') : c;
      lowered.origin.push_back(i);
      continue;
    }
    const std::optional<std::u32string> low = changed_lower(c);
    if (!low) {
      lowered.chars += c;
      lowered.origin.push_back(i);
      continue;
    }
    for (char32_t l : *low) {
      lowered.chars += l;
      lowered.origin.push_back(i);
    }
  }
  return lowered;
}

bool lowers_only_ascii(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  auto continuation = [&](size_t at) { return at < n && (bytes[at] & 0xC0) == 0x80; };
  size_t i = 0;
  while (true) {
    i = ascii_run_end(bytes, i, n);
    // U+4000 to U+9FFF (three bytes led by E4 to E9), Han among them, has no case.
    while (i + 2 < n && bytes[i] >= 0xE4 && bytes[i] <= 0xE9 && continuation(i + 1) &&
           continuation(i + 2)) {
      i += 3;
    }
    if (i == n) break;
    const unsigned char lead = bytes[i];
    if (lead < 0x80) continue;
    // Other two- and three-byte characters are decoded here; the rest by ICU.
    char32_t c = 0;
    if (lead >= 0xC2 && lead < 0xE0 && continuation(i + 1)) {
      c = (static_cast<char32_t>(lead & 0x1F) << 6) | (bytes[i + 1] & 0x3F);
      i += 2;
    } else if ((lead & 0xF0) == 0xE0 && continuation(i + 1) && continuation(i + 2)) {
      c = (static_cast<char32_t>(lead & 0x0F) << 12) |
          (static_cast<char32_t>(bytes[i + 1] & 0x3F) << 6) | (bytes[i + 2] & 0x3F);
      if (c < 0x800 || (c >= 0xD800 && c < 0xE000)) return false;
      i += 3;
    } else {
      const size_t at = i;
      c = next_code_point(text, i);
      if (c == 0xFFFD && text.substr(at, i - at) != kReplacementCharacter) return false;
    }
    if (c < 0x10000 && bmp_lowering[c].load(std::memory_order_relaxed) == 1) continue;
    if (changed_lower(c)) return false;
  }
  return true;
}

size_t leading_emoji_length(std::string_view text) {
  if (text.empty()) return 0;
  size_t at = 0;
  const char32_t first = next_code_point(text, at);
  if (!u_hasBinaryProperty(static_cast<UChar32>(first), UCHAR_EMOJI)) return 0;
  const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> clusters(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status)) return 0;
  clusters->setText(unicode);
  const int32_t end = clusters->following(0);
  if (end == icu::BreakIterator::DONE) return 0;
  std::string cluster;
  unicode.tempSubString(0, end).toUTF8String(cluster);
  const bool pictured =
      u_hasBinaryProperty(static_cast<UChar32>(first), UCHAR_EMOJI_PRESENTATION) ||
      cluster.find("\xEF\xB8\x8F") != std::string::npos ||  // U+FE0F
      cluster.find("\xE2\x83\xA3") != std::string::npos;    // U+20E3 keycap
  // An invalid byte inside the cluster would make its UTF-8 form differ from the text's.
  if (!pictured || !text.starts_with(cluster)) return 0;
  return cluster.size();
}

}  // namespace quirlo
