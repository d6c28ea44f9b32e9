#include "markdown/scanners.h"

#include <algorithm>

#include "util/unicode.h"

namespace quirlo::markdown {
namespace {

bool is_tag_name_end(char c) {
  return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '/' || c == '>';
}

}  // namespace

std::optional<MarkdownLink> parse_markdown_link(std::string_view text) {
  return LinkScanner(text).at(0);
}

void LinkScanner::match_from(size_t start) {
  start_ = start;
  closer_.assign(text_.size() - start, kNotFound);
  std::vector<size_t> brackets;
  std::vector<size_t> parentheses;
  for (size_t i = start; i < text_.size(); ++i) {
    switch (text_[i]) {
      case '\n':
      case '\r':  // a link never spans lines
        brackets.clear();
        parentheses.clear();
        break;
      case '[':
        brackets.push_back(i);
        break;
      case '(':
        parentheses.push_back(i);
        break;
      case ']':
        if (!brackets.empty()) {
          closer_[brackets.back() - start] = i;
          brackets.pop_back();
        }
        break;
      case ')':
        if (!parentheses.empty()) {
          closer_[parentheses.back() - start] = i;
          parentheses.pop_back();
        }
        break;
      default:
        break;
    }
  }
}

std::optional<MarkdownLink> LinkScanner::at(size_t position) {
  std::string_view rest = text_.substr(position);
  if (rest.empty() || rest[0] != '[' || rest.starts_with("[[")) return std::nullopt;
  // Matching is a property of the text after each opener, so one pass from here serves every
  // later position too.
  if (start_ == kNotFound || position < start_) match_from(position);
  size_t label_end = closer_[position - start_];
  if (label_end == kNotFound || label_end + 1 >= text_.size() || text_[label_end + 1] != '(')
    return std::nullopt;
  size_t address_end = closer_[label_end + 1 - start_];
  if (address_end == kNotFound) return std::nullopt;
  return MarkdownLink{text_.substr(position + 1, label_end - position - 1),
                      text_.substr(label_end + 2, address_end - label_end - 2),
                      address_end + 1 - position};
}

std::optional<ClosingTag> find_closing_tag(std::string_view text, std::string_view tag) {
  return ClosingTagFinder(text, tag).find(0);
}

ClosingTagFinder::ClosingTagFinder(std::string_view text, std::string_view lower_tag)
    : text_(text),
      tag_size_(lower_tag.size()),
      opens_(text, "<" + ascii_lower(lower_tag), true),
      closes_(text, "</" + ascii_lower(lower_tag), true),
      tag_ends_(text, ">") {}

std::optional<ClosingTagFinder::TagEvent> ClosingTagFinder::next_tag(size_t position) {
  while (true) {
    size_t close = closes_.next(position);
    if (close == kNotFound) return std::nullopt;
    size_t open = opens_.next(position);
    if (open != kNotFound && open < close) {
      size_t after_name = open + 1 + tag_size_;
      if (after_name >= text_.size() || !is_tag_name_end(text_[after_name])) {
        position = open + 1;  // a longer name such as "<ul" for "u"
        continue;
      }
      size_t end = tag_ends_.next(open);
      if (end == kNotFound) return std::nullopt;
      return TagEvent{open, end + 1, text_[end - 1] == '/' ? 0 : 1};  // "<u/>" opens nothing
    }
    size_t name_end = close + 2 + tag_size_;
    size_t end = tag_ends_.next(name_end);
    if (end == kNotFound) return std::nullopt;
    // "</u x>" is not a closing tag of "u", but the scan steps over it all the same.
    bool closes = trim_white_space(text_.substr(name_end, end - name_end)).empty();
    return TagEvent{close, end + 1, closes ? -1 : 0};
  }
}

std::optional<ClosingTag> ClosingTagFinder::find(size_t start) {
  if (events_.empty()) {
    bool gave_up = false;
    std::optional<ClosingTag> found = walk(start, gave_up);
    if (!gave_up) return found;
  }
  return from_table(start);
}

std::optional<ClosingTag> ClosingTagFinder::walk(size_t start, bool& gave_up) {
  constexpr int kWalkLimit = 64;
  int64_t depth = 1;
  size_t position = start;
  for (int steps = 0; steps < kWalkLimit; ++steps) {
    std::optional<TagEvent> tag = next_tag(position);
    if (!tag) return std::nullopt;
    depth += tag->depth;
    if (depth == 0) return ClosingTag{tag->start - start, tag->end - start};
    position = tag->end;
  }
  gave_up = true;
  return std::nullopt;
}

// A walk from any point between two tags meets the same tags after it as the table's walk,
// with depths shifted by the depth at that point; its closing tag is the first later tag that
// brings the depth below that point's depth.
std::optional<ClosingTag> ClosingTagFinder::from_table(size_t start) {
  if (events_.empty() || start < events_.front().end) build_table(start);
  auto after =
      std::upper_bound(events_.begin(), events_.end(), start,
                       [](size_t position, const TagEvent& e) { return position < e.end; });
  size_t index = static_cast<size_t>(after - events_.begin()) - 1;
  // Past the last tag the walk stopped: no closing tag follows anywhere.
  if (index + 1 == events_.size()) return std::nullopt;
  if (events_[index + 1].start < start) {  // inside a tag: read again from here
    build_table(start);
    index = 0;
  }
  size_t close = next_lower_[index];
  if (close == kNotFound) return std::nullopt;
  return ClosingTag{events_[close].start - start, events_[close].end - start};
}

void ClosingTagFinder::build_table(size_t origin) {
  events_.assign(1, TagEvent{origin, origin, 0});
  for (std::optional<TagEvent> tag = next_tag(origin); tag; tag = next_tag(tag->end)) {
    tag->depth += events_.back().depth;
    events_.push_back(*tag);
  }
  next_lower_.assign(events_.size(), kNotFound);
  std::vector<size_t> pending;
  for (size_t i = events_.size(); i-- > 0;) {
    while (!pending.empty() && events_[pending.back()].depth >= events_[i].depth)
      pending.pop_back();
    if (!pending.empty()) next_lower_[i] = pending.back();
    pending.push_back(i);
  }
}

}  // namespace quirlo::markdown
