/*
 * Turns bytes in a web encoding into UTF-8 text and back. encoding_for_label maps a label to the
 * standard's name for its encoding, and the other functions compare that name exactly.
 * decode_web_bytes lets a byte-order mark override the name, then leaves legacy encodings to
 * decode_web_bytes_unmarked, which picks a dedicated decoder or ICU. replace_as_standard bends
 * ICU's treatment of bad bytes to the standard's. encode_web_text writes through ICU and then
 * decodes its own output to prove that the text survives.
 */
#include "util/web_encoding.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ustring.h>

#include <initializer_list>
#include <memory>
#include <unordered_map>
#include <vector>

#include "util/gb18030.h"
#include "util/unicode.h"
#include "util/utf16.h"

namespace quirlo {
namespace {

// Labels are stored in lower case because encoding_for_label lowers its input before the lookup.
// The views point at string literals, so they stay valid for the whole run.
struct EncodingLabels {
  std::string_view name;
  std::initializer_list<std::string_view> labels;
};

// The Encoding Standard's own table: it differs from ICU's aliases ("latin1" and "ascii" are
// windows-1252, "gb2312" is GBK, "utf-16" is little-endian).
const EncodingLabels kEncodings[] = {
    {"UTF-8",
     {"unicode-1-1-utf-8", "unicode11utf8", "unicode20utf8", "utf-8", "utf8", "x-unicode20utf8"}},
    {"IBM866", {"866", "cp866", "csibm866", "ibm866"}},
    {"ISO-8859-2",
     {"csisolatin2", "iso-8859-2", "iso-ir-101", "iso8859-2", "iso88592", "iso_8859-2",
      "iso_8859-2:1987", "l2", "latin2"}},
    {"ISO-8859-3",
     {"csisolatin3", "iso-8859-3", "iso-ir-109", "iso8859-3", "iso88593", "iso_8859-3",
      "iso_8859-3:1988", "l3", "latin3"}},
    {"ISO-8859-4",
     {"csisolatin4", "iso-8859-4", "iso-ir-110", "iso8859-4", "iso88594", "iso_8859-4",
      "iso_8859-4:1988", "l4", "latin4"}},
    {"ISO-8859-5",
     {"csisolatincyrillic", "cyrillic", "iso-8859-5", "iso-ir-144", "iso8859-5", "iso88595",
      "iso_8859-5", "iso_8859-5:1988"}},
    {"ISO-8859-6",
     {"arabic", "asmo-708", "csiso88596e", "csiso88596i", "csisolatinarabic", "ecma-114",
      "iso-8859-6", "iso-8859-6-e", "iso-8859-6-i", "iso-ir-127", "iso8859-6", "iso88596",
      "iso_8859-6", "iso_8859-6:1987"}},
    {"ISO-8859-7",
     {"csisolatingreek", "ecma-118", "elot_928", "greek", "greek8", "iso-8859-7", "iso-ir-126",
      "iso8859-7", "iso88597", "iso_8859-7", "iso_8859-7:1987", "sun_eu_greek"}},
    {"ISO-8859-8",
     {"csiso88598e", "csisolatinhebrew", "hebrew", "iso-8859-8", "iso-8859-8-e", "iso-ir-138",
      "iso8859-8", "iso88598", "iso_8859-8", "iso_8859-8:1988", "visual"}},
    {"ISO-8859-8-I", {"csiso88598i", "iso-8859-8-i", "logical"}},
    {"ISO-8859-10",
     {"csisolatin6", "iso-8859-10", "iso-ir-157", "iso8859-10", "iso885910", "l6", "latin6"}},
    {"ISO-8859-13", {"iso-8859-13", "iso8859-13", "iso885913"}},
    {"ISO-8859-14", {"iso-8859-14", "iso8859-14", "iso885914"}},
    {"ISO-8859-15", {"csisolatin9", "iso-8859-15", "iso8859-15", "iso885915", "iso_8859-15", "l9"}},
    {"ISO-8859-16", {"iso-8859-16"}},
    {"KOI8-R", {"cskoi8r", "koi", "koi8", "koi8-r", "koi8_r"}},
    {"KOI8-U", {"koi8-ru", "koi8-u"}},
    {"macintosh", {"csmacintosh", "mac", "macintosh", "x-mac-roman"}},
    {"windows-874",
     {"dos-874", "iso-8859-11", "iso8859-11", "iso885911", "tis-620", "windows-874"}},
    {"windows-1250", {"cp1250", "windows-1250", "x-cp1250"}},
    {"windows-1251", {"cp1251", "windows-1251", "x-cp1251"}},
    {"windows-1252",
     {"ansi_x3.4-1968", "ascii", "cp1252", "cp819", "csisolatin1", "ibm819", "iso-8859-1",
      "iso-ir-100", "iso8859-1", "iso88591", "iso_8859-1", "iso_8859-1:1987", "l1", "latin1",
      "us-ascii", "windows-1252", "x-cp1252"}},
    {"windows-1253", {"cp1253", "windows-1253", "x-cp1253"}},
    {"windows-1254",
     {"cp1254", "csisolatin5", "iso-8859-9", "iso-ir-148", "iso8859-9", "iso88599", "iso_8859-9",
      "iso_8859-9:1989", "l5", "latin5", "windows-1254", "x-cp1254"}},
    {"windows-1255", {"cp1255", "windows-1255", "x-cp1255"}},
    {"windows-1256", {"cp1256", "windows-1256", "x-cp1256"}},
    {"windows-1257", {"cp1257", "windows-1257", "x-cp1257"}},
    {"windows-1258", {"cp1258", "windows-1258", "x-cp1258"}},
    {"x-mac-cyrillic", {"x-mac-cyrillic", "x-mac-ukrainian"}},
    {"GBK",
     {"chinese", "csgb2312", "csiso58gb231280", "gb2312", "gb_2312", "gb_2312-80", "gbk",
      "iso-ir-58", "x-gbk"}},
    {"gb18030", {"gb18030"}},
    {"Big5", {"big5", "big5-hkscs", "cn-big5", "csbig5", "x-x-big5"}},
    {"EUC-JP", {"cseucpkdfmtjapanese", "euc-jp", "x-euc-jp"}},
    {"ISO-2022-JP", {"csiso2022jp", "iso-2022-jp"}},
    {"Shift_JIS",
     {"csshiftjis", "ms932", "ms_kanji", "shift-jis", "shift_jis", "sjis", "windows-31j",
      "x-sjis"}},
    {"EUC-KR",
     {"cseuckr", "csksc56011987", "euc-kr", "iso-ir-149", "korean", "ks_c_5601-1987",
      "ks_c_5601-1989", "ksc5601", "ksc_5601", "windows-949"}},
    {"replacement",
     {"csiso2022kr", "hz-gb-2312", "iso-2022-cn", "iso-2022-cn-ext", "iso-2022-kr", "replacement"}},
    {"UTF-16BE", {"unicodefffe", "utf-16be"}},
    {"UTF-16LE",
     {"csunicode", "iso-10646-ucs-2", "ucs-2", "unicode", "unicodefeff", "utf-16", "utf-16le"}},
    {"x-user-defined", {"x-user-defined"}},
};

// ICU converters whose mappings match the standard's encodings.
const std::unordered_map<std::string_view, const char*> kIcuConverters = {
    {"ISO-8859-8-I", "ISO-8859-8"}, {"Big5", "Big5-HKSCS"}, {"Shift_JIS", "windows-31j"},
    {"EUC-KR", "windows-949"},      {"IBM866", "ibm-866"},  {"EUC-JP", "EUC-JP"},
    {"ISO-2022-JP", "ISO-2022-JP"},
};

bool is_ascii_white_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// ICU writes U+001A for an unmapped byte of some single-byte tables. The standard gives the
// unmapped bytes 0x80-0x9F of those tables their C1 control, and U+FFFD to anything else.
// The context is a bool set when something became U+FFFD.
void replace_as_standard(const void* context, UConverterToUnicodeArgs* args, const char* bytes,
                         int32_t length, UConverterCallbackReason reason, UErrorCode* error) {
  // Reset, close and clone notices bring no bytes to replace. Returning first also matters for
  // closing: decode_with_icu declares its flag after the converter, so the flag is gone by the
  // time the converter is closed.
  if (reason > UCNV_IRREGULAR) return;
  *error = U_ZERO_ERROR;
  UChar replacement = 0xFFFD;
  // A sequence of several bytes counts as 0 here, which falls outside the C1 range and so becomes
  // U+FFFD.
  auto byte = length == 1 ? static_cast<unsigned char>(bytes[0]) : 0;
  if (ucnv_getType(args->converter) == UCNV_SBCS && byte >= 0x80 && byte <= 0x9F) {
    replacement = byte;
  }
  // ICU hands the context over as const, though it points at the caller's own writable flag. A
  // byte that became a C1 control is not an error and leaves the flag alone.
  if (replacement == 0xFFFD && context != nullptr)
    *static_cast<bool*>(const_cast<void*>(context)) = true;
  ucnv_cbToUWriteUChars(args, &replacement, 1, 0, error);
}

using Converter = std::unique_ptr<UConverter, decltype(&ucnv_close)>;

// Gives a null pointer when ICU cannot open the name; callers must test for it before use.
Converter open_converter(const char* name) {
  UErrorCode error = U_ZERO_ERROR;
  Converter converter(ucnv_open(name, &error), &ucnv_close);
  if (U_FAILURE(error)) converter.reset();
  return converter;
}

// A name without an entry goes to ICU as it stands: "EUC-KR" becomes "windows-949", while
// "windows-1251" stays the same. The result is an owned string because ICU needs a terminated one
// and a view need not be.
std::string icu_converter_name(std::string_view encoding) {
  auto icu = kIcuConverters.find(encoding);
  return icu != kIcuConverters.end() ? icu->second : std::string(encoding);
}

// Decodes in two steps, bytes to UTF-16 and UTF-16 to UTF-8. When ICU cannot open the converter or
// the first step fails, the bytes are read as lossy UTF-8 and reported as having errors, so the
// caller still gets some text.
DecodedBytes decode_with_icu(std::string_view bytes, const char* converter_name) {
  Converter converter = open_converter(converter_name);
  if (!converter) return {lossy_utf8(bytes), true};
  bool replaced = false;
  UErrorCode error = U_ZERO_ERROR;
  // ICU calls do nothing once `error` holds a failure, so the single check after the conversion
  // covers this call too.
  ucnv_setToUCallBack(converter.get(), replace_as_standard, &replaced, nullptr, nullptr, &error);
  // Two units for each byte plus some slack; a result that did not fit would be reported as a
  // failure and take the lossy path.
  std::vector<UChar> units(bytes.size() * 2 + 16);
  int32_t length = ucnv_toUChars(converter.get(), units.data(), static_cast<int32_t>(units.size()),
                                 bytes.data(), static_cast<int32_t>(bytes.size()), &error);
  if (U_FAILURE(error)) return {lossy_utf8(bytes), true};
  // Three bytes for each unit are enough: a single unit needs at most three, and a surrogate pair
  // needs four for its two units. An unpaired surrogate becomes U+FFFD, also three bytes.
  std::string out(static_cast<size_t>(length) * 3, '\0');
  int32_t written = 0;
  error = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &written, units.data(), length,
                     0xFFFD, nullptr, &error);
  out.resize(static_cast<size_t>(written));
  return {std::move(out), replaced};
}

// ASCII stays as it is and the upper half moves to a private-use block: 0x80 becomes U+F780 and
// 0xFF becomes U+F7FF. Each byte has a mapping, so this decoder has no errors to report.
std::string decode_user_defined(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char byte : bytes) {
    auto value = static_cast<unsigned char>(byte);
    append_utf8(out, value < 0x80 ? value : 0xF780 + value - 0x80);
  }
  return out;
}

}  // namespace

