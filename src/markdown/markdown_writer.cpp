// Blocks back to Markdown, one block at a time. Only table cells are escaped: everything else is
// written as the block holds it.
#include <algorithm>

#include "markdown/markdown.h"
#include "markdown/table_text.h"
#include "markdown/text_scan.h"
#include "util/html_text.h"
#include "util/unicode.h"

namespace quirlo {
namespace {

// Turns one editor block into Markdown lines appended to a shared vector, and holds the helpers
// that escape typed text, fence code spans and build table rows. blocks_to_markdown renders the
// block's text first, then picks a prefix, fence or link form by type; list items return early,
// while other blocks are set off by blank lines. Callers pass the same counter and line vector for
// consecutive blocks, since numbering and spacing depend on what came before. The MarkdownFor
// value is handed down to decide how typed text is escaped.
std::string_view text_of(const std::optional<std::string>& value) {
  return value ? std::string_view(*value) : std::string_view();
}

// The block's text as inline Markdown; raw-source blocks keep their source.
std::string block_text(std::string_view type, std::string_view content, std::string_view plain_text,
                       MarkdownFor use) {
  // Raw text skips both HTML conversion and escaping, so "a < b" in a code block comes out
  // unchanged.
  if (is_raw_text_block_type(type)) return std::string(content.empty() ? plain_text : content);
  std::string text = content.empty() ? std::string() : inline_html_to_markdown(content, use);
  if (!text.empty()) return text;
  // Reached when the content yields no Markdown: content "<b></b>" with plain text "fallback"
  // gives "fallback". This text has not been through the inline converter, so it is escaped here.
  text = plain_text.empty() ? html_to_plain_text(content) : std::string(plain_text);
  return markdown_text(text, use);
}

std::string image_source(std::string_view content, const BlockProps& props) {
  std::string_view url = text_of(props.url());
  std::string_view local = text_of(props.local_src());
  // An inlined image goes back to the file it was read from.
  if (!url.empty()) return std::string(url.starts_with("data:") && !local.empty() ? local : url);
  if (!local.empty()) return std::string(local);
  return std::string(trim_white_space(content));
}

std::string link_address(std::string_view content, const BlockProps& props) {
  // A non-empty view proves the optional holds a value, so dereferencing it is valid.
  if (!text_of(props.url()).empty()) return *props.url();
  return std::string(trim_white_space(content));
}

// The width is a minimum, not a limit: with width 3, a row of one cell gains two empty ones, while
// a row of four keeps its fourth.
std::vector<std::string> table_cells(const std::vector<std::string>& html_cells, size_t width,
                                     MarkdownFor use) {
  std::vector<std::string> cells;
  cells.reserve(std::max(width, html_cells.size()));
  for (const std::string& cell : html_cells)
    cells.push_back(escape_table_cell(inline_html_to_markdown(cell, use)));
  if (cells.size() < width) cells.resize(width);
  return cells;
}

void append_table(const BlockProps& props, std::vector<std::string>& lines, MarkdownFor use) {
  // Missing and empty headers both fall back to two named columns, because a Markdown table cannot
  // do without a header row.
  std::vector<std::string> headers = props.headers() && !props.headers()->empty()
                                         ? *props.headers()
                                         : std::vector<std::string>{"列 1", "列 2"};
  // Width 0 asks for no padding: the headers themselves set the width that later rows are padded
  // to.
  std::vector<std::string> header_cells = table_cells(headers, 0, use);
  size_t width = header_cells.size();
  lines.push_back(markdown::table_row(header_cells));

  std::vector<std::string> alignment(width, "---");
  if (props.col_alignments() && !props.col_alignments()->empty()) {
    const std::vector<std::string>& given = *props.col_alignments();
    for (size_t i = 0; i < width; ++i) {
      // The list may be shorter than the header row. With three headers and only "center" given,
      // the result is ":---:", ":---", ":---".
      std::string_view entry = i < given.size() ? std::string_view(given[i]) : "";
      alignment[i] = entry == "right" ? "---:" : entry == "center" ? ":---:" : ":---";
    }
  }
  lines.push_back(markdown::table_row(alignment));
  if (props.rows()) {
    for (const std::vector<std::string>& row : *props.rows())
      lines.push_back(markdown::table_row(table_cells(row, width, use)));
  }
}

}  // namespace

void blocks_to_markdown(std::string_view type, std::string_view content,
                        std::string_view plain_text, const BlockProps& props,
                        uint64_t& numbered_counter, std::vector<std::string>& lines,
                        MarkdownFor use) {
  std::string t = block_text(type, content, plain_text, use);
  // Any other type ends the run, so numbered, numbered, bullet, numbered gives 1, 2, a dash, then
  // 1 again.
  if (type != "numbered") numbered_counter = 0;

  if (type == "numbered") {
    ++numbered_counter;
    lines.push_back(std::to_string(numbered_counter) + ". " + t);
    // List items return before the closing blank line is added, which keeps neighbouring items in
    // one list.
    return;
  }
  if (type == "bullet") {
    lines.push_back("- " + t);
    return;
  }
  if (type == "todo") {
    lines.push_back((props.checked().value_or(false) ? "- [x] " : "- [ ] ") + t);
    return;
  }

  // A list ends with a blank line, or every other reader takes the next block into its last item.
  if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
  if (type == "heading1") {
    lines.push_back("# " + t);
  } else if (type == "heading2") {
    lines.push_back("## " + t);
  } else if (type == "heading3") {
    lines.push_back("### " + t);
  } else if (type == "quote") {
    lines.push_back("> " + t);
  } else if (type == "callout") {
    lines.push_back("> [!NOTE] " + props.callout_icon().value_or("💡") + " " + t);
  } else if (type == "toggle") {
    // A toggle without a stored state counts as expanded.
    std::string open = props.collapsed().value_or(false) ? "" : " open";
    lines.push_back("<details" + open + "><summary>" + t + "</summary>");
    if (!text_of(props.children_text()).empty()) lines.push_back(*props.children_text());
    lines.push_back("</details>");
  } else if (type == "divider") {
    lines.push_back("---");
  } else if (type == "code") {
    std::string language(text_of(props.language()));
    // Only this language name is normalized; others keep their letter case, so "SQL" stays "SQL".
    if (markdown::equals_ignore_case(language, "mermaid")) language = "mermaid";
    lines.insert(lines.end(), {"```" + language, t, "```"});
  } else if (type == "mermaid") {
    lines.insert(lines.end(), {"```mermaid", t, "```"});
  } else if (type == "math") {
    lines.insert(lines.end(), {"$$", t, "$$"});
  } else if (type == "image") {
    lines.push_back("![" + props.caption().value_or("") + "](" + image_source(content, props) +
                    ")");
  } else if (type == "bookmark") {
    std::string address = link_address(content, props);
    std::string label(text_of(props.bookmark_title()));
    // The label falls back from the stored title to the trimmed plain text, then to the address,
    // so a bookmark with an address has visible link text.
    if (label.empty()) label = trim_white_space(plain_text);
    if (label.empty()) label = address;
    lines.push_back("[" + label + "](" + address + ")");
  } else if (type == "embed") {
    std::string_view caption = trim_white_space(text_of(props.caption()));
    std::string label = caption.empty() ? "Embed" : "embed: " + std::string(caption);
    lines.push_back("[" + label + "](" + link_address(content, props) + ")");
  } else if (type == "file") {
    std::string name(text_of(props.file_name()));
    if (name.empty()) name = "附件";
    // A bare space would end the link destination: "my file.pdf" becomes "my%20file.pdf".
    std::string path = markdown::replace_all(text_of(props.file_path()), " ", "%20");
    lines.push_back("[📎 " + name + "](assets/" + path + ")");
  } else if (type == "ref") {
    lines.push_back("[↪ 块引用](quirlo://block/" + std::string(text_of(props.ref_page_id())) + "/" +
                    std::string(text_of(props.ref_block_id())) + ")");
  } else if (type == "table") {
    append_table(props, lines, use);
  } else {
    // Paragraphs and unknown types are written as bare text, so an unrecognized type keeps its
    // words.
    lines.push_back(t);
  }
  lines.emplace_back();  // a blank line after every block but list items
}

std::string markdown_text(std::string_view text, MarkdownFor use) {
  switch (use) {
    case MarkdownFor::file:
      return markdown::escape_markup_openings(text);
    case MarkdownFor::local_file:
      return markdown::escape_read_entities(text);
    // Leaves the switch for the strictest escaping, at the end of the function.
    case MarkdownFor::document:
      break;
  }
  return markdown::escape_markdown_text(text);
}

std::string code_span_markdown(std::string_view code, MarkdownFor use) {
  if (code.empty()) return "";
  // The program's reader closes a span at the next backtick and keeps every space inside.
  if (use != MarkdownFor::document) return "`" + std::string(code) + "`";
  // A CommonMark span is fenced by more backticks than any run inside, and loses one space at
  // each end when it has one at both: the padding gives those back.
  size_t longest = 0;
  size_t run = 0;
  for (char c : code) {
    // Counts the current run of backticks and starts over at any other character; "a`b" has a
    // longest run of 1 and so gets a fence of 2.
    run = c == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  const std::string fence(longest + 1, '`');
  // CommonMark strips nothing from a span made only of spaces, so padding one would add spaces to
  // it.
  const bool blank = code.find_first_not_of(' ') == std::string_view::npos;
  // A backtick at an edge would merge with the fence, so "`a" is written as "`` `a ``". A space at
  // one edge alone is kept by readers and needs no padding.
  const bool pad = !blank && (code.front() == '`' || code.back() == '`' ||
                              (code.front() == ' ' && code.back() == ' '));
  const std::string_view space = pad ? " " : "";
  std::string out = fence;
  out.append(space).append(code).append(space).append(fence);
  return out;
}

// Cells are joined as given, so callers must escape pipes and line breaks first.
std::string markdown::table_row(const std::vector<std::string>& cells) {
  return "| " + join(cells, " | ") + " |";
}

std::string escape_table_cell(std::string_view text) {
  // The pair is replaced before the single newline, so "\r\n" gives one break and leaves no stray
  // "\r".
  std::string flat =
      markdown::replace_all(markdown::replace_all(text, "\r\n", "<br/>"), "\n", "<br/>");
  std::string out;
  out.reserve(flat.size());
  bool in_code = false;
  for (char c : flat) {
    if (c == '`') {
      in_code = !in_code;
      out += c;
    } else if (c == '|') {
      // Table cells are split before code spans are read, so a pipe needs its backslash even
      // inside code.
      out += "\\|";
    } else if (c == '\\' && !in_code) {
      // Inside code a backslash is literal and doubling it would show two; outside it would escape
      // the next character.
      out += "\\\\";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace quirlo
