// How "[[title#heading|label]]" is read and written: the one rule the Markdown writers, the page
// reader, the import and the folder link graph share. A "#", "|" or "]" that belongs to the text
// is written behind a backslash ("[[C\# 入门]]", "[[a\]\]b]]"); a backslash before any other
// character is itself, and one that ends a part is followed by a space, which reading trims. A
// backslash before the closing "]]" is itself too, as earlier files wrote it ("[[C:\dir\]]").
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quirlo {

struct WikiLink {
  // The title the link names, tried in order: the whole text, the text before "|", that text
  // cut at each later "#" from the last, then the title cut at the first "#" (each wider one only
  // when a "|" or a "#" cut it). Each is unescaped and trimmed; the last is never blank.
  std::vector<std::string> readings;
  // The heading each reading leaves after it ("" for the whole text and the text before "|").
  std::vector<std::string> reading_headings;
  std::string heading;
  std::string label;
  // The first reading is the whole text, "|" and label included.
  bool barred = false;
  // The title was cut at a "#": its last reading is then matched whole, never as part of a title.
  bool cut_at_heading = false;
};

// What is between "[[" and "]]"; nothing when the title it names is blank or spans a line feed.
std::optional<WikiLink> read_wiki_link(std::string_view inner);

// "[[title#heading|label]]", the label only where it says something other than the title; the
// title comes back from read_wiki_link as its last reading.
std::string wiki_link_markdown(std::string_view title, std::string_view heading,
                               std::string_view label);

// Where the "]]" closing a wiki link whose text starts at `from` (just after its "[[") stands:
// the first "]]" whose "]" is not escaped; npos when there is none.
size_t wiki_link_close(std::string_view text, size_t from);

// wiki_link_close for positions that only grow, each just after a "[[": a close found once
// answers every later such position up to it, so a text full of unclosed "[[" is read once.
class WikiLinkCloses {
 public:
  explicit WikiLinkCloses(std::string_view text) : text_(text) {}
  size_t next(size_t from);

 private:
  std::string_view text_;
  size_t searched_from_ = std::string_view::npos;
  size_t found_at_ = std::string_view::npos;
};

// Calls visit with what stands between each "[[" and its "]]", in order, until a "[[" has no
// close or visit answers false. Linear in the length of the text.
void for_each_wiki_link_text(std::string_view text,
                             const std::function<bool(std::string_view inner)>& visit);

}  // namespace quirlo
