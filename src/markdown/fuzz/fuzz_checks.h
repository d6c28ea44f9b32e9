// Checks shared by the Markdown fuzz targets. A failed check traps, so the fuzzer keeps the input.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "markdown/link_safety.h"
#include "util/html_text.h"

namespace quirlo::fuzz {

inline void check(bool condition) {
  if (!condition) __builtin_trap();
}

// The HTML that inline Markdown renders to holds only the editor's own tags, and every link in
// it points somewhere a link may point.
inline void check_inline_html(std::string_view html) {
  static constexpr std::array<std::string_view, 15> kTags = {
      "<br>", "<b>",    "</b>",    "<i>",    "</i>",    "<s>",  "</s>",      "<u>",
      "</u>", "<mark>", "</mark>", "<code>", "</code>", "</a>", "<a href=\""};
  for (size_t at = html.find('<'); at != std::string_view::npos; at = html.find('<', at + 1)) {
    std::string_view rest = html.substr(at);
    bool known = false;
    for (std::string_view tag : kTags) known = known || rest.starts_with(tag);
    check(known);
    if (!rest.starts_with("<a href=\"")) continue;
    std::string_view value = rest.substr(9);
    size_t quote = value.find('"');
    check(quote != std::string_view::npos);
    std::string_view href = value.substr(0, quote);
    check(href.find('<') == std::string_view::npos && href.find('>') == std::string_view::npos);
    check(markdown::is_allowed_link_address(decode_html_entities(href)));
  }
}

}  // namespace quirlo::fuzz
