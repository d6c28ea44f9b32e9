// The list of tags across the workspace.
#pragma once

#include <string>
#include <vector>

namespace quirlo {

struct TagEntry {
  std::string tag;                    // as first met
  std::vector<std::string> page_ids;  // each once
};

// Most pages first; equal counts by tag text in byte order.
void sort_tag_entries(std::vector<TagEntry>& entries);

}  // namespace quirlo
