#include "markdown/text_encoding.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include <openssl/evp.h>

#include "markdown/encoding_detection.h"
#include "util/gb18030.h"
#include "util/unicode.h"
#include "util/utf16.h"
#include "util/web_encoding.h"

namespace quirlo {
namespace {

constexpr size_t kBinarySniffBytes = 8192;
// UTF-16 without ASCII is taken in the byte order that reads this share (in 1/100) as East
// Asian text, the other order less.
constexpr size_t kEastAsianShare = 95;
constexpr std::string_view kUtf16LeMark = "\xFF\xFE";
constexpr std::string_view kUtf16BeMark = "\xFE\xFF";

struct Decoding {
  std::string text;
  bool had_errors = false;
};

// What Windows-1252 writes at 0x80-0x9F (the WHATWG table: the five bytes it leaves undefined
// stand for their C1 controls); every other byte is the code point of its value.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The caller has dealt with byte-order marks, which the web decoder would otherwise follow.
std::string decode_windows1252(std::string_view bytes) {
  return decode_web_bytes(bytes, "windows-1252");
}

bool encode_windows1252(std::string_view text, std::string& out) {
  for (char32_t c : to_code_points(text)) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
      out += static_cast<char>(c);
      continue;
    }
    const char16_t* found = std::find(std::begin(kWindows1252High), std::end(kWindows1252High), c);
    if (found == std::end(kWindows1252High)) return false;
    out += static_cast<char>(0x80 + (found - std::begin(kWindows1252High)));
  }
  return true;
}

Decoding decode_utf8(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return {std::string(bytes), false};
  return {lossy_utf8(bytes), true};
}

Decoding decode_with(Codec codec, std::string_view bytes) {
  switch (codec) {
    case Codec::gbk:
    case Codec::gb18030: {
      DecodedBytes decoded = decode_gb18030(bytes);
      return {std::move(decoded.text), decoded.had_errors};
    }
    case Codec::utf16le:
    case Codec::utf16be: {
      DecodedBytes decoded = decode_utf16(bytes, codec == Codec::utf16le);
      return {std::move(decoded.text), decoded.had_errors};
    }
    case Codec::windows1252:
      return {decode_windows1252(bytes), false};
    case Codec::web:
      break;
  }
  return {};
}

// The WHATWG name of an encoding read through decode_web_bytes_unmarked.
std::string_view web_name(std::string_view name) {
  struct Pair {
    std::string_view name, web;
  };
  static constexpr Pair kWebNames[] = {
      {kShiftJis, "Shift_JIS"},
      {kEucJp, "EUC-JP"},
      {kBig5, "Big5"},
      {kEucKr, "EUC-KR"},
      {"Windows-1250", "windows-1250"},
      {"Windows-1251", "windows-1251"},
      {"Windows-1253", "windows-1253"},
      {"Windows-1254", "windows-1254"},
      {"Windows-1255", "windows-1255"},
      {"Windows-1256", "windows-1256"},
      {"ISO-8859-2", "ISO-8859-2"},
      {"ISO-8859-5", "ISO-8859-5"},
      {"ISO-8859-6", "ISO-8859-6"},
      {"ISO-8859-7", "ISO-8859-7"},
      {"ISO-8859-8", "ISO-8859-8"},
      {"KOI8-R", "KOI8-R"},
  };
  for (const Pair& pair : kWebNames)
    if (pair.name == name) return pair.web;
  return {};
}

Decoding decode_named(std::string_view bytes, std::string_view name) {
  std::optional<Codec> codec = encoding_by_name(name);
  if (!codec) return decode_utf8(bytes);
  if (*codec != Codec::web) return decode_with(*codec, bytes);
  DecodedBytes decoded = decode_web_bytes_unmarked(bytes, web_name(name));
  return {std::move(decoded.text), decoded.had_errors};
}

DecodedText as_utf8(std::string_view bytes, bool bom_requested) {
  bool has_mark = bytes.starts_with(kUtf8Mark);
  if (has_mark) bytes.remove_prefix(kUtf8Mark.size());
  Decoding decoded = decode_utf8(bytes);
  return {std::move(decoded.text), std::string(has_mark || bom_requested ? kUtf8Bom : kUtf8),
          decoded.had_errors};
}

