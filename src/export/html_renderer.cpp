// One small HTML renderer over the event list, in an HTML and an XHTML form.
#include <cctype>
#include <string>

#include "export/export_text.h"
#include "export/markdown_events.h"

namespace quirlo::export_detail {
namespace {

// Tells which bytes url() may copy unchanged. Quotes, angle brackets, spaces, backslashes, control
// bytes and bytes from 0x80 up are not among them, so url() percent-encodes those. "%" passes here
// because url() itself decides whether it starts an escape.
bool keeps_in_url(unsigned char c) {
  if (c >= 'a' && c <= 'z') return true;
  if (c >= 'A' && c <= 'Z') return true;
  if (c >= '0' && c <= '9') return true;
  return std::string_view("-._~:/?#[]@!$&'()*+,;=%").find(static_cast<char>(c)) !=
         std::string_view::npos;
}

// Turns one event list into one string. Outside images dispatch_event calls the handlers, which
// append to out_. While image_depth_ is above 0, run() sends the events to image_alt() instead,
// since an attribute value cannot hold tags. An instance serves one run, because run() gives its
// buffer away.
class Renderer {
 public:
  explicit Renderer(Markup markup) : markup_(markup) {}

  std::string run(const std::vector<MdEvent>& events) {
    // Room for about what the events write: growing a long page's text moves it each time.
    out_.reserve(events.size() * 16);
    for (const MdEvent& event : events) {
      if (image_depth_ > 0) {
        image_alt(event);
        continue;
      }
      dispatch_event(event, *this);
    }
    // A member is not moved on return by itself; without std::move the whole page would be copied.
    return std::move(out_);
  }

 private:
  template <typename Writer>
  friend void export_detail::dispatch_event(const MdEvent&, Writer&);

  bool xhtml() const { return markup_ == Markup::xhtml; }
  // XML needs elements without content closed in the tag itself, so every such tag ends through
  // this method.
  const char* void_end() const { return xhtml() ? " />" : ">"; }

  void escaped(std::string_view text) { out_ += escape_html(text, markup_); }

  // Writes a destination for use inside a double-quoted attribute, doing the percent-encoding and
  // the HTML escaping in one pass. For example "a b%zz%20" becomes "a%20b%25zz%20": the space is
  // encoded, the "%" before "zz" starts no escape and is encoded, and "%20" stays.
  void url(std::string_view destination) {
    std::string clean = xhtml() ? drop_xml_forbidden(destination) : std::string(destination);
    static constexpr char kHex[] = "0123456789ABCDEF";
    // isxdigit is undefined for negative values, which a plain char from 0x80 up can have, hence
    // the cast.
    auto is_hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    for (size_t i = 0; i < clean.size(); ++i) {
      auto c = static_cast<unsigned char>(clean[i]);
      // A "%" that starts no escape is a literal one.
      bool lone_percent =
          c == '%' && !(i + 2 < clean.size() && is_hex(clean[i + 1]) && is_hex(clean[i + 2]));
      // "&" and "'" must be tested before keeps_in_url, which accepts both and would let them
      // through without their entity.
      if (c == '&') {
        out_ += "&amp;";
      } else if (c == '\'') {
        out_ += "&#39;";
      } else if (keeps_in_url(c) && !lone_percent) {
        out_ += static_cast<char>(c);
      } else {
        out_ += '%';
        // High half first, then the low one. "é" is the two bytes C3 A9 and becomes "%C3%A9".
        out_ += kHex[c >> 4];
        out_ += kHex[c & 15];
      }
    }
  }

  void enter_block(const MdEvent& e) {
    switch (e.type) {
      case MD_BLOCK_QUOTE:
        out_ += "<blockquote>\n";
        break;
      case MD_BLOCK_UL:
        out_ += "<ul>\n";
        break;
      case MD_BLOCK_OL:
        // A list starts at 1 by default, so the attribute is written for other numbers only, 0
        // included.
        out_ += e.number == 1 ? "<ol>\n" : "<ol start=\"" + std::to_string(e.number) + "\">\n";
        break;
      case MD_BLOCK_LI:
        // task is 0 for an ordinary item, 'x' for a ticked one and a space for an open one.
        if (e.task == 0) {
          out_ += "<li>";
        } else {
          out_ +=
              "<li class=\"task-list-item\"><input type=\"checkbox\" "
              "class=\"task-list-item-checkbox\"";
          // XML allows no attribute without a value, so the XHTML form repeats the name as the
          // value.
          out_ += xhtml() ? " disabled=\"disabled\"" : " disabled";
          if (e.task == 'x') out_ += xhtml() ? " checked=\"checked\"" : " checked";
          out_ += void_end();
        }
        break;
      case MD_BLOCK_HR:
        out_ += std::string("<hr") + void_end() + "\n";
        break;
      case MD_BLOCK_H:
        out_ += "<h" + std::to_string(e.number);
        // An anchor of 0 means no id; an anchor of 3 gives id="h3".
        if (e.anchor != 0) out_ += " id=\"h" + std::to_string(e.anchor) + "\"";
        out_ += ">";
        break;
      case MD_BLOCK_CODE:
        out_ += "<pre><code";
        if (!e.language().empty()) {
          out_ += " class=\"language-";
          // The language comes from the document's own text and lands in an attribute, so it is
          // escaped like any other text.
          escaped(e.language());
          out_ += "\"";
        }
        out_ += ">";
        break;
      case MD_BLOCK_P:
        out_ += "<p>";
        break;
      case MD_BLOCK_TABLE:
        out_ += "<table>\n";
        break;
      case MD_BLOCK_THEAD:
        out_ += "<thead>\n";
        break;
      case MD_BLOCK_TBODY:
        out_ += "<tbody>\n";
        break;
      case MD_BLOCK_TR:
        out_ += "<tr>\n";
        break;
      case MD_BLOCK_TH:
      case MD_BLOCK_TD: {
        out_ += e.type == MD_BLOCK_TH ? "<th" : "<td";
        switch (e.align) {
          case MD_ALIGN_LEFT:
            out_ += " style=\"text-align: left\"";
            break;
          case MD_ALIGN_CENTER:
            out_ += " style=\"text-align: center\"";
            break;
          case MD_ALIGN_RIGHT:
            out_ += " style=\"text-align: right\"";
            break;
          default:
            break;
        }
        out_ += ">";
        break;
      }
      default:
        break;
    }
  }

