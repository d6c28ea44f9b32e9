#include "markdown/link_safety.h"

#include <array>
#include <string>

#include "markdown/text_scan.h"

namespace quirlo::markdown {
namespace {

// Lower-cased, without the control characters and spaces that browsers skip inside a scheme
// ("java\tscript:" is still javascript:).
std::string normalized_address(std::string_view address) {
  std::string out;
  out.reserve(address.size());
  for (size_t i = 0; i < address.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(address[i]);
    if (c <= 0x20 || c == 0x7F) continue;
    // U+0080 to U+009F are the two bytes C2 80 to C2 9F.
    if (c == 0xC2 && i + 1 < address.size()) {
      unsigned char next = static_cast<unsigned char>(address[i + 1]);
      if (next >= 0x80 && next <= 0x9F) {
        ++i;
        continue;
      }
    }
    out += ascii_lower(static_cast<char>(c));
  }
  return out;
}

// The scheme of an absolute address ("https" for "https://x"), or empty for a relative one.
std::string_view scheme_of(std::string_view address) {
  if (address.empty() || address[0] < 'a' || address[0] > 'z') return {};
  for (size_t i = 1; i < address.size(); ++i) {
    char c = address[i];
    if (c == ':') return address.substr(0, i);
    if (!is_ascii_alnum(c) && c != '+' && c != '-' && c != '.') return {};
  }
  return {};
}

}  // namespace

bool is_allowed_link_address(std::string_view address) {
  std::string normalized = normalized_address(address);
  std::string_view scheme = scheme_of(normalized);
  if (scheme.empty()) return true;
  constexpr std::array<std::string_view, 4> kAllowed = {"http", "https", "mailto", "quirlo"};
  for (std::string_view allowed : kAllowed)
    if (scheme == allowed) return true;
  return false;
}

bool is_script_address(std::string_view address) {
  std::string normalized = normalized_address(address);
  constexpr std::array<std::string_view, 3> kUnsafe = {
      "javascript:", "vbscript:", "data:text/html"};
  for (std::string_view prefix : kUnsafe)
    if (normalized.starts_with(prefix)) return true;
  return false;
}

}  // namespace quirlo::markdown