// Ignores ASCII white space around the label and the case of its letters, so " Latin1 " gives
// "windows-1252". An unknown label gives an empty view, which the decoders treat as UTF-8. The
// returned view points at a literal and outlives the argument.
std::string_view encoding_for_label(std::string_view label) {
  while (!label.empty() && is_ascii_white_space(label.front())) label.remove_prefix(1);
  while (!label.empty() && is_ascii_white_space(label.back())) label.remove_suffix(1);
  // Built on the first call and only read afterwards; C++ makes the initialization of a local
  // static happen once even when threads race to it.
  static const std::unordered_map<std::string_view, std::string_view> by_label = [] {
    std::unordered_map<std::string_view, std::string_view> table;
    for (const EncodingLabels& encoding : kEncodings) {
      for (std::string_view name : encoding.labels) table[name] = encoding.name;
    }
    return table;
  }();
  auto found = by_label.find(ascii_lower(label));
  return found == by_label.end() ? std::string_view() : found->second;
}

// A byte-order mark wins over `encoding` and is left out of the text: bytes starting FF FE are
// read as little-endian UTF-16 even when the name says "GBK". Whether anything was replaced is not
// passed on.
std::string decode_web_bytes(std::string_view bytes, std::string_view encoding) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return lossy_utf8(bytes.substr(3));
  if (bytes.starts_with("\xFF\xFE")) return decode_utf16(bytes.substr(2), true).text;
  if (bytes.starts_with("\xFE\xFF")) return decode_utf16(bytes.substr(2), false).text;
  if (encoding.empty() || encoding == "UTF-8") return lossy_utf8(bytes);
  if (encoding == "UTF-16LE") return decode_utf16(bytes, true).text;
  if (encoding == "UTF-16BE") return decode_utf16(bytes, false).text;
  return decode_web_bytes_unmarked(bytes, encoding).text;
}

