// An OPML 2.0 outline: headings nest, and paragraphs, list items, code blocks and table rows
// become entries under the heading or list item they belong to.
#include <optional>

#include "export/export.h"
#include "export/export_text.h"
#include "export/markdown_events.h"
#include "util/unicode.h"

namespace quirlo {
namespace {

using namespace export_detail;

// Children are indexes into nodes_ rather than pointers, because nodes_ may move its elements when
// it grows.
struct Node {
  std::string text;
  std::string note;
  std::vector<size_t> children;
};

// Headings, paragraphs, code blocks and table rows become entries when they close; a list item
// gets its entry when it opens, so that blocks inside it have a parent. Ordinary text gathers in
// code_ while a code block is open, else in cell_, else in text_. Nothing resets the state, so one
// object serves one page.
class Outline {
 public:
  std::string run(const std::vector<MdEvent>& events) {
    for (const MdEvent& event : events) handle(event);
    std::string out;
    for (size_t root : roots_) write(out, root, 0);
    return out;
  }

 private:
  // The innermost open list item comes before the latest heading; with neither, the entry goes to
  // the top level.
  std::optional<size_t> parent() const {
    if (!items_.empty()) return items_.back();
    if (!headings_.empty()) return headings_.back().second;
    return std::nullopt;
  }

  // The parent is looked up by index after the push, since a reference taken before it could
  // dangle once nodes_ grows.
  size_t add(std::string text, std::string note, std::optional<size_t> under) {
    nodes_.push_back({std::move(text), std::move(note), {}});
    size_t index = nodes_.size() - 1;
    if (under)
      nodes_[*under].children.push_back(index);
    else
      roots_.push_back(index);
    return index;
  }
  size_t add(std::string text, std::string note = {}) {
    return add(std::move(text), std::move(note), parent());
  }

  // Text that arrives while text_ is disengaged is dropped.
  void append_text(std::string_view piece) {
    if (text_) *text_ += piece;
  }

  std::string take_text() {
    std::string taken = text_.value_or("");
    text_.reset();
    return taken;
  }

  void end_row() {
    std::string joined;
    for (size_t i = 0; i < cells_.size(); ++i) {
      if (i > 0) joined += " | ";
      joined += trim_white_space(cells_[i]);
    }
    // Cells "a" and " b " give "a | b". Two empty cells give nothing but a separator, so the bars
    // are removed before the test and such a row adds no entry.
    std::string bare = joined;
    std::erase(bare, '|');
    if (!trim_white_space(bare).empty()) add(std::move(joined));
  }

  // The first line that is not blank names the entry, and the whole code becomes its note. Lines "
  // a();" and "b();" give the text "a();" and a note that keeps both lines with their indentation.
  // Blank code keeps the fallback text. code_ must be engaged here, which entering the code block
  // ensures.
  void end_code() {
    std::string code = std::move(*code_);
    code_.reset();
    std::string text = "代码";
    size_t start = 0;
    // start may equal the size, for empty code or after a final newline; the line is then empty
    // and the missing newline ends the loop.
    while (start <= code.size()) {
      size_t end = code.find('\n', start);
      std::string_view line = std::string_view(code).substr(
          start, end == std::string::npos ? std::string::npos : end - start);
      if (!trim_white_space(line).empty()) {
        text = std::string(trim_white_space(line));
        break;
      }
      if (end == std::string::npos) break;
      start = end + 1;
    }
    add(std::move(text), std::string(trim_white_space_end(code)));
  }

  void handle(const MdEvent& e) {
    if (e.kind == EventKind::enter_block) {
      enter_block(e);
    } else if (e.kind == EventKind::leave_block) {
      leave_block(e);
    } else if (e.enters(MD_SPAN_IMG)) {
      std::string marker = e.text.starts_with("http") ? "[图片 " + e.text + "] " : "[图片] ";
      if (cell_)
        *cell_ += marker;
      else
        append_text(marker);
    } else if (e.kind == EventKind::text) {
      text(e);
    }
  }

  void text(const MdEvent& e) {
    switch (e.type) {
      case MD_TEXT_HTML:
        append_text(strip_html_tags(e.text));
        return;
      case MD_TEXT_BR:
      case MD_TEXT_SOFTBR:
        if (code_)
          *code_ += "\n";
        else
          append_text(" ");
        return;
      default:
        if (code_)
          *code_ += e.text;
        else if (cell_)
          *cell_ += e.text;
        else
          append_text(e.text);
    }
  }

  void enter_block(const MdEvent& e) {
    switch (e.type) {
      case MD_BLOCK_P:
        // A paragraph inside a list item writes on into the buffer that the item opened, so it
        // becomes part of the item's text and not an entry.
        if (!item_pending_) text_.emplace();
        break;
      case MD_BLOCK_H:
        level_ = e.number;
        text_.emplace();
        break;
      case MD_BLOCK_UL:
      case MD_BLOCK_OL:
        // A nested list takes over text_, so the outer item's text is saved first. For "a" with a
        // nested "b", "a" reaches its node here, before the item for "b" opens a new buffer.
        if (!items_.empty() && text_) {
          nodes_[items_.back()].text += trim_white_space(*text_);
        }
        text_.reset();
        item_pending_ = false;
        break;
      case MD_BLOCK_LI:
        // add runs before the push, so parent() still gives the enclosing item or heading. The
        // node starts empty and receives its text when a nested list opens or the item closes.
        items_.push_back(add(""));
        text_.emplace();
        item_pending_ = true;
        if (e.task) append_text(e.task == 'x' ? "☑ " : "☐ ");
        break;
      case MD_BLOCK_CODE:
        code_.emplace();
        break;
      case MD_BLOCK_QUOTE:
        ++quote_depth_;
        break;
      // The head row comes inside the head, as a row of its own.
      case MD_BLOCK_TR:
        cells_.clear();
        break;
      case MD_BLOCK_TH:
      case MD_BLOCK_TD:
        cell_.emplace();
        break;
      default:
        break;
    }
  }

