// Inline Markdown of one block's text rendered as the editor's HTML fragment.
#include <optional>

#include "db/wiki_link.h"
#include "markdown/link_safety.h"
#include "markdown/markdown.h"
#include "markdown/scanners.h"
#include "markdown/text_scan.h"
#include "util/html_text.h"
#include "util/unicode.h"

namespace quirlo {
namespace {

using markdown::ClosingTagFinder;
using markdown::ForwardSearch;
using markdown::kNotFound;
using markdown::LinkScanner;

// Markers nested deeper than this stay literal text: each level is a recursive call, and
// outside text must not be able to exhaust the stack.
constexpr int kMaxMarkerNesting = 64;

// Renders one stretch of text with a renderer of its own. Constructs that hold other markup call
// it for their inner text with a depth one higher, and `links` false keeps link syntax as text all
// the way down.
std::string render(std::string_view text, bool links, int depth);

// Reads the text left to right from position_. A construct method either appends its HTML, moves
// position_ past what it read and returns true, or returns false with out_ and position_
// untouched, so the next method can try at the same place.
class InlineRenderer {
 public:
  InlineRenderer(std::string_view text, bool links, int depth)
      : text_(text), links_(links), depth_(depth) {}

  std::string run() {
    out_.reserve(text_.size() + 16);
    while (position_ < text_.size()) {
      // The constructs open differently or refuse each other's opening (link() refuses "[[",
      // single_star() refuses "**"), so at most one matches at a position. When none does,
      // literal() takes at least one character, which guarantees that the loop ends.
      if (!(line_feed() || line_break_tag() || wiki_link() || code_span() ||
            tag_element("<mark>", "mark", 13, mark_tags_) || tag_element("<u>", "u", 7, u_tags_) ||
            link() || paired("==", mark_close_, "mark") || paired("**", bold_close_, "b") ||
            paired("~~", strike_close_, "s") || single_star())) {
        literal();
      }
    }
    // Returning a member copies it unless it is moved. The move leaves out_ spent, so a renderer
    // is good for one run.
    return std::move(out_);
  }

 private:
  // Guards the constructs that recurse. Line breaks, wiki links and code spans do not recurse, so
  // they are still read at the deepest level.
  bool nested_allowed() const { return depth_ < kMaxMarkerNesting; }
  std::string_view rest() const { return text_.substr(position_); }

  // Inner texts are never empty and never span a line.
  bool valid_inner(size_t start, size_t end) {
    // A line feed at or after the end does no harm: in "**a**\nb" the inner text is 2 to 3 and the
    // line feed stands at 5.
    return end > start && (newline_.next(start) == kNotFound || newline_.next(start) >= end);
  }

  void wrap(std::string_view tag, std::string_view inner_html) {
    out_ += '<';
    out_ += tag;
    out_ += '>';
    out_ += inner_html;
    out_ += "</";
    out_ += tag;
    out_ += '>';
  }

  bool line_feed() {
    if (text_[position_] != '\n') return false;
    out_ += "<br>";
    ++position_;
    return true;
  }

  bool line_break_tag() {
    // Four characters is the shortest form, "<br>".
    if (text_.size() - position_ < 4 || !markdown::starts_with_ignore_case(rest(), "<br"))
      return false;
    size_t end = tag_end_.next(position_ + 3);
    if (end == kNotFound) return false;
    std::string_view inside = trim_white_space(text_.substr(position_ + 3, end - position_ - 3));
    // White space and one slash may stand before the ">", as in "<BR />". With anything else
    // inside, such as an attribute, the tag stays text.
    if (!inside.empty() && inside != "/") return false;
    out_ += "<br>";
    position_ = end + 1;
    return true;
  }

  // "[[title]]" stays literal for the editor, which resolves the page itself.
  bool wiki_link() {
    if (!rest().starts_with("[[")) return false;
    size_t close = wiki_close_.next(position_ + 2);
    if (close == kNotFound || !valid_inner(position_ + 2, close)) return false;
    out_ += "[[";
    // The title is escaped but not rendered, so a "**" in it does not become bold: "[[a<b]]" gives
    // "[[a&lt;b]]".
    out_ += escape_html_text(text_.substr(position_ + 2, close - position_ - 2));
    out_ += "]]";
    position_ = close + 2;
    return true;
  }

