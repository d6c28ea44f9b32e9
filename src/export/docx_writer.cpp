// A Word document built from a few fixed styles: list markers are text, lists are indented
// paragraphs, and PNG, JPEG and GIF images are embedded.
#include "export/docx_parts.h"
#include "export/export.h"
#include "export/export_text.h"
#include "export/markdown_events.h"
#include "export/zip_writer.h"
#include "util/unicode.h"

namespace quirlo {
namespace {

using namespace export_detail;

// XML 1.0 text: controls (carriage return included), C1 controls, U+FFFE and U+FFFF dropped.
std::string escape_docx_text(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    // Tab and newline survive; carriage return and the other controls go.
    if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F) continue;
    // C1 controls are C2 80 to C2 9F.
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
      // Skips the second byte as well, since leaving it alone would break the UTF-8. C2 85
      // disappears whole, while C2 A0, the no-break space, is kept.
      ++i;
      continue;
    }
    kept += static_cast<char>(c);
  }
  return escape_markup(drop_xml_forbidden(kept), false);
}

// One open list; next is the number the coming item of an ordered list will show, and bullets
// ignore it.
struct ListEntry {
  bool ordered;
  unsigned next;
};

// Cells hold finished run XML, not plain text, so they are written without further escaping.
struct TableRow {
  bool header;
  std::vector<std::string> cells;
};

// An image to store in the package, with its path from the package root.
struct Media {
  std::string path;
  std::string bytes;
};

// Turns Markdown events into WordprocessingML. Text becomes runs that gather in runs_, or in cell_
// inside a table, and flush_paragraph wraps the gathered runs into a paragraph of body. Code
// blocks and image alt text are collected raw instead and converted when they end. Images and
// links also leave entries in relationships and media, which the caller must store along with the
// body.
class DocxBody {
 public:
  // The caller writes the document's opening here before run and its ending afterwards.
  std::string body;
  std::string relationships;
  std::vector<Media> media;

  void run(const std::vector<MdEvent>& events) {
    for (const MdEvent& e : events) {
      dispatch_event(e, *this);
    }
    // Writes text still pending after the last event.
    flush_paragraph();
  }

 private:
  // Lets the dispatcher reach the private handlers below, which this class does not call itself.
  template <typename Writer>
  friend void export_detail::dispatch_event(const MdEvent&, Writer&);

  // Formats text by the flags in force at this moment, so a change of emphasis needs a new run.
  // Spaces are preserved because they often sit at run edges: "a **b** c" becomes "a ", "b" and "
  // c".
  std::string make_run(std::string_view text) const {
    std::string props;
    if (bold_) props += "<w:b/>";
    if (italic_) props += "<w:i/>";
    if (strike_) props += "<w:strike/>";
    if (code_) {
      props +=
          "<w:rFonts w:ascii=\"Consolas\" w:hAnsi=\"Consolas\"/><w:shd w:val=\"clear\" "
          "w:color=\"auto\" w:fill=\"F3F4F6\"/>";
    }
    if (link_) props += "<w:color w:val=\"2383E2\"/><w:u w:val=\"single\"/>";
    std::string run = "<w:r>";
    if (!props.empty()) run += "<w:rPr>" + props + "</w:rPr>";
    run += "<w:t xml:space=\"preserve\">" + escape_docx_text(text) + "</w:t></w:r>";
    return run;
  }

  void push_raw(const std::string& xml) {
    if (cell_)
      *cell_ += xml;
    else
      runs_ += xml;
  }

  // Raw buffers come first, so text in a code block or an image's alt text gets no markup here and
  // is escaped later, once.
  void push_text(std::string_view text) {
    if (code_block_) {
      *code_block_ += text;
    } else if (image_alt_) {
      *image_alt_ += text;
    } else {
      std::string run = make_run(text);
      // A link with mixed formatting yields several hyperlink elements, one per run, sharing one
      // relationship id.
      if (hyperlink_) run = "<w:hyperlink r:id=\"" + *hyperlink_ + "\">" + run + "</w:hyperlink>";
      push_raw(run);
    }
  }

