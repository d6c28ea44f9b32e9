// The list of tags across the workspace.
#pragma once

#include <cstddef>
#include <string_view>

namespace quirlo {

// The order of the list: most pages first; equal counts by tag text in byte order.
bool tag_listed_before(size_t pages, std::string_view tag, size_t other_pages,
                       std::string_view other_tag);

}  // namespace quirlo