  bool code_span() {
    if (text_[position_] != '`') return false;
    size_t close = backtick_.next(position_ + 1);
    if (close == kNotFound || !valid_inner(position_ + 1, close)) return false;
    // Code is escaped and not rendered, so markers in it stay, and so do entities as typed:
    // "`&lt;`" gives "&amp;lt;" between the code tags, where literal() would give "&lt;".
    wrap("code", escape_html_text(text_.substr(position_ + 1, close - position_ - 1)));
    position_ = close + 1;
    return true;
  }

  // `min_left` is the length of the shortest whole element, opening and closing tag together: 6 +
  // 7 = 13 for "<mark></mark>" and 3 + 4 = 7 for "<u></u>". An empty element is still refused, by
  // valid_inner().
  bool tag_element(std::string_view opening, std::string_view name, size_t min_left,
                   std::optional<ClosingTagFinder>& finder) {
    if (!nested_allowed() || text_.size() - position_ < min_left ||
        !markdown::starts_with_ignore_case(rest(), opening))
      return false;
    if (!finder) finder.emplace(text_, name);
    size_t start = position_ + opening.size();
    // The finder pairs nested tags of the same name: for "<u><u>a</u>b</u>" the inner text is
    // "<u>a</u>b", which the recursive call then renders.
    std::optional<markdown::ClosingTag> close = finder->find(start);
    if (!close || !valid_inner(start, start + close->inner_length)) return false;
    // The tag is written from `name`, not from the source, so "<MARK>" comes out in lower case.
    wrap(name, render(text_.substr(start, close->inner_length), links_, depth_ + 1));
    position_ = start + close->consumed;
    return true;
  }

  bool link() {
    if (!links_ || !nested_allowed() || text_[position_] != '[' || rest().starts_with("[["))
      return false;
    if (!links_scanner_) links_scanner_.emplace(text_);
    std::optional<markdown::MarkdownLink> found = links_scanner_->at(position_);
    if (!found) return false;
    std::string_view address = trim_white_space(found->address);
    // The address may be typed in angle brackets: "< spaced.md >" loses them and the spaces
    // within, and becomes "spaced.md".
    if (address.size() >= 2 && address.front() == '<' && address.back() == '>')
      address = trim_white_space(address.substr(1, address.size() - 2));
    std::string target = markdown::replace_all(address, " ", "%20");
    // A refusal comes before anything is appended, so the "[" becomes text and the label is then
    // read like other text, with its own markup.
    if (target.empty() || target.find('"') != std::string::npos ||
        !markdown::is_allowed_link_address(target))
      return false;
    // Quotes were refused above, so the escaped address cannot leave its attribute.
    std::string href = escape_html_text(target);
    // The lower-cased copy decides the attributes; the href keeps the case as typed.
    std::string lower = markdown::ascii_lower(target);
    out_ += "<a href=\"" + href + "\" class=\"nb-inline-link\"";
    if (lower.starts_with("http://") || lower.starts_with("https://") ||
        lower.starts_with("mailto:")) {
      out_ += " target=\"_blank\" rel=\"noopener noreferrer\"";
    } else if (!lower.starts_with("#")) {
      out_ += " data-md-rel-href=\"" + href + "\"";
    }
    out_ += '>';
    // HTML anchors cannot nest, so links are off in the label: "[**b** [i](x)](y)" keeps its bold
    // but shows "[i](x)" as text.
    out_ += render(found->label, false, depth_ + 1);
    out_ += "</a>";
    position_ += found->consumed;
    return true;
  }

  // "==x==", "**x**", "~~x~~": the first later marker closes.
  bool paired(std::string_view marker, ForwardSearch& closer, std::string_view tag) {
    if (!nested_allowed() || !rest().starts_with(marker)) return false;
    size_t start = position_ + marker.size();
    // In a run of three the first "=" is text and the marker opens one later: "===x===" gives "=",
    // the marked x and "=".
    if (marker == "==" && start < text_.size() && text_[start] == '=') return false;
    size_t close = closer.next(start);
    if (close == kNotFound || !valid_inner(start, close)) return false;
    wrap(tag, render(text_.substr(start, close - start), links_, depth_ + 1));
    position_ = close + marker.size();
    return true;
  }

  // "*x*": pairs of "**" inside are stepped over while looking for the closing star.
  bool single_star() {
    if (!nested_allowed() || text_[position_] != '*' || rest().starts_with("**")) return false;
    size_t start = position_ + 1;
    // In "*a **b** c*" the pairs at 3 and 6 are stepped over and the star at 10 closes. The
    // recursive call then finds the bold text.
    size_t close = next_single_star(start);
    if (close == kNotFound || !valid_inner(start, close)) return false;
    wrap("i", render(text_.substr(start, close - start), links_, depth_ + 1));
    position_ = close + 1;
    return true;
  }

