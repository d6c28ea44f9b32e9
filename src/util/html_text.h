// Plain text of an HTML fragment, as stored for search and links.
#pragma once

#include <string>
#include <string_view>

namespace quirlo {

// Drops tags (a "<br>" becomes a line feed), decodes the basic entities and trims white space.
std::string html_to_plain_text(std::string_view html);

}  // namespace quirlo
