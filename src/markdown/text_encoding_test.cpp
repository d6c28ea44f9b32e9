#include "markdown/text_encoding.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "util/gb18030.h"
#include "util/unicode.h"

namespace quirlo {
namespace {

const std::string kFffd = "\xEF\xBF\xBD";

std::string utf8(char32_t c) {
  std::string out;
  append_utf8(out, c);
  return out;
}

TEST(DecodeTextBytes, Table) {
  struct Case {
    std::string bytes;
    std::optional<std::string> requested;
    std::string text;
    std::string encoding;
    bool had_errors;
  };
  const Case cases[] = {
      // Detection.
      {"", std::nullopt, "", "UTF-8", false},
      {"plain", std::nullopt, "plain", "UTF-8", false},
      {"\x80", std::nullopt, "€", "GBK", false},
      {"\xFF", std::nullopt, "ÿ", "Windows-1252", false},  // a guess: one byte reads as anything
      {"\xFF\xFE", std::nullopt, "", "UTF-16 LE", false},
      {"\xFE\xFF", std::nullopt, "", "UTF-16 BE", false},
      {"\xEF\xBB\xBF", std::nullopt, "", "UTF-8 BOM", false},
      {"\xEF\xBB", std::nullopt, "ο»", "ISO-8859-7", false},  // not a mark: a guess
      {"\xEF\xBB\xBFhi", std::nullopt, "hi", "UTF-8 BOM", false},
      {std::string("\xFF\xFE"
                   "A\0B",
                   5),
       std::nullopt, "A" + kFffd, "UTF-16 LE", true},
      {std::string("\xFE\xFF\0A", 4), std::nullopt, "A", "UTF-16 BE", false},
      {"\xD6\xD0\xCE\xC4", std::nullopt, "中文", "GBK", false},
      // A four-byte form for a C1 control: no reading is text.
      {"\x81\x30\x81\x30", std::nullopt, kFffd + "0" + kFffd + "0", "UTF-8", true},
      {"\xD6\xD0\xFF", std::nullopt, "ÖÐÿ", "Windows-1252", false},  // not GBK: a guess
      // Bytes that GBK reads without fault but that are Latin words (Latin-1, Windows-1252).
      {"M\xFCller,Z\xFCrich", std::nullopt, "Müller,Zürich", "Windows-1252", false},
      {"Pen\xE9lope Cruz", std::nullopt, "Penélope Cruz", "Windows-1252", false},
      {"\x93"
       "Caf\xE9\x94 \x80"
       "5 \x85",
       std::nullopt, "“Café” €5 …", "Windows-1252", false},
      {"Gr\xF6\xDF"
       "e: \xE0 la",
       std::nullopt, "Größe: à la", "Windows-1252", false},
      // Chinese in GBK and GB18030, alone and beside Latin words, stays Chinese.
      // Two bytes are too few: "章" in GBK is read as two Cyrillic letters, named as a guess.
      {"\xD5\xC2", std::nullopt, "еТ", "ISO-8859-5", false},
      {"\xD5\xC2\xBD\xDA", std::nullopt, "章节", "GBK", false},
      {"Zurich \xCB\xD5\xC0\xE8\xCA\xC0 ok\xA3\xAC\xCA\xC7", std::nullopt, "Zurich 苏黎世 ok，是",
       "GBK", false},
      {"a\xD6\xD0"
       "b\xCE\xC4"
       "c",
       std::nullopt, "a中b文c", "GBK", false},
      {"ok\xFF", std::nullopt, "okÿ", "Windows-1252", false},
      {"\xC4\xE3\xBA\xC3 \x95\x32\x82\x36 Z\xA8\xA6", std::nullopt, "你好 𠀀 Zé", "GB18030",
       false},  // a four-byte form and a pinyin letter
      // UTF-8 with a stray Latin-1 byte stays UTF-8: one U+FFFD, not mojibake throughout.
      {"Gr\xC3\xBC\xC3\x9F"
       "e, na\xC3\xAFve caf\xE9 \xE2\x80\x94 r\xC3\xA9sum\xC3\xA9",
       std::nullopt, "Grüße, naïve caf" + kFffd + " — résumé", "UTF-8", true},
      // A lone high byte with no word around it is a guess; a byte Windows-1252 leaves undefined
      // (a C1 control) is no Latin text.
      {"abc \xFF def", std::nullopt, "abc ÿ def", "Windows-1252", false},
      {"caf\xE9 \x81", std::nullopt, "caf" + kFffd + " " + kFffd, "UTF-8", true},
      // A requested name.
      {"\xEF\xBB\xBF"
       "abc",
       "UTF-8", "abc", "UTF-8 BOM", false},
      {"abc", "UTF-8 BOM", "abc", "UTF-8 BOM", false},
      {"abc", "utf-8", "abc", "UTF-8", false},  // not a name: detection
      {"\xD6\xD0", "bogus", "中", "GBK", false},
      {std::string("\xFF\xFE"
                   "A\0",
                   4),
       "GBK", "A", "GBK", false},  // the mark wins, name stays
      {"\xEF\xBB\xBF\xE4\xB8\xAD", "GB18030", "中", "GB18030", false},
      {std::string("\xFE\xFF\0A", 4), "UTF-16 LE", "A", "UTF-16 LE", false},
      {"\xD6\xD0", "UTF-8", kFffd + kFffd, "UTF-8", true},
      // UTF-8 replaces each maximal ill-formed subsequence once.
      {"a\xC0\xAF"
       "b",
       "UTF-8", "a" + kFffd + kFffd + "b", "UTF-8", true},
      {"\xF0\x80\x80", "UTF-8", kFffd + kFffd + kFffd, "UTF-8", true},
      {"\xED\xA0\x80", "UTF-8", kFffd + kFffd + kFffd, "UTF-8", true},  // a surrogate
      {"\xF4\x90\x80\x80", "UTF-8", kFffd + kFffd + kFffd + kFffd, "UTF-8", true},
      {"\xE2\x82x", "UTF-8", kFffd + "x", "UTF-8", true},
      // UTF-16: unpaired surrogates and a trailing odd byte.
      {std::string("\x00\xD8"
                   "A\0",
                   4),
       "UTF-16 LE", kFffd + "A", "UTF-16 LE", true},
      {std::string("\x00\xDC", 2), "UTF-16 LE", kFffd, "UTF-16 LE", true},
      {std::string("\x3D\xD8", 2), "UTF-16 LE", kFffd, "UTF-16 LE", true},
      {std::string("\x3D\xD8\x00", 3), "UTF-16 LE", kFffd, "UTF-16 LE", true},
      {std::string("\x3D\xD8\x00\xDE", 4), "UTF-16 LE", "😀", "UTF-16 LE", false},
      {std::string("\xD8\x3D\xDE\x00", 4), "UTF-16 BE", "😀", "UTF-16 BE", false},
      // gb18030 corners.
      {"\xA3\xA0", "GBK", utf8(0x3000), "GBK", false},  // not U+E5E5
      {"\xA8\xBC", "GBK", utf8(0x1E3F), "GBK", false},
      {"\x81\x35\xF4\x37", "GB18030", utf8(0xE7C7), "GB18030", false},
      {"\xA6\xD9", "GBK", utf8(0xFE10), "GBK", false},  // GB18030-2022
      {"\xA6\xDA", "GBK", utf8(0xFE12), "GBK", false},
      {"\xFE\x59", "GBK", utf8(0x9FB4), "GBK", false},
      // Windows-1252 as asked: every byte reads, the five it leaves undefined as C1 controls.
      {"\xD6\xD0\x81\x9F", "Windows-1252", "ÖÐ" + utf8(0x81) + "Ÿ", "Windows-1252", false},
      {"\xEF\xBB\xBF\xE4\xB8\xAD", "Windows-1252", "中", "Windows-1252", false},
      {"\x84\x31\x82\x36", "GB18030", utf8(0xFE10), "GB18030", false},
      {"\x84\x31\xA4\x39", "GB18030", utf8(0xFFFF), "GB18030", false},
      {"\x84\x31\xA5\x30", "GB18030", kFffd, "GB18030", true},  // between BMP and plane 1
      {"\x90\x30\x81\x30", "GB18030", utf8(0x10000), "GB18030", false},
      {"\xE3\x32\x9A\x35", "GB18030", utf8(0x10FFFF), "GB18030", false},
      {"\xE3\x32\x9A\x36", "GB18030", kFffd, "GB18030", true},
      {"\x94\x39\xFC\x36", "GB18030", "😀", "GB18030", false},
      {"\x80", "GB18030", "€", "GB18030", false},
      {"\xFF", "GBK", kFffd, "GBK", true},
      {"\x81", "GBK", kFffd, "GBK", true},
      {"\x81\x30\x81", "GBK", kFffd, "GBK", true},
      {"\x81\x7F", "GBK", kFffd + "\x7F", "GBK", true},  // the ASCII byte is read again
      {"\x81\x30\x41", "GBK", kFffd + "0A", "GBK", true},
      {"\x81\x30\x81\x41", "GBK", kFffd + "0" + utf8(0x4E04), "GBK", true},
  };
  for (const Case& c : cases) {
    DecodedText decoded =
        c.requested ? decode_text_bytes(c.bytes, *c.requested) : decode_text_bytes(c.bytes);
    SCOPED_TRACE(::testing::PrintToString(c.bytes) + " as " + c.requested.value_or("(detect)"));
    EXPECT_EQ(decoded.text, c.text);
    EXPECT_EQ(decoded.encoding, c.encoding);
    EXPECT_EQ(decoded.had_errors, c.had_errors);
  }
}

TEST(DecodeTextBytes, NamesHowTheEncodingWasSettled) {
  EXPECT_EQ(decode_text_bytes("plain").basis, EncodingBasis::detected);
  EXPECT_EQ(decode_text_bytes("\xEF\xBB\xBFx").basis, EncodingBasis::detected);
  EXPECT_EQ(decode_text_bytes("plain", "UTF-8").basis, EncodingBasis::requested);
  EXPECT_EQ(decode_text_bytes("plain", "bogus").basis, EncodingBasis::detected);
  EXPECT_EQ(decode_text_bytes("\xD6\xD0").basis, EncodingBasis::guessed);  // two bytes
  EXPECT_EQ(decode_text_bytes("\xFF").basis, EncodingBasis::guessed);
  EXPECT_EQ(decode_text_bytes("a\x81\xFF").basis, EncodingBasis::guessed);  // nothing reads
  EXPECT_TRUE(decode_text_bytes("a\x81\xFF").had_errors);
  // One word's two accented letters are too few to be sure of; a sentence's are enough.
  EXPECT_EQ(decode_text_bytes("Educa\xE7\xE3o").text, "Educação");
  EXPECT_EQ(decode_text_bytes("Educa\xE7\xE3o").basis, EncodingBasis::guessed);
  const std::string sentence = "A educa\xE7\xE3o n\xE3o \xE9 uma quest\xE3o simples.";
  EXPECT_EQ(decode_text_bytes(sentence).text, "A educação não é uma questão simples.");
  EXPECT_EQ(decode_text_bytes(sentence).basis, EncodingBasis::detected);
  EXPECT_EQ(basis_name(EncodingBasis::requested), "chosen");
  EXPECT_EQ(basis_name(EncodingBasis::detected), "detected");
  EXPECT_EQ(basis_name(EncodingBasis::guessed), "guessed");
}

TEST(LooksLikeUtf16, ZeroBytesInOnePlace) {
  EXPECT_EQ(looks_like_utf16(std::string("a\0b\0", 4)), kUtf16Le);
  EXPECT_EQ(looks_like_utf16(std::string("\0a\0b", 4)), kUtf16Be);
  EXPECT_EQ(looks_like_utf16(std::string("a\0b\0c", 5)), std::nullopt);  // odd length
  EXPECT_EQ(looks_like_utf16(std::string("a\0\0\0", 4)), std::nullopt);  // U+0000
  EXPECT_EQ(looks_like_utf16(std::string("a\0\0b", 4)), std::nullopt);   // zeros in both places
  EXPECT_EQ(looks_like_utf16(std::string("\0\xD8"
                                         "a\0",
                                         4)),
            std::nullopt);  // a lone surrogate
  EXPECT_EQ(looks_like_utf16("plain text"), std::nullopt);
}

TEST(LooksLikeUtf16, ChineseWithoutAscii) {
  // "一" and "开" put their zero byte first in little-endian, the line breaks last: the
  // zero bytes fall in both places, and the order that reads as Chinese is taken.
  const std::string text = "一个开始\n开会\n";
  std::string little = encode_text(text, kUtf16Le)->substr(2);
  std::string big = encode_text(text, kUtf16Be)->substr(2);
  EXPECT_EQ(looks_like_utf16(little), kUtf16Le);
  EXPECT_EQ(looks_like_utf16(big), kUtf16Be);
  EXPECT_EQ(decode_text_bytes(little).text, text);
  EXPECT_FALSE(looks_binary(big));
  // Binary content with zero bytes in both places stays binary.
  static constexpr char kPng[] = "\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR\0\0\x01\0\0\0\x01\0\x08\x06\0\0";
  const std::string png(kPng, sizeof kPng - 1);
  EXPECT_EQ(looks_like_utf16(png), std::nullopt);
  EXPECT_TRUE(looks_binary(png));
}

TEST(EncodeText, Table) {
  struct Case {
    std::string text;
    std::string name;
    std::string bytes;
  };
  const Case cases[] = {
      {"", "UTF-8", ""},
      {"", "UTF-8 BOM", "\xEF\xBB\xBF"},
      {"", "UTF-16 BE", "\xFE\xFF"},
      {"", "UTF-16 LE", "\xFF\xFE"},
      {"😀", "UTF-8 BOM", "\xEF\xBB\xBF\xF0\x9F\x98\x80"},
      {"A😀", "UTF-16 LE",
       std::string("\xFF\xFE"
                   "A\0\x3D\xD8\x00\xDE",
                   8)},
      {"A😀", "UTF-16 BE", std::string("\xFE\xFF\0A\xD8\x3D\xDE\x00", 8)},
      {"plain ascii", "GBK", "plain ascii"},
      {"中文", "GBK", "\xD6\xD0\xCE\xC4"},
      {"€", "GBK", "\x80"},
      {"€", "GB18030", "\xA2\xE3"},
      {utf8(0x3000), "GBK", "\xA1\xA1"},  // the first of its two codes
      {utf8(0xFE10), "GBK", "\xA6\xD9"},
      {utf8(0xE78D), "GBK", "\xA6\xD9"},  // the old private-use reading still saves
      {utf8(0xE864), "GB18030", "\xFE\xA0"},
      {utf8(0x1E3F), "GBK", "\xA8\xBC"},
      {utf8(0xE7C7), "GB18030", "\x81\x35\xF4\x37"},
      {utf8(0x80), "GB18030", "\x81\x30\x81\x30"},
      {"😀", "GB18030", "\x94\x39\xFC\x36"},
      {utf8(0x10FFFF), "GB18030", "\xE3\x32\x9A\x35"},
      {"Müller “Café” €5 Ÿ" + utf8(0x81), "Windows-1252",
       "M\xFCller \x93"
       "Caf\xE9\x94 \x80"
       "5 \x9F\x81"},
  };
  for (const Case& c : cases) {
    Result<std::string> bytes = encode_text(c.text, c.name);
    ASSERT_TRUE(bytes.ok()) << c.text << " as " << c.name << ": " << bytes.error().text();
    EXPECT_EQ(*bytes, c.bytes) << c.text << " as " << c.name;
  }
}

TEST(EncodeText, Failures) {
  struct Case {
    std::string text;
    std::string name;
    std::string error;
  };
  const Case cases[] = {
      {"a😀", "GBK",
       "Validation error: 文件里有 GBK 编码无法保存的字符（例如表情符号），请把编码改为 UTF-8 "
       "后再保存"},
      {utf8(0xE7C7), "GBK",
       "Validation error: 文件里有 GBK 编码无法保存的字符（例如表情符号），请把编码改为 UTF-8 "
       "后再保存"},
      {utf8(0xE5E5), "GB18030",
       "Validation error: 文件里有 GB18030 编码无法保存的字符（例如表情符号），请把编码改为 UTF-8 "
       "后再保存"},
      {"中", "Windows-1252",
       "Validation error: 文件里有 Windows-1252 编码无法保存的字符（例如表情符号），请把编码改为 "
       "UTF-8 后再保存"},
      {utf8(0x80), "Windows-1252",
       "Validation error: 文件里有 Windows-1252 编码无法保存的字符（例如表情符号），请把编码改为 "
       "UTF-8 后再保存"},
      {"한", "Shift_JIS",
       "Validation error: 文件里有 Shift_JIS 编码无法保存的字符（例如表情符号），请把编码改为 "
       "UTF-8 后再保存"},
      {"😀", "Big5",
       "Validation error: 文件里有 Big5 编码无法保存的字符（例如表情符号），请把编码改为 UTF-8 "
       "后再保存"},
      {"中", "KOI8-R",
       "Validation error: 文件里有 KOI8-R 编码无法保存的字符（例如表情符号），请把编码改为 UTF-8 "
       "后再保存"},
      {"x", "utf-8", "Validation error: 不支持的编码：utf-8"},
      {"x", "", "Validation error: 不支持的编码："},
  };
  for (const Case& c : cases) {
    Result<std::string> bytes = encode_text(c.text, c.name);
    ASSERT_FALSE(bytes.ok()) << c.name;
    EXPECT_EQ(bytes.error().text(), c.error);
  }
}

// Every two-byte code reads as one character, and every character that GB18030 can write reads
// back unchanged (GBK likewise for what it can write): the tables agree with each other.
TEST(Gb18030, RoundTripsEveryCharacter) {
  for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
    for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
      if (trail == 0x7F) continue;
      std::string bytes{static_cast<char>(lead), static_cast<char>(trail)};
      DecodedBytes decoded = decode_gb18030(bytes);
      ASSERT_FALSE(decoded.had_errors) << lead << " " << trail;
      ASSERT_EQ(count_code_points(decoded.text), 1u);
    }
  }
  // The private-use characters that GB18030-2022 gave real code points save to the codes those
  // now read as, by design.
  const std::set<char32_t> moved = {0xE78D, 0xE78E, 0xE78F, 0xE790, 0xE791, 0xE792,
                                    0xE793, 0xE794, 0xE795, 0xE796, 0xE81E, 0xE826,
                                    0xE82B, 0xE82C, 0xE832, 0xE843, 0xE854, 0xE864};
  size_t gbk_writable = 0;
  for (char32_t c = 0x80; c <= 0x10FFFF; c += (c < 0x10000 ? 1 : 97)) {
    if ((c >= 0xD800 && c <= 0xDFFF) || c == 0xE5E5 || moved.contains(c)) continue;
    std::string bytes;
    ASSERT_TRUE(encode_gb18030(utf8(c), false, bytes)) << std::hex << static_cast<uint32_t>(c);
    ASSERT_EQ(decode_gb18030(bytes).text, utf8(c)) << std::hex << static_cast<uint32_t>(c);
    std::string gbk;
    if (encode_gb18030(utf8(c), true, gbk)) {
      ++gbk_writable;
      ASSERT_LE(gbk.size(), 2u);
      ASSERT_EQ(decode_gb18030(gbk).text, utf8(c)) << std::hex << static_cast<uint32_t>(c);
    }
  }
  EXPECT_GT(gbk_writable, 21000u);
}

