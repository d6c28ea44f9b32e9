// Tags written in text as "#tag".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quirlo {

inline constexpr size_t kMaxTagLength = 50;

// The tags of one text in reading order, without their "#"; a tag whose lower-case form came
// earlier in the text is left out.
std::vector<std::string> extract_tags(std::string_view text);

}  // namespace quirlo
