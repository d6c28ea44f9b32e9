// Plain text of an HTML fragment, as stored for search and links.
#pragma once

#include <string>
#include <string_view>

namespace quirlo {

// Drops tags (a "<br>" becomes a line feed) and decodes the basic entities.
std::string html_to_text(std::string_view html);
// html_to_text with white space trimmed at both ends.
std::string html_to_plain_text(std::string_view html);
// The six basic entities; "&amp;" last, so "&amp;lt;" stays the text "&lt;".
std::string decode_html_entities(std::string_view text);

}  // namespace quirlo
