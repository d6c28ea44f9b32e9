// Export writers: pure functions from a title and Markdown to a document. Markdown is parsed
// with tables, strikethrough and task lists; EPUB, OPML and LaTeX also read "$" and "$$" math.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace quirlo {

// One self-contained HTML file; local images embedded as data URLs. `footer_domain` follows
// the export line in the footer when it is not empty.
std::string markdown_to_html_document(std::string_view title, std::string_view markdown,
                                      std::string_view footer_domain = {});

// A Word document (WordprocessingML package).
Result<std::string> markdown_to_docx(std::string_view title, std::string_view markdown);

// An EPUB 3 book of one chapter.
Result<std::string> markdown_to_epub(std::string_view title, std::string_view markdown);

// An OPML 2.0 outline.
std::string markdown_to_opml(std::string_view title, std::string_view markdown);

// XeLaTeX source (ctexart) and the images it includes, at paths under `image_dir`.
struct LatexImage {
  std::string relative_path;
  std::string bytes;
};
struct LatexExport {
  std::string text;
  std::vector<LatexImage> images;
};
LatexExport markdown_to_latex(std::string_view title, std::string_view markdown,
                              std::string_view image_dir);

// The bytes of an image source (data URL, file URL or local path; never fetched from the web)
// when it is a PNG, JPEG, GIF, WebP or SVG image of at most kMaxExportImageBytes.
inline constexpr uint64_t kMaxExportImageBytes = 20 * 1024 * 1024;
struct ImageBytes {
  std::string mime;
  std::string bytes;
};
std::optional<ImageBytes> image_src_to_bytes(std::string_view source);
std::optional<std::string> export_image_mime(std::string_view bytes, std::string_view name);

}  // namespace quirlo
