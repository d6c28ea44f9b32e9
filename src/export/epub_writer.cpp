// An EPUB 3 book of one chapter, a navigation document from its headings, one style sheet and
// the images the text embeds. The book passes the EPUB checker and carries no script.
#include "export/export.h"
#include "export/export_text.h"
#include "export/image_convert.h"
#include "export/markdown_events.h"
#include "export/zip_writer.h"
#include "util/random.h"
#include "util/unicode.h"

namespace quirlo {
namespace {

using namespace export_detail;

constexpr std::string_view kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
constexpr std::string_view kXhtmlStart =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE html>\n"
    "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\" "
    "lang=\"zh-CN\" xml:lang=\"zh-CN\">\n";
constexpr std::string_view kContainer =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">\n"
    "<rootfiles><rootfile full-path=\"OEBPS/content.opf\" "
    "media-type=\"application/oebps-package+xml\"/></rootfiles>\n"
    "</container>\n";
constexpr std::string_view kStyle =
    "body{font-family:serif;line-height:1.7;margin:0 5%;}h1,h2,h3{font-family:sans-serif;"
    "line-height:1.3;}h1{font-size:1.6em;}h2{font-size:1.3em;}h3{font-size:1.1em;}img{max-width:"
    "100%;}pre{white-space:pre-wrap;background:#f4f4f4;padding:.6em;font-size:.85em;}code{font-"
    "family:monospace;}blockquote{margin-left:0;padding-left:1em;border-left:3px solid #ccc;color:"
    "#555;}table{border-collapse:collapse;}th,td{border:1px solid #bbb;padding:.2em .5em;}";

struct NavEntry {
  // The fragment nav_xhtml links to, "h" plus the heading's running number, so it must agree with
  // the number rewrite_events puts in that heading event's anchor.
  std::string anchor;
  // From 1 to 3.
  int depth;
  std::string text;
};

// A reading system follows only absolute web and mail links out of the book.
bool is_outside_link(std::string_view destination) {
  std::string lower = ascii_lower(trim_white_space(destination));
  return !is_unsafe_url(destination, false) &&
         (lower.starts_with("http://") || lower.starts_with("https://") ||
          lower.starts_with("mailto:"));
}

struct Chapter {
  std::vector<MdEvent> events;
  std::vector<NavEntry> nav;
};

// One pass that edits the events in place and gathers the navigation entries on the way. The
// images must be the final list, because their package names are written into the events here.
Chapter rewrite_events(std::vector<MdEvent> events, const std::vector<ExportImage>& images) {
  Chapter chapter;
  size_t kept = 0;
  // Counts empty headings too, although they get no navigation entry: if the second of three is
  // empty, the entries are h1 and h3.
  int headings = 0;
  // Holds a value just between the start and end of a heading, which keeps body text out of the
  // navigation.
  std::optional<std::string> capture;
  // This and link_kept are stacks with one answer per open span, so that the leave event is
  // treated as its enter event was, even when spans nest.
  std::vector<bool> image_kept;
  std::vector<bool> link_kept;
  for (MdEvent& event : events) {
    if (event.is_text(MD_TEXT_HTML)) {
      // A piece that is blank after stripping is dropped; the rest goes on as a text event through
      // the branches below.
      std::string stripped = strip_html_tags(event.text);
      if (trim_white_space(stripped).empty()) continue;
      event = text_event(std::move(stripped));
    }
    if (event.enters(MD_BLOCK_H)) {
      event.anchor = ++headings;
      capture.emplace();
    } else if (event.is_text(MD_TEXT_NORMAL) && capture) {
      *capture += event.text;
    } else if (event.leaves(MD_BLOCK_H)) {
      // value_or returns a temporary here, so the trimmed text has to be copied within this
      // statement.
      std::string text(trim_white_space(capture.value_or("")));
      capture.reset();
      if (!text.empty()) {
        // Levels 3 to 6 share depth 3.
        int depth = event.number == 1 ? 1 : event.number == 2 ? 2 : 3;
        chapter.nav.push_back({"h" + std::to_string(headings), depth, std::move(text)});
      }
    } else if (event.enters(MD_SPAN_IMG)) {
      // Until now the event's text is the image source, the key for the lookup. A found image gets
      // its path in the book instead; a missing one turns into emphasis around its alternative
      // text.
      const ExportImage* image = find_export_image(images, event.text);
      image_kept.push_back(image != nullptr);
      if (image != nullptr)
        event.text = image->package_name;
      else
        event = span_event(EventKind::enter_span, MD_SPAN_EM);
    } else if (event.leaves(MD_SPAN_IMG)) {
      // This kept hides the outer index of the same name up to the end of the branch. An empty
      // stack counts as kept and leaves the event as it is.
      bool kept = image_kept.empty() || image_kept.back();
      if (!image_kept.empty()) image_kept.pop_back();
      if (!kept) event = span_event(EventKind::leave_span, MD_SPAN_EM);
    } else if (event.enters(MD_SPAN_A)) {
      // The answer is pushed before the event may be dropped, since the leave event pops it. A
      // refused link loses both events but not its content: "[part](#x)" becomes plain "part".
      link_kept.push_back(is_outside_link(event.text));
      if (!link_kept.back()) continue;
    } else if (event.leaves(MD_SPAN_A)) {
      bool kept = link_kept.empty() || link_kept.back();
      if (!link_kept.empty()) link_kept.pop_back();
      if (!kept) continue;
    } else if (event.enters(MD_SPAN_LATEXMATH) || event.enters(MD_SPAN_LATEXMATH_DISPLAY)) {
      // Inline and display math both become code spans; the text events between are not touched.
      event = span_event(EventKind::enter_span, MD_SPAN_CODE);
    } else if (event.leaves(MD_SPAN_LATEXMATH) || event.leaves(MD_SPAN_LATEXMATH_DISPLAY)) {
      event = span_event(EventKind::leave_span, MD_SPAN_CODE);
    }
    // In place: a second list of a long page's events would cost as much as the parse.
    if (&events[kept] != &event) events[kept] = std::move(event);
    // Dropped events skip this step, so kept never passes the event being read. With five events
    // and the third dropped, the fourth moves to index 2, the fifth to index 3, and kept ends at
    // 4.
    ++kept;
  }
  events.resize(kept);
  chapter.events = std::move(events);
  return chapter;
}

// The title must already be escaped, as it goes into the XML unchanged. Every href is relative to
// this file's folder, OEBPS.
std::string content_opf(const std::string& title, const std::vector<ExportImage>& images) {
  std::string out(kXmlDeclaration);
  out +=
      "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" "
      "unique-identifier=\"bookid\" xml:lang=\"zh-CN\">\n";
  out += "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n";
  // The id "bookid" must match unique-identifier above. The UUID is new on each call, so two
  // exports of one text differ here.
  out += "<dc:identifier id=\"bookid\">urn:uuid:" + new_uuid() + "</dc:identifier>\n";
  out += "<dc:title>" + title + "</dc:title>\n";
  out += "<dc:language>zh-CN</dc:language>\n<dc:creator>栖页笔记</dc:creator>\n";
  // EPUB 3 requires this modification time in UTC.
  out += "<meta property=\"dcterms:modified\">" + utc_stamp_now() + "</meta>\n";
  out += "</metadata>\n<manifest>\n";
  out +=
      "<item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" "
      "properties=\"nav\"/>\n";
  out += "<item id=\"chapter\" href=\"chapter.xhtml\" media-type=\"application/xhtml+xml\"/>\n";
  out += "<item id=\"css\" href=\"style.css\" media-type=\"text/css\"/>\n";
  for (size_t i = 0; i < images.size(); ++i) {
    out += "<item id=\"img" + std::to_string(i + 1) + "\" href=\"" + images[i].package_name +
           "\" media-type=\"" + images[i].mime + "\"/>\n";
  }
  // The navigation document is in the manifest but not in the spine, so it is not part of the
  // reading order.
  out += "</manifest>\n<spine>\n<itemref idref=\"chapter\"/>\n</spine>\n</package>\n";
  return out;
}

// Takes an escaped title but raw heading texts, which it escapes itself. The list is flat: an
// entry's depth shows in its class, l1 to l3, and not by nesting.
std::string nav_xhtml(const std::string& title, const std::vector<NavEntry>& nav) {
  std::string out(kXhtmlStart);
  out += "<head><meta charset=\"utf-8\"/><title>目录</title></head>\n<body>\n";
  out += "<nav epub:type=\"toc\" id=\"toc\"><h1>目录</h1>\n<ol>\n";
  for (const NavEntry& entry : nav) {
    out += "<li class=\"l" + std::to_string(entry.depth) + "\"><a href=\"chapter.xhtml#" +
           entry.anchor + "\">" + escape_xml_text(strip_emoji_and_trim(entry.text)) + "</a></li>\n";
  }
  // The navigation list may not be empty in EPUB 3, so a text without headings gets one link to
  // the chapter.
  if (nav.empty()) out += "<li><a href=\"chapter.xhtml\">" + title + "</a></li>\n";
  out += "</ol></nav>\n</body>\n</html>\n";
  return out;
}

// Title and body must both be finished markup. The title is written twice, in the head and as the
// opening h1, hence the factor 2 in the reserved size; 256 covers the fixed markup.
std::string chapter_xhtml(const std::string& title, const std::string& body) {
  std::string out;
  out.reserve(kXhtmlStart.size() + 2 * title.size() + body.size() + 256);
  out += kXhtmlStart;
  out += "<head><meta charset=\"utf-8\"/><title>" + title +
         "</title><link rel=\"stylesheet\" type=\"text/css\" href=\"style.css\"/></head>\n";
  out.append("<body>\n<h1>").append(title).append("</h1>\n");
  out.append(body).append("</body>\n</html>\n");
  return out;
}

// Reading systems need only the core image types; a WebP image goes into the book as PNG, and
// one that does not convert is left out like an unreadable image.
std::vector<ExportImage> with_core_media_types(std::vector<ExportImage> images) {
  std::vector<ExportImage> kept;
  for (ExportImage& image : images) {
    if (image.mime == "image/webp") {
      std::optional<std::string> png = webp_to_png(image.bytes);
      // The rewrite then finds no image for that source and falls back to emphasis.
      if (!png) continue;
      image.bytes = std::move(*png);
      image.mime = "image/png";
      // Bytes, type and name change together, or the manifest would contradict the file. "a.webp"
      // becomes "a.png"; the name must contain a dot, since replace throws when its position is
      // npos.
      image.package_name.replace(image.package_name.rfind('.'), std::string::npos, ".png");
    }
    kept.push_back(std::move(image));
  }
  return kept;
}

}  // namespace

Result<std::string> markdown_to_epub(std::string_view title, std::string_view markdown) {
  auto [titled, text] = strip_leading_title_heading(title, markdown);
  std::string book_title = strip_emoji_and_trim(titled);
  // Reached also when the title loses all its characters above, for example one made of emoji
  // alone.
  if (book_title.empty()) book_title = "栖页笔记";
  // Escaped once for the package, navigation and chapter builders. A second escape would turn
  // "&amp;" into "&amp;amp;".
  const std::string escaped_title = escape_xml_text(book_title);
  std::vector<MdEvent> events = parse_markdown_events(text, kExportMathFlags);
  // Images are taken while the events still carry their original sources, and converted before the
  // rewrite so that the events get the final file names.
  std::vector<ExportImage> images = with_core_media_types(extract_export_images(events, "images"));
  Chapter chapter = rewrite_events(std::move(events), images);
  std::string body = render_events_html(chapter.events, Markup::xhtml);

  Result<ZipWriter> opened = ZipWriter::in_memory();
  if (!opened.ok()) return as_validation(std::move(opened).error());
  ZipWriter zip = std::move(*opened);
  using Method = ZipWriter::Method;
  struct Entry {
    std::string_view name;
    std::string bytes;
  };
  Entry entries[] = {
      {"META-INF/container.xml", std::string(kContainer)},
      {"OEBPS/content.opf", content_opf(escaped_title, images)},
      {"OEBPS/nav.xhtml", nav_xhtml(escaped_title, chapter.nav)},
      {"OEBPS/chapter.xhtml", chapter_xhtml(escaped_title, body)},
      {"OEBPS/style.css", std::string(kStyle)},
  };
  // The EPUB container format wants this entry first in the archive and uncompressed, so it stays
  // ahead of the loops.
  Status added = zip.add("mimetype", "application/epub+zip", Method::store);
  for (Entry& entry : entries) {
    // After a failure the remaining entries are skipped, which keeps the first error for the
    // return below.
    if (added.ok()) added = zip.add(entry.name, std::move(entry.bytes), Method::fast_deflate);
  }
  // The bytes are moved out here; the manifest was built earlier and needed just names and types.
  // A package name "images/a.png" lands at "OEBPS/images/a.png".
  for (ExportImage& image : images) {
    if (added.ok())
      added = zip.add("OEBPS/" + image.package_name, std::move(image.bytes), Method::store);
  }
  if (!added.ok()) return as_validation(std::move(added).error());
  Result<std::string> bytes = zip.finish_to_memory();
  if (!bytes.ok()) return as_validation(std::move(bytes).error());
  return bytes;
}

}  // namespace quirlo
