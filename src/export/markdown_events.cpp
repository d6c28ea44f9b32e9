/*
 * Turns Markdown into a flat list of events that writers can replay, using the md4c parser. The
 * text first passes through separate_blocks_after_lists, which adds blank lines after list items.
 * md_parse then calls on_block, on_span and the text callback, which append to one shared
 * Collector in document order. Entities are decoded on the way, and strings are copied into the
 * events, so the list does not depend on the parser's buffers. The same entity decoding is offered
 * separately for text that is not parsed.
 */
#include "export/markdown_events.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <utility>

#include "util/unicode.h"

namespace quirlo::export_detail {
namespace {

// The name is stored without "&" and ";", the form decode_entity compares with.
struct NamedEntity {
  std::string_view name;
  char32_t code;
};

// The named entities people type; the rest stay as written.
constexpr NamedEntity kNamedEntities[] = {
    {"amp", U'&'},     {"lt", U'<'},      {"gt", U'>'},      {"quot", U'"'},    {"apos", U'\''},
    {"nbsp", 0xA0},    {"copy", 0xA9},    {"reg", 0xAE},     {"trade", 0x2122}, {"hellip", 0x2026},
    {"mdash", 0x2014}, {"ndash", 0x2013}, {"lsquo", 0x2018}, {"rsquo", 0x2019}, {"ldquo", 0x201C},
    {"rdquo", 0x201D}, {"middot", 0xB7},  {"times", 0xD7},   {"divide", 0xF7},  {"deg", 0xB0},
    {"plusmn", 0xB1},  {"laquo", 0xAB},   {"raquo", 0xBB},   {"bull", 0x2022},  {"euro", 0x20AC},
    {"yen", 0xA5},     {"pound", 0xA3},   {"sect", 0xA7},
};

// Decodes one whole entity. "&#x41;" has the digits "41" in base 16, which is 65, so "A". A number
// that is no valid character gives U+FFFD, while an unknown name comes back as written.
std::string decode_entity(std::string_view entity) {
  std::string out;
  if (entity.size() < 3 || entity.front() != '&' || entity.back() != ';')
    return std::string(entity);
  std::string_view body = entity.substr(1, entity.size() - 2);
  if (body.starts_with('#')) {
    bool hex = body.size() > 1 && (body[1] == 'x' || body[1] == 'X');
    std::string_view digits = body.substr(hex ? 2 : 1);
    uint32_t code = 0;
    auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
    // Requiring the end to be reached rejects numbers with trailing characters, and a number too
    // large for 32 bits sets the error. Zero, surrogates and values above 0x10FFFF cannot be
    // written as text.
    bool valid = error == std::errc() && end == digits.data() + digits.size() && code != 0 &&
                 code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
    append_utf8(out, valid ? static_cast<char32_t>(code) : U'\uFFFD');
    return out;
  }
  for (const NamedEntity& named : kNamedEntities) {
    if (named.name == body) {
      append_utf8(out, named.code);
      return out;
    }
  }
  return std::string(entity);
}

// The length of the entity at the start of `text` ("&name;", "&#123;", "&#x1F;"), or 0.
size_t entity_length(std::string_view text) {
  // Measures the accepted run from the given position, at most 32 characters, and demands a ";"
  // right after it. For "&amp;x" the run ends at 4 and the result is 5, the ";" included.
  auto ends_run = [&](size_t from, int (*accepts)(int)) -> size_t {
    size_t end = from;
    while (end < text.size() && end - from < 32 && accepts(static_cast<unsigned char>(text[end])))
      ++end;
    return end > from && end < text.size() && text[end] == ';' ? end + 1 : 0;
  };
  if (text.size() < 3 || text[0] != '&') return 0;
  // A name must begin with a letter but may go on with digits, as in "&frac12;".
  if (text[1] != '#') {
    return std::isalpha(static_cast<unsigned char>(text[1]))
               ? ends_run(1, [](int c) -> int { return std::isalnum(c); })
               : 0;
  }
  if (text[2] == 'x' || text[2] == 'X')
    return ends_run(3, [](int c) -> int { return std::isxdigit(c); });
  return ends_run(2, [](int c) -> int { return std::isdigit(c); });
}

// The parser hands over an attribute as typed pieces, with offsets ending at the attribute's size.
// "a&amp;b" has the offsets 0, 1, 6 and 7, so its pieces are "a", "&amp;" and "b", and the result
// is "a&b".
std::string attribute_text(const MD_ATTRIBUTE& attribute) {
  std::string out;
  if (attribute.size == 0) return out;
  for (int i = 0; attribute.substr_offsets[i] < attribute.size; ++i) {
    std::string_view piece(attribute.text + attribute.substr_offsets[i],
                           attribute.substr_offsets[i + 1] - attribute.substr_offsets[i]);
    switch (attribute.substr_types[i]) {
      case MD_TEXT_ENTITY:
        out += decode_entity(piece);
        break;
      case MD_TEXT_NULLCHAR:
        out += "\uFFFD";
        break;
      default:
        out += piece;
    }
  }
  return out;
}

struct Collector {
  std::vector<MdEvent> events;

