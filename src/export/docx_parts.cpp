/*
 * Supplies the constant XML of a Word package and reads image dimensions straight from file
 * headers, without decoding pixels. Some constants are whole parts, others are openings that the
 * document writer completes with its own markup, so the two must agree on style names,
 * relationship ids and file extensions. The image reader picks a format by its leading bytes and
 * gives nothing when the header is cut short or a side is zero.
 */
#include "export/docx_parts.h"

#include <cstdint>

namespace quirlo::export_detail {

// These are macros because adjacent string literals join at compile time; the views below can then
// point at static text and need no start-up code that builds strings.
#define DECLARATION "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
#define RELS_NS "http://schemas.openxmlformats.org/package/2006/relationships"
#define OFFICE_RELS "http://schemas.openxmlformats.org/officeDocument/2006/relationships"

const std::string_view kDocxDeclaration = DECLARATION;

// A package part takes its content type from its extension unless an Override names it. The
// writer's media files must therefore end in png, jpeg or gif; a file ending in jpg would have no
// type here.
const std::string_view kDocxContentTypes = DECLARATION
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" "
    "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Default Extension=\"png\" ContentType=\"image/png\"/>"
    "<Default Extension=\"jpeg\" ContentType=\"image/jpeg\"/>"
    "<Default Extension=\"gif\" ContentType=\"image/gif\"/>"
    "<Override PartName=\"/word/document.xml\" "
    "ContentType=\"application/"
    "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
    "<Override PartName=\"/word/styles.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>"
    "<Override PartName=\"/docProps/core.xml\" "
    "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
    "</Types>";

// Targets here are relative to the package root, unlike those of the document's own relationships,
// which are relative to word/.
const std::string_view kDocxPackageRels =
    DECLARATION "<Relationships xmlns=\"" RELS_NS
                "\">"
                "<Relationship Id=\"rId1\" Type=\"" OFFICE_RELS
                "/officeDocument\" "
                "Target=\"word/document.xml\"/>"
                "<Relationship Id=\"rId2\" "
                "Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/"
                "core-properties\" Target=\"docProps/core.xml\"/>"
                "</Relationships>";

// Left open on purpose: the writer appends its relationships and the closing tag. rId1 is taken by
// the styles, so added ids must differ from it.
const std::string_view kDocxRelationshipsStart =
    DECLARATION "<Relationships xmlns=\"" RELS_NS
                "\">"
                "<Relationship Id=\"rId1\" Type=\"" OFFICE_RELS "/styles\" Target=\"styles.xml\"/>";

const std::string_view kHyperlinkType = OFFICE_RELS "/hyperlink";
const std::string_view kImageType = OFFICE_RELS "/image";

// Declares the prefixes w, r and wp for the whole document. The drawing prefixes a and pic are not
// among them, so markup using those has to declare them itself.
const std::string_view kDocxDocumentStart = DECLARATION
    "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
    "xmlns:r=\"" OFFICE_RELS
    "\" "
    "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\"><w:body>";

// The section properties must be the last child of the body, so this goes after the final
// paragraph. Lengths are twentieths of a point: 11906 by 16838 is A4, and the side margins leave
// 11906 - 2 * 1300 = 9306 for text.
const std::string_view kDocxDocumentEnd =
    "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1440\" w:right=\"1300\" "
    "w:bottom=\"1440\" w:left=\"1300\" w:header=\"851\" w:footer=\"992\" "
    "w:gutter=\"0\"/></w:sectPr></w:body></w:document>";

// The writer refers to these styles by styleId, so renaming one here silently drops its formatting
// there. Font sizes are in half-points: the default 22 is 11 pt, and Heading1's 34 is 17 pt.
const std::string_view kDocxStyles =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">\n"
    "<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii=\"Calibri\" w:hAnsi=\"Calibri\" "
    "w:eastAsia=\"Microsoft YaHei\" w:cs=\"Calibri\"/><w:sz w:val=\"22\"/><w:szCs w:val=\"22\"/>"
    "<w:lang w:val=\"en-US\" w:eastAsia=\"zh-CN\"/></w:rPr></w:rPrDefault><w:pPrDefault><w:pPr>"
    "<w:spacing w:after=\"120\" w:line=\"320\" w:lineRule=\"auto\"/></w:pPr></w:pPrDefault>"
    "</w:docDefaults>\n"
    "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name "
    "w:val=\"Normal\"/></w:style>\n"
    "<w:style w:type=\"paragraph\" w:styleId=\"Title\"><w:name w:val=\"Title\"/><w:basedOn "
    "w:val=\"Normal\"/><w:pPr><w:spacing w:after=\"240\"/></w:pPr><w:rPr><w:b/><w:sz "
    "w:val=\"40\"/></w:rPr></w:style>\n"
    "<w:style w:type=\"paragraph\" w:styleId=\"Heading1\"><w:name w:val=\"heading 1\"/><w:basedOn "
    "w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:pPr><w:keepNext/><w:spacing w:before=\"360\" "
    "w:after=\"120\"/><w:outlineLvl w:val=\"0\"/></w:pPr><w:rPr><w:b/><w:sz "
    "w:val=\"34\"/></w:rPr></w:style>\n"
    "<w:style w:type=\"paragraph\" w:styleId=\"Heading2\"><w:name w:val=\"heading 2\"/><w:basedOn "
    "w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:pPr><w:keepNext/><w:spacing w:before=\"280\" "
    "w:after=\"100\"/><w:outlineLvl w:val=\"1\"/></w:pPr><w:rPr><w:b/><w:sz "
    "w:val=\"28\"/></w:rPr></w:style>\n"
    "<w:style w:type=\"paragraph\" w:styleId=\"Heading3\"><w:name w:val=\"heading 3\"/><w:basedOn "
    "w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:pPr><w:keepNext/><w:spacing w:before=\"220\" "
    "w:after=\"80\"/><w:outlineLvl w:val=\"2\"/></w:pPr><w:rPr><w:b/><w:sz "
    "w:val=\"24\"/></w:rPr></w:style>\n"
    "<w:style w:type=\"paragraph\" w:styleId=\"Quote\"><w:name w:val=\"Quote\"/><w:basedOn "
    "w:val=\"Normal\"/><w:pPr><w:pBdr><w:left w:val=\"single\" w:sz=\"18\" w:space=\"8\" "
    "w:color=\"D0D7DE\"/></w:pBdr><w:ind w:left=\"240\"/></w:pPr><w:rPr><w:color "
    "w:val=\"57606A\"/></w:rPr></w:style>\n"
    "<w:style w:type=\"paragraph\" w:styleId=\"Code\"><w:name w:val=\"Code\"/><w:basedOn "
    "w:val=\"Normal\"/><w:pPr><w:shd w:val=\"clear\" w:color=\"auto\" "
    "w:fill=\"F6F8FA\"/><w:spacing "
    "w:after=\"0\" w:line=\"260\" w:lineRule=\"auto\"/></w:pPr><w:rPr><w:rFonts "
    "w:ascii=\"Consolas\" "
    "w:hAnsi=\"Consolas\"/><w:sz w:val=\"19\"/></w:rPr></w:style>\n"
    "<w:style w:type=\"table\" w:styleId=\"TableGrid\"><w:name w:val=\"Table Grid\"/><w:tblPr>"
    "<w:tblCellMar><w:left w:w=\"100\" w:type=\"dxa\"/><w:right w:w=\"100\" "
    "w:type=\"dxa\"/></w:tblCellMar></w:tblPr></w:style>\n"
    "</w:styles>";

// Both values are inserted as they stand: the title must already be escaped, and the time must be
// in the W3CDTF form that the attribute promises. One stamp serves as creation and modification
// time.
std::string docx_core_properties(std::string_view escaped_title, std::string_view time) {
  std::string out(kDocxDeclaration);
  out +=
      "<cp:coreProperties "
      "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><dc:title>";
  out += escaped_title;
  out +=
      "</dc:title><dc:creator>栖页笔记</dc:creator><dcterms:created xsi:type=\"dcterms:W3CDTF\">";
  out += time;
  out += "</dcterms:created><dcterms:modified xsi:type=\"dcterms:W3CDTF\">";
  out += time;
  out += "</dcterms:modified></cp:coreProperties>";
  return out;
}

namespace {

// Without the cast a byte such as 0xFF could be negative as a char and widen to 0xFFFFFFFF. None
// of these readers checks bounds; callers test the size first.
uint32_t byte_at(std::string_view bytes, size_t i) { return static_cast<unsigned char>(bytes[i]); }
// Most significant byte first, as PNG and JPEG store numbers: 01 90 gives 400.
uint32_t big16(std::string_view b, size_t i) { return byte_at(b, i) << 8 | byte_at(b, i + 1); }
uint32_t big32(std::string_view b, size_t i) { return big16(b, i) << 16 | big16(b, i + 2); }
// Least significant byte first, as GIF stores them: 90 01 gives 400.
uint32_t little16(std::string_view b, size_t i) { return byte_at(b, i + 1) << 8 | byte_at(b, i); }

// C4, C8 and CC lie in the range but are not frame headers: they are the Huffman tables, a
// reserved code and the arithmetic coding conditions.
bool is_start_of_frame(uint32_t marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Walks the segments from just after the two-byte start marker until a frame header gives the
// size. Jumping by segment length keeps a thumbnail inside a metadata segment from being mistaken
// for the image.
std::optional<PixelSize> jpeg_size(std::string_view b) {
  size_t at = 2;
  while (at < b.size()) {
    while (at < b.size() && byte_at(b, at) != 0xFF) ++at;
    while (at < b.size() && byte_at(b, at) == 0xFF) ++at;
    // The loops above find an FF and then pass the whole run of them, since a marker may be
    // preceded by FF fill bytes.
    if (at >= b.size()) return std::nullopt;
    uint32_t marker = byte_at(b, at++);
    // These codes stand alone, with no length field to read after them.
    if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;
    // End of image or start of scan: compressed data follows, and a frame header would have come
    // before it.
    if (marker == 0xD9 || marker == 0xDA) return std::nullopt;
    if (at + 2 > b.size()) return std::nullopt;
    uint32_t length = big16(b, at);
    // The length counts its own two bytes, so less than 2 is malformed, and adding it to the
    // position of the length field lands just after the segment.
    if (length < 2 || at + length > b.size()) return std::nullopt;
    if (is_start_of_frame(marker)) {
      // After the length come one byte of precision, two of height and two of width, hence offsets
      // 3 and 5 and a minimum of 7. Height is stored first, whereas PixelSize takes width first.
      if (at + 7 > b.size()) return std::nullopt;
      return PixelSize{big16(b, at + 5), big16(b, at + 3)};
    }
    at += length;
  }
  return std::nullopt;
}

}  // namespace

std::optional<PixelSize> image_pixel_size(std::string_view b) {
  std::optional<PixelSize> size;
  if (b.size() >= 24 && b.starts_with("\x89PNG")) {
    // The 8-byte signature, the chunk length and the chunk name fill the first 16 bytes; width and
    // height take the next 8, hence the minimum of 24.
    size = PixelSize{big32(b, 16), big32(b, 20)};
  } else if (b.size() >= 10 && b.starts_with("GIF8")) {
    size = PixelSize{little16(b, 6), little16(b, 8)};
  } else if (b.size() >= 4 && b.starts_with("\xFF\xD8")) {
    size = jpeg_size(b);
  }
  // A zero side counts as unknown, which makes the writer fall back to its default extent.
  if (size && (size->width == 0 || size->height == 0)) return std::nullopt;
  return size;
}

}  // namespace quirlo::export_detail
