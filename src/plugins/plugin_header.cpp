// The header comment of CSS plugins ("/* @name: ... */") and theme tokens read from CSS lines.
#include <algorithm>

#include "plugins/plugin_files.h"
#include "util/unicode.h"

namespace quirlo {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string_view without_bom(std::string_view text) {
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  return text;
}

// Splits "name value" at the first white-space character; false when there is none.
bool split_at_white_space(std::string_view rest, std::string& name, std::string& value) {
  // White space is judged by whole code points, so the UTF-8 is decoded first. The cut drops one
  // character: "version  1.2" with two spaces gives "version" and " 1.2", and the caller trims the
  // rest.
  std::u32string points = to_code_points(rest);
  auto space = std::find_if(points.begin(), points.end(), is_white_space);
  if (space == points.end()) return false;
  name = from_code_points(std::u32string_view(points).substr(0, space - points.begin()));
  value = from_code_points(std::u32string_view(points).substr(space - points.begin() + 1));
  return true;
}

// Sets the field of a recognised tag; false for a name outside the table.
bool take_tag(PluginHeader& header, const std::string& name, std::string value) {
  // The caller passes the name in lower case and a value that is not blank. Aliases share a field,
  // so of @name and @title the later line wins. A builtin value other than "true" stores an
  // explicit false, which plugin_from_css treats differently from a missing tag.
  if (name == "id")
    header.id = std::move(value);
  else if (name == "name" || name == "title")
    header.name = std::move(value);
  else if (name == "author")
    header.author = std::move(value);
  else if (name == "version")
    header.version = std::move(value);
  else if (name == "description" || name == "desc")
    header.description = std::move(value);
  else if (name == "kind" || name == "type")
    header.kind = std::move(value);
  else if (name == "mode" || name == "basemode" || name == "base_mode")
    header.mode = std::move(value);
  else if (name == "builtin")
    header.builtin = ascii_lower(value) == "true";
  else
    return false;
  return true;
}

// One header value on one line: a line break or a "*/" inside it would end the line or the
// comment early, and the file would not read back as written.
std::string header_value(std::string_view text) {
  std::string out(trim_white_space(text));
  std::replace(out.begin(), out.end(), '\n', ' ');
  std::replace(out.begin(), out.end(), '\r', ' ');
  for (size_t at = out.find("*/"); at != std::string::npos; at = out.find("*/", at + 2)) {
    out.replace(at, 2, "* /");
  }
  return out;
}

// The property is held without its leading "--", and token is the index into ThemeTokens::values.
// Entries with counted set raise the number from which callers tell a theme from a snippet; fonts
// and the radius do not.
struct CssTokenName {
  std::string_view property;
  size_t token;
  bool counted;
};

// Both code-inline-color and code-inline-fg set token 10, so the later one in the CSS is kept.
constexpr CssTokenName kCssTokenNames[] = {
    {"bg-primary", 0, true},      {"bg-secondary", 1, true},       {"bg-sidebar", 2, true},
    {"bg-hover", 3, true},        {"bg-elevated", 4, true},        {"text-primary", 5, true},
    {"text-secondary", 6, true},  {"text-muted", 7, true},         {"border-color", 8, true},
    {"accent-color", 9, true},    {"code-inline-color", 10, true}, {"code-inline-fg", 10, true},
    {"code-inline-bg", 11, true}, {"code-block-bg", 12, true},     {"table-header-bg", 13, true},
    {"callout-bg", 14, true},     {"selection-bg", 15, true},      {"font-sans", 16, false},
    {"font-serif", 17, false},    {"font-mono", 18, false},        {"radius-md", 19, false}};

}  // namespace