// A byte-order mark in the content decides the decoder; the name asked for is still reported.
DecodedText as_codec(std::string_view bytes, Codec codec, std::string_view name) {
  Decoding decoded;
  if (bytes.starts_with(kUtf8Mark)) {
    decoded = decode_utf8(bytes.substr(kUtf8Mark.size()));
  } else if (bytes.starts_with(kUtf16LeMark)) {
    decoded = decode_with(Codec::utf16le, bytes.substr(kUtf16LeMark.size()));
  } else if (bytes.starts_with(kUtf16BeMark)) {
    decoded = decode_with(Codec::utf16be, bytes.substr(kUtf16BeMark.size()));
  } else {
    decoded = codec == Codec::web ? decode_named(bytes, name) : decode_with(codec, bytes);
  }
  return {std::move(decoded.text), std::string(name), decoded.had_errors};
}

DecodedText decode_as(std::string_view bytes, std::string_view name) {
  if (std::optional<Codec> codec = encoding_by_name(name)) return as_codec(bytes, *codec, name);
  return as_utf8(bytes, name == kUtf8Bom);
}

void append_utf16(std::string& out, std::string_view text, bool little_endian) {
  auto push_unit = [&out, little_endian](char32_t unit) {
    char low = static_cast<char>(unit & 0xFF);
    char high = static_cast<char>(unit >> 8);
    out += little_endian ? low : high;
    out += little_endian ? high : low;
  };
  for (char32_t c : to_code_points(text)) {
    if (c >= 0x10000) {
      push_unit(0xD800 + ((c - 0x10000) >> 10));
      push_unit(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      push_unit(c);
    }
  }
}

// A character East Asian text in UTF-16 is made of: CJK ideographs, kana, hangul, their
// punctuation and full-width forms, general punctuation, and printable ASCII with line breaks.
bool east_asian_text_character(char32_t c) {
  return c == '\t' || c == '\n' || c == '\r' || (c >= 0x20 && c <= 0x7E) ||
         (c >= 0x2010 && c <= 0x206F) || (c >= 0x3000 && c <= 0x30FF) ||
         (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3134F);
}

// Of the characters the head reads as in this byte order, the share (in 1/100) that East Asian
// text holds; 0 when it reads as no ideograph, kana or hangul at all.
size_t east_asian_share(std::string_view head, bool little_endian) {
  size_t fitting = 0;
  size_t total = 0;
  bool wide = false;
  for (char32_t c : to_code_points(decode_utf16(head, little_endian).text)) {
    ++total;
    if (!east_asian_text_character(c)) continue;
    ++fitting;
    wide = wide || c >= 0x3000;
  }
  return wide ? fitting * 100 / total : 0;
}

}  // namespace

std::string_view basis_name(EncodingBasis basis) {
  switch (basis) {
    case EncodingBasis::requested:
      return "chosen";
    case EncodingBasis::detected:
      return "detected";
    case EncodingBasis::guessed:
      return "guessed";
  }
  return "detected";
}

bool looks_binary(std::string_view bytes) {
  if (bytes.starts_with(kUtf16LeMark) || bytes.starts_with(kUtf16BeMark)) return false;
  if (bytes.substr(0, kBinarySniffBytes).find('\0') == std::string_view::npos) return false;
  return !looks_like_utf16(bytes);
}

std::optional<std::string_view> looks_like_utf16(std::string_view bytes) {
  std::string_view head = bytes.substr(0, kBinarySniffBytes);
  if (head.find('\0') == std::string_view::npos) return std::nullopt;
  const size_t units = head.size() / 2;
  if (units < 2 || bytes.size() % 2 != 0) return std::nullopt;
  size_t zero_high_le = 0;  // a zero in the second byte of a unit: ASCII in little-endian
  size_t zero_high_be = 0;
  for (size_t i = 0; i + 1 < head.size(); i += 2) {
    const bool first = head[i] == '\0';
    const bool second = head[i + 1] == '\0';
    if (first && second) return std::nullopt;  // U+0000 is no text
    zero_high_le += second;
    zero_high_be += first;
  }
  // At least a third of the units are ASCII, and the other order has almost none.
  std::optional<std::string_view> name;
  if (zero_high_le * 3 >= units && zero_high_be * 16 <= zero_high_le) name = kUtf16Le;
  if (zero_high_be * 3 >= units && zero_high_le * 16 <= zero_high_be) name = kUtf16Be;
  if (!name) {
    // Chinese, Japanese or Korean text holds too little ASCII to place the zero bytes (and "一"
    // puts its zero first in little-endian): the order that reads as such text throughout, while
    // the other does not, is taken.
    const size_t little = east_asian_share(head, true);
    const size_t big = east_asian_share(head, false);
    if ((little >= kEastAsianShare) == (big >= kEastAsianShare)) return std::nullopt;
    name = little >= kEastAsianShare ? kUtf16Le : kUtf16Be;
  }
  if (decode_utf16(bytes, *name == kUtf16Le).had_errors) return std::nullopt;
  return name;
}

