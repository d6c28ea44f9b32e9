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
inline constexpr std::string_view kShiftJis = "Shift_JIS";
inline constexpr std::string_view kEucJp = "EUC-JP";
inline constexpr std::string_view kBig5 = "Big5";
inline constexpr std::string_view kEucKr = "EUC-KR";
// Every name, in the order the interface offers them: the Unicode forms, the Chinese, Japanese
// and Korean encodings, then the single-byte ones ICU's detector can name (its ISO-8859-1 and
// ISO-8859-9 are read as Windows-1252 and Windows-1254, their supersets, as browsers do).
inline constexpr std::array<std::string_view, 23> kEncodingNames = {
    kUtf8,          kUtf8Bom,       kUtf16Le,       kUtf16Be,       kGbk,           kGb18030,
    kBig5,          kShiftJis,      kEucJp,         kEucKr,         kWindows1252,   "Windows-1250",
    "Windows-1251", "Windows-1253", "Windows-1254", "Windows-1255", "Windows-1256", "ISO-8859-2",
    "ISO-8859-5",   "ISO-8859-6",   "ISO-8859-7",   "ISO-8859-8",   "KOI8-R"};

// Codecs of the WHATWG Encoding Standard; UTF-8 needs none. `web` is any other encoding of the
// standard, read and written through ICU by its canonical name (web_encoding.h).
enum class Codec { gbk, gb18030, utf16le, utf16be, windows1252, web };

// How the encoding of a decoded text was settled.
enum class EncodingBasis {
  requested,  // the caller named it
  detected,   // a byte-order mark, valid UTF-8, or a detection with confidence
  guessed,    // the detector's best reading with low confidence: the text may be garbled
};

struct DecodedText {
  std::string text;         // UTF-8
  std::string encoding;     // one of kEncodingNames
  bool had_errors = false;  // some input was replaced by U+FFFD
  EncodingBasis basis = EncodingBasis::detected;
};

// "chosen", "detected" or "guessed", as the answers to the interface name the basis.
std::string_view basis_name(EncodingBasis basis);

// True when the first 8192 bytes hold a zero byte, unless the content starts with a UTF-16 mark
// or reads as UTF-16 without one (looks_like_utf16).
bool looks_binary(std::string_view bytes);

// UTF-16 without a byte-order mark: text whose ASCII characters put a zero byte in every other
// position, or that holds a zero byte and reads as Chinese, Japanese or Korean text in one byte
// order only (the first 8192 bytes are looked at), and that decodes without a fault; nullopt
// otherwise. Answers kUtf16Le or kUtf16Be.
std::optional<std::string_view> looks_like_utf16(std::string_view bytes);

// Decodes as the requested encoding (a name outside kEncodingNames counts as none), else detects
// it: byte-order marks, then UTF-8, then UTF-16 without a mark, then ICU's charset detector over
// the legacy encodings (a short text is judged again repeated, so that its few characters
// count), keeping only an encoding the bytes decode in without fault; failing all of them UTF-8
// with replacement. A detection is `guessed` unless ICU gives it a confidence of at least 50 and
// no reading of other text comes within 20 of it. GBK is named GB18030 when GBK would not
// write the same bytes back (four-byte forms, "€" as A2 E3). A byte-order mark in the input wins
// over a requested legacy or UTF-16 encoding. Never fails.
DecodedText decode_text_bytes(std::string_view bytes,
                              std::optional<std::string_view> requested = std::nullopt);

std::optional<Codec> encoding_by_name(std::string_view name);

// The bytes to save the text in the named encoding (UTF-16 and "UTF-8 BOM" with their mark).
// Fails with a validation error for an unknown name or a character a legacy encoding cannot hold
// (a legacy encoding's bytes always decode back to the text).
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
