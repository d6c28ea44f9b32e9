// The scanners behind link and tag recognition, shared by both conversion directions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "markdown/text_scan.h"

namespace quirlo::markdown {

// "[label](address)" at the start of a text: the address is untrimmed; consumed runs up to and
// including the ")".
struct MarkdownLink {
  std::string_view label;
  std::string_view address;
  size_t consumed = 0;
};

// Nothing unless the text starts with "[" (but not "[["), its "]" is directly followed by "(",
// and both close before any line break.
std::optional<MarkdownLink> parse_markdown_link(std::string_view text);

// Links at many positions of one text. Brackets and parentheses are matched once for the whole
// text, so a line full of "[" that never close is still read in one pass.
class LinkScanner {
 public:
  explicit LinkScanner(std::string_view text) : text_(text) {}
  std::optional<MarkdownLink> at(size_t position);

 private:
  void match_from(size_t start);

  std::string_view text_;
  size_t start_ = kNotFound;
  std::vector<size_t> closer_;  // by position - start_: the matching "]" or ")", or kNotFound
};

// Where the closing tag of an element ends: the inner text is the first inner_length bytes of
// the text after the opening tag, and consumed includes the closing tag.
struct ClosingTag {
  size_t inner_length = 0;
  size_t consumed = 0;
};

// Tags of the given (lower-case) name match in any ASCII case; nested tags of the same name
// are counted, self-closing ones are not.
std::optional<ClosingTag> find_closing_tag(std::string_view text, std::string_view tag);

// find_closing_tag for many opening tags of one name in one text. A short walk answers most
// calls; when one walks far, the tags of the rest of the text are read once into a table of
// nesting depths, so a text full of opening tags that never close costs one pass, not one pass
// per tag.
class ClosingTagFinder {
 public:
  ClosingTagFinder(std::string_view text, std::string_view lower_tag);
  // For an opening tag that ends just before `start`; positions relative to `start`.
  std::optional<ClosingTag> find(size_t start);

 private:
  // One tag the scan steps over: its text runs from start to end (after its ">"); depth is the
  // change of nesting depth it makes, or in the table the depth after it.
  struct TagEvent {
    size_t start;
    size_t end;
    int64_t depth;
  };
  // The next tag at or after `position`, or nothing when no closing tag can follow.
  std::optional<TagEvent> next_tag(size_t position);
  std::optional<ClosingTag> walk(size_t start, bool& gave_up);
  std::optional<ClosingTag> from_table(size_t start);
  void build_table(size_t origin);

  std::string_view text_;
  size_t tag_size_;
  ForwardSearch opens_;
  ForwardSearch closes_;
  ForwardSearch tag_ends_;
  std::vector<TagEvent> events_;    // the first one stands for the origin itself
  std::vector<size_t> next_lower_;  // by event: the next event of lower depth, or kNotFound
};

}  // namespace quirlo::markdown