  // Ids count up from rId10, clear of the rId1 that the fixed opening gives to the styles. The
  // target goes in unescaped, so callers must escape it. Hyperlinks are External because they
  // point outside the package.
  std::string add_relationship(const std::string& target, bool hyperlink) {
    std::string id = "rId" + std::to_string(10 + relationship_count_++);
    if (hyperlink) {
      relationships += "<Relationship Id=\"" + id + "\" Type=\"" + std::string(kHyperlinkType) +
                       "\" Target=\"" + target + "\" TargetMode=\"External\"/>";
    } else {
      relationships += "<Relationship Id=\"" + id + "\" Type=\"" + std::string(kImageType) +
                       "\" Target=\"" + target + "\"/>";
    }
    return id;
  }

  void flush_paragraph() {
    std::string runs = std::move(runs_);
    // A moved-from string has no guaranteed content, so it is emptied explicitly.
    runs_.clear();
    // The list marker goes in front, outside any bold or italic of the text. Clearing it leaves
    // further paragraphs of the same item unmarked.
    if (prefix_) {
      runs =
          "<w:r><w:t xml:space=\"preserve\">" + escape_docx_text(*prefix_) + "</w:t></w:r>" + runs;
      prefix_.reset();
    }
    // Makes repeated flushes harmless: with nothing pending no empty paragraph appears. An empty
    // heading is still written because its style is set, and an empty list item because its marker
    // is now in runs.
    if (!style_ && runs.empty()) return;
    std::string props;
    if (style_)
      props += "<w:pStyle w:val=\"" + *style_ + "\"/>";
    else if (quote_depth_ > 0)
      props += "<w:pStyle w:val=\"Quote\"/>";
    if (!lists_.empty()) {
      // Indents by nesting depth, with the marker hanging 300 to the left: depth 1 gives 420 with
      // the marker at 120, depth 2 gives 780 with the marker at 480.
      props +=
          "<w:ind w:left=\"" + std::to_string(360 * lists_.size() + 60) + "\" w:hanging=\"300\"/>";
    }
    body += "<w:p>";
    if (!props.empty()) body.append("<w:pPr>").append(props).append("</w:pPr>");
    body.append(runs).append("</w:p>");
    // A heading style covers one paragraph only.
    style_.reset();
  }

  // Writes one Code paragraph per line, since a newline inside a text element is not a line break
  // in Word. "a\n\nb\n" gives three paragraphs, the middle one empty; an empty block gives one.
  // The buffer must exist, as enter_block ensures.
  void write_code_block() {
    std::string code = std::move(*code_block_);
    code_block_.reset();
    while (code.ends_with('\n')) code.pop_back();
    size_t start = 0;
    while (true) {
      size_t end = code.find('\n', start);
      std::string_view line = std::string_view(code).substr(
          start, end == std::string::npos ? std::string::npos : end - start);
      body += "<w:p><w:pPr><w:pStyle w:val=\"Code\"/></w:pPr><w:r><w:t xml:space=\"preserve\">" +
              escape_docx_text(line) + "</w:t></w:r></w:p>";
      if (end == std::string::npos) break;
      start = end + 1;
    }
    // The Code style has no space after it, so this 6 pt high paragraph separates the block from
    // what follows.
    body +=
        "<w:p><w:pPr><w:spacing w:after=\"0\" w:line=\"120\" w:lineRule=\"exact\"/></w:pPr></w:p>";
  }