  // `from` never points at a star (it follows a single one), so a scan from an earlier such
  // position passed through the same state and its answer can be reused.
  size_t next_single_star(size_t from) {
    // A remembered kNotFound answers for later starts as well, so a text full of unclosed stars is
    // not scanned to its end from each of them.
    if (star_from_ != kNotFound && from >= star_from_ &&
        (star_at_ == kNotFound || from <= star_at_))
      return star_at_;
    star_from_ = from;
    star_at_ = kNotFound;
    for (size_t i = from; i < text_.size(); ++i) {
      if (text_[i] != '*') continue;
      if (i + 1 < text_.size() && text_[i + 1] == '*') {
        ++i;
        continue;
      }
      star_at_ = i;
      break;
    }
    return star_at_;
  }

  void literal() {
    // position_ moves first, so rest() below begins after this character.
    char c = text_[position_++];
    switch (c) {
      case '&':
        // "&lt;" and "&amp;" are how a typed "<" or "&" is kept from reading as a tag or an
        // entity; they read as that text.
        if (rest().starts_with("lt;")) {
          out_ += "&lt;";
          position_ += 3;
        } else {
          // An "&amp;" in the source comes out once, not escaped twice: "&amp;lt;" stays
          // "&amp;lt;". Other entities are shown as typed, so "&gt;" becomes "&amp;gt;".
          out_ += "&amp;";
          if (rest().starts_with("amp;")) position_ += 4;
        }
        break;
      case '<':
        out_ += "&lt;";
        break;
      case '>':
        out_ += "&gt;";
        break;
      default:
        out_ += c;
        break;
    }
  }

  std::string_view text_;
  bool links_;
  int depth_;
  std::string out_;
  size_t position_ = 0;
  // The searchers are initialised from text_, so text_ must stay declared above them.
  ForwardSearch newline_{text_, "\n"};
  ForwardSearch tag_end_{text_, ">"};
  WikiLinkCloses wiki_close_{text_};
  ForwardSearch backtick_{text_, "`"};
  ForwardSearch mark_close_{text_, "=="};
  ForwardSearch bold_close_{text_, "**"};
  ForwardSearch strike_close_{text_, "~~"};
  // These finders and the link scanner are built at the first tag or link that needs them, then
  // kept for the rest of the text.
  std::optional<ClosingTagFinder> mark_tags_;
  std::optional<ClosingTagFinder> u_tags_;
  std::optional<LinkScanner> links_scanner_;
  // kNotFound here means that no star scan has run yet; in star_at_ it means that the scan found
  // none.
  size_t star_from_ = kNotFound;
  size_t star_at_ = kNotFound;
};

std::string render(std::string_view text, bool links, int depth) {
  return InlineRenderer(text, links, depth).run();
}

}  // namespace

std::string inline_markdown_to_html(std::string_view text, bool links) {
  return render(text, links, 0);
}

// Quotes pass through unescaped. A caller that puts the result into a double-quoted attribute has
// to refuse quotes first, as link() does.
std::string escape_html_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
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
      default:
        out += c;
        break;
    }
  }
  return out;
}

// A hint with visible text wins. Otherwise the first level-one heading that still has text once
// its markup is removed gives the title, and failing that the default does.
std::string markdown_document_title(std::string_view title_hint, std::string_view markdown) {
  std::string_view hint = trim_white_space(title_hint);
  if (!hint.empty()) return std::string(hint);
  // A byte order mark would stand before the "# " of the first line and hide that heading.
  if (markdown.starts_with("\xEF\xBB\xBF")) markdown.remove_prefix(3);
  for (std::string_view line : markdown::split(markdown, '\n')) {
    std::string_view trimmed = trim_white_space(line);
    // The line is trimmed first, so an indented heading counts, while "# " with nothing after it
    // shrinks to "#" and is passed over.
    if (trimmed.size() < 2 || !trimmed.starts_with("# ")) continue;
    std::string title =
        html_to_plain_text(inline_markdown_to_html(trim_white_space(trimmed.substr(2))));
    if (!title.empty()) return title;
  }
  return std::string(kDefaultMarkdownTitle);
}

}  // namespace quirlo
