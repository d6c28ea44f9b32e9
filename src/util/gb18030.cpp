/*
 * Decodes gb18030 and GBK bytes to UTF-8 and encodes UTF-8 back. Two-byte codes go through an
 * index built once, on first use, from ICU's converter and a table of fixes; decoding looks it up
 * by position, encoding through a sorted list. Four-byte codes are computed from a short table of
 * runs instead. The decoder is a state machine over a queue that can take bytes back after a bad
 * sequence. The encoder tries its forms in a fixed order: special cases, then the index, then the
 * four-byte runs.
 */
#include "util/gb18030.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

#include <unicode/ucnv.h>
#include <unicode/utf8.h>

#include "util/unicode.h"

namespace quirlo {
namespace {

// That is 23940 pointers, so each fits the uint16_t that the sorted list stores.
constexpr size_t kTwoBytePointers = 126 * 190;  // leads 0x81..0xFE, 190 trails each
constexpr char32_t kNoCodePoint = 0;            // never in the two-byte index: ASCII is single-byte
// The last BMP pointer gives U+FFFF (0xFFE6 + 39419 - 39394). Pointers from there up to 189000
// stand for nothing.
constexpr uint32_t kLastBmpPointer = 39419;
constexpr uint32_t kFirstSupplementaryPointer = 189000;
// Gives U+10FFFF: 0x10000 + (1237575 - 189000).
constexpr uint32_t kLastPointer = 1237575;

// Two-byte codes whose reading the standard fixes itself. ICU's converter follows GB18030-2005
// (newer ICU releases GB18030-2022) for two-byte codes; the standard reads 0xA3 0xA0 as U+3000,
// as deployed content does, and takes the eighteen GB18030-2022 changes. Setting them here keeps
// the table the same whatever ICU release is linked.
constexpr std::pair<uint16_t, char32_t> kIndexFixes[] = {
    {6555, 0x3000},  {7182, 0xFE10},  {7183, 0xFE12},  {7184, 0xFE11},  {7185, 0xFE13},
    {7186, 0xFE14},  {7187, 0xFE15},  {7188, 0xFE16},  {7201, 0xFE17},  {7202, 0xFE18},
    {7208, 0xFE19},  {23775, 0x9FB4}, {23783, 0x9FB5}, {23788, 0x9FB6}, {23789, 0x9FB7},
    {23795, 0x9FB8}, {23812, 0x9FB9}, {23829, 0x9FBA}, {23845, 0x9FBB},
};

// The private-use code points that the GB18030-2022 changes above took out of the index still
// encode to their old two bytes, so text written before the change saves as it did.
struct LegacyPrivateUse {
  char32_t code_point;
  uint8_t lead;
  uint8_t trail;
};
// Kept apart from the index because these codes go one way only: 0xA6 0xD9 decodes to U+FE10,
// while both U+FE10 and U+E78D encode to it.
constexpr LegacyPrivateUse kLegacyPrivateUse[] = {
    {0xE78D, 0xA6, 0xD9}, {0xE78E, 0xA6, 0xDA}, {0xE78F, 0xA6, 0xDB}, {0xE790, 0xA6, 0xDC},
    {0xE791, 0xA6, 0xDD}, {0xE792, 0xA6, 0xDE}, {0xE793, 0xA6, 0xDF}, {0xE794, 0xA6, 0xEC},
    {0xE795, 0xA6, 0xED}, {0xE796, 0xA6, 0xF3}, {0xE81E, 0xFE, 0x59}, {0xE826, 0xFE, 0x61},
    {0xE82B, 0xFE, 0x66}, {0xE82C, 0xFE, 0x67}, {0xE832, 0xFE, 0x6D}, {0xE843, 0xFE, 0x7E},
    {0xE854, 0xFE, 0x90}, {0xE864, 0xFE, 0xA0},
};

// The four-byte codes: each entry starts a run in which pointer and code point rise together.
struct Range {
  // First pointer of the run. The length is not stored: a run lasts until the next entry's
  // pointer.
  uint32_t pointer;
  char32_t code_point;
};
// Both columns rise from entry to entry, so one table can be binary-searched by pointer and by
// code point; a new entry must keep that. The first entry must stay at pointer 0, since the
// lookups step back one entry from the search result.
constexpr Range kRanges[] = {
    {0, 0x0080},     {36, 0x00A5},      {38, 0x00A9},    {45, 0x00B2},    {50, 0x00B8},
    {81, 0x00D8},    {89, 0x00E2},      {95, 0x00EB},    {96, 0x00EE},    {100, 0x00F4},
    {103, 0x00F8},   {104, 0x00FB},     {105, 0x00FD},   {109, 0x0102},   {126, 0x0114},
    {133, 0x011C},   {148, 0x012C},     {172, 0x0145},   {175, 0x0149},   {179, 0x014E},
    {208, 0x016C},   {306, 0x01CF},     {307, 0x01D1},   {308, 0x01D3},   {309, 0x01D5},
    {310, 0x01D7},   {311, 0x01D9},     {312, 0x01DB},   {313, 0x01DD},   {341, 0x01FA},
    {428, 0x0252},   {443, 0x0262},     {544, 0x02C8},   {545, 0x02CC},   {558, 0x02DA},
    {741, 0x03A2},   {742, 0x03AA},     {749, 0x03C2},   {750, 0x03CA},   {805, 0x0402},
    {819, 0x0450},   {820, 0x0452},     {7922, 0x2011},  {7924, 0x2017},  {7925, 0x201A},
    {7927, 0x201E},  {7934, 0x2027},    {7943, 0x2031},  {7944, 0x2034},  {7945, 0x2036},
    {7950, 0x203C},  {8062, 0x20AD},    {8148, 0x2104},  {8149, 0x2106},  {8152, 0x210A},
    {8164, 0x2117},  {8174, 0x2122},    {8236, 0x216C},  {8240, 0x217A},  {8262, 0x2194},
    {8264, 0x219A},  {8374, 0x2209},    {8380, 0x2210},  {8381, 0x2212},  {8384, 0x2216},
    {8388, 0x221B},  {8390, 0x2221},    {8392, 0x2224},  {8393, 0x2226},  {8394, 0x222C},
    {8396, 0x222F},  {8401, 0x2238},    {8406, 0x223E},  {8416, 0x2249},  {8419, 0x224D},
    {8424, 0x2253},  {8437, 0x2262},    {8439, 0x2268},  {8445, 0x2270},  {8482, 0x2296},
    {8485, 0x229A},  {8496, 0x22A6},    {8521, 0x22C0},  {8603, 0x2313},  {8936, 0x246A},
    {8946, 0x249C},  {9046, 0x254C},    {9050, 0x2574},  {9063, 0x2590},  {9066, 0x2596},
    {9076, 0x25A2},  {9092, 0x25B4},    {9100, 0x25BE},  {9108, 0x25C8},  {9111, 0x25CC},
    {9113, 0x25D0},  {9131, 0x25E6},    {9162, 0x2607},  {9164, 0x260A},  {9218, 0x2641},
    {9219, 0x2643},  {11329, 0x2E82},   {11331, 0x2E85}, {11334, 0x2E89}, {11336, 0x2E8D},
    {11346, 0x2E98}, {11361, 0x2EA8},   {11363, 0x2EAB}, {11366, 0x2EAF}, {11370, 0x2EB4},
    {11372, 0x2EB8}, {11375, 0x2EBC},   {11389, 0x2ECB}, {11682, 0x2FFC}, {11686, 0x3004},
    {11687, 0x3018}, {11692, 0x301F},   {11694, 0x302A}, {11714, 0x303F}, {11716, 0x3094},
    {11723, 0x309F}, {11725, 0x30F7},   {11730, 0x30FF}, {11736, 0x312A}, {11982, 0x322A},
    {11989, 0x3232}, {12102, 0x32A4},   {12336, 0x3390}, {12348, 0x339F}, {12350, 0x33A2},
    {12384, 0x33C5}, {12393, 0x33CF},   {12395, 0x33D3}, {12397, 0x33D6}, {12510, 0x3448},
    {12553, 0x3474}, {12851, 0x359F},   {12962, 0x360F}, {12973, 0x361B}, {13738, 0x3919},
    {13823, 0x396F}, {13919, 0x39D1},   {13933, 0x39E0}, {14080, 0x3A74}, {14298, 0x3B4F},
    {14585, 0x3C6F}, {14698, 0x3CE1},   {15583, 0x4057}, {15847, 0x4160}, {16318, 0x4338},
    {16434, 0x43AD}, {16438, 0x43B2},   {16481, 0x43DE}, {16729, 0x44D7}, {17102, 0x464D},
    {17122, 0x4662}, {17315, 0x4724},   {17320, 0x472A}, {17402, 0x477D}, {17418, 0x478E},
    {17859, 0x4948}, {17909, 0x497B},   {17911, 0x497E}, {17915, 0x4984}, {17916, 0x4987},
    {17936, 0x499C}, {17939, 0x49A0},   {17961, 0x49B8}, {18664, 0x4C78}, {18703, 0x4CA4},
    {18814, 0x4D1A}, {18962, 0x4DAF},   {19043, 0x9FA6}, {33469, 0xE76C}, {33470, 0xE7C8},
    {33471, 0xE7E7}, {33484, 0xE815},   {33485, 0xE819}, {33490, 0xE81F}, {33497, 0xE827},
    {33501, 0xE82D}, {33505, 0xE833},   {33513, 0xE83C}, {33520, 0xE844}, {33536, 0xE856},
    {33550, 0xE865}, {37845, 0xF92D},   {37921, 0xF97A}, {37948, 0xF996}, {38029, 0xF9E8},
    {38038, 0xF9F2}, {38064, 0xFA10},   {38065, 0xFA12}, {38066, 0xFA15}, {38069, 0xFA19},
    {38075, 0xFA22}, {38076, 0xFA25},   {38078, 0xFA2A}, {39108, 0xFE32}, {39109, 0xFE45},
    {39113, 0xFE53}, {39114, 0xFE58},   {39115, 0xFE67}, {39116, 0xFE6C}, {39265, 0xFF5F},
    {39394, 0xFFE6}, {189000, 0x10000},
};

struct TwoByteIndex {
  // Value-initialised to zero, so a slot that is never filled already reads as kNoCodePoint.
  std::array<char32_t, kTwoBytePointers> code_points{};
  std::vector<std::pair<char32_t, uint16_t>> pointers;  // by code point; the first pointer of each
};

// Fills the table by asking ICU to convert each possible two-byte code, lays the fixes over the
// result, and only then derives the reverse list, so both directions see the fixed readings.
TwoByteIndex build_two_byte_index() {
  TwoByteIndex index;
  UErrorCode status = U_ZERO_ERROR;
  UConverter* converter = ucnv_open("gb18030", &status);
  if (U_SUCCESS(status)) {
    // With the stop callback an unassigned code comes back as an error. ICU's default would
    // substitute U+FFFD, which would then enter the index as a real character.
    ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  }
  for (size_t pointer = 0; U_SUCCESS(status) && pointer < kTwoBytePointers; ++pointer) {
    // Trails run 0x40..0x7E and 0x80..0xFE, skipping 0x7F, hence the two offsets. Pointer 6555 is
    // row 34, trail 95, which gives the bytes 0xA3 0xA0.
    size_t trail = pointer % 190;
    const char bytes[2] = {static_cast<char>(pointer / 190 + 0x81),
                           static_cast<char>(trail + (trail < 0x3F ? 0x40 : 0x41))};
    const char* source = bytes;
    // A status of its own for each code: one unassigned code must not end the loop, which runs on
    // `status`.
    UErrorCode one = U_ZERO_ERROR;
    // Drops whatever state a failed conversion left, so it cannot leak into the next code.
    ucnv_reset(converter);
    UChar32 c = ucnv_getNextUChar(converter, &source, bytes + 2, &one);
    // Both bytes must have been used up; otherwise the character belongs to a shorter sequence,
    // not to this pointer.
    if (U_SUCCESS(one) && source == bytes + 2)
      index.code_points[pointer] = static_cast<char32_t>(c);
  }
  if (converter != nullptr) ucnv_close(converter);
  for (auto [pointer, code_point] : kIndexFixes) index.code_points[pointer] = code_point;

  for (size_t pointer = 0; pointer < kTwoBytePointers; ++pointer) {
    char32_t c = index.code_points[pointer];
    if (c != kNoCodePoint) index.pointers.emplace_back(c, static_cast<uint16_t>(pointer));
  }
  // Pairs sort by code point, then by pointer, so std::unique keeps the lowest pointer of a
  // duplicate. U+3000 sits at 6176 and, by the fixes, at 6555; the list keeps 6176, and U+3000 is
  // written as 0xA1 0xA1.
  std::sort(index.pointers.begin(), index.pointers.end());
  auto same_code_point = [](const auto& a, const auto& b) { return a.first == b.first; };
  index.pointers.erase(std::unique(index.pointers.begin(), index.pointers.end(), same_code_point),
                       index.pointers.end());
  return index;
}

const TwoByteIndex& two_byte_index() {
  // A function-local static: built on the first call, with concurrent first callers waiting for
  // it.
  static const TwoByteIndex index = build_two_byte_index();
  return index;
}

std::optional<uint16_t> two_byte_pointer(char32_t c) {
  const auto& pointers = two_byte_index().pointers;
  // Pointer 0 sorts before or equal to any pair with this code point, so the search lands on its
  // entry if there is one.
  auto found = std::lower_bound(pointers.begin(), pointers.end(), std::make_pair(c, uint16_t{0}));
  if (found == pointers.end() || found->first != c) return std::nullopt;
  return found->second;
}

char32_t ranges_code_point(uint32_t pointer) {
  // Rejects the gap and the end first, because the search below would extend the run before them
  // and return a wrong code point.
  if ((pointer > kLastBmpPointer && pointer < kFirstSupplementaryPointer) ||
      pointer > kLastPointer) {
    return kNoCodePoint;
  }
  if (pointer == 7457) return 0xE7C7;  // the GB18030-2005 swap with 0xA8 0xBC
  // Finds the first run that starts after the pointer; the one before it holds the pointer.
  // Pointer 40 falls in the run {38, 0x00A9} and gives U+00AB.
  auto after = std::upper_bound(std::begin(kRanges), std::end(kRanges), pointer,
                                [](uint32_t p, const Range& r) { return p < r.pointer; });
  const Range& range = *(after - 1);
  return range.code_point + (pointer - range.pointer);
}

// The inverse of ranges_code_point. The caller must have ruled out ASCII, which lies below the
// first run, and the characters with a two-byte code, for which the arithmetic may give a pointer
// that reads as something else.
uint32_t ranges_pointer(char32_t c) {
  // The runs do not hold U+E7C7; the search would count it into the run at U+E76C and return
  // 33560.
  if (c == 0xE7C7) return 7457;
  auto after = std::upper_bound(std::begin(kRanges), std::end(kRanges), c,
                                [](char32_t code, const Range& r) { return code < r.code_point; });
  const Range& range = *(after - 1);
  return range.pointer + (c - range.code_point);
}

// The input bytes, with room to read up to three of them again after an error.
class ByteQueue {
 public:
  explicit ByteQueue(std::string_view bytes) : bytes_(bytes) {}