TEST(LooksBinary, Table) {
  std::string zero_at_8191(8192, 'a');
  zero_at_8191[8191] = '\0';
  std::string zero_at_8192(8193, 'a');
  zero_at_8192[8192] = '\0';
  EXPECT_TRUE(looks_binary(zero_at_8191));
  EXPECT_FALSE(looks_binary(zero_at_8192));
  EXPECT_FALSE(looks_binary(std::string("\xFF\xFE\0\0\0", 5)));
  EXPECT_FALSE(looks_binary(std::string("\xFE\xFF\0\0", 4)));
  EXPECT_TRUE(looks_binary(std::string("\xFF\0", 2)));
  EXPECT_FALSE(looks_binary(""));
}

TEST(EncodingByName, OnlyTheLegacyAndUtf16Codecs) {
  EXPECT_EQ(encoding_by_name("Windows-1252"), Codec::windows1252);
  EXPECT_EQ(encoding_by_name("GBK"), Codec::gbk);
  EXPECT_EQ(encoding_by_name("GB18030"), Codec::gb18030);
  EXPECT_EQ(encoding_by_name("UTF-16 LE"), Codec::utf16le);
  EXPECT_EQ(encoding_by_name("UTF-16 BE"), Codec::utf16be);
  EXPECT_EQ(encoding_by_name("Shift_JIS"), Codec::web);
  EXPECT_EQ(encoding_by_name("Windows-1251"), Codec::web);
  for (std::string_view name : kEncodingNames) {
    if (name != kUtf8 && name != kUtf8Bom) EXPECT_NE(encoding_by_name(name), std::nullopt) << name;
  }
  EXPECT_EQ(encoding_by_name("UTF-8"), std::nullopt);
  EXPECT_EQ(encoding_by_name("UTF-8 BOM"), std::nullopt);
  EXPECT_EQ(encoding_by_name("gbk"), std::nullopt);
}

TEST(Sha256Hex, KnownDigests) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace quirlo
