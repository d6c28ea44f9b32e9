/*
 * Compares two tags for sorting; identical ones give false, as a strict ordering requires.
 */
#include "tags/tags.h"

namespace quirlo {

bool tag_listed_before(size_t pages, std::string_view tag, size_t other_pages,
                       std::string_view other_tag) {
  if (pages != other_pages) return pages > other_pages;
  return tag < other_tag;
}

}  // namespace quirlo
