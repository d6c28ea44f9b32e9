// The parts of a page's head that a link preview shows, found with string searches and a small
// attribute reader: previews must stay cheap on any page, so no HTML parser is involved.
#include <charconv>
#include <optional>

#include "util/unicode.h"
#include "web/url_metadata.h"

namespace quirlo {
namespace {

// Turns the beginning of a page's text into the title, description, site name and icon of a link
// preview. `scan_page_metadata` cuts the text to this many bytes, 160 KiB, and `scan_head` walks
// its tags up to the end of the head, passing meta and link tags to `HeadFacts`. The title element
// is found by a separate search. The first non-empty candidate wins for each part, and the title,
// site name and icon fall back to values made from the address. Meta contents are decoded when
// read, icon addresses only when resolved.
constexpr size_t kExaminedBytes = 163'840;
constexpr std::string_view kTagSpace = "\t\n\f\r ";

// The search resumes after the inserted text, so a replacement is not scanned again in the same
// pass: "&amp;amp;" becomes "&amp;". `from` must not be empty, or the search would match at every
// position.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// The digits of "&#...;" as a character, when they name one.
std::optional<char32_t> numeric_reference(std::string_view digits) {
  int base = 10;
  // An x marks hexadecimal: "x41" and "65" both give "A".
  if (!digits.empty() && (digits.front() == 'x' || digits.front() == 'X')) {
    base = 16;
    digits.remove_prefix(1);
  }
  // std::from_chars accepts no plus sign, so it is dropped first.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  uint32_t value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  // from_chars stops quietly at the first character that is no digit, so the end must be checked
  // too: "65a" is refused. A number too large for 32 bits sets the error.
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
    return std::nullopt;
  }
  // Surrogates and values above 0x10FFFF are not characters and have no valid UTF-8 form.
  if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  return static_cast<char32_t>(value);
}

// Copies text through and replaces each reference that names a character. One that does not keeps
// its "&#", and the scan goes on right behind it, so a good reference inside is still found:
// "&#&#65;" becomes "&#A".
std::string decode_numeric_references(std::string_view text) {
  std::string out;
  size_t at = 0;
  for (size_t start = text.find("&#"); start != std::string_view::npos;
       start = text.find("&#", at)) {
    out.append(text.substr(at, start - at));
    size_t semicolon = text.find(';', start + 2);
    std::optional<char32_t> c;
    if (semicolon != std::string_view::npos) {
      c = numeric_reference(text.substr(start + 2, semicolon - start - 2));
    }
    if (c) {
      append_utf8(out, *c);
      at = semicolon + 1;
    } else {
      out.append("&#");
      at = start + 2;
    }
  }
  out.append(text.substr(at));
  return out;
}

// A gap is only remembered, and written as one space when the next visible character comes. White
// space at either end therefore vanishes: "  a \n b " becomes "a b".
std::string collapse_white_space(std::string_view text) {
  std::u32string points = to_code_points(text);
  std::u32string out;
  bool gap = false;
  for (char32_t c : points) {
    if (is_white_space(c)) {
      gap = !out.empty();
      continue;
    }
    if (gap) out += U' ';
    gap = false;
    out += c;
  }
  return from_code_points(out);
}

bool is_tag_space(char c) { return kTagSpace.find(c) != std::string_view::npos; }

// What the head tells, filled by the first tag that has each.
struct HeadFacts {
  std::string og_title;
  std::string twitter_title;
  std::string og_description;
  // Shared by "description" and "twitter:description"; whichever comes first with content fills
  // it.
  std::string description;
  std::string site_name;
  std::string icon;
  std::string touch_icon;

  // Collects key and content before choosing a field, since the attributes may come in either
  // order. The first non-empty name or property is the key.
  void read_meta(std::string_view tag) {
    std::string key;
    std::string content;
    for (const auto& [name, value] : parse_tag_attributes(tag)) {
      if ((name == "name" || name == "property") && key.empty()) {
        key = ascii_lower(trim_white_space(value));
      } else if (name == "content") {
        content = decode_url_meta_entities(value);
      }
    }
    // A tag without content leaves its field open for a later tag.
    if (content.empty()) return;
    std::string* slot = nullptr;
    if (key == "og:title") slot = &og_title;
    if (key == "twitter:title") slot = &twitter_title;
    if (key == "og:description") slot = &og_description;
    if (key == "description" || key == "twitter:description") slot = &description;
    if (key == "og:site_name") slot = &site_name;
    if (slot != nullptr && slot->empty()) *slot = std::move(content);
  }

