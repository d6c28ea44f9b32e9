// The links written in a Markdown file: wiki links "[[target#heading|alias]]" and Markdown links
// "[text](target)", outside fenced blocks and inline code.
#pragma once

#include <functional>
#include <string_view>

namespace quirlo {

enum class LinkKind { wiki, markdown };

// Calls visit for every link in reading order, a line's wiki links (all that stands between "[["
// and "]]", read by read_wiki_link) before its Markdown targets. The view is valid only during the
// call; returning false stops the scan. The work is linear in the length of the text, also for
// lines full of unclosed "[[" or "](".
void scan_link_targets(std::string_view text,
                       const std::function<bool(LinkKind, std::string_view)>& visit);

}  // namespace quirlo
