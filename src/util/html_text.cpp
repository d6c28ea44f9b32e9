/*
 * Turns an HTML fragment into text in two steps: one scan drops the tags and puts line feeds for
 * breaks, then the entities are decoded. The order matters, because an escaped "&lt;b&gt;" decoded
 * first would be dropped as a tag.
 */
#include "util/html_text.h"

#include <algorithm>
#include <cctype>

#include "util/unicode.h"

namespace quirlo {
namespace {

bool is_break_tag(std::string_view inside) {
  std::string tag(trim_white_space(inside));
  // The cast to unsigned char matters: std::tolower is undefined for negative values, which UTF-8
  // bytes may be as plain char.
  std::transform(tag.begin(), tag.end(), tag.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // The space in "br " keeps longer names such as "bra" out.
  return tag == "br" || tag == "br/" || tag.rfind("br ", 0) == 0;
}

// One pass into a new string, so inserted text is not searched again. `from` must not be empty, or
// `pos` would never advance.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::string out;
  size_t pos = 0;
  while (true) {
    size_t hit = text.find(from, pos);
    if (hit == std::string::npos) break;
    out.append(text, pos, hit - pos);
    out.append(to);
    pos = hit + from.size();
  }
  // No match was found, so the text stays as it is.
  if (pos == 0) return;
  out.append(text, pos);
  text = std::move(out);
}

}  // namespace

std::string html_to_text(std::string_view html) {
  std::string text;
  text.reserve(html.size());
  size_t i = 0;
  while (i < html.size()) {
    if (html[i] != '<') {
      text += html[i++];
      continue;
    }
    size_t close = html.find('>', i + 1);
    std::string_view inside = html.substr(
        i + 1, close == std::string_view::npos ? std::string_view::npos : close - i - 1);
    if (is_break_tag(inside)) text += '\n';
    // Without a closing '>' the rest of the input counts as the tag and is dropped.
    i = close == std::string_view::npos ? html.size() : close + 1;
  }
  return decode_html_entities(text);
}

std::string html_to_plain_text(std::string_view html) {
  return std::string(trim_white_space(html_to_text(html)));
}

std::string decode_html_entities(std::string_view text) {
  std::string out(text);
  // "&amp;" last, so "&amp;lt;" stays the text "&lt;".
  replace_all(out, "&nbsp;", " ");
  replace_all(out, "&lt;", "<");
  replace_all(out, "&gt;", ">");
  replace_all(out, "&quot;", "\"");
  replace_all(out, "&#39;", "'");
  replace_all(out, "&amp;", "&");
  return out;
}

}  // namespace quirlo
