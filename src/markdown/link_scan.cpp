#include "markdown/link_scan.h"

#include <string>

#include <unicode/utf8.h>

#include "db/wiki_link.h"
#include "util/unicode.h"

namespace quirlo {
namespace {

constexpr size_t kNone = std::string_view::npos;

// Inline code is dropped; each backtick becomes a space.
std::string without_inline_code(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  bool inside_code = false;
  for (char c : line) {
    if (c == '`') {
      out += ' ';
      inside_code = !inside_code;
    } else if (!inside_code) {
      out += c;
    }
  }
  return out;
}

bool visit_wiki_targets(std::string_view line,
                        const std::function<bool(LinkKind, std::string_view)>& visit) {
  bool go_on = true;
  for_each_wiki_link_text(line, [&](std::string_view inner) {
    if (!trim_white_space(inner).empty()) go_on = visit(LinkKind::wiki, inner);
    return go_on;
  });
  return go_on;
}

// The first stop at or after a position, for positions that only grow: a stop found once
// answers every later position up to it, so the line is searched once in all.
class ForwardStop {
 public:
  ForwardStop(std::string_view line, bool (*is_stop)(std::string_view, size_t, size_t&))
      : line_(line), is_stop_(is_stop) {}

  size_t at_or_after(size_t position) {
    if (searched_ && position <= stop_) return stop_;
    size_t i = position;
    while (i < line_.size()) {
      size_t next = i;
      if (is_stop_(line_, i, next)) break;
      i = next;
    }
    searched_ = true;
    stop_ = i;  // line_.size() when there is none
    return stop_;
  }

 private:
  std::string_view line_;
  bool (*is_stop_)(std::string_view, size_t, size_t&);
  bool searched_ = false;
  size_t stop_ = 0;
};

// A Markdown link target ends at ")" or at white space.
bool ends_plain_target(std::string_view line, size_t i, size_t& next) {
  UChar32 c = 0;
  auto at = static_cast<int32_t>(i);
  U8_NEXT(reinterpret_cast<const uint8_t*>(line.data()), at, static_cast<int32_t>(line.size()), c);
  next = static_cast<size_t>(at);
  return c == ')' || (c >= 0 && is_white_space(static_cast<char32_t>(c)));
}

bool ends_angle_target(std::string_view line, size_t i, size_t& next) {
  next = i + 1;
  return line[i] == '>';
}

bool visit_markdown_targets(std::string_view line,
                            const std::function<bool(LinkKind, std::string_view)>& visit) {
  ForwardStop plain_end(line, ends_plain_target);
  ForwardStop angle_end(line, ends_angle_target);
  for (size_t at = line.find("]("); at != kNone; at = line.find("](", at + 2)) {
    size_t start = at + 2;
    std::string_view target;
    if (start < line.size() && line[start] == '<') {
      size_t close = angle_end.at_or_after(start + 1);
      if (close == line.size()) continue;  // no ">": no target
      target = line.substr(start + 1, close - start - 1);
    } else {
      target = line.substr(start, plain_end.at_or_after(start) - start);
    }
    if (!target.empty() && !visit(LinkKind::markdown, target)) return false;
  }
  return true;
}

}  // namespace

void scan_link_targets(std::string_view text,
                       const std::function<bool(LinkKind, std::string_view)>& visit) {
  std::string_view fence;  // the marker of the open fence, empty outside one
  size_t line_start = 0;
  while (line_start <= text.size()) {
    size_t line_end = text.find('\n', line_start);
    if (line_end == kNone) line_end = text.size();
    std::string_view line = text.substr(line_start, line_end - line_start);
    line_start = line_end + 1;

    std::string_view trimmed = trim_white_space_start(line);
    if (!fence.empty()) {
      if (trimmed.starts_with(fence)) fence = {};
      continue;
    }
    if (trimmed.starts_with("```") || trimmed.starts_with("~~~")) {
      fence = trimmed.substr(0, 3);
      continue;
    }
    std::string searched = without_inline_code(line);
    if (!visit_wiki_targets(searched, visit) || !visit_markdown_targets(searched, visit)) return;
  }
}

}  // namespace quirlo