// Walks the leading comment line by line and hands its @tags to take_tag. One recognised tag makes
// the comment a header, which is cut from the body; otherwise it is ordinary CSS and stays there.
PluginHeader parse_plugin_header(std::string_view text) {
  text = without_bom(text);
  PluginHeader header;
  std::string_view start = trim_white_space_start(text);
  size_t close = start.starts_with("/*") ? start.find("*/", 2) : std::string_view::npos;
  bool recognised = false;
  if (close != std::string_view::npos) {
    std::string_view comment = start.substr(2, close - 2);
    while (!comment.empty()) {
      size_t end = comment.find('\n');
      std::string_view line = trim_white_space(comment.substr(0, end));
      // The last line has no line break. Without the npos case, end + 1 would wrap to 0 and the
      // loop would never finish.
      comment = end == std::string_view::npos ? std::string_view() : comment.substr(end + 1);
      while (line.starts_with('*')) line.remove_prefix(1);
      line = trim_white_space(line);
      if (!line.starts_with('@')) continue;
      std::string_view rest = line.substr(1);
      std::string name;
      std::string value;
      // The first colon ends the name and later ones stay in the value: "@name: A: B" gives " A:
      // B", trimmed below. A line without a colon, such as "@version 1.2", is split at white
      // space.
      if (size_t colon = rest.find(':'); colon != std::string_view::npos) {
        name = rest.substr(0, colon);
        value = rest.substr(colon + 1);
      } else if (!split_at_white_space(rest, name, value)) {
        continue;
      }
      std::string trimmed(trim_white_space(value));
      // A blank value leaves the field unset, so callers apply their own fallback.
      if (trimmed.empty()) continue;
      if (take_tag(header, ascii_lower(trim_white_space(name)), std::move(trimmed))) {
        recognised = true;
      }
    }
  }
  if (recognised) {
    header.body = std::string(trim_white_space(start.substr(close + 2)));
  } else {
    header = PluginHeader{};
    header.body = std::string(trim_white_space(text));
  }
  return header;
}

std::string write_plugin_header(std::string_view name, std::string_view author,
                                std::string_view version, std::string_view description,
                                std::string_view mode, bool builtin, std::string_view body) {
  // No @id is written. The scan takes the id from the file name instead, which is why the save
  // names the file after the id.
  std::string out = "/*\n";
  out += " * @name: " + header_value(name) + "\n";
  out += " * @author: " + header_value(author) + "\n";
  out += " * @version: " + header_value(version) + "\n";
  std::string about = header_value(description);
  if (!about.empty()) out += " * @description: " + about + "\n";
  // The explicit kind matters: without it, a snippet whose body sets three or more counted colours
  // would be listed as a theme by the next scan.
  out += " * @kind: snippet\n";
  out += " * @mode: " + header_value(mode) + "\n";
  if (builtin) out += " * @builtin: true\n";
  out += " */\n\n";
  out += trim_white_space(body);
  out += "\n";
  return out;
}

std::pair<ThemeTokens, size_t> theme_tokens_from_css(std::string_view css) {
  ThemeTokens tokens;
  size_t count = 0;
  while (!css.empty()) {
    size_t end = css.find('\n');
    std::string_view line = trim_white_space(css.substr(0, end));
    css = end == std::string_view::npos ? std::string_view() : css.substr(end + 1);
    // A declaration has to begin its own line; one that follows ":root {" on the same line is
    // passed over.
    if (line.size() < 2 || !line.starts_with("--")) continue;
    std::string_view rest = line.substr(2);
    size_t colon = rest.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view name = trim_white_space(rest.substr(0, colon));
    // "--bg-primary: #fff !important;" is reduced in steps: the semicolon goes, then the ten
    // characters of "!important", then the space left behind, giving "#fff".
    std::string_view value = trim_white_space(rest.substr(colon + 1));
    while (value.ends_with(';')) value.remove_suffix(1);
    while (value.ends_with("!important")) value.remove_suffix(10);
    value = trim_white_space(value);
    if (value.empty()) continue;
    for (const CssTokenName& entry : kCssTokenNames) {
      if (entry.property != name) continue;
      // A repeated property overwrites the earlier value, so the last one in the text wins, as in
      // CSS itself.
      tokens.values[entry.token] = std::string(value);
      if (entry.counted) ++count;
      break;
    }
  }
  return {std::move(tokens), count};
}

}  // namespace quirlo
