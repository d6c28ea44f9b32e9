#include "tags/tags.h"

#include <algorithm>

namespace quirlo {

void sort_tag_entries(std::vector<TagEntry>& entries) {
  std::stable_sort(entries.begin(), entries.end(), [](const TagEntry& a, const TagEntry& b) {
    if (a.page_ids.size() != b.page_ids.size()) return a.page_ids.size() > b.page_ids.size();
    return a.tag < b.tag;
  });
}

}  // namespace quirlo
