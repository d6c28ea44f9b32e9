/*
 * Turns text into forms that HTML, XML and document titles can carry, and collects a document's
 * images under package names. The escapers share one entity routine, run after forbidden
 * characters are dropped where the target is XML. The title rule parses just the first line and
 * reuses the tag and emoji strippers on it. Images are loaded once and later found by their source
 * string, so a lookup must use the spelling the events carried.
 */
#include "export/export_text.h"

#include <algorithm>

#include "export/export.h"
#include "util/unicode.h"

#include <ctime>

namespace quirlo::export_detail {
namespace {

// The second range also holds plain symbols, so a check mark such as U+2713 is removed along with
// the pictures.
bool is_emoji_piece(char32_t c) {
  return (c >= 0x1F000 && c <= 0x1FAFF) || (c >= 0x2600 && c <= 0x27BF) ||
         (c >= 0xFE00 && c <= 0xFE0F) || c == 0x200D;
}

// Whatever is not matched above the last line is named svg, so another image type needs its own
// line here.
std::string_view image_extension(std::string_view mime) {
  if (mime == "image/png") return "png";
  if (mime == "image/jpeg") return "jpg";
  if (mime == "image/gif") return "gif";
  if (mime == "image/webp") return "webp";
  return "svg";
}

}  // namespace

std::string drop_xml_forbidden(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // The unsigned value matters: where char is signed, the bytes of multi-byte UTF-8 are negative
    // and would pass the test for being below 0x20, which would drop them.
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') continue;
    // U+FFFE and U+FFFF are EF BF BE and EF BF BF.
    if (c == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
        (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xBE) {
      // Two bytes are skipped here and the third by the loop's own step.
      i += 2;
      continue;
    }
    out += static_cast<char>(c);
  }
  return out;
}

std::string escape_markup(std::string_view text, bool apostrophe) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  // One pass from input to output, so the ampersand of an entity just written is not escaped
  // again. An entity already in the input is: its ampersand is treated like any other.
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += apostrophe ? "&apos;" : "'";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string escape_html(std::string_view text, Markup markup) {
  if (markup == Markup::xhtml) return escape_markup(drop_xml_forbidden(text), false);
  return escape_markup(text, false);
}

std::string escape_xml_text(std::string_view text) {
  return escape_markup(drop_xml_forbidden(text), true);
}

// Quotes are not looked at, and a "<" that is never closed hides the rest: "a < b" gives "a ".
std::string strip_html_tags(std::string_view text) {
  std::string out;
  bool inside = false;
  for (char c : text) {
    if (c == '<') {
      inside = true;
    } else if (c == '>') {
      inside = false;
    } else if (!inside) {
      out += c;
    }
  }
  return out;
}

std::string strip_emoji(std::string_view text) {
  std::u32string points = to_code_points(text);
  std::erase_if(points, is_emoji_piece);
  return from_code_points(points);
}

std::string strip_emoji_and_trim(std::string_view text) {
  // Trimming comes second because removing an emoji leaves its space behind: "🚀 Launch" becomes "
  // Launch" and then "Launch".
  return std::string(trim_white_space(strip_emoji(text)));
}

TitledMarkdown strip_leading_title_heading(std::string_view title, std::string_view markdown) {
  std::string_view rest = trim_white_space_start(markdown);
  // "## A" fails this test as well, since its second character is no space.
  if (!rest.starts_with("# ")) return {std::string(title), std::string(markdown)};
  // Without a line feed this is npos, and substr then takes the whole rest: "# only" gives the
  // title "only" and an empty text.
  const size_t line_end = rest.find('\n');
  std::string heading;
  int images = 0;  // an image's alternative text is no title
  for (const MdEvent& event : parse_markdown_events(rest.substr(0, line_end), kExportMathFlags)) {
    if (event.enters(MD_SPAN_IMG)) ++images;
    if (event.leaves(MD_SPAN_IMG)) --images;
    if (event.kind != EventKind::text || images > 0) continue;
    // Inline HTML shows as its text, as the writers show it in the body.
    heading += event.is_text(MD_TEXT_HTML) ? strip_html_tags(event.text) : event.text;
  }
  heading = strip_emoji_and_trim(heading);
  // A heading with nothing to show as a title (an image, emoji alone) stays in the text.
  if (heading.empty()) return {std::string(title), std::string(markdown)};
  return {std::move(heading), line_end == std::string_view::npos
                                  ? std::string()
                                  : std::string(rest.substr(line_end + 1))};
}

bool is_unsafe_url(std::string_view destination, bool image) {
  std::string normal;
  // Spaces and controls are dropped and ASCII letters lowered before the prefixes are compared, so
  // a tab or a capital inside a scheme does not hide it: "JAVA\tSCRIPT:x" is tested as
  // "javascript:x".
  for (char32_t c : to_code_points(destination)) {
    if (c <= 32 || (c >= 127 && c <= 159)) continue;
    if (c >= 'A' && c <= 'Z') c = c - 'A' + 'a';
    append_utf8(normal, c);
  }
  if (normal.starts_with("javascript:") || normal.starts_with("vbscript:") ||
      normal.starts_with("data:text/html"))
    return true;
  // An SVG opened from a link is a document of its own whose scripts can run; shown as an image it
  // runs none, so only links refuse it.
  return !image && normal.starts_with("data:image/svg+xml");
}

std::vector<ExportImage> extract_export_images(const std::vector<MdEvent>& events,
                                               std::string_view dir) {
  std::vector<ExportImage> images;
  // Sources that failed once are remembered, so a broken image used many times is tried a single
  // time.
  std::vector<std::string> unreadable;
  for (const MdEvent& event : events) {
    if (!event.enters(MD_SPAN_IMG)) continue;
    if (find_export_image(images, event.text) != nullptr) continue;
    if (std::find(unreadable.begin(), unreadable.end(), event.text) != unreadable.end()) continue;
    std::optional<ImageBytes> loaded = image_src_to_bytes(event.text);
    if (!loaded) {
      unreadable.push_back(event.text);
      continue;
    }
    // The number follows the images kept so far, so failures leave no gap: if the first of two
    // sources cannot be read, the second becomes image1.
    std::string name = std::string(dir) + "/image" + std::to_string(images.size() + 1) + "." +
                       std::string(image_extension(loaded->mime));
    images.push_back({event.text, std::move(name), loaded->mime, std::move(loaded->bytes)});
  }
  return images;
}

// The pointer leads into the caller's vector and holds only until that vector changes or goes
// away; null means the source was unreadable or not collected.
const ExportImage* find_export_image(const std::vector<ExportImage>& images,
                                     std::string_view source) {
  for (const ExportImage& image : images) {
    if (image.source == source) return &image;
  }
  return nullptr;
}

namespace {

std::tm utc_now() {
  std::time_t now = std::time(nullptr);
  std::tm parts{};
  gmtime_r(&now, &parts);
  return parts;
}

std::string two_digits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

}  // namespace

std::string utc_stamp_now() {
  std::tm t = utc_now();
  // tm_year counts from 1900 and tm_mon from 0, so 126 and 0 give "2026-01".
  return std::to_string(t.tm_year + 1900) + "-" + two_digits(t.tm_mon + 1) + "-" +
         two_digits(t.tm_mday) + "T" + two_digits(t.tm_hour) + ":" + two_digits(t.tm_min) + ":" +
         two_digits(t.tm_sec) + "Z";
}

// English names whatever the process locale is.
std::string rfc2822_now() {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm t = utc_now();
  return std::string(kDays[t.tm_wday]) + ", " + two_digits(t.tm_mday) + " " + kMonths[t.tm_mon] +
         " " + std::to_string(t.tm_year + 1900) + " " + two_digits(t.tm_hour) + ":" +
         two_digits(t.tm_min) + ":" + two_digits(t.tm_sec) + " +0000";
}

}  // namespace quirlo::export_detail
