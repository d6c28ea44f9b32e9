#include "markdown/text_encoding.h"

#include <algorithm>
#include <cstdint>

#include <openssl/evp.h>

#include "util/gb18030.h"
#include "util/unicode.h"
#include "util/utf16.h"
#include "util/web_encoding.h"

namespace quirlo {
namespace {

constexpr size_t kBinarySniffBytes = 8192;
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

// Bytes that Windows-1252 leaves undefined (read as C1 controls): text holding them is not in it.
bool undefined_in_windows1252(unsigned char byte) {
  return byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 || byte == 0x9D;
}

// "ÿ" (0xFF) is left out: rare in words, and the byte stray binary data holds most.
bool is_windows1252_letter(unsigned char byte) {
  if (byte >= 0xC0) return byte != 0xD7 && byte != 0xF7 && byte != 0xFF;
  return byte == 0x83 || byte == 0x8A || byte == 0x8C || byte == 0x8E || byte == 0x9A ||
         byte == 0x9C || byte == 0x9E || byte == 0x9F;
}

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// How strongly the bytes read as Chinese in GBK: the bytes of the characters in the area of the
// common national set (hanzi and full-width punctuation, both bytes 0xA1-0xFE), which Latin text
// rarely forms.
size_t common_chinese_bytes(std::string_view bytes) {
  size_t score = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x81 || i + 1 >= bytes.size()) continue;
    const auto trail = static_cast<unsigned char>(bytes[i + 1]);
    if (trail >= 0x30 && trail <= 0x39) {
      i += 3;  // a four-byte form
      continue;
    }
    if (lead >= 0xA1 && lead <= 0xF7 && trail >= 0xA1 && trail <= 0xFE) score += 2;
    ++i;
  }
  return score;
}

// How strongly the bytes read as accented Latin words: the Windows-1252 letters of runs of one or
// two bytes above ASCII that touch an ASCII letter ("Zürich", "Penélope", "Café”"); Chinese in GBK
// makes longer runs, seldom beside a Latin letter.
size_t accented_latin_bytes(std::string_view bytes) {
  size_t score = 0;
  for (size_t i = 0; i < bytes.size();) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    size_t end = i;
    size_t letters = 0;
    while (end < bytes.size() && static_cast<unsigned char>(bytes[end]) >= 0x80)
      letters += is_windows1252_letter(static_cast<unsigned char>(bytes[end++]));
    const bool beside_letter = (i > 0 && is_ascii_letter(bytes[i - 1])) ||
                               (end < bytes.size() && is_ascii_letter(bytes[end]));
    if (end - i <= 2 && beside_letter) score += letters;
    i = end;
  }
  return score;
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
  }
  return {};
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
    decoded = decode_with(codec, bytes);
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

}  // namespace

bool looks_binary(std::string_view bytes) {
  if (bytes.starts_with(kUtf16LeMark) || bytes.starts_with(kUtf16BeMark)) return false;
  return bytes.substr(0, kBinarySniffBytes).find('\0') != std::string_view::npos;
}

std::optional<Codec> encoding_by_name(std::string_view name) {
  if (name == kGbk) return Codec::gbk;
  if (name == kGb18030) return Codec::gb18030;
  if (name == kUtf16Le) return Codec::utf16le;
  if (name == kUtf16Be) return Codec::utf16be;
  if (name == kWindows1252) return Codec::windows1252;
  return std::nullopt;
}

DecodedText decode_text_bytes(std::string_view bytes, std::optional<std::string_view> requested) {
  if (requested &&
      std::find(kEncodingNames.begin(), kEncodingNames.end(), *requested) != kEncodingNames.end()) {
    return decode_as(bytes, *requested);
  }
  if (bytes.starts_with(kUtf8Mark)) return decode_as(bytes, kUtf8Bom);
  if (bytes.starts_with(kUtf16LeMark)) return decode_as(bytes, kUtf16Le);
  if (bytes.starts_with(kUtf16BeMark)) return decode_as(bytes, kUtf16Be);
  if (is_valid_utf8(bytes)) return {std::string(bytes), std::string(kUtf8), false};

  // Any byte string reads as something in GBK or Windows-1252, so neither decoding succeeding
  // says which the file is: Latin wins only where it reads as accented words more than as common
  // Chinese characters. The GBK decoder is the gb18030 decoder, so when it replaced something a
  // second attempt as GB18030 would replace the same bytes: GB18030 is never the detected name.
  DecodedBytes chinese = decode_gb18030(bytes);
  const bool latin_defined = std::none_of(bytes.begin(), bytes.end(), [](char c) {
    return undefined_in_windows1252(static_cast<unsigned char>(c));
  });
  const size_t latin = latin_defined ? accented_latin_bytes(bytes) : 0;
  if (latin > 0 && (chinese.had_errors || latin > common_chinese_bytes(bytes)))
    return {decode_windows1252(bytes), std::string(kWindows1252), false};
  if (!chinese.had_errors) return {std::move(chinese.text), std::string(kGbk), false};
  return {lossy_utf8(bytes), std::string(kUtf8), true};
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
  if (name == kGbk || name == kGb18030 || name == kWindows1252) {
    out.reserve(text.size());
    const bool encoded = name == kWindows1252 ? encode_windows1252(text, out)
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
