#include "db/wiki_link.h"

#include "util/unicode.h"

namespace quirlo {
namespace {

bool is_escapable(char c) { return c == '#' || c == '|' || c == ']'; }

// Whether the backslash at i escapes the next character. Before "]]" and no third "]" it is the
// last character of a title written before "]" was escaped ("[[C:\dir\]]").
bool escapes_at(std::string_view text, size_t i) {
  if (text[i] != '\\' || i + 1 >= text.size() || !is_escapable(text[i + 1])) return false;
  const bool closes = text[i + 1] == ']' && i + 2 < text.size() && text[i + 2] == ']';
  return !closes || (i + 3 < text.size() && text[i + 3] == ']');
}

// Where `mark` stands not behind a backslash.
std::vector<size_t> unescaped_positions(std::string_view text, char mark) {
  std::vector<size_t> at;
  for (size_t i = 0; i < text.size(); ++i) {
    if (escapes_at(text, i)) {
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
    if (escapes_at(text, i)) ++i;
    out += text[i];
  }
  return std::string(trim_white_space(out));
}

// Written so that read_wiki_link reads it back.
std::string escape_wiki_text(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 4);
  for (char c : text) {
    if (is_escapable(c)) out += '\\';
    out += c;
  }
  // A last backslash would escape the mark after it; the space is trimmed on reading.
  if (!out.empty() && out.back() == '\\') out += ' ';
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
  auto add_wider = [&](std::string reading, std::string heading) {
    if (!reading.empty() && reading.find('\n') == std::string::npos) {
      link.readings.push_back(std::move(reading));
      link.reading_headings.push_back(std::move(heading));
    }
  };
  if (bar != std::string_view::npos) {
    add_wider(unescaped(inner), "");
    link.barred = !link.readings.empty();
    link.label = unescaped(inner.substr(bar + 1));
  }
  if (!hashes.empty()) {
    add_wider(unescaped(named), "");
    // A title that holds "#" itself, cut at a later one ("[[C# 入门#第一节]]").
    for (size_t i = hashes.size(); i-- > 1;)
      add_wider(unescaped(named.substr(0, hashes[i])), unescaped(named.substr(hashes[i] + 1)));
    link.heading = unescaped(named.substr(hashes.front() + 1));
    link.cut_at_heading = true;
  }
  link.readings.push_back(std::move(title));
  link.reading_headings.push_back(link.heading);
  return link;
}

std::string wiki_link_markdown(std::string_view title, std::string_view heading,
                               std::string_view label) {
  std::string out = "[[" + escape_wiki_text(title);
  if (!heading.empty()) out += "#" + escape_wiki_text(heading);
  if (!label.empty() && to_lower(label) != to_lower(title)) out += "|" + escape_wiki_text(label);
  return out + "]]";
}

size_t wiki_link_close(std::string_view text, size_t from) {
  for (size_t i = from; i + 1 < text.size(); ++i) {
    if (escapes_at(text, i)) {
      ++i;
    } else if (text[i] == ']' && text[i + 1] == ']') {
      return i;
    }
  }
  return std::string_view::npos;
}

size_t WikiLinkCloses::next(size_t from) {
  // A search from an earlier position passes every later "[[" as a search from there would
  // (a "[" never escapes), so it meets the same close.
  bool known = searched_from_ != std::string_view::npos && from >= searched_from_ &&
               (found_at_ == std::string_view::npos || from <= found_at_);
  if (!known) {
    searched_from_ = from;
    found_at_ = wiki_link_close(text_, from);
  }
  return found_at_;
}

void for_each_wiki_link_text(std::string_view text,
                             const std::function<bool(std::string_view inner)>& visit) {
  size_t from = 0;
  while (true) {
    const size_t open = text.find("[[", from);
    if (open == std::string_view::npos) return;
    const size_t close = wiki_link_close(text, open + 2);
    if (close == std::string_view::npos) return;  // no later "[[" can close either
    if (!visit(text.substr(open + 2, close - open - 2))) return;
    from = close + 2;
  }
}

}  // namespace quirlo