  // Keeps the address as written apart from trimming; `resolve_icon` decodes it later.
  void read_link(std::string_view tag) {
    std::string address;
    std::string relation;
    for (const auto& [name, value] : parse_tag_attributes(tag)) {
      if (name == "href") address = std::string(trim_white_space(value));
      if (name == "rel") relation = ascii_lower(trim_white_space(value));
    }
    if (address.empty()) return;
    // The word must match whole: "shortcut icon" counts, while "apple-touch-icon" is a different
    // word and goes to the branch below.
    if (has_word(relation, "icon") && icon.empty()) {
      icon = std::move(address);
    } else if (relation.find("apple-touch-icon") != std::string::npos && touch_icon.empty()) {
      touch_icon = std::move(address);
    }
  }

  static bool has_word(std::string_view text, std::string_view word) {
    for (size_t start = 0; start < text.size();) {
      // The last word has no space after it, so npos is clamped to the text's length.
      size_t end = std::min(text.find_first_of(kTagSpace, start), text.size());
      if (text.substr(start, end - start) == word) return true;
      start = end + 1;
    }
    return false;
  }
};

// The first "<title" anywhere in the text wins, in the head or not.
std::string title_tag(std::string_view text) {
  // Positions found in the lowered copy are used to cut the original, so lowering must not change
  // the length in bytes.
  std::string lower = ascii_lower(text);
  size_t open = lower.find("<title");
  if (open == std::string::npos) return {};
  // Searching for the bracket skips any attributes of the title tag.
  size_t content = lower.find('>', open);
  if (content == std::string::npos) return {};
  size_t close = lower.find("</title>", content + 1);
  if (close == std::string::npos) return {};
  return decode_url_meta_entities(text.substr(content + 1, close - content - 1));
}

HeadFacts scan_head(std::string_view text) {
  HeadFacts facts;
  for (size_t at = 0;;) {
    size_t open = text.find('<', at);
    if (open == std::string_view::npos) break;
    size_t close = text.find('>', open + 1);
    if (close == std::string_view::npos) break;
    std::string_view tag = text.substr(open + 1, close - open - 1);
    at = close + 1;
    // Eight characters are enough to recognise the three tag names and the character after "meta"
    // or "link".
    std::string start = ascii_lower(tag.substr(0, 8));
    if (start.starts_with("/head")) break;
    // The fifth character must be white space, so a tag such as "metadata" is not taken for
    // "meta". The size check keeps the index in range.
    bool spaced = start.size() > 4 && is_tag_space(start[4]);
    if (spaced && start.starts_with("meta")) facts.read_meta(tag);
    if (spaced && start.starts_with("link")) facts.read_link(tag);
  }
  return facts;
}

std::string resolve_icon(const UrlParts& parts, std::string_view address) {
  // Decoding comes before the tests below, because entities may hide the characters they look for.
  std::string decoded = decode_url_meta_entities(address);
  std::string_view icon = trim_white_space(decoded);
  std::string lower = ascii_lower(icon);
  // An address that is only white space once decoded, such as "&nbsp;", ends up here.
  if (icon.empty()) return parts.origin + "/favicon.ico";
  if (lower.starts_with("http://") || lower.starts_with("https://") || lower.starts_with("data:")) {
    return std::string(icon);
  }
  // Must be tested before the single slash, which would match too and put the origin in front of
  // another host.
  if (icon.starts_with("//")) return parts.scheme + ":" + std::string(icon);
  if (icon.starts_with("/")) return parts.origin + std::string(icon);
  while (icon.starts_with("./")) icon.remove_prefix(2);
  return parts.base + std::string(icon);
}

// Returns a view of one of the texts passed in, so the string behind it must outlive the result.
std::string_view first_nonempty(std::initializer_list<std::string_view> texts) {
  for (std::string_view text : texts) {
    if (!text.empty()) return text;
  }
  return {};
}

}  // namespace