  void write_table() {
    // Starts at 1 so that the division below cannot be by zero, then grows to the widest row.
    size_t columns = 1;
    for (const TableRow& row : rows_) columns = std::max(columns, row.cells.size());
    std::string width = std::to_string(9000 / columns);
    // Written straight into the body: a long page's tables would otherwise be copied twice.
    std::string& table = body;
    table +=
        "<w:tbl><w:tblPr><w:tblStyle w:val=\"TableGrid\"/><w:tblW w:w=\"5000\" "
        "w:type=\"pct\"/><w:tblBorders>";
    for (const char* side : {"top", "left", "bottom", "right", "insideH", "insideV"}) {
      table += std::string("<w:") + side + " w:val=\"single\" w:sz=\"4\" w:color=\"D0D7DE\"/>";
    }
    table += "</w:tblBorders></w:tblPr><w:tblGrid>";
    for (size_t i = 0; i < columns; ++i) table += "<w:gridCol w:w=\"" + width + "\"/>";
    table += "</w:tblGrid>";
    for (const TableRow& row : rows_) {
      table += "<w:tr>";
      // Runs to the column count rather than the row's own, so short rows are filled up with empty
      // cells.
      for (size_t i = 0; i < columns; ++i) {
        table += "<w:tc><w:tcPr><w:tcW w:w=\"" + width + "\" w:type=\"dxa\"/>";
        if (row.header) table += "<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"F6F8FA\"/>";
        // The format requires a paragraph in each cell, even an empty one.
        table += "</w:tcPr><w:p>";
        if (i < row.cells.size()) table += row.cells[i];
        table += "</w:p></w:tc>";
      }
      table += "</w:tr>";
    }
    // The empty paragraph keeps Word from joining this table to one directly after it.
    table += "</w:tbl><w:p/>";
    rows_.clear();
  }

  void finish_image() {
    std::string alt = std::move(*image_alt_);
    // Ends alt collection, so that later text goes to the paragraph again.
    image_alt_.reset();
    std::optional<ImageBytes> image = image_src_to_bytes(image_source_);
    bool embeddable = image && (image->mime == "image/png" || image->mime == "image/jpeg" ||
                                image->mime == "image/gif");
    if (!embeddable) {
      std::string label(trim_white_space(alt));
      if (label.empty()) label = "图片";
      std::string address = image_source_.starts_with("data:") ? std::string() : image_source_;
      // The label borrows the look of a link, so the formatting around the image is saved and put
      // back. Going through push_raw, it gets no hyperlink element.
      bool saved[] = {bold_, italic_, strike_, code_, link_};
      bold_ = italic_ = strike_ = code_ = false;
      link_ = true;
      push_raw(make_run("[" + label + "] " + address));
      bold_ = saved[0], italic_ = saved[1], strike_ = saved[2], code_ = saved[3], link_ = saved[4];
      return;
    }
    // Extents are in EMU, 914400 to the inch. These defaults, 6 by 4 inches, apply when the pixel
    // size cannot be read.
    uint64_t cx = 5486400;
    uint64_t cy = 3657600;
    if (std::optional<PixelSize> size = image_pixel_size(image->bytes)) {
      if (size->width > 576) {
        // Beyond 576 pixels the width stays at 6 inches and the height is scaled. The constant is
        // 5486400 * 9525, so the result is height * 5486400 / width: 1152 by 800 pixels gives a
        // height of 3810000.
        cy = uint64_t{size->height} * 52257960000ULL / (uint64_t{size->width} * 9525);
      } else {
        // At 96 pixels to the inch one pixel is 9525 EMU, so 100 by 50 pixels gives 952500 by
        // 476250.
        cx = uint64_t{size->width} * 9525;
        cy = uint64_t{size->height} * 9525;
      }
    }
    // Counts embedded images only; the number makes both the file name and the drawing id unique.
    std::string n = std::to_string(++image_count_);
    // These extensions must match the Default entries of the content types part.
    std::string extension = image->mime == "image/png"   ? "png"
                            : image->mime == "image/gif" ? "gif"
                                                         : "jpeg";
    std::string file_name = "image" + n + "." + extension;
    // The bytes are moved out here, so the size has to be read before this point.
    media.push_back({"word/media/" + file_name, std::move(image->bytes)});
    // This target is relative to word/, while the media path starts at the package root; both name
    // the same file.
    std::string id = add_relationship("media/" + file_name, false);
    std::string extent = "cx=\"" + std::to_string(cx) + "\" cy=\"" + std::to_string(cy) + "\"";
    // The extent appears twice, for the inline frame and for the picture inside it, and the two
    // should stay equal.
    push_raw(
        "<w:r><w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\"><wp:extent " +
        extent + "/><wp:docPr id=\"" + n + "\" name=\"图片 " + n + "\" descr=\"" +
        escape_docx_text(alt) +
        "\"/><a:graphic xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\">"
        "<a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
        "<pic:pic xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
        "<pic:nvPicPr><pic:cNvPr id=\"" +
        n + "\" name=\"" + file_name +
        "\"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip r:embed=\"" + id +
        "\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill><pic:spPr><a:xfrm><a:off x=\"0\" "
        "y=\"0\"/><a:ext " +
        extent +
        "/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr></pic:pic>"
        "</a:graphicData></a:graphic></wp:inline></w:drawing></w:r>");
  }

