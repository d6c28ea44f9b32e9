#include "db/wiki_link.h"

#include "util/unicode.h"

namespace quirlo {
namespace {

bool is_mark(char c) { return c == '#' || c == '|'; }

// Where `mark` stands not behind a backslash.
std::vector<size_t> unescaped_positions(std::string_view text, char mark) {
  std::vector<size_t> at;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && is_mark(text[i + 1])) {
      ++i;
    } else if (text[i] == mark) {
      at.push_back(i);
    }
  }
  return at;
}

std::string unescaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && is_mark(text[i + 1])) ++i;
    out += text[i];
  }
  return std::string(trim_white_space(out));
}

// Written so that read_wiki_link reads it back.
std::string escape_wiki_title(std::string_view title) {
  std::string out;
  out.reserve(title.size() + 4);
  for (char c : title) {
    if (is_mark(c)) out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

std::optional<WikiLink> read_wiki_link(std::string_view inner) {
  const std::vector<size_t> bars = unescaped_positions(inner, '|');
  const size_t bar = bars.empty() ? std::string_view::npos : bars.front();
  const std::string_view named = inner.substr(0, bar);
  const std::vector<size_t> hashes = unescaped_positions(named, '#');
  std::string title = unescaped(named.substr(0, hashes.empty() ? named.size() : hashes.front()));
  if (title.empty() || title.find('\n') != std::string::npos) return std::nullopt;
  WikiLink link;
  // Titles are one line: a wider reading across a line feed is none.
  auto add_wider = [&](std::string reading) {
    if (!reading.empty() && reading.find('\n') == std::string::npos)
      link.readings.push_back(std::move(reading));
  };
  if (bar != std::string_view::npos) {
    add_wider(unescaped(inner));
    link.label = trim_white_space(inner.substr(bar + 1));
  }
  if (!hashes.empty()) {
    add_wider(unescaped(named));
    // A title that holds "#" itself, cut at a later one ("[[C# 入门#第一节]]").
    for (size_t i = hashes.size(); i-- > 1;) add_wider(unescaped(named.substr(0, hashes[i])));
    link.heading = unescaped(named.substr(hashes.front() + 1));
    link.cut_at_heading = true;
  }
  link.readings.push_back(std::move(title));
  return link;
}

std::string wiki_link_markdown(std::string_view title, std::string_view heading,
                               std::string_view label) {
  std::string out = "[[" + escape_wiki_title(title);
  if (!heading.empty()) out += "#" + escape_wiki_title(heading);
  if (!label.empty() && to_lower(label) != to_lower(title)) out += "|" + std::string(label);
  return out + "]]";
}

}  // namespace quirlo
