#include "tags/tags.h"

#include <algorithm>

#include "util/unicode.h"

namespace quirlo {

void TagCollector::add(const std::string& page_id, const std::string& tag) {
  auto [found, inserted] = index_.try_emplace(to_lower(tag), entries_.size());
  if (inserted) entries_.push_back(TagEntry{tag, {}});
  std::vector<std::string>& pages = entries_[found->second].page_ids;
  if (std::find(pages.begin(), pages.end(), page_id) == pages.end()) pages.push_back(page_id);
}

std::vector<TagEntry> TagCollector::entries() const {
  std::vector<TagEntry> sorted = entries_;
  std::stable_sort(sorted.begin(), sorted.end(), [](const TagEntry& a, const TagEntry& b) {
    if (a.page_ids.size() != b.page_ids.size()) return a.page_ids.size() > b.page_ids.size();
    return a.tag < b.tag;
  });
  return sorted;
}

}  // namespace quirlo
