// The single-file HTML document: images embedded, unsafe links and raw HTML neutralised.
#include <array>

#include "export/export.h"
#include "export/export_text.h"
#include "export/markdown_events.h"
#include "util/base64.h"
#include "util/unicode.h"

namespace quirlo {
namespace {

using namespace export_detail;

// Written into the page's style element as it stands, without escaping, so it must not contain
// that element's closing tag. Keeping it inline lets the page work as one file.
constexpr std::string_view kStylesheet =
    "\n"
    "  :root { color-scheme: light; }\n"
    "  body { margin: 0; background: #fff; color: #1f2328; font: 16px/1.75 -apple-system, "
    "\"Segoe UI\", \"PingFang SC\", \"Microsoft YaHei\", \"Noto Sans CJK SC\", sans-serif; }\n"
    "  main { max-width: 760px; margin: 0 auto; padding: 48px 28px 80px; }\n"
    "  h1 { font-size: 2em; line-height: 1.25; margin: 0 0 .6em; }\n"
    "  h2 { font-size: 1.5em; margin: 1.6em 0 .5em; }\n"
    "  h3 { font-size: 1.2em; margin: 1.4em 0 .4em; }\n"
    "  p, ul, ol, blockquote, pre, table { margin: 0 0 1em; }\n"
    "  a { color: #2383e2; }\n"
    "  img { max-width: 100%; border-radius: 6px; }\n"
    "  blockquote { margin-left: 0; padding: 2px 16px; border-left: 3px solid #d0d7de; color: "
    "#57606a; }\n"
    "  code { font-family: \"DejaVu Sans Mono\", \"Noto Sans Mono CJK SC\", \"JetBrains Mono\", "
    "Consolas, Menlo, monospace; font-size: .88em; "
    "background: #f3f4f6; padding: 2px 5px; border-radius: 4px; }\n"
    "  pre { background: #f6f8fa; padding: 14px 16px; border-radius: 8px; overflow-x: auto; }\n"
    "  pre code { background: none; padding: 0; }\n"
    "  table { border-collapse: collapse; width: 100%; font-size: .95em; }\n"
    "  th, td { border: 1px solid #d0d7de; padding: 6px 10px; text-align: left; vertical-align: "
    "top; }\n"
    "  th { background: #f6f8fa; }\n"
    "  hr { border: none; border-top: 1px solid #d0d7de; margin: 2em 0; }\n"
    "  li > input[type=checkbox] { margin-right: 6px; }\n"
    "  footer { margin-top: 48px; color: #8c959f; font-size: 12px; }\n"
    "  @media print { main { padding: 0; } a { color: inherit; } footer { display: none; } }\n";

// Complete tags in lower case and without attributes. The array size must match the list: with a
// larger size the spare places would be empty strings, and blank HTML text would then count as
// allowed.
constexpr std::array<std::string_view, 17> kAllowedTags = {
    "<u>",     "</u>",      "<br>",       "<br/>",     "<br />",    "<sub>",
    "</sub>",  "<sup>",     "</sup>",     "<kbd>",     "</kbd>",    "<mark>",
    "</mark>", "<details>", "</details>", "<summary>", "</summary>"};

bool is_allowed_inline_html(std::string_view html) {
  // The whole trimmed piece must equal an entry, so "<BR>" passes while "<u class=x>" or a tag
  // with text behind it does not. Only this copy is lowered; the event keeps its spelling.
  std::string tag = ascii_lower(trim_white_space(html));
  for (std::string_view allowed : kAllowedTags) {
    if (tag == allowed) return true;
  }
  return false;
}

// The title escaped as the document's title element wants it; an apostrophe stays.
std::string escape_title(std::string_view title) { return escape_html(title, Markup::html); }

// Changes the events in place and has to run before rendering, which writes what it finds in them.
void filter_export_events(std::vector<MdEvent>& events) {
  for (MdEvent& event : events) {
    if (event.enters(MD_SPAN_A) && is_unsafe_url(event.text, false)) {
      // The link's text stays, and its target becomes the page itself.
      event.text = "#";
    } else if (event.enters(MD_SPAN_IMG) && is_unsafe_url(event.text, true)) {
      event.text.clear();
    } else if (event.is_text(MD_TEXT_HTML) && !is_allowed_inline_html(event.text)) {
      // Only the type changes. As normal text the tag is escaped by the renderer and shows up
      // literally instead of acting as markup.
      event.type = MD_TEXT_NORMAL;
    }
  }
}

}  // namespace

namespace export_detail {

// Local image references as data URLs, by a plain scan of the text.
std::string inline_local_images(std::string_view markdown) {
  std::string out;
  size_t at = 0;
  while (true) {
    size_t start = markdown.find("![", at);
    if (start == std::string_view::npos) break;
    out.append(markdown.substr(at, start - at));
    size_t middle = markdown.find("](", start);
    // Without a "](" there is no point in looking for the bracket, so npos is passed on and the
    // reference is left alone.
    size_t close = middle == std::string_view::npos ? middle : markdown.find(')', middle + 2);
    if (close != std::string_view::npos) {
      std::string_view source = markdown.substr(middle + 2, close - middle - 2);
      // Data URLs are embedded already, and the "http" prefix covers https too. A line feed in the
      // source means the brackets found do not enclose a single path.
      bool left_alone = source.starts_with("data:") || source.starts_with("http") ||
                        source.find('\n') != std::string_view::npos;
      std::optional<ImageBytes> image;
      if (!left_alone) image = image_src_to_bytes(source);
      if (image) {
        // Copies the part up to the alternative text's end and writes a new destination. For
        // "![x](a.png)" start is 0, middle 3 and close 10: "![x" is kept and the scan goes on at
        // 11.
        out.append(markdown.substr(start, middle - start));
        out += "](data:" + image->mime + ";base64," + encode_base64(image->bytes) + ")";
        at = close + 1;
        continue;
      }
    }
    // Nothing was replaced, so just these two characters are copied and the scan resumes right
    // behind them. That way it moves forward in every round and still finds a reference that
    // begins inside the skipped one.
    out += "![";
    at = start + 2;
  }
  out.append(markdown.substr(at));
  return out;
}

}  // namespace export_detail

std::string markdown_to_html_document(std::string_view title, std::string_view markdown,
                                      std::string_view footer_domain) {
  // Images are embedded before parsing, so the events already carry data URLs. The filter then
  // sees those as well; it accepts SVG data for images, so a local SVG survives it.
  std::vector<MdEvent> events =
      parse_markdown_events(export_detail::inline_local_images(markdown), kExportFlags);
  filter_export_events(events);
  std::string body = render_events_html(events, Markup::html);
  std::string out;
  out.reserve(body.size() + 2048);
  out += "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n";
  out += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  out += "<title>" + escape_title(title) + "</title>\n";
  out += "<style>";
  out += kStylesheet;
  out += "</style>\n</head>\n<body>\n<main>\n";
  // Goes in without escaping because the renderer has escaped the text already; a second pass
  // would show the tags as text.
  out += body;
  out += "</main>\n<footer>由栖页笔记导出";
  // The separator is written only together with a domain, so an empty one leaves no dangling dot
  // in the footer.
  if (!footer_domain.empty()) out += " · " + escape_title(footer_domain);
  out += "</footer>\n</body>\n</html>\n";
  return out;
}

}  // namespace quirlo
