/*
 * Decodes percent escapes and turns file URLs into local paths. A URL has its scheme checked
 * first, then the rest is decoded, made valid UTF-8, given a leading slash and normalised like
 * other path text.
 */
#include "util/percent_encoding.h"

#include "util/paths.h"
#include "util/unicode.h"

namespace quirlo {

int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text: for "%2", 0 + 2 is not below 2, so the percent sign is
    // copied alone.
    if (text[i] == '%' && i + 2 < text.size()) {
      int high = hex_digit_value(text[i + 1]);
      int low = hex_digit_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        // The loop's own step passes the third character. Decoded bytes are not scanned again, so
        // "%2541" gives "%41".
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::optional<std::string> file_url_to_path(std::string_view text) {
  text = trim_white_space(text);
  constexpr std::string_view kScheme = "file://";
  if (text.size() < kScheme.size()) return std::nullopt;
  for (size_t i = 0; i < kScheme.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kScheme[i]) return std::nullopt;
  }
  std::string decoded = lossy_utf8(percent_decode(text.substr(kScheme.size())));
  constexpr std::string_view kLocalhost = "localhost/";
  std::string path;
  // The slash belongs to the prefix, so a host such as "localhost2" is not dropped.
  if (decoded.size() > 9 && decoded.starts_with(kLocalhost)) {
    path = "/" + decoded.substr(kLocalhost.size());
  } else if (decoded.starts_with("/")) {
    path = decoded;
  } else {
    path = "/" + decoded;
  }
  return normalize_path_text(path);
}

}  // namespace quirlo
