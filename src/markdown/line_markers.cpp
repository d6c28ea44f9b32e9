// Markers at the start of a Markdown line: tasks, list items, callouts, and the addresses of
// embed lines.
#include <array>
#include <utility>

#include "markdown/block_rules.h"
#include "markdown/text_scan.h"
#include "util/unicode.h"

namespace quirlo::markdown {

// Reads "- [x] text" by fixed positions: bullet at 0, mark at 3, text from 6. The length check
// makes these positions valid, and a task without text, exactly "- [ ] ", is still accepted.
std::optional<TaskMarker> parse_task_marker(std::string_view line) {
  if (line.size() < 6) return std::nullopt;
  char bullet = line[0];
  char mark = line[3];
  if ((bullet != '-' && bullet != '*' && bullet != '+') || line[1] != ' ' || line[2] != '[' ||
      (mark != ' ' && mark != 'x' && mark != 'X') || line[4] != ']' || line[5] != ' ')
    return std::nullopt;
  return TaskMarker{mark != ' ', line.substr(6)};
}

// A task line such as "- [ ] a" matches here too, so a caller that tells the two apart has to try
// parse_task_marker() first. The result is a view into `line` and lives no longer than it.
std::optional<std::string_view> strip_bullet_marker(std::string_view line) {
  if (line.starts_with("- ") || line.starts_with("* ") || line.starts_with("+ "))
    return line.substr(2);
  return std::nullopt;
}

std::optional<std::string_view> strip_number_marker(std::string_view line) {
  // The first ". " ends the number: "12. a" has it at 2 and gives "a". For "1.5. x" it is at 3 and
  // the "." at 1 is no digit, so the line is refused.
  size_t dot = line.find(". ");
  if (dot == kNotFound || dot == 0) return std::nullopt;
  for (size_t i = 0; i < dot; ++i)
    if (!is_ascii_digit(line[i])) return std::nullopt;
  return line.substr(dot + 2);
}

namespace {

// Symbols and emoji only (with their joiners and variation selectors), as a callout icon is.
bool is_emoji_word(std::string_view word) {
  // Without this check an empty word would pass the loop, and a bare "[!NOTE]" would get an empty
  // icon in place of its default.
  if (word.empty()) return false;
  for (char32_t c : to_code_points(word)) {
    bool symbol = (c >= 0x2000 && c <= 0x2BFF) || (c >= 0x1F000 && c <= 0x1FAFF) || c == 0xFE0F ||
                  c == 0x200D || (c >= 0xE0020 && c <= 0xE007F);
    if (!symbol) return false;
  }
  return true;
}

}  // namespace

std::optional<CalloutMarker> parse_callout_marker(std::string_view quote) {
  if (!quote.starts_with("[!")) return std::nullopt;
  size_t close = quote.find(']');
  if (close == kNotFound) return std::nullopt;
  static const std::array<std::pair<std::string_view, std::string_view>, 6> kKinds = {{
      {"TIP", "✨"},
      {"NOTE", "💡"},
      {"INFO", "💡"},
      {"WARNING", "⚠️"},
      {"CAUTION", "⚠️"},
      {"IMPORTANT", "📌"},
  }};
  // The kind is trimmed and compared in upper case, so "[! note ]" reads as NOTE.
  std::string kind = ascii_upper(trim_white_space(quote.substr(2, close - 2)));
  std::optional<std::string_view> default_icon;
  for (const auto& [name, icon] : kKinds)
    if (kind == name) default_icon = icon;
  if (!default_icon) return std::nullopt;

  std::string_view rest = trim_white_space(quote.substr(close + 1));
  size_t space = rest.find(' ');
  // An icon typed before the text replaces the default: "[!NOTE] ✨ Hot" gives "✨" and "Hot".
  if (space != kNotFound && is_icon_word(rest.substr(0, space)))
    return CalloutMarker{std::string(rest.substr(0, space)),
                         trim_white_space(rest.substr(space + 1))};
  // An empty callout is written as its icon alone ("> [!NOTE] ✨ "); a lone word of letters or
  // punctuation stays text.
  if (space == kNotFound && is_emoji_word(rest)) return CalloutMarker{std::string(rest), ""};
  return CalloutMarker{std::string(*default_icon), rest};
}

// Site names are looked for anywhere in the lower-cased address and before the file endings, so a
// vimeo address ending in ".mp4" is "vimeo". An ending counts at the very end alone: "a.mp4?x" is
// "iframe".
std::string embed_provider_for_url(std::string_view address) {
  std::string lower = ascii_lower(address);
  auto contains = [&lower](std::string_view part) { return lower.find(part) != kNotFound; };
  if (contains("youtube.com/") || contains("youtu.be/")) return "youtube";
  if (contains("bilibili.com/") || contains("b23.tv/")) return "bilibili";
  if (contains("vimeo.com/")) return "vimeo";
  if (lower.ends_with(".mp4") || lower.ends_with(".webm") || lower.ends_with(".ogg"))
    return "video";
  return "iframe";
}

// Whatever is not the "iframe" fallback counts as video, so a provider added above for something
// else would count too.
bool is_video_url(std::string_view address) { return embed_provider_for_url(address) != "iframe"; }

std::optional<std::string> url_host(std::string_view address) {
  std::string_view rest;
  if (address.starts_with("https://")) {
    rest = address.substr(8);
  } else if (address.starts_with("http://")) {
    rest = address.substr(7);
  } else {
    return std::nullopt;
  }
  rest = rest.substr(0, rest.find_first_of("/?#"));
  rest = trim_white_space(rest.substr(0, rest.find(':')));
  if (rest.starts_with("www.")) rest.remove_prefix(4);
  if (rest.empty()) return std::nullopt;
  return std::string(rest);
}

}  // namespace quirlo::markdown
