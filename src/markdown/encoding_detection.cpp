#include "markdown/encoding_detection.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/ucsdet.h>

#include "util/unicode.h"

namespace quirlo {
namespace {

// ICU's detector names, as this program names them; nullopt for the ones it does not read
// (UTF-32, ISO-2022, the IBM EBCDIC tables) or that it tells itself (UTF-8, UTF-16).
std::optional<std::string_view> from_icu_name(std::string_view icu) {
  struct Pair {
    std::string_view icu, name;
  };
  static constexpr Pair kIcuNames[] = {
      {"GB18030", kGbk},
      {"Big5", kBig5},
      {"Shift_JIS", kShiftJis},
      {"EUC-JP", kEucJp},
      {"EUC-KR", kEucKr},
      {"ISO-8859-1", kWindows1252},
      {"windows-1252", kWindows1252},
      {"windows-1250", "Windows-1250"},
      {"windows-1251", "Windows-1251"},
      {"windows-1253", "Windows-1253"},
      {"windows-1254", "Windows-1254"},
      {"ISO-8859-9", "Windows-1254"},
      {"windows-1255", "Windows-1255"},
      {"windows-1256", "Windows-1256"},
      {"ISO-8859-2", "ISO-8859-2"},
      {"ISO-8859-5", "ISO-8859-5"},
      {"ISO-8859-6", "ISO-8859-6"},
      {"ISO-8859-7", "ISO-8859-7"},
      {"ISO-8859-8", "ISO-8859-8"},
      {"ISO-8859-8-I", "ISO-8859-8"},
      {"KOI8-R", "KOI8-R"},
  };
  for (const Pair& pair : kIcuNames)
    if (pair.icu == icu) return pair.name;
  return std::nullopt;
}

struct Confidence {
  std::string_view name;
  int32_t confidence = 0;
};

// ICU's confidence (0-100) in each encoding it can tell, best first; one entry per name.
std::vector<Confidence> icu_confidences(std::string_view bytes) {
  std::vector<Confidence> out;
  UErrorCode error = U_ZERO_ERROR;
  std::unique_ptr<UCharsetDetector, decltype(&ucsdet_close)> detector(ucsdet_open(&error),
                                                                      &ucsdet_close);
  if (U_FAILURE(error)) return out;
  ucsdet_setText(detector.get(), bytes.data(), static_cast<int32_t>(bytes.size()), &error);
  int32_t count = 0;
  const UCharsetMatch** matches = ucsdet_detectAll(detector.get(), &count, &error);
  if (U_FAILURE(error)) return out;
  for (int32_t i = 0; i < count; ++i) {
    UErrorCode match_error = U_ZERO_ERROR;
    const char* icu = ucsdet_getName(matches[i], &match_error);
    int32_t confidence = ucsdet_getConfidence(matches[i], &match_error);
    if (U_FAILURE(match_error) || icu == nullptr) continue;
    std::optional<std::string_view> name = from_icu_name(icu);
    if (!name) continue;
    bool seen = std::any_of(out.begin(), out.end(),
                            [&](const Confidence& known) { return known.name == *name; });
    if (!seen) out.push_back({*name, confidence});
  }
  return out;
}

int32_t confidence_of(const std::vector<Confidence>& table, std::string_view name) {
  for (const Confidence& entry : table)
    if (entry.name == name) return entry.confidence;
  return 0;
}

// Below this many bytes ICU sees too few characters to judge (its multi-byte recognizers give
// every text of ten characters or fewer the same 10): the text is judged again repeated to
// kRepeatedBytes, which ranks the readings by how common their characters are.
constexpr size_t kShortTextBytes = 256;
constexpr size_t kRepeatedBytes = 512;
// A detection is confident at this confidence when no reading of other text comes within the
// margin of it.
constexpr int32_t kConfidentAt = 50;
constexpr int32_t kConfidentMargin = 20;
// UTF-8 text read with replacement whose well-formed characters beyond ASCII outnumber the
// faulty bytes this many to one (and are at least this many): legacy text seldom forms such
// sequences by chance.
constexpr size_t kMostlyUtf8 = 4;

bool mostly_utf8(std::string_view lossy) {
  size_t wide = 0;
  size_t faulty = 0;
  for (char32_t c : to_code_points(lossy)) {
    if (c == 0xFFFD) {
      ++faulty;
    } else if (c >= 0x80) {
      ++wide;
    }
  }
  return wide >= kMostlyUtf8 && wide >= kMostlyUtf8 * faulty;
}
// A single-byte detection needs this many bytes above ASCII to be confident.
constexpr size_t kConfidentHighBytes = 3;

// Ties (short texts ICU cannot rank) go to the encodings in this order: Chinese first, as the
// program's users write it most.
constexpr std::string_view kTieOrder[] = {kGbk, kBig5, kShiftJis, kEucKr, kEucJp, kWindows1252};

size_t tie_rank(std::string_view name) {
  for (size_t i = 0; i < std::size(kTieOrder); ++i)
    if (kTieOrder[i] == name) return i;
  return std::size(kTieOrder) +
         static_cast<size_t>(std::find(kEncodingNames.begin(), kEncodingNames.end(), name) -
                             kEncodingNames.begin());
}

// GBK's encoder writes "€" as 0x80 and has no four-byte forms: bytes holding those forms, or
// "€" as GB18030 writes it (A2 E3), are named GB18030, so that a save writes them back as they
// were.
bool gbk_writes_back(std::string_view bytes, std::string_view text) {
  Result<std::string> encoded = encode_text(text, kGbk);
  return encoded.ok() && *encoded == bytes;
}

bool is_multi_byte(std::string_view name) {
  return name == kGbk || name == kGb18030 || name == kBig5 || name == kShiftJis || name == kEucJp ||
         name == kEucKr;
}

// A reading that holds a private-use character or a C1 control is no text a person wrote: such
// code points are where the tables put bytes they do not define.
bool reads_as_text(std::string_view text) {
  for (char32_t c : to_code_points(text)) {
    if ((c >= 0x80 && c <= 0x9F) || (c >= 0xE000 && c <= 0xF8FF)) return false;
  }
  return true;
}

// Every character beyond ASCII is a letter, a mark, or punctuation prose uses (quotes, dashes,
// "…", "«»", "¿¡", "°", "·", a no-break space, "€£").
bool reads_as_words(std::string_view text) {
  for (char32_t c : to_code_points(text)) {
    if (c < 0x80) continue;
    if (c == 0xA0 || c == 0xA1 || c == 0xA3 || c == 0xAB || c == 0xB0 || c == 0xB7 || c == 0xBB ||
        c == 0xBF || c == 0x20AC || (c >= 0x2010 && c <= 0x2026)) {
      continue;
    }
    const int8_t type = u_charType(static_cast<UChar32>(c));
    if (type >= U_UPPERCASE_LETTER && type <= U_OTHER_LETTER) continue;
    if (type == U_NON_SPACING_MARK || type == U_COMBINING_SPACING_MARK) continue;
    return false;
  }
  return true;
}

// The bytes carry no mark here, so a named decoding reads them as they are.
DecodedText read_candidate(std::string_view bytes, std::string_view name) {
  DecodedText decoded = decode_text_bytes(bytes, name);
  if (!decoded.had_errors && !reads_as_text(decoded.text)) decoded.had_errors = true;
  return decoded;
}

}  // namespace

DecodedText detect_legacy_encoding(std::string_view bytes) {
  const std::vector<Confidence> own = icu_confidences(bytes);
  // UTF-8 with a few stray bytes, which any single-byte table would turn into mojibake
  // throughout, stays UTF-8 with U+FFFD for them.
  if (std::string lossy = lossy_utf8(bytes); mostly_utf8(lossy))
    return {std::move(lossy), std::string(kUtf8), true, EncodingBasis::guessed};
  std::vector<Confidence> ranking = own;
  if (bytes.size() < kShortTextBytes) {
    std::string repeated;
    while (repeated.size() < kRepeatedBytes) repeated.append(bytes).append("\n");
    ranking = icu_confidences(repeated);
  }
  struct Candidate {
    std::string_view name;
    int32_t rank_confidence;
    int32_t own_confidence;
  };
  std::vector<Candidate> candidates;
  auto add = [&](std::string_view name) {
    for (const Candidate& known : candidates)
      if (known.name == name) return;
    candidates.push_back({name, confidence_of(ranking, name), confidence_of(own, name)});
  };
  for (const Confidence& entry : ranking) add(entry.name);
  for (const Confidence& entry : own) add(entry.name);
  for (std::string_view name : kTieOrder) add(name);
  // In a short text ICU's letter statistics say little (a few bytes can score 98, and the
  // repeated text inflates them): a single-byte reading that holds a sign or symbol no prose uses
  // ("¤", "¦", "╣") comes after the multi-byte readings. Chinese or Japanese read in a Latin or
  // Cyrillic table is full of such signs; accented words are letters.
  const bool short_text = bytes.size() < kShortTextBytes;
  for (Candidate& candidate : candidates) {
    if (short_text && !is_multi_byte(candidate.name) &&
        !reads_as_words(decode_text_bytes(bytes, candidate.name).text)) {
      candidate.rank_confidence -= 100;
      candidate.own_confidence = 0;
    }
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) {
                     if (a.rank_confidence != b.rank_confidence)
                       return a.rank_confidence > b.rank_confidence;
                     return tie_rank(a.name) < tie_rank(b.name);
                   });