std::optional<Codec> encoding_by_name(std::string_view name) {
  if (name == kGbk) return Codec::gbk;
  if (name == kGb18030) return Codec::gb18030;
  if (name == kUtf16Le) return Codec::utf16le;
  if (name == kUtf16Be) return Codec::utf16be;
  if (name == kWindows1252) return Codec::windows1252;
  if (!web_name(name).empty()) return Codec::web;
  return std::nullopt;
}

DecodedText decode_text_bytes(std::string_view bytes, std::optional<std::string_view> requested) {
  if (requested &&
      std::find(kEncodingNames.begin(), kEncodingNames.end(), *requested) != kEncodingNames.end()) {
    DecodedText decoded = decode_as(bytes, *requested);
    decoded.basis = EncodingBasis::requested;
    return decoded;
  }
  if (bytes.starts_with(kUtf8Mark)) return decode_as(bytes, kUtf8Bom);
  if (bytes.starts_with(kUtf16LeMark)) return decode_as(bytes, kUtf16Le);
  if (bytes.starts_with(kUtf16BeMark)) return decode_as(bytes, kUtf16Be);
  // UTF-16's zero bytes are valid UTF-8, so it is looked for first.
  if (std::optional<std::string_view> utf16 = looks_like_utf16(bytes)) {
    Decoding decoded = decode_with(*utf16 == kUtf16Le ? Codec::utf16le : Codec::utf16be, bytes);
    return {std::move(decoded.text), std::string(*utf16), false};
  }
  if (is_valid_utf8(bytes)) return {std::string(bytes), std::string(kUtf8), false};
  return detect_legacy_encoding(bytes);
}

Result<std::string> encode_text(std::string_view text, std::string_view name) {
  if (name == kUtf8) return std::string(text);
  if (name == kUtf8Bom) return std::string(kUtf8Mark).append(text);
  std::string out;
  if (name == kUtf16Le || name == kUtf16Be) {
    bool little_endian = name == kUtf16Le;
    out.reserve(2 + text.size() * 2);
    out += little_endian ? kUtf16LeMark : kUtf16BeMark;
    append_utf16(out, text, little_endian);
    return out;
  }
  if (std::optional<Codec> codec = encoding_by_name(name)) {
    out.reserve(text.size());
    const bool encoded = *codec == Codec::windows1252 ? encode_windows1252(text, out)
                         : *codec == Codec::web       ? encode_web_text(text, web_name(name), out)
                                                      : encode_gb18030(text, name == kGbk, out);
    if (!encoded) {
      return AppError::validation(
          "文件里有 " + std::string(name) +
          " 编码无法保存的字符（例如表情符号），请把编码改为 UTF-8 后再保存");
    }
    return out;
  }
  return AppError::validation("不支持的编码：" + std::string(name));
}

std::string sha256_hex(std::string_view bytes) { return Sha256Stream().add(bytes).hex(); }

Sha256Stream::Sha256Stream() : ctx_(EVP_MD_CTX_new(), EVP_MD_CTX_free) {
  EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr);
}

Sha256Stream& Sha256Stream::add(std::string_view bytes) {
  EVP_DigestUpdate(ctx_.get(), bytes.data(), bytes.size());
  return *this;
}

std::string Sha256Stream::hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx_.get(), digest, &length);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0x0F];
  }
  return out;
}

}  // namespace quirlo