  // Opening a block first flushes pending text. In "- a" with a nested "- b", a tight list brings
  // no paragraph events, so "a" is still waiting when the inner list opens and must be written at
  // the outer depth.
  void enter_block(const MdEvent& e) {
    switch (e.type) {
      case MD_BLOCK_H:
        flush_paragraph();
        // Levels 4 to 6 share Heading3, the deepest heading style defined.
        style_ = e.number == 1 ? "Heading1" : e.number == 2 ? "Heading2" : "Heading3";
        break;
      case MD_BLOCK_QUOTE:
        flush_paragraph();
        ++quote_depth_;
        break;
      case MD_BLOCK_CODE:
        flush_paragraph();
        code_block_.emplace();
        break;
      case MD_BLOCK_UL:
      case MD_BLOCK_OL:
        flush_paragraph();
        lists_.push_back({e.type == MD_BLOCK_OL, e.number});
        break;
      case MD_BLOCK_LI:
        flush_paragraph();
        if (!lists_.empty()) {
          ListEntry& list = lists_.back();
          // The marker waits for the next flush. An ordered list starting at 3 gives "3. " and
          // then "4. ".
          prefix_ = list.ordered ? std::to_string(list.next++) + ". " : "• ";
        }
        // A task box replaces the bullet or number, though an ordered list has already counted the
        // item.
        if (e.task) prefix_ = e.task == 'x' ? "☑ " : "☐ ";
        break;
      case MD_BLOCK_HR:
        flush_paragraph();
        body +=
            "<w:p><w:pPr><w:pBdr><w:bottom w:val=\"single\" w:sz=\"6\" w:space=\"1\" "
            "w:color=\"D0D7DE\"/></w:pBdr></w:pPr></w:p>";
        break;
      case MD_BLOCK_TABLE:
        flush_paragraph();
        break;
      case MD_BLOCK_THEAD:
        in_head_ = true;
        // The header row is created here, and the row event inside the head is ignored below;
        // otherwise the header would appear twice.
        rows_.push_back({true, {}});
        break;
      case MD_BLOCK_TR:
        if (!in_head_) rows_.push_back({false, {}});
        break;
      case MD_BLOCK_TH:
      case MD_BLOCK_TD:
        // From here until the cell ends, runs go to the cell rather than to the paragraph.
        cell_.emplace();
        if (in_head_) bold_ = true;
        break;
      default:
        break;
    }
  }

  void leave_block(const MdEvent& e) {
    switch (e.type) {
      case MD_BLOCK_P:
      case MD_BLOCK_H:
      case MD_BLOCK_LI:
        // In a loose list the inner paragraph has already written the text and marker, so the
        // item's own flush finds nothing.
        flush_paragraph();
        break;
      case MD_BLOCK_QUOTE:
        // Flushed before the depth drops, or the last quoted text would lose its Quote style.
        flush_paragraph();
        if (quote_depth_ > 0) --quote_depth_;
        break;
      case MD_BLOCK_CODE:
        write_code_block();
        break;
      case MD_BLOCK_UL:
      case MD_BLOCK_OL:
        // Flushed before the pop because the indent is computed from the number of open lists.
        flush_paragraph();
        if (!lists_.empty()) lists_.pop_back();
        break;
      case MD_BLOCK_TABLE:
        write_table();
        break;
      case MD_BLOCK_THEAD:
        in_head_ = false;
        break;
      case MD_BLOCK_TH:
      case MD_BLOCK_TD:
        if (in_head_) bold_ = false;
        if (!rows_.empty()) rows_.back().cells.push_back(std::move(*cell_));
        cell_.reset();
        break;
      default:
        break;
    }
  }

