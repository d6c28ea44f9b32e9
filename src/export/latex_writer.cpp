// XeLaTeX source for the ctexart class, with the images it includes as separate files.
#include "export/export.h"
#include "export/export_text.h"
#include "export/markdown_events.h"
#include "util/unicode.h"

namespace quirlo {
namespace {

using namespace export_detail;

// TeX stops at control characters ("invalid character"), also inside code and math: C0 but
// tab and line ends, DEL and the C1 range U+0080-U+009F go.
std::string tex_readable(std::string_view text) {
  // This call takes out the C0 controls; the loop below removes DEL and the C1 range, which XML
  // permits.
  std::string xml_readable = drop_xml_forbidden(text);
  std::string out;
  out.reserve(xml_readable.size());
  for (size_t i = 0; i < xml_readable.size(); ++i) {
    const char c = xml_readable[i];
    if (c == '\x7F') continue;
    // U+0080-U+009F are C2 80 to C2 9F.
    if (c == '\xC2' && i + 1 < xml_readable.size() &&
        (static_cast<unsigned char>(xml_readable[i + 1]) & 0xE0) == 0x80) {
      // Steps over the second byte, so that no stray continuation byte is left behind. The mask
      // matches 80 to 9F only: "©" is C2 A9, and A9 masked gives A0, so it stays.
      ++i;
      continue;
    }
    out += c;
  }
  return out;
}

// Makes text print as itself in TeX. Going byte by byte is fine for UTF-8, where the bytes of a
// longer character are all above the ASCII ones tested here.
std::string escape_latex_text(std::string_view text) {
  std::string out;
  for (char c : strip_emoji(text)) {
    switch (c) {
      case '#':
      case '$':
      case '%':
      case '&':
      case '_':
      case '{':
      case '}':
        out += '\\';
        out += c;
        break;
      case '\\':
        // The empty braces end the command name. Without them the "b" of "a\b" would join it, and
        // a space after it would be swallowed.
        out += "\\textbackslash{}";
        break;
      case '^':
        out += "\\textasciicircum{}";
        break;
      case '~':
        out += "\\textasciitilde{}";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// A destination that cannot close or break the argument of \href and \url: characters that
// would are percent-encoded first, then "%" and "#" get their backslash.
std::string latex_destination(std::string_view destination) {
  // For example "a b#c%20" becomes "a\%20b\#c\%20": an escape already present is kept and only its
  // "%" gets a backslash.
  std::string out;
  for (char c : destination) {
    switch (c) {
      case '\\':
        out += "\\%5C";
        break;
      case '{':
        out += "\\%7B";
        break;
      case '}':
        out += "\\%7D";
        break;
      case '^':
        out += "\\%5E";
        break;
      case '~':
        out += "\\%7E";
        break;
      case ' ':
        out += "\\%20";
        break;
      case '%':
        out += "\\%";
        break;
      case '#':
        out += "\\#";
        break;
      // Line ends are dropped, since two in a row would make a paragraph end inside the argument.
      case '\n':
      case '\r':
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The image being read, from its enter event to its leave event. file points into the list given
// to LatexBody and is null when there is no file for the destination; depth counts nested images,
// this one included.
struct ImageRead {
  std::string destination;
  const ExportImage* file = nullptr;
  std::string alt;
  int depth = 1;
};

// Writes the document body from the events. Inline output goes through out(), into the current
// cell inside a table and into the body elsewhere. A table is gathered first, cell_ into row_ and
// row_ into rows_, and written by write_table() when it ends. The image list is held by reference
// and must outlive the object.
class LatexBody {
 public:
  explicit LatexBody(const std::vector<ExportImage>& images) : images_(images) {}

  std::string run(const std::vector<MdEvent>& events) {
    for (const MdEvent& e : events) {
      if (image_) {
        image_event(e);
      } else {
        dispatch_event(e, *this);
      }
    }
    return std::string(trim_white_space(body_));
  }

 private:
  template <typename Writer>
  friend void export_detail::dispatch_event(const MdEvent&, Writer&);

  std::string& out() { return in_table_ ? cell_ : body_; }
  void body_line_end() {
    if (!body_.ends_with('\n')) body_ += '\n';
  }

  // Takes the events between an image's start and end. Emphasis and links in the alternative text
  // lose their markup but keep their words, and a nested image adds only its own text.
  void image_event(const MdEvent& e) {
    if (e.enters(MD_SPAN_IMG)) {
      ++image_->depth;
    } else if (e.leaves(MD_SPAN_IMG)) {
      if (--image_->depth == 0) finish_image();
    } else if (e.is_text(MD_TEXT_NORMAL) || e.is_text(MD_TEXT_CODE)) {
      image_->alt += e.text;
    }
  }

  void finish_image() {
    ImageRead image = std::move(*image_);
    // Clearing image_ hands the following events back to dispatch_event.
    image_.reset();
    if (image.file == nullptr) {
      // Without a file the destination is printed, so the reader can still tell which image stood
      // here.
      out() += "[图片：\\url{" + latex_destination(image.destination) + "}]";
      return;
    }
    const std::string& path = image.file->package_name;
    // XeLaTeX includes PNG and JPEG only; the other files still go beside the source.
    if (path.ends_with(".svg") || path.ends_with(".webp") || path.ends_with(".gif")) {
      out() += "[图片：" + escape_latex_text(path) + "]";
    } else if (in_table_) {
      // A float cannot stand in a longtable cell.
      cell_ += "\\includegraphics[width=\\linewidth]{" + path + "}";
    } else {
      std::string caption;
      // An alternative text of white space alone gets no caption. The starred form prints one
      // without a figure number.
      if (!trim_white_space(image.alt).empty())
        caption = "\\caption*{" + escape_latex_text(image.alt) + "}\n";
      body_ += "\n\\begin{figure}[h]\n\\centering\n\\includegraphics[width=0.85\\linewidth]{" +
               path + "}\n" + caption + "\\end{figure}\n";
    }
  }

  void enter_block(const MdEvent& e) {
    switch (e.type) {
      case MD_BLOCK_H: {
        static constexpr const char* kCommands[] = {"\\section*{", "\\subsection*{",
                                                    "\\subsubsection*{"};
        // A run-in heading cannot open a list item (a quote is one): LaTeX then finds the item
        // empty at its end. The item's paragraph starts first.
        if (e.number > 3 && (body_.ends_with("\\begin{quote}\n") || body_.ends_with("\\item ")))
          body_ += "\\leavevmode";
        body_ += "\n";
        // Levels 1 to 3 index the table, so the level must be at least 1; deeper ones all become
        // \paragraph*. Each command leaves one brace open, which leave_block() closes.
        body_ += e.number <= 3 ? kCommands[e.number - 1] : "\\paragraph*{";
        break;
      }
      case MD_BLOCK_QUOTE:
        body_ += "\\begin{quote}\n";
        break;
      case MD_BLOCK_CODE:
        if (e.fenced && e.detail == "mermaid")
          body_ += "% Mermaid 图表源码（LaTeX 无法直接绘制）\n";
        body_ += "\\begin{lstlisting}\n";
        // A listing prints its characters as they stand, so text() must not escape while this is
        // set; the backslashes would show.
        in_code_ = true;
        break;
      case MD_BLOCK_UL:
      case MD_BLOCK_OL:
        // Remembers the kind of each open list, so that the matching environment is closed when
        // lists are nested.
        lists_.push_back(e.type == MD_BLOCK_OL);
        body_ += lists_.back() ? "\\begin{enumerate}\n" : "\\begin{itemize}\n";
        break;
      case MD_BLOCK_LI:
        body_ += "  \\item ";
        if (e.task) body_ += e.task == 'x' ? "$\\boxtimes$ " : "$\\square$ ";
        break;
      case MD_BLOCK_HR:
        body_ += "\n\\noindent\\rule{\\linewidth}{0.4pt}\n\n";
        break;
      case MD_BLOCK_TABLE:
        // At least 1, because write_table() divides the line width by this number.
        columns_ = e.number == 0 ? 1 : e.number;
        rows_.clear();
        in_table_ = true;
        break;
      // The head row comes inside the head, as a row of its own.
      case MD_BLOCK_TR:
        row_.clear();
        break;
      case MD_BLOCK_TH:
      case MD_BLOCK_TD:
        cell_.clear();
        break;
      default:
        break;
    }
  }

  void leave_block(const MdEvent& e) {
    switch (e.type) {
      case MD_BLOCK_P:
        if (!in_table_) body_ += lists_.empty() ? "\n\n" : "\n";
        break;
      case MD_BLOCK_H:
        body_ += "}\n\n";
        break;
      case MD_BLOCK_QUOTE:
        body_ += "\\end{quote}\n\n";
        break;
      case MD_BLOCK_CODE:
        // The end command needs a line of its own, and an empty block or a last line without a
        // line end would not give it one.
        body_line_end();
        body_ += "\\end{lstlisting}\n\n";
        in_code_ = false;
        break;
      case MD_BLOCK_UL:
      case MD_BLOCK_OL: {
        // The event's own type is the fallback when no list is open; back() and pop_back() on an
        // empty vector are undefined.
        bool ordered = lists_.empty() ? e.type == MD_BLOCK_OL : lists_.back();
        if (!lists_.empty()) lists_.pop_back();
        body_ += ordered ? "\\end{enumerate}\n" : "\\end{itemize}\n";
        // Only the outermost list ends with a blank line, since in TeX that starts a new
        // paragraph.
        if (lists_.empty()) body_ += "\n";
        break;
      }
      case MD_BLOCK_LI:
        body_line_end();
        break;
      case MD_BLOCK_TH:
      case MD_BLOCK_TD:
        row_.push_back(cell_);
        break;
      case MD_BLOCK_TR:
        rows_.push_back(row_);
        break;
      case MD_BLOCK_TABLE:
        in_table_ = false;
        write_table();
        break;
      default:
        break;
    }
  }

  // Writes the gathered rows as a longtable, which can run over several pages. The cells already
  // hold finished LaTeX and must not be escaped again.
  void write_table() {
    std::string spec;
    for (unsigned i = 0; i < columns_; ++i) {
      if (i > 0) spec += "|";
      // Each column gets an equal share of the line less the padding on its two sides. Three
      // columns give "\linewidth/3-2\tabcolsep" three times, with "|" between them.
      spec += "p{\\dimexpr\\linewidth/" + std::to_string(columns_) + "-2\\tabcolsep\\relax}";
    }
    body_ += "\\begin{longtable}{|" + spec + "|}\n\\hline\n";
    for (size_t r = 0; r < rows_.size(); ++r) {
      std::vector<std::string> cells = rows_[r];
      // Short rows are filled with empty cells and long ones cut, so that each row matches the
      // column specification.
      cells.resize(columns_);
      std::string line;
      for (size_t c = 0; c < cells.size(); ++c) {
        if (c > 0) line += " & ";
        line += r == 0 ? "\\textbf{" + cells[c] + "}" : cells[c];
      }
      body_ += line + " \\\\\n\\hline\n";
      // What stands before \endhead is repeated at the top of each page, here the bold first row.
      if (r == 0) body_ += "\\endhead\n";
    }
    body_ += "\\end{longtable}\n\n";
  }

  // Opens what leave_span() closes, so the two must change together. Most commands leave exactly
  // one brace open.
  void enter_span(const MdEvent& e) {
    switch (e.type) {
      case MD_SPAN_EM:
        out() += "\\emph{";
        break;
      case MD_SPAN_STRONG:
        out() += "\\textbf{";
        break;
      case MD_SPAN_DEL:
        out() += "\\sout{";
        break;
      case MD_SPAN_A:
        // The first argument is closed at once; the second stays open for the link text.
        out() += "\\href{" + latex_destination(e.text) + "}{";
        break;
      case MD_SPAN_CODE:
        out() += "\\texttt{";
        break;
      case MD_SPAN_LATEXMATH:
        out() += "$";
        break;
      case MD_SPAN_LATEXMATH_DISPLAY:
        // Display math is collected apart from the body, so that it can be trimmed as a whole in
        // leave_span().
        display_math_.emplace();
        break;
      case MD_SPAN_IMG:
        image_ = ImageRead{e.text, find_export_image(images_, e.text), {}, 1};
        break;
      default:
        break;
    }
  }

  void leave_span(const MdEvent& e) {
    switch (e.type) {
      case MD_SPAN_EM:
      case MD_SPAN_STRONG:
      case MD_SPAN_DEL:
      case MD_SPAN_A:
      case MD_SPAN_CODE:
        out() += "}";
        break;
      case MD_SPAN_LATEXMATH:
        out() += "$";
        break;
      case MD_SPAN_LATEXMATH_DISPLAY:
        // Trimming matters because TeX reports an error for a blank line inside display math.
        body_ += "\n\\[\n" + std::string(trim_white_space(display_math_.value_or(""))) + "\n\\]\n";
        display_math_.reset();
        break;
      default:
        break;
    }
  }

  void text(const MdEvent& e) {
    switch (e.type) {
      case MD_TEXT_LATEXMATH:
        // Formulas are TeX already and go out unescaped, into the collected display formula if one
        // is open.
        if (display_math_)
          *display_math_ += e.text;
        else
          out() += e.text;
        return;
      case MD_TEXT_HTML:
        out() += escape_latex_text(strip_html_tags(e.text));
        return;
      case MD_TEXT_SOFTBR:
        if (in_code_)
          body_ += "\n";
        else
          out() += " ";
        return;
      case MD_TEXT_BR:
        // In a longtable "\\" would end the row, so a line break in a cell becomes a space.
        if (in_table_)
          cell_ += " ";
        else
          body_ += "\\\\\n";
        return;
      default:
        if (in_code_)
          body_ += e.text;
        else
          out() += escape_latex_text(e.text);
    }
  }

  const std::vector<ExportImage>& images_;
  std::string body_;
  std::string cell_;
  bool in_table_ = false;
  bool in_code_ = false;
  // The open lists, outermost first; true stands for a numbered one.
  std::vector<bool> lists_;
  unsigned columns_ = 1;
  std::vector<std::vector<std::string>> rows_;
  std::vector<std::string> row_;
  // Set while an image is open, which is also what run() tests to choose the event's receiver.
  std::optional<ImageRead> image_;
  std::optional<std::string> display_math_;
};

}  // namespace

LatexExport markdown_to_latex(std::string_view title, std::string_view markdown,
                              std::string_view image_dir) {
  // Cleaning comes before parsing, so that code and formulas, which text() writes unescaped, are
  // covered as well.
  const TitledMarkdown titled = strip_leading_title_heading(title, tex_readable(markdown));
  std::vector<MdEvent> events = parse_markdown_events(titled.text, kExportMathFlags);
  std::vector<ExportImage> images = extract_export_images(events, image_dir);
  // The body has to be made before the loop at the end moves the file names out of images, because
  // it prints those names.
  std::string body = LatexBody(images).run(events);
  LatexExport result;
  // The packages serve commands used in the body: ulem gives \sout, with normalem keeping \emph in
  // italics, amssymb gives the task boxes, caption gives \caption* and listings gives lstlisting.
  result.text =
      "% 由栖页笔记导出。请用 XeLaTeX 编译（支持中文）：xelatex \"文件名.tex\"\n"
      "\\documentclass[UTF8,11pt]{ctexart}\n"
      "\\usepackage[a4paper,margin=2.5cm]{geometry}\n"
      "\\usepackage{amsmath,amssymb,graphicx,longtable,array,xcolor}\n"
      "\\usepackage[normalem]{ulem}\n"
      "\\usepackage{caption}\n"
      "\\usepackage{listings}\n"
      "\\usepackage[hidelinks]{hyperref}\n"
      "\\lstset{basicstyle=\\ttfamily\\small,breaklines=true,frame=single,columns=fullflexible,"
      "backgroundcolor=\\color[gray]{0.96}}\n"
      "\\title{" +
      escape_latex_text(strip_emoji_and_trim(tex_readable(titled.title))) +
      "}\n"
      "\\author{}\n\\date{}\n\n\\begin{document}\n\\maketitle\n\n" +
      body + "\n\\end{document}\n";
  for (ExportImage& image : images)
    result.images.push_back({std::move(image.package_name), std::move(image.bytes)});
  return result;
}

}  // namespace quirlo