  void leave_block(const MdEvent& e) {
    switch (e.type) {
      case MD_BLOCK_P:
        if (!item_pending_) {
          // Moving from an optional leaves it engaged, so the reset is what closes the buffer.
          std::optional<std::string> taken = std::move(text_);
          text_.reset();
          if (taken && !trim_white_space(*taken).empty())
            add(std::string(trim_white_space(*taken)));
        }
        break;
      case MD_BLOCK_H: {
        std::string heading(trim_white_space(take_text()));
        // A heading inside a quote is part of the quote: an entry, not a level of the outline.
        if (quote_depth_ > 0) {
          if (!heading.empty()) add(std::move(heading));
          break;
        }
        while (!headings_.empty() && headings_.back().first >= level_) headings_.pop_back();
        // Open headings of the same or a deeper level were closed above. After levels 1 and 2,
        // another 2 goes under the 1; a 3 straight after a 1 also goes under the 1.
        std::optional<size_t> under;
        if (!headings_.empty()) under = headings_.back().second;
        // The parent is passed explicitly because parent() would prefer a list item that is still
        // open. An empty heading is kept too, as later entries may hang under it.
        headings_.emplace_back(level_, add(std::move(heading), {}, under));
        items_.clear();
        break;
      }
      case MD_BLOCK_UL:
      case MD_BLOCK_OL:
        // Back in the outer item, a fresh buffer collects what follows the nested list.
        if (!items_.empty()) {
          text_.emplace();
          item_pending_ = true;
        } else {
          item_pending_ = false;
        }
        break;
      case MD_BLOCK_LI: {
        // A heading inside the item has already cleared items_, so there may be no node left to
        // finish.
        if (items_.empty()) {
          item_pending_ = false;
          break;
        }
        size_t node = items_.back();
        items_.pop_back();
        // Appended, not assigned: text before a nested list is already in the node.
        if (text_) nodes_[node].text += trim_white_space(*text_);
        if (!items_.empty()) {
          text_.emplace();
          item_pending_ = true;
        } else {
          text_.reset();
          item_pending_ = false;
        }
        break;
      }
      case MD_BLOCK_CODE:
        end_code();
        break;
      case MD_BLOCK_QUOTE:
        if (quote_depth_ > 0) --quote_depth_;
        break;
      case MD_BLOCK_TH:
      case MD_BLOCK_TD:
        cells_.push_back(cell_.value_or(""));
        cell_.reset();
        break;
      case MD_BLOCK_TR:
        end_row();
        break;
      default:
        break;
    }
  }

  void write(std::string& out, size_t index, size_t depth) const {
    const Node& node = nodes_[index];
    std::string indent(2 * (depth + 2), ' ');
    out += indent + "<outline text=\"" + escape_xml_text(node.text) + "\"";
    if (!node.note.empty()) {
      std::string note;
      // The text is escaped before newlines are replaced, or the ampersand of the reference would
      // itself be escaped. A raw newline in an attribute would be read back as a space.
      for (char c : escape_xml_text(node.note)) {
        if (c == '\n')
          note += "&#10;";
        else
          note += c;
      }
      out += " _note=\"" + note + "\"";
    }
    if (node.children.empty()) {
      out += "/>\n";
      return;
    }
    out += ">\n";
    for (size_t child : node.children) write(out, child, depth + 1);
    out += indent + "</outline>\n";
  }

  std::vector<Node> nodes_;
  std::vector<size_t> roots_;
  // Open headings as level and node index, with levels strictly rising towards the back.
  std::vector<std::pair<unsigned, size_t>> headings_;
  std::vector<size_t> items_;
  std::optional<std::string> text_;
  std::optional<std::string> code_;
  std::optional<std::string> cell_;
  std::vector<std::string> cells_;
  unsigned level_ = 1;
  unsigned quote_depth_ = 0;
  // True while text_ belongs to the innermost open item and not to a paragraph of its own.
  bool item_pending_ = false;
};

}  // namespace

std::string markdown_to_opml(std::string_view title, std::string_view markdown) {
  const TitledMarkdown titled = strip_leading_title_heading(title, markdown);
  std::string body = Outline().run(parse_markdown_events(titled.text, kExportMathFlags));
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<opml version=\"2.0\">\n";
  out += "  <head>\n    <title>" + escape_xml_text(titled.title) + "</title>\n";
  out += "    <dateCreated>" + rfc2822_now() + "</dateCreated>\n  </head>\n  <body>\n";
  out += body;
  out += "  </body>\n</opml>\n";
  return out;
}

}  // namespace quirlo