  void enter_span(const MdEvent& e) {
    switch (e.type) {
      case MD_SPAN_EM:
        italic_ = true;
        break;
      case MD_SPAN_STRONG:
        bold_ = true;
        break;
      case MD_SPAN_DEL:
        strike_ = true;
        break;
      case MD_SPAN_A:
        link_ = true;
        // Other addresses, such as relative ones, keep the link's colour and underline but get no
        // relationship.
        if (e.text.size() >= 7 && (e.text.starts_with("http://") ||
                                   e.text.starts_with("https://") || e.text.starts_with("mailto:")))
          hyperlink_ = add_relationship(escape_docx_text(e.text), true);
        break;
      case MD_SPAN_IMG:
        // Text events up to the end of the span collect here as the image's description.
        image_alt_.emplace();
        image_source_ = e.text;
        break;
      default:
        break;
    }
  }

  void leave_span(const MdEvent& e) {
    switch (e.type) {
      case MD_SPAN_EM:
        italic_ = false;
        break;
      case MD_SPAN_STRONG:
        bold_ = false;
        break;
      case MD_SPAN_DEL:
        strike_ = false;
        break;
      case MD_SPAN_A:
        hyperlink_.reset();
        link_ = false;
        break;
      case MD_SPAN_IMG:
        // finish_image needs the alt buffer; an image nested in another's alt text has already
        // used it up when the outer one ends.
        if (image_alt_) finish_image();
        break;
      default:
        break;
    }
  }

  void text(const MdEvent& e) {
    switch (e.type) {
      case MD_TEXT_HTML: {
        // HTML is reduced to its text. "<summary>More</summary>" in one event leaves "More", and
        // the flush below keeps it apart from the content that follows.
        std::string stripped(trim_white_space(strip_tags_keeping_gt(e.text)));
        if (stripped.empty()) return;
        push_text(stripped);
        if (e.text.find("</summary>") != std::string::npos ||
            e.text.find("</details>") != std::string::npos)
          flush_paragraph();
        return;
      }
      case MD_TEXT_SOFTBR:
        // A soft break is just a space in running text, but code must keep its lines.
        push_text(code_block_ ? "\n" : " ");
        return;
      case MD_TEXT_BR:
        push_raw("<w:r><w:br/></w:r>");
        return;
      case MD_TEXT_CODE:
        // Code text arrives both from blocks and from inline spans; just the inline kind outside
        // alt text gets the code look, set for this one run.
        if (code_block_ || image_alt_) {
          push_text(e.text);
        } else {
          code_ = true;
          push_text(e.text);
          code_ = false;
        }
        return;
      default:
        push_text(e.text);
    }
  }

  // Tags from "<" to the next ">" removed; a ">" outside a tag stays.
  static std::string strip_tags_keeping_gt(std::string_view html) {
    // "a <b>c</b> > d" gives "a c > d". An unclosed "<" drops everything after it.
    std::string out;
    size_t at = 0;
    while (at < html.size()) {
      size_t open = html.find('<', at);
      out.append(html.substr(at, open == std::string_view::npos ? open : open - at));
      if (open == std::string_view::npos) break;
      size_t close = html.find('>', open);
      if (close == std::string_view::npos) break;
      at = close + 1;
    }
    return out;
  }