  // The best reading without a fault; then whether another text reads nearly as well.
  size_t chosen = candidates.size();
  DecodedText text;
  for (size_t i = 0; i < candidates.size(); ++i) {
    DecodedText decoded = read_candidate(bytes, candidates[i].name);
    if (decoded.had_errors) continue;
    chosen = i;
    text = std::move(decoded);
    break;
  }
  if (chosen == candidates.size()) {
    return {lossy_utf8(bytes), std::string(kUtf8), true, EncodingBasis::guessed};
  }
  const Candidate& best = candidates[chosen];
  // ICU judges a single-byte table by letter pairs: one or two accented letters are too few.
  const auto high_bytes = static_cast<size_t>(std::count_if(
      bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }));
  bool confident = best.own_confidence >= kConfidentAt &&
                   (is_multi_byte(best.name) || high_bytes >= kConfidentHighBytes);
  for (size_t i = 0; confident && i < candidates.size(); ++i) {
    if (i == chosen || candidates[i].own_confidence + kConfidentMargin <= best.own_confidence)
      continue;
    DecodedText other = read_candidate(bytes, candidates[i].name);
    if (!other.had_errors && other.text != text.text) confident = false;
  }
  std::string_view name = best.name;
  if (name == kGbk && !gbk_writes_back(bytes, text.text)) name = kGb18030;
  // Single-byte tables agree on most letters: text that Windows-1252 reads the same is named so.
  if (!is_multi_byte(name) && name != kWindows1252 &&
      decode_text_bytes(bytes, kWindows1252).text == text.text) {
    name = kWindows1252;
  }
  return {std::move(text.text), std::string(name), false,
          confident ? EncodingBasis::detected : EncodingBasis::guessed};
}

}  // namespace quirlo