  // Adjacent normal text runs become one, so writers see a word whole.
  void add_text(MD_TEXTTYPE type, std::string text) {
    // Entities arrive here as normal text already decoded, so "AT&amp;T" ends up as the single
    // event "AT&T". Any other event in between starts a new run.
    if (type == MD_TEXT_NORMAL && !events.empty() && events.back().is_text(MD_TEXT_NORMAL)) {
      events.back().text += text;
      return;
    }
    events.push_back(text_event(std::move(text), type));
  }
};

// Serves both ends of a block, so the leave event carries the same details as the enter event;
// writers read the heading level there. Returning 0 lets the parser go on.
int on_block(MD_BLOCKTYPE type, void* detail, void* data, bool enter) {
  auto& collector = *static_cast<Collector*>(data);
  MdEvent event;
  event.kind = enter ? EventKind::enter_block : EventKind::leave_block;
  event.type = type;
  switch (type) {
    case MD_BLOCK_H:
      event.number = static_cast<MD_BLOCK_H_DETAIL*>(detail)->level;
      break;
    case MD_BLOCK_OL:
      event.number = static_cast<MD_BLOCK_OL_DETAIL*>(detail)->start;
      break;
    case MD_BLOCK_LI: {
      auto* li = static_cast<MD_BLOCK_LI_DETAIL*>(detail);
      // Items that are no tasks keep the default; "x" and "X" both become 'x'.
      if (li->is_task) event.task = li->task_mark == ' ' ? ' ' : 'x';
      break;
    }
    case MD_BLOCK_CODE: {
      auto* code = static_cast<MD_BLOCK_CODE_DETAIL*>(detail);
      event.detail = attribute_text(code->info);
      // Blocks made by indentation have no fence character.
      event.fenced = code->fence_char != 0;
      break;
    }
    case MD_BLOCK_TABLE:
      event.number = static_cast<MD_BLOCK_TABLE_DETAIL*>(detail)->col_count;
      break;
    case MD_BLOCK_TH:
    case MD_BLOCK_TD:
      event.align = static_cast<MD_BLOCK_TD_DETAIL*>(detail)->align;
      break;
    default:
      break;
  }
  collector.events.push_back(std::move(event));
  return 0;
}

// Only the enter event of a link or image gets its destination, in text, and its title, in detail.
// A writer that needs either at the end must keep it.
int on_span(MD_SPANTYPE type, void* detail, void* data, bool enter) {
  auto& collector = *static_cast<Collector*>(data);
  MdEvent event = span_event(enter ? EventKind::enter_span : EventKind::leave_span, type);
  if (enter && type == MD_SPAN_A) {
    auto* a = static_cast<MD_SPAN_A_DETAIL*>(detail);
    event.text = attribute_text(a->href);
    event.detail = attribute_text(a->title);
  } else if (enter && type == MD_SPAN_IMG) {
    auto* img = static_cast<MD_SPAN_IMG_DETAIL*>(detail);
    event.text = attribute_text(img->src);
    event.detail = attribute_text(img->title);
  }
  collector.events.push_back(std::move(event));
  return 0;
}

// Up to three spaces, as CommonMark allows before a block's marker.
std::string_view without_margin(std::string_view line) {
  size_t spaces = 0;
  while (spaces < line.size() && spaces < 3 && line[spaces] == ' ') ++spaces;
  return line.substr(spaces);
}

bool is_blank(std::string_view line) {
  // "\r" counts as blank, so empty lines in text with CRLF line ends are recognised.
  return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

// "- x", "* x", "+ x", "12. x" and "12) x", indented or not, the text possibly empty.
bool is_list_item(std::string_view line) {
  // On a line of white space alone the search returns npos; min() turns that into the line's size
  // and the rest is empty.
  std::string_view rest = line.substr(std::min(line.find_first_not_of(" \t"), line.size()));
  size_t marker = 0;
  if (!rest.empty() && (rest[0] == '-' || rest[0] == '*' || rest[0] == '+')) {
    marker = 1;
  } else {
    // Nine digits at most, as in CommonMark. With ten, the character after the ninth is no "." or
    // ")" and the line is not an item.
    while (marker < rest.size() && marker < 9 && rest[marker] >= '0' && rest[marker] <= '9')
      ++marker;
    if (marker == 0 || marker >= rest.size() || (rest[marker] != '.' && rest[marker] != ')'))
      return false;
    ++marker;
  }
  // White space or the line's end must follow the marker, so "-5", "1.5" and "**bold**" are not
  // items.
  return marker == rest.size() || rest[marker] == ' ' || rest[marker] == '\t' ||
         rest[marker] == '\r';
}

// The run of "`" or "~" that opens or closes a fence, or 0.
size_t fence_length(std::string_view line, char fence) {
  std::string_view rest = without_margin(line);
  size_t length = 0;
  while (length < rest.size() && rest[length] == fence) ++length;
  return length >= 3 ? length : 0;
}

// Lines whose blank lines are theirs: inserting one would cut the block.
enum class Region { none, fence, math, html };

}  // namespace

// In CommonMark an unindented line right after a list item can continue the item's paragraph. A
// blank line put between them makes it a block of its own: "- a\nb" becomes "- a\n\nb". The text
// is read line by line, and nothing is inserted inside fences, math or HTML.
std::string separate_blocks_after_lists(std::string_view markdown) {
  std::string out;
  out.reserve(markdown.size() + markdown.size() / 64);
  Region region = Region::none;
  char fence = 0;
  size_t fence_run = 0;
  bool after_list_item = false;
  size_t start = 0;
  while (start < markdown.size()) {
    size_t end = markdown.find('\n', start);
    std::string_view line =
        markdown.substr(start, end == std::string_view::npos ? end : end - start);
    start = end == std::string_view::npos ? markdown.size() : end + 1;
    const bool blank = is_blank(line);
    if (region == Region::fence) {
      // A closing fence uses the opening character, is at least as long and has nothing after it.
      // A block opened with four backticks is thus not closed by three.
      size_t run = fence_length(line, fence);
      if (run >= fence_run && is_blank(without_margin(line).substr(run))) region = Region::none;
    } else if (region == Region::math) {
      if (trim_white_space(line).ends_with("$$")) region = Region::none;
    } else if (region == Region::html) {
      if (blank) region = Region::none;
    } else {
      // Testing for blank first also guarantees that line[0] exists. The flag looks back one line
      // only.
      if (after_list_item && !blank && line[0] != ' ' && line[0] != '\t' && !is_list_item(line))
        out += '\n';
      after_list_item = is_list_item(line);
      std::string_view block = without_margin(line);
      std::string_view trimmed = trim_white_space(line);
      if (size_t run = fence_length(line, '`'); run > 0) {
        region = Region::fence, fence = '`', fence_run = run;
      } else if (size_t tildes = fence_length(line, '~'); tildes > 0) {
        region = Region::fence, fence = '~', fence_run = tildes;
      } else if (trimmed.starts_with("$$") && !(trimmed.size() >= 4 && trimmed.ends_with("$$"))) {
        // "$$x$$" on one line closes itself and opens nothing. The size test keeps a lone "$$"
        // from counting as both ends.
        region = Region::math;
      } else if (block.size() > 1 && block[0] == '<' &&
                 (std::isalpha(static_cast<unsigned char>(block[1])) || block[1] == '/' ||
                  block[1] == '!')) {
        region = Region::html;
      }
      if (region != Region::none) after_list_item = false;
    }
    out += line;
    // A last line without a line end is left without one.
    if (end != std::string_view::npos) out += '\n';
  }
  return out;
}

std::string decode_markdown_entities(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const size_t length = text[i] == '&' ? entity_length(text.substr(i)) : 0;
    if (length == 0) {
      out += text[i++];
      continue;
    }
    // The decoded text is not scanned again, so "&amp;lt;" gives "&lt;" and not "<".
    out += decode_entity(text.substr(i, length));
    i += length;
  }
  return out;
}

MdEvent text_event(std::string text, MD_TEXTTYPE type) {
  MdEvent event;
  event.kind = EventKind::text;
  event.type = type;
  event.text = std::move(text);
  return event;
}

MdEvent span_event(EventKind kind, MD_SPANTYPE type) {
  MdEvent event;
  event.kind = kind;
  event.type = type;
  return event;
}

std::vector<MdEvent> parse_markdown_events(std::string_view markdown, unsigned flags) {
  Collector collector;
  // About one event for every five bytes of text. Room reserved costs nothing until it is used,
  // while growing the list moves every event into memory touched for the first time.
  collector.events.reserve(markdown.size() / 4 + 16);
  // Zeroing the structure leaves the callbacks that are not set below null. The lambdas capture
  // nothing, as plain function pointers require, and reach the collector through the user data
  // pointer.
  MD_PARSER parser{};
  parser.abi_version = 0;
  parser.flags = flags;
  parser.enter_block = [](MD_BLOCKTYPE t, void* d, void* u) { return on_block(t, d, u, true); };
  parser.leave_block = [](MD_BLOCKTYPE t, void* d, void* u) { return on_block(t, d, u, false); };
  parser.enter_span = [](MD_SPANTYPE t, void* d, void* u) { return on_span(t, d, u, true); };
  parser.leave_span = [](MD_SPANTYPE t, void* d, void* u) { return on_span(t, d, u, false); };
  parser.text = [](MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size, void* data) {
    auto& collector = *static_cast<Collector*>(data);
    std::string_view piece(text, size);
    switch (type) {
      case MD_TEXT_NULLCHAR:
        collector.add_text(MD_TEXT_NORMAL, "\uFFFD");
        break;
      case MD_TEXT_ENTITY:
        collector.add_text(MD_TEXT_NORMAL, decode_entity(piece));
        break;
      default:
        collector.add_text(type, std::string(piece));
    }
    return 0;
  };
  // Kept in a variable because the parser reads from this buffer throughout the call.
  const std::string separated = separate_blocks_after_lists(markdown);
  // The parser fails only when it runs out of memory; what it reported stands.
  (void)md_parse(separated.data(), static_cast<MD_SIZE>(separated.size()), &parser, &collector);
  return std::move(collector.events);
}

}  // namespace quirlo::export_detail
