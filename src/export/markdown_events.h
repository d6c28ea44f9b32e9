// The parser's callbacks as a list of events that the writers walk and rewrite.
#pragma once

#include <md4c.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quirlo::export_detail {

// Tables, strikethrough and task lists; autolinks stay off.
inline constexpr unsigned kExportFlags = MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH | MD_FLAG_TASKLISTS;
// The same with "$" and "$$" math spans.
inline constexpr unsigned kExportMathFlags = kExportFlags | MD_FLAG_LATEXMATHSPANS;

enum class EventKind : uint8_t { enter_block, leave_block, enter_span, leave_span, text };

// A long page has one event for every few bytes: the members are laid out to keep it small.
struct MdEvent {
  std::string text;     // text runs; the destination of links and images
  std::string detail;   // link and image titles; a fence's info string
  int type = 0;         // MD_BLOCKTYPE, MD_SPANTYPE or MD_TEXTTYPE by kind
  unsigned number = 0;  // heading level, ordered-list start, table columns
  // A heading's id a writer gives, "h<anchor>"; 0 for none.
  unsigned anchor = 0;
  MD_ALIGN align = MD_ALIGN_DEFAULT;
  EventKind kind = EventKind::text;
  char task = 0;  // 0: no task item; ' ' open; 'x' done
  bool fenced = false;

  // The first word of a fence's info string.
  std::string_view language() const {
    return std::string_view(detail).substr(0, detail.find_first_of(" \t"));
  }
  bool enters(MD_BLOCKTYPE t) const { return kind == EventKind::enter_block && type == t; }
  bool leaves(MD_BLOCKTYPE t) const { return kind == EventKind::leave_block && type == t; }
  bool enters(MD_SPANTYPE t) const { return kind == EventKind::enter_span && type == t; }
  bool leaves(MD_SPANTYPE t) const { return kind == EventKind::leave_span && type == t; }
  bool is_text(MD_TEXTTYPE t) const { return kind == EventKind::text && type == t; }
};

// A page's Markdown has no blank line after a list item; CommonMark would read a paragraph or
// table on the next line as part of the item. A blank line goes between a list item and a
// following line at the margin that is not itself a list item; fenced code, display math and
// raw HTML keep their lines as written.
std::string separate_blocks_after_lists(std::string_view markdown);

// The blocks separated as above; entities are decoded into normal text where they are known; a NUL
// becomes U+FFFD.
std::vector<MdEvent> parse_markdown_events(std::string_view markdown, unsigned flags);

// The entities of a text read as the parser reads them in text ("&lt;" is "<").
std::string decode_markdown_entities(std::string_view text);

MdEvent text_event(std::string text, MD_TEXTTYPE type = MD_TEXT_NORMAL);
MdEvent span_event(EventKind kind, MD_SPANTYPE type);

// Hands the event to the writer's enter_block, leave_block, enter_span, leave_span or text.
template <typename Writer>
void dispatch_event(const MdEvent& event, Writer& writer) {
  switch (event.kind) {
    case EventKind::enter_block:
      writer.enter_block(event);
      break;
    case EventKind::leave_block:
      writer.leave_block(event);
      break;
    case EventKind::enter_span:
      writer.enter_span(event);
      break;
    case EventKind::leave_span:
      writer.leave_span(event);
      break;
    case EventKind::text:
      writer.text(event);
      break;
  }
}

// How text reaches the output: plain HTML, or XHTML where characters XML forbids are dropped.
enum class Markup { html, xhtml };

// The events as HTML the way a CommonMark renderer writes it.
std::string render_events_html(const std::vector<MdEvent>& events, Markup markup);

}  // namespace quirlo::export_detail
