// Byte-level text rules shared by the text editor, the folder indexer and the link graph:
// sniffing binary content, detecting and decoding a file's encoding, encoding text for saving,
// and content hashes. Pure functions; safe from any thread.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "util/error.h"

struct evp_md_ctx_st;

namespace quirlo {

// The only encoding names the back end reads or writes; compared byte for byte.
inline constexpr std::string_view kUtf8 = "UTF-8";
inline constexpr std::string_view kUtf8Bom = "UTF-8 BOM";
inline constexpr std::string_view kGbk = "GBK";
inline constexpr std::string_view kGb18030 = "GB18030";
inline constexpr std::string_view kUtf16Le = "UTF-16 LE";
inline constexpr std::string_view kUtf16Be = "UTF-16 BE";
// The byte order mark that starts a UTF-8 BOM file.
inline constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
inline constexpr std::string_view kWindows1252 = "Windows-1252";
inline constexpr std::array<std::string_view, 7> kEncodingNames = {
    kUtf8, kUtf8Bom, kGbk, kGb18030, kUtf16Le, kUtf16Be, kWindows1252};

// Codecs of the WHATWG Encoding Standard; UTF-8 needs none.
enum class Codec { gbk, gb18030, utf16le, utf16be, windows1252 };

struct DecodedText {
  std::string text;         // UTF-8
  std::string encoding;     // one of kEncodingNames
  bool had_errors = false;  // some input was replaced by U+FFFD
};

// True when the first 8192 bytes hold a zero byte, unless the content starts with a UTF-16 mark.
bool looks_binary(std::string_view bytes);

// Decodes as the requested encoding (a name outside kEncodingNames counts as none), else detects
// it: byte-order marks, then UTF-8, then GBK or Windows-1252 (Latin-1), whichever the text reads
// as, and failing all of them UTF-8 with replacement. A byte-order mark in
// the input wins over a requested legacy or UTF-16 encoding. Never fails.
DecodedText decode_text_bytes(std::string_view bytes,
                              std::optional<std::string_view> requested = std::nullopt);

std::optional<Codec> encoding_by_name(std::string_view name);

// The bytes to save the text in the named encoding (UTF-16 and "UTF-8 BOM" with their mark).
// Fails with a validation error for an unknown name or a character a legacy encoding cannot hold.
Result<std::string> encode_text(std::string_view text, std::string_view name);

// SHA-256 of the bytes as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

// The same of bytes given piece by piece.
class Sha256Stream {
 public:
  Sha256Stream();
  Sha256Stream& add(std::string_view bytes);
  // Ends the stream.
  std::string hex();

 private:
  std::unique_ptr<evp_md_ctx_st, void (*)(evp_md_ctx_st*)> ctx_;
};

}  // namespace quirlo
