// The list of tags across the workspace.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

namespace quirlo {

struct TagEntry {
  std::string tag;                    // as first met
  std::vector<std::string> page_ids;  // each once, in order of first occurrence
};

// Merges tags across pages regardless of letter case. Feed tags in reading order: the first
// occurrence of a tag decides how it is written and the order of its pages.
class TagCollector {
 public:
  void add(const std::string& page_id, const std::string& tag);
  // Most pages first; equal counts by tag text in byte order.
  std::vector<TagEntry> entries() const;

 private:
  std::unordered_map<std::string, size_t> index_;  // lower-cased tag to its place in entries_
  std::vector<TagEntry> entries_;                  // in order of first occurrence
};

}  // namespace quirlo