std::string decode_url_meta_entities(std::string_view text) {
  std::string out(text);
  static constexpr std::pair<std::string_view, std::string_view> kNamed[] = {
      {"&amp;", "&"},        {"&lt;", "<"},        {"&gt;", ">"},   {"&quot;", "\""},
      {"&#39;", "'"},        {"&apos;", "'"},      {"&nbsp;", " "}, {"&mdash;", "\u2014"},
      {"&ndash;", "\u2013"}, {"&bull;", "\u2022"},
  };
  for (const auto& [entity, replacement] : kNamed) replace_all(out, entity, replacement);
  // White space is collapsed last, so spaces that came from entities are collapsed as well:
  // "A&nbsp; B" becomes "A B".
  return collapse_white_space(decode_numeric_references(out));
}

std::vector<std::pair<std::string, std::string>> parse_tag_attributes(std::string_view tag) {
  std::vector<std::pair<std::string, std::string>> attributes;
  // Everything before the first separator is the tag's name; without a separator there are no
  // attributes.
  size_t at = tag.find_first_of("\t\n\f\r />");
  if (at == std::string_view::npos) return attributes;
  auto skip = [&](std::string_view characters) {
    while (at < tag.size() && characters.find(tag[at]) != std::string_view::npos) ++at;
  };
  // Every round moves forward or stops at ">": separators, name characters and "=" are all
  // consumed. The position never passes the end, which substr needs in order not to throw.
  while (at < tag.size() && tag[at] != '>') {
    skip("\t\n\f\r /");
    size_t name_end = std::min(tag.find_first_of("\t\n\f\r =>", at), tag.size());
    std::string name = ascii_lower(trim_white_space(tag.substr(at, name_end - at)));
    at = name_end;
    skip(kTagSpace);
    std::string value;
    // An attribute without "=" keeps an empty value, and white space is allowed on both sides of
    // the sign.
    if (at < tag.size() && tag[at] == '=') {
      ++at;
      skip(kTagSpace);
      if (at < tag.size() && (tag[at] == '"' || tag[at] == '\'')) {
        // A quote that is never closed lets the value run to the end of the tag.
        size_t end = std::min(tag.find(tag[at], at + 1), tag.size());
        value = std::string(tag.substr(at + 1, end - at - 1));
        at = std::min(end + 1, tag.size());
      } else {
        size_t end = std::min(tag.find_first_of("\t\n\f\r />", at), tag.size());
        value = std::string(tag.substr(at, end - at));
        at = end;
      }
    }
    // A stray "=x" has a value but no name and is dropped.
    if (!name.empty()) attributes.emplace_back(std::move(name), std::move(value));
  }
  return attributes;
}

UrlMetadata scan_page_metadata(const UrlParts& parts, std::string_view html) {
  std::string_view text = html.substr(0, kExaminedBytes);
  // Cut back to the start of a character that the cut split.
  if (text.size() < html.size()) {
    // Looks at the first byte left out: a UTF-8 continuation byte there means the cut split a
    // character. If one starts at byte 163,839, the text shrinks by one byte, and the loop stops
    // because the next byte left out is then a lead byte.
    while (!text.empty() && (static_cast<unsigned char>(html[text.size()]) & 0xC0) == 0x80) {
      text.remove_suffix(1);
    }
  }
  HeadFacts facts = scan_head(text);
  UrlMetadata fallback = fallback_metadata(parts);
  std::string title = title_tag(text);
  UrlMetadata metadata;
  metadata.url = parts.url;
  // The views point into locals that live to the end of the function, and the assignment copies
  // the text.
  metadata.title = first_nonempty({facts.og_title, facts.twitter_title, title, fallback.title});
  metadata.description = first_nonempty({facts.og_description, facts.description});
  metadata.site_name = first_nonempty({facts.site_name, fallback.site_name});
  // A plain icon is preferred to a touch icon; with neither, the address alone supplies one.
  std::string_view icon = first_nonempty({facts.icon, facts.touch_icon});
  metadata.favicon = icon.empty() ? fallback.favicon : resolve_icon(parts, icon);
  return metadata;
}

}  // namespace quirlo