  // Finished run XML of the paragraph being built, outside table cells.
  std::string runs_;
  std::vector<ListEntry> lists_;
  std::vector<TableRow> rows_;
  // In this and the following optionals, presence is the state: an empty string still means that
  // the marker, code block, cell, link or alt text is open.
  std::optional<std::string> prefix_;
  std::optional<std::string> code_block_;
  std::optional<std::string> cell_;
  std::optional<std::string> hyperlink_;
  std::optional<std::string> image_alt_;
  std::string image_source_;
  std::optional<std::string> style_;
  int quote_depth_ = 0;
  int image_count_ = 0;
  int relationship_count_ = 0;
  bool bold_ = false, italic_ = false, strike_ = false, code_ = false, link_ = false;
  // Set between the start and end of a table head; it decides which rows are created and which
  // cells are bold.
  bool in_head_ = false;
};

}  // namespace

// A leading "# " line supplies the visible title and is cut from the body, so that it does not
// appear twice; otherwise the title argument is shown. The package parts are then zipped in
// memory.
Result<std::string> markdown_to_docx(std::string_view title, std::string_view markdown) {
  std::string_view first_line = markdown.substr(0, markdown.find('\n'));
  // With CRLF line ends the carriage return would otherwise count as part of the heading.
  if (first_line.ends_with('\r')) first_line.remove_suffix(1);
  std::string heading(title);
  std::string_view body_markdown = markdown;
  // Owns the text that body_markdown points to after the cut, so it must outlive the parse.
  std::string rest;
  if (first_line.size() >= 2 && first_line.starts_with("# ")) {
    std::string_view line = first_line;
    while (line.starts_with("# ")) line.remove_prefix(2);
    // This line bypasses the Markdown parser, so its entities are decoded here. Repeated markers
    // are gone by now: "# # Plan" gives "Plan".
    heading = decode_markdown_entities(trim_white_space(line));
    size_t newline = markdown.find('\n');
    rest = newline == std::string_view::npos ? std::string()
                                             : std::string(markdown.substr(newline + 1));
    body_markdown = rest;
  }
  DocxBody document;
  // The part is built in place, with room for about what a page of this size writes: growing a
  // long page's part moves it into memory touched for the first time, again and again.
  document.body.reserve(body_markdown.size() * 16 + kDocxDocumentStart.size() + 4096);
  document.body += kDocxDocumentStart;
  document.body +=
      "<w:p><w:pPr><w:pStyle w:val=\"Title\"/></w:pPr><w:r><w:t xml:space=\"preserve\">" +
      escape_docx_text(heading) + "</w:t></w:r></w:p>";
  document.run(parse_markdown_events(body_markdown, kExportFlags));
  document.body += kDocxDocumentEnd;

  Result<ZipWriter> opened = ZipWriter::in_memory();
  if (!opened.ok()) return as_validation(std::move(opened).error());
  ZipWriter zip = std::move(*opened);
  const std::string time = utc_stamp_now();
  std::pair<std::string_view, std::string> parts[] = {
      {"[Content_Types].xml", std::string(kDocxContentTypes)},
      {"_rels/.rels", std::string(kDocxPackageRels)},
      {"docProps/core.xml", docx_core_properties(escape_docx_text(title), time)},
      {"word/document.xml", std::move(document.body)},
      {"word/styles.xml", std::string(kDocxStyles)},
      {"word/_rels/document.xml.rels",
       std::string(kDocxRelationshipsStart) + document.relationships + "</Relationships>"},
  };
  Status added;
  for (auto& [name, bytes] : parts) {
    // After a failure the remaining parts are skipped and the first error is the one returned.
    if (added.ok()) added = zip.add(name, std::move(bytes), ZipWriter::Method::fast_deflate);
  }
  for (Media& item : document.media) {
    if (added.ok())
      added = zip.add(item.path, std::move(item.bytes), ZipWriter::Method::fast_deflate);
  }
  if (!added.ok()) return as_validation(std::move(added).error());
  Result<std::string> bytes = zip.finish_to_memory();
  if (!bytes.ok()) return as_validation(std::move(bytes).error());
  return bytes;
}

}  // namespace quirlo
