// Which addresses from imported Markdown may be stored as links or image sources.
#pragma once

#include <string_view>

namespace quirlo::markdown {

// Links keep only the web and mail schemes and the program's own forms: relative paths,
// "#" anchors and "quirlo:" references. Any other scheme (javascript:, data:, file:, custom
// application schemes) could run code or open programs when the link is clicked.
bool is_allowed_link_address(std::string_view address);

// Image sources may be local paths, file and data URLs, but never a scripting scheme or an HTML
// document. SVG data is allowed: an image is only ever shown as an <img> source, where an SVG's
// scripts do not run (links still refuse it).
bool is_script_address(std::string_view address);

}  // namespace quirlo::markdown