  // Closes what enter_block() opened; a block type handled there must be matched here. MD_BLOCK_HR
  // is absent because its tag has no end tag.
  void leave_block(const MdEvent& e) {
    switch (e.type) {
      case MD_BLOCK_QUOTE:
        out_ += "</blockquote>\n";
        break;
      case MD_BLOCK_UL:
        out_ += "</ul>\n";
        break;
      case MD_BLOCK_OL:
        out_ += "</ol>\n";
        break;
      case MD_BLOCK_LI:
        out_ += "</li>\n";
        break;
      case MD_BLOCK_H:
        // The level is read from the leave event, which on_block fills in just as it does the
        // enter event.
        out_ += "</h" + std::to_string(e.number) + ">\n";
        break;
      case MD_BLOCK_CODE:
        out_ += "</code></pre>\n";
        break;
      case MD_BLOCK_P:
        out_ += "</p>\n";
        break;
      case MD_BLOCK_TABLE:
        out_ += "</table>\n";
        break;
      case MD_BLOCK_THEAD:
        out_ += "</thead>\n";
        break;
      case MD_BLOCK_TBODY:
        out_ += "</tbody>\n";
        break;
      case MD_BLOCK_TR:
        out_ += "</tr>\n";
        break;
      case MD_BLOCK_TH:
        out_ += "</th>\n";
        break;
      case MD_BLOCK_TD:
        out_ += "</td>\n";
        break;
      default:
        break;
    }
  }

  void enter_span(const MdEvent& e) {
    switch (e.type) {
      case MD_SPAN_EM:
        out_ += "<em>";
        break;
      case MD_SPAN_STRONG:
        out_ += "<strong>";
        break;
      case MD_SPAN_DEL:
        out_ += "<del>";
        break;
      case MD_SPAN_CODE:
        out_ += "<code>";
        break;
      case MD_SPAN_U:
        out_ += "<u>";
        break;
      case MD_SPAN_A:
        out_ += "<a href=\"";
        url(e.text);
        out_ += "\"";
        if (!e.detail.empty()) {
          out_ += " title=\"";
          escaped(e.detail);
          out_ += "\"";
        }
        out_ += ">";
        break;
      case MD_SPAN_IMG:
        out_ += "<img src=\"";
        url(e.text);
        out_ += "\" alt=\"";
        // The alt attribute is still open at this point, so the title waits until image_alt() has
        // closed it. Setting the depth to 1 is what makes run() send the following events there.
        image_title_ = e.detail;
        image_depth_ = 1;
        break;
      default:
        break;
    }
  }

  // MD_SPAN_IMG has no case here: its leave event arrives while image_depth_ is above 0 and goes
  // to image_alt().
  void leave_span(const MdEvent& e) {
    switch (e.type) {
      case MD_SPAN_EM:
        out_ += "</em>";
        break;
      case MD_SPAN_STRONG:
        out_ += "</strong>";
        break;
      case MD_SPAN_DEL:
        out_ += "</del>";
        break;
      case MD_SPAN_CODE:
        out_ += "</code>";
        break;
      case MD_SPAN_U:
        out_ += "</u>";
        break;
      case MD_SPAN_A:
        out_ += "</a>";
        break;
      default:
        break;
    }
  }

  // Inside an image only the text of the alternative text counts, nested images included.
  void image_alt(const MdEvent& e) {
    if (e.enters(MD_SPAN_IMG)) {
      ++image_depth_;
    } else if (e.leaves(MD_SPAN_IMG)) {
      // Only the outermost image closes the tag. In "![a ![b](y) c](x)" the depth goes 1, 2, 1, 0
      // and the alt text becomes "a b c".
      if (--image_depth_ > 0) return;
      out_ += "\"";
      if (!image_title_.empty()) {
        out_ += " title=\"";
        escaped(image_title_);
        out_ += "\"";
      }
      out_ += void_end();
    } else if (e.kind == EventKind::text) {
      if (e.is_text(MD_TEXT_BR) || e.is_text(MD_TEXT_SOFTBR)) {
        out_ += ' ';
      } else {
        // Code and raw HTML inside the brackets also end up here, escaped, because the value must
        // stay plain text.
        escaped(e.text);
      }
    }
  }

  void text(const MdEvent& e) {
    switch (e.type) {
      case MD_TEXT_BR:
        out_ += std::string("<br") + void_end() + "\n";
        break;
      case MD_TEXT_SOFTBR:
        out_ += "\n";
        break;
      case MD_TEXT_HTML:
        out_ += e.text;
        break;
      default:
        escaped(e.text);
    }
  }

  Markup markup_;
  std::string out_;
  // The number of images open at this point, 0 outside any image.
  int image_depth_ = 0;
  // The title of the outermost image; titles of nested ones are dropped.
  std::string image_title_;
};

}  // namespace

std::string render_events_html(const std::vector<MdEvent>& events, Markup markup) {
  return Renderer(markup).run(events);
}

}  // namespace quirlo::export_detail