  bool next(uint8_t& byte) {
    // Restored bytes come before fresh input. They form a stack, with the next byte to read on
    // top.
    if (restored_count_ > 0) {
      byte = restored_[--restored_count_];
      return true;
    }
    if (position_ == bytes_.size()) return false;
    byte = static_cast<uint8_t>(bytes_[position_++]);
    return true;
  }

  // The bytes are read again in the given order before the rest of the input.
  void restore(std::initializer_list<uint8_t> bytes) {
    // Pushed last to first, so that the first byte given is the first popped.
    for (auto it = bytes.end(); it != bytes.begin();) {
      // Three slots are enough: the decoder gives back only bytes it has just read, and not the
      // lead before them, so a restore made while older restored bytes remain leaves fewer than
      // before. For the same reason decoding always moves forward.
      assert(restored_count_ < restored_.size());
      restored_[restored_count_++] = *--it;
    }
  }

 private:
  std::string_view bytes_;
  size_t position_ = 0;
  std::array<uint8_t, 3> restored_{};
  size_t restored_count_ = 0;
};

}  // namespace

DecodedBytes decode_gb18030(std::string_view bytes) {
  const TwoByteIndex& index = two_byte_index();
  DecodedBytes out;
  // A two-byte code usually becomes three UTF-8 bytes, hence half as much again.
  out.text.reserve(bytes.size() + bytes.size() / 2);
  auto emit = [&out](char32_t c) { append_utf8(out.text, c); };
  auto error = [&out] {
    append_utf8(out.text, 0xFFFD);
    out.had_errors = true;
  };

  ByteQueue queue(bytes);
  // The bytes of an unfinished sequence. Zero means not yet seen, which is unambiguous because a
  // stored first or third byte is at least 0x81 and a second at least 0x30.
  uint8_t first = 0;
  uint8_t second = 0;
  uint8_t third = 0;
  uint8_t byte = 0;
  while (queue.next(byte)) {
    if (third != 0) {
      if (byte < 0x30 || byte > 0x39) {
        // Only the lead is given up; the rest is read afresh. 0x81 0x30 0x81 0x20 becomes U+FFFD,
        // "0", U+FFFD and a space.
        queue.restore({second, third, byte});
        first = second = third = 0;
        error();
        continue;
      }
      // Mixed-radix digits: the bytes have 126, 10, 126 and 10 values, so the weights are 12600,
      // 1260, 10 and 1. 0x81 0x35 0xF4 0x37 gives 5 * 1260 + 115 * 10 + 7 = 7457.
      uint32_t pointer =
          (first - 0x81u) * 12600 + (second - 0x30u) * 1260 + (third - 0x81u) * 10 + (byte - 0x30u);
      first = second = third = 0;
      char32_t c = ranges_code_point(pointer);
      if (c == kNoCodePoint) {
        error();
      } else {
        emit(c);
      }
      continue;
    }
    if (second != 0) {
      if (byte >= 0x81 && byte <= 0xFE) {
        third = byte;
        continue;
      }
      queue.restore({second, byte});
      first = second = 0;
      error();
      continue;
    }
    if (first != 0) {
      if (byte >= 0x30 && byte <= 0x39) {
        second = byte;
        continue;
      }
      uint8_t lead = first;
      first = 0;
      if ((byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFE)) {
        // Closes the gap at 0x7F, the reverse of the two offsets used when building the index.
        unsigned offset = byte < 0x7F ? 0x40 : 0x41;
        char32_t c = index.code_points[(lead - 0x81u) * 190 + (byte - offset)];
        if (c != kNoCodePoint) {
          emit(c);
          continue;
        }
      }
      // An ASCII byte after a bad lead is kept as a character of its own, so a stray lead cannot
      // swallow a quote or a line break. A byte from 0x80 up is consumed together with the lead.
      if (byte < 0x80) queue.restore({byte});
      error();
      continue;
    }
    if (byte < 0x80) {
      out.text += static_cast<char>(byte);
    } else if (byte == 0x80) {
      emit(0x20AC);
    } else if (byte <= 0xFE) {
      first = byte;
    } else {
      error();
    }
  }
  // A sequence cut off by the end of input yields a single U+FFFD, whether one, two or three of
  // its bytes were there.
  if (first != 0 || second != 0 || third != 0) error();
  return out;
}

// Appends to `out` without clearing it. On false the characters before the unencodable one have
// already been written, so the caller must not take `out` as a result.
bool encode_gb18030(std::string_view text, bool is_gbk, std::string& out) {
  const auto* data = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t position = 0;
  auto push = [&out](uint32_t byte) { out += static_cast<char>(byte); };
  while (position < length) {
    UChar32 next = 0;
    U8_NEXT(data, position, length, next);
    // U8_NEXT gives a negative value for ill-formed UTF-8. The U+FFFD put in its place has a
    // four-byte form only, so gb18030 writes it and GBK fails.
    char32_t c = next < 0 ? 0xFFFD : static_cast<char32_t>(next);
    if (c < 0x80) {
      push(c);
      continue;
    }
    // 0xA3 0xA0 reads as U+3000, so nothing writes U+E5E5.
    if (c == 0xE5E5) return false;
    // Must come before the index lookup, which holds U+20AC as a two-byte code as well; gb18030
    // uses that one.
    if (is_gbk && c == 0x20AC) {
      push(0x80);
      continue;
    }
    // Must come before the runs: U+E78D would be computed there as pointer 33502, which decodes to
    // U+E82E.
    auto legacy =
        std::find_if(std::begin(kLegacyPrivateUse), std::end(kLegacyPrivateUse),
                     [c](const LegacyPrivateUse& entry) { return entry.code_point == c; });
    if (legacy != std::end(kLegacyPrivateUse)) {
      push(legacy->lead);
      push(legacy->trail);
      continue;
    }
    if (std::optional<uint16_t> pointer = two_byte_pointer(c)) {
      uint32_t trail = *pointer % 190u;
      push(*pointer / 190u + 0x81);
      push(trail + (trail < 0x3F ? 0x40 : 0x41));
      continue;
    }
    // What is left has only a four-byte form, which GBK may not write.
    if (is_gbk) return false;
    uint32_t pointer = ranges_pointer(c);
    // Splits the pointer by the decoder's weights. U+10000 is pointer 189000, or 15 * 12600, and
    // becomes 0x90 0x30 0x81 0x30.
    push(pointer / 12600 + 0x81);
    push(pointer % 12600 / 1260 + 0x30);
    push(pointer % 1260 / 10 + 0x81);
    push(pointer % 10 + 0x30);
  }
  return true;
}

}  // namespace quirlo
