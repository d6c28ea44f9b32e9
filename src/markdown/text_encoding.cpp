#include "markdown/text_encoding.h"

#include <algorithm>
#include <cstdint>

#include <openssl/evp.h>

#include "util/gb18030.h"
#include "util/unicode.h"
#include "util/utf16.h"

namespace quirlo {
namespace {

constexpr size_t kBinarySniffBytes = 8192;
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeMark = "\xFF\xFE";
constexpr std::string_view kUtf16BeMark = "\xFE\xFF";

struct Decoding {
  std::string text;
  bool had_errors = false;
};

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

  // The GBK decoder is the gb18030 decoder, so when it replaced something a second attempt as
  // GB18030 would replace the same bytes: GB18030 is never the detected name.
  DecodedBytes legacy = decode_gb18030(bytes);
  if (!legacy.had_errors) return {std::move(legacy.text), std::string(kGbk), false};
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
  if (name == kGbk || name == kGb18030) {
    out.reserve(text.size());
    if (!encode_gb18030(text, name == kGbk, out)) {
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
