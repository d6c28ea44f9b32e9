// Text rules the writers share: escaping, stripping, images named inside a package.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "export/markdown_events.h"

namespace quirlo::export_detail {

// Drops what XML 1.0 forbids: C0 controls but tab, line feed and carriage return; U+FFFE, U+FFFF.
std::string drop_xml_forbidden(std::string_view text);
// "&", "<", ">", the double quote and, when asked, the apostrophe as entities.
std::string escape_markup(std::string_view text, bool apostrophe);
// "&", "<", ">" and the double quote as entities; in XHTML also without forbidden characters.
std::string escape_html(std::string_view text, Markup markup);
// The five XML entities, without forbidden characters.
std::string escape_xml_text(std::string_view text);
// Every "<" up to the next ">" removed; a lone ">" too.
std::string strip_html_tags(std::string_view text);
// Emoji, variation selectors and joiners removed, then trimmed.
std::string strip_emoji(std::string_view text);
std::string strip_emoji_and_trim(std::string_view text);
struct TitledMarkdown {
  std::string title;
  std::string text;
};
// A first "# " line (leading white space ignored for the test) is the document's title: it leaves
// the text and its words, emoji removed, become the title. Without one, or when it shows no words,
// the given title and the whole text.
TitledMarkdown strip_leading_title_heading(std::string_view title, std::string_view markdown);

// Unsafe destinations: script schemes, HTML data and, for links, SVG data.
bool is_unsafe_url(std::string_view destination, bool image);

struct ExportImage {
  std::string source;        // as written in the Markdown
  std::string package_name;  // "{dir}/image{n}.{ext}"
  std::string mime;
  std::string bytes;
};
// The readable images of the Markdown in order, one per distinct source.
std::vector<ExportImage> extract_export_images(const std::vector<MdEvent>& events,
                                               std::string_view dir);
const ExportImage* find_export_image(const std::vector<ExportImage>& images,
                                     std::string_view source);

}  // namespace quirlo::export_detail

namespace quirlo::export_detail {

// The current UTC time as "2026-01-31T08:05:09Z" and as "Sat, 31 Jan 2026 08:05:09 +0000".
std::string utc_stamp_now();
std::string rfc2822_now();

}  // namespace quirlo::export_detail
