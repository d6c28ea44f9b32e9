// Tags written in page text as "#tag", and their list across the workspace.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quirlo {

inline constexpr size_t kMaxTagLength = 50;

// The tags of one text in reading order, without their "#"; a tag whose lower-case form came
// earlier in the text is left out.
std::vector<std::string> extract_tags(std::string_view text);

struct TagEntry {
  std::string tag;                    // as first met
  std::vector<std::string> page_ids;  // each once, in order of first occurrence
};

// Merges tags across pages regardless of letter case. Feed texts in reading order: the first
// occurrence of a tag decides how it is written and the order of its pages.
class TagCollector {
 public:
  void add(const std::string& page_id, std::string_view text);
  // Most pages first; equal counts by tag text in byte order.
  std::vector<TagEntry> entries() const;

 private:
  std::unordered_map<std::string, size_t> index_;  // lower-cased tag to its place in entries_
  std::vector<TagEntry> entries_;                  // in order of first occurrence
};

}  // namespace quirlo