// Looks for no byte-order mark, so the name alone decides, and also tells whether bytes failed to
// decode. encode_web_text relies on both to check its output.
DecodedBytes decode_web_bytes_unmarked(std::string_view bytes, std::string_view encoding) {
  // Errors are judged from the bytes, not from U+FFFD in the result, since valid input may contain
  // that character itself.
  if (encoding.empty() || encoding == "UTF-8") return {lossy_utf8(bytes), !is_valid_utf8(bytes)};
  if (encoding == "UTF-16LE") return decode_utf16(bytes, true);
  if (encoding == "UTF-16BE") return decode_utf16(bytes, false);
  if (encoding == "GBK" || encoding == "gb18030") return decode_gb18030(bytes);
  // Input of any length becomes a single U+FFFD and counts as an error; only empty input decodes
  // without one.
  if (encoding == "replacement") return {bytes.empty() ? "" : "\uFFFD", !bytes.empty()};
  if (encoding == "x-user-defined") return {decode_user_defined(bytes), false};
  // The temporary string lives until the call returns, so the pointer into it stays valid
  // throughout.
  return decode_with_icu(bytes, icu_converter_name(encoding).c_str());
}

// Appends `text` in the given encoding to `out`. It is all or nothing: when a character cannot be
// written or does not read back, the result is false and `out` is unchanged.
bool encode_web_text(std::string_view text, std::string_view encoding, std::string& out) {
  if (!is_valid_utf8(text)) return false;
  Converter converter = open_converter(icu_converter_name(encoding).c_str());
  if (!converter) return false;
  UErrorCode error = U_ZERO_ERROR;
  // ICU would by default write a substitute for a character the encoding lacks; stopping turns
  // that into a failure seen below.
  ucnv_setFromUCallBack(converter.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                        &error);
  // Turns off ICU's one-way fallback mappings, which would write a near match in place of the real
  // character.
  ucnv_setFallback(converter.get(), false);
  // UTF-16 never needs more units than UTF-8 has bytes: one to three bytes make one unit, and four
  // bytes make two.
  std::vector<UChar> units(text.size() + 16);
  int32_t length = 0;
  u_strFromUTF8(units.data(), static_cast<int32_t>(units.size()), &length, text.data(),
                static_cast<int32_t>(text.size()), &error);
  if (U_FAILURE(error)) return false;
  std::string bytes(static_cast<size_t>(length) * 4 + 16, '\0');
  int32_t written =
      ucnv_fromUChars(converter.get(), bytes.data(), static_cast<int32_t>(bytes.size()),
                      units.data(), length, &error);
  if (U_FAILURE(error)) return false;
  bytes.resize(static_cast<size_t>(written));
  // ICU's tables and the standard's differ on a few characters: only bytes that read back as the
  // same text are written.
  DecodedBytes back = decode_web_bytes_unmarked(bytes, encoding);
  // Both tests are needed: a byte sequence may decode without error and still give a different
  // character.
  if (back.had_errors || back.text != text) return false;
  out += bytes;
  return true;
}

}  // namespace quirlo
