// How "[[title#heading|label]]" is read and written. A "#" or "|" that belongs to the title is
// written behind a backslash: "[[C\# 入门]]".
#pragma once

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
  std::string heading;
  std::string label;
  // The title was cut at a "#": its last reading is then matched whole, never as part of a title.
  bool cut_at_heading = false;
};

// What is between "[[" and "]]"; nothing when the title it names is blank or spans a line feed.
std::optional<WikiLink> read_wiki_link(std::string_view inner);

// "[[title#heading|label]]", the label only where it says something other than the title; the
// title comes back from read_wiki_link as its last reading.
std::string wiki_link_markdown(std::string_view title, std::string_view heading,
                               std::string_view label);

}  // namespace quirlo
