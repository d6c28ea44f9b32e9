// The editor's inline HTML back to inline Markdown.
#include <map>
#include <optional>

#include "db/wiki_link.h"
#include "markdown/link_titles.h"
#include "markdown/markdown.h"
#include "markdown/scanners.h"
#include "markdown/text_scan.h"
#include "util/html_text.h"
#include "util/unicode.h"

namespace quirlo {
namespace {

using markdown::ClosingTagFinder;
using markdown::kNotFound;

// Elements nested deeper than this lose their markup and keep their text: each level is a
// recursive call, and stored content must not be able to exhaust the stack.
constexpr int kMaxHtmlNesting = 64;

// The value of attribute `name` in an opening tag, double- or single-quoted.
std::optional<std::string> attribute_value(std::string_view tag, std::string_view name) {
  std::string lower = markdown::ascii_lower(tag);
  for (char quote : {'"', '\''}) {
    std::string pattern = std::string(name) + "=" + quote;
    size_t start = lower.find(pattern);
    if (start == kNotFound) continue;
    start += pattern.size();
    size_t end = tag.find(quote, start);
    if (end == kNotFound) continue;
    return decode_html_entities(tag.substr(start, end - start));
  }
  return std::nullopt;
}

// A page link shown as "📄 Plan" is the wiki link "[[Plan]]".
std::string wiki_label(std::string_view text) {
  text = trim_white_space(text);
  size_t space = text.find(' ');
  if (space == kNotFound) return std::string(text);
  std::string_view rest = trim_white_space(text.substr(space + 1));
  if (!rest.empty() && markdown::is_icon_word(text.substr(0, space))) return std::string(rest);
  return std::string(text);
}

std::string wrap_unless_empty(std::string_view marker, const std::string& inner) {
  if (inner.empty()) return "";
  return std::string(marker) + inner + std::string(marker);
}

std::string convert(std::string_view html, int depth, MarkdownFor use);

class HtmlToMarkdown {
 public:
  HtmlToMarkdown(std::string_view html, int depth, MarkdownFor use)
      : html_(html), depth_(depth), use_(use) {}

  std::string run() {
    std::string out;
    size_t i = 0;
    while (i < html_.size()) {
      size_t open = html_.find('<', i);
      out += text(html_.substr(i, open == kNotFound ? kNotFound : open - i));
      if (open == kNotFound) break;
      size_t close = tag_ends_.next(open);
      if (close == kNotFound) {  // a "<" that opens no tag is text
        out += text(html_.substr(open));
        break;
      }
      i = close + 1;
      std::string_view tag = html_.substr(open, close + 1 - open);
      std::string lower = markdown::ascii_lower(trim_white_space(tag.substr(1, tag.size() - 2)));
      if (lower == "br" || lower == "br/" || lower.starts_with("br ")) {
        out += "<br/>";
        continue;
      }
      if (lower.empty() || lower.starts_with('/') || lower.ends_with('/')) continue;
      size_t name_length = 0;
      while (name_length < lower.size() && markdown::is_ascii_alnum(lower[name_length]))
        ++name_length;
      if (name_length == 0 || depth_ >= kMaxHtmlNesting) continue;
      std::string name = lower.substr(0, name_length);
      std::optional<markdown::ClosingTag> end = finder(name).find(i);
      if (!end) continue;  // unclosed: its content reads on as ordinary text and tags
      out += element(name, tag, html_.substr(i, end->inner_length));
      i += end->consumed;
    }
    return out;
  }

 private:
  ClosingTagFinder& finder(const std::string& name) {
    auto found = finders_.find(name);
    if (found == finders_.end()) found = finders_.try_emplace(name, html_, name).first;
    return found->second;
  }

  std::string inner_markdown(std::string_view inner) const {
    return convert(inner, depth_ + 1, use_);
  }

  std::string text(std::string_view html) const {
    return markdown_text(decode_html_entities(html), use_);
  }

  std::string element(std::string_view name, std::string_view tag, std::string_view inner) const {
    // The text is decoded already: a second pass would turn the text "&lt;" into "<".
    if (name == "code") return code_span_markdown(html_to_text(inner), use_);
    if (name == "a") return anchor(tag, inner);
    if (name == "span") {
      if (std::optional<std::string> latex = attribute_value(tag, "data-latex"))
        return wrap_unless_empty("$", *latex);
    }
    std::string text = inner_markdown(inner);
    if (name == "b" || name == "strong") return wrap_unless_empty("**", text);
    if (name == "i" || name == "em") return wrap_unless_empty("*", text);
    if (name == "s" || name == "del" || name == "strike") return wrap_unless_empty("~~", text);
    if (name == "mark") return wrap_unless_empty("==", text);
    if (name == "u") return text.empty() ? "" : "<u>" + text + "</u>";
    return text;
  }

  std::string anchor(std::string_view tag, std::string_view inner) const {
    std::string lower = markdown::ascii_lower(tag);
    if (lower.find("nb-wiki-link") != kNotFound || lower.find("data-page-id=") != kNotFound) {
      std::string label = wiki_label(html_to_plain_text(inner));
      // A document shows the link as the editor does: its label.
      if (use_ == MarkdownFor::document) return markdown::escape_markdown_text(label);
      // A link typed with a label or a heading keeps them, written back as typed; the page is
      // named by its title now when that is known.
      std::optional<std::string> target = attribute_value(tag, "data-wiki-target");
      std::optional<std::string> title;
      if (std::optional<std::string> id = attribute_value(tag, "data-page-id"))
        title = CurrentLinkTitles::of(trim_white_space(*id));
      if (target) {
        // A label that only repeats the target was none.
        if (to_lower(label) == to_lower(*target)) label.clear();
        const bool renamed = title && to_lower(*title) != to_lower(trim_white_space(*target));
        return wiki_link_markdown(renamed ? *title : *target,
                                  attribute_value(tag, "data-wiki-heading").value_or(""), label);
      }
      if (title) return wiki_link_markdown(*title, "", "");
      return label.empty() ? "" : wiki_link_markdown(label, "", "");
    }
    std::string text = inner_markdown(inner);
    std::optional<std::string> href = attribute_value(tag, "href");
    if (!href) return text;
    return "[" + (trim_white_space(text).empty() ? *href : text) + "](" + *href + ")";
  }

  std::string_view html_;
  int depth_;
  MarkdownFor use_;
  markdown::ForwardSearch tag_ends_{html_, ">"};
  std::map<std::string, ClosingTagFinder, std::less<>> finders_;
};

// Plain text, the common case, comes back unchanged without a scan.
std::string convert(std::string_view html, int depth, MarkdownFor use) {
  if (html.find('<') == kNotFound && html.find('&') == kNotFound) return std::string(html);
  return HtmlToMarkdown(html, depth, use).run();
}

}  // namespace

std::string inline_html_to_markdown(std::string_view html, MarkdownFor use) {
  return convert(html, 0, use);
}

}  // namespace quirlo
