// Inline Markdown to HTML, HTML to plain text, and the scanners behind both.
#include <gtest/gtest.h>

#include "markdown/markdown.h"
#include "markdown/scanners.h"
#include "util/html_text.h"

namespace quirlo {
namespace {

std::string repeat(std::string_view text, size_t times) {
  std::string out;
  out.reserve(text.size() * times);
  for (size_t i = 0; i < times; ++i) out += text;
  return out;
}

// Rows that come back as text pin the refusals: an unclosed "**b", the empty "``" and "[[]]", and
// "**a\nb**", whose marker may not close on another line.
TEST(InlineMarkdownToHtml, Table) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"a**b**c", "a<b>b</b>c"},
      {"**b", "**b"},
      {"a*b*c", "a<i>b</i>c"},
      {"*a **b** c*", "<i>a <b>b</b> c</i>"},
      {"==x==", "<mark>x</mark>"},
      {"===x===", "=<mark>x</mark>="},
      {"~~x~~", "<s>x</s>"},
      {"`a<b`", "<code>a&lt;b</code>"},
      {"``", "``"},
      {"`**x**`", "<code>**x**</code>"},
      {"[[Page A]]", "[[Page A]]"},
      {"[[a<b]]", "[[a&lt;b]]"},
      {"[[]]", "[[]]"},
      {"<b>x</b>", "&lt;b&gt;x&lt;/b&gt;"},
      {"<u>x</u>", "<u>x</u>"},
      {"<MARK>x</mark>", "<mark>x</mark>"},
      {"<u><u>a</u>b</u>", "<u><u>a</u>b</u>"},
      {"<ul>x</ul>", "&lt;ul&gt;x&lt;/ul&gt;"},
      {"a\nb", "a<br>b"},
      {"a<br>b<BR />c<br/>d", "a<br>b<br>c<br>d"},
      {"**a\nb**", "**a<br>b**"},
      {"_x_ + $y$ !", "_x_ + $y$ !"},
      {"![a](b.png)",
       "!<a href=\"b.png\" class=\"nb-inline-link\" data-md-rel-href=\"b.png\">a</a>"},
      {"a & b", "a &amp; b"},
      // The two entities the writers use to keep typed text from reading as markup.
      {"List&lt;String> &amp;lt; &amp; &gt; `&lt;`",
       "List&lt;String&gt; &amp;lt; &amp; &amp;gt; <code>&amp;lt;</code>"},
  };
  // The rows share this one check, so the source is printed to tell which of them failed.
  for (const auto& [markdown, html] : cases)
    EXPECT_EQ(inline_markdown_to_html(markdown), html) << markdown;
}

// Only web, mail and the program's own link forms become links; everything else stays text, and
// the address is escaped inside its attribute.
TEST(InlineMarkdownToHtml, Links) {
  // The accepted forms come first and pin which extra attributes each kind of address gets. The
  // refused ones must come back exactly as typed, with no part of the link lost.
  const std::pair<std::string, std::string> cases[] = {
      {"[Site](https://example.com)",
       R"(<a href="https://example.com" class="nb-inline-link" target="_blank" rel="noopener noreferrer">Site</a>)"},
      {"[Mail](mailto:a@b.c)",
       R"(<a href="mailto:a@b.c" class="nb-inline-link" target="_blank" rel="noopener noreferrer">Mail</a>)"},
      {"[n](notes/a b.md)",
       R"(<a href="notes/a%20b.md" class="nb-inline-link" data-md-rel-href="notes/a%20b.md">n</a>)"},
      {"[n](< spaced.md >)",
       R"(<a href="spaced.md" class="nb-inline-link" data-md-rel-href="spaced.md">n</a>)"},
      {"[up](#top)", R"(<a href="#top" class="nb-inline-link">up</a>)"},
      {"[ref](quirlo://block/p/b)",
       R"(<a href="quirlo://block/p/b" class="nb-inline-link" data-md-rel-href="quirlo://block/p/b">ref</a>)"},
      {"[q](x?a=1&b=<2>)",
       R"(<a href="x?a=1&amp;b=&lt;2&gt;" class="nb-inline-link" data-md-rel-href="x?a=1&amp;b=&lt;2&gt;">q</a>)"},
      {"[**b** [i](x)](y)",
       R"(<a href="y" class="nb-inline-link" data-md-rel-href="y"><b>b</b> [i](x)</a>)"},
      {"[x](JavaScript:alert(1))", "[x](JavaScript:alert(1))"},
      {"[x](java\tscript:alert(1))", "[x](java\tscript:alert(1))"},
      {"[x]( vbscript:x)", "[x]( vbscript:x)"},
      {"[x](data:text/html,hi)", "[x](data:text/html,hi)"},
      {"[x](file:///etc/passwd)", "[x](file:///etc/passwd)"},
      {"[x](vscode://open)", "[x](vscode://open)"},
      {"[x](ms-settings:privacy)", "[x](ms-settings:privacy)"},
      {"[x](a\"onmouseover=\"b)", "[x](a\"onmouseover=\"b)"},
      {"[x]()", "[x]()"},
      {"[x] (y)", "[x] (y)"},
  };
  for (const auto& [markdown, html] : cases)
    EXPECT_EQ(inline_markdown_to_html(markdown), html) << markdown;
  // With links switched off even an allowed address stays text.
  EXPECT_EQ(inline_markdown_to_html("[a](b)", false), "[a](b)");
}

TEST(InlineMarkdownToHtml, DeepNestingStaysLiteralBeyondSixtyFourLevels) {
  std::string text = repeat("<u>", 70) + "x" + repeat("</u>", 70);
  // Depths 0 to 63 each turn one pair into an element. The remaining 70 - 64 = 6 pairs sit at
  // depth 64 and come out escaped on both sides of the x.
  std::string expected = repeat("<u>", 64) + repeat("&lt;u&gt;", 6) + "x" +
                         repeat("&lt;/u&gt;", 6) + repeat("</u>", 64);
  EXPECT_EQ(inline_markdown_to_html(text), expected);

  // Far deeper nesting neither exhausts the stack nor loses text.
  std::string deep = repeat("<mark>", 10000) + "y" + repeat("</mark>", 10000);
  // Plain text drops the 64 rendered pairs and decodes the escaped ones, which leaves 10000 - 64 =
  // 9936 literal tags on each side.
  EXPECT_EQ(html_to_plain_text(inline_markdown_to_html(deep)),
            repeat("<mark>", 10000 - 64) + "y" + repeat("</mark>", 10000 - 64));
}

// Markers that never close are scanned once, not once per position. Each text holds many near
// misses (a "]" without a second one, a "]" without "("), so a rescan per position would not end
// within the test's time limit.
TEST(InlineMarkdownToHtml, UnclosedMarkersStayLinear) {
  // Scanning to the end from each of the 100000 pieces would take steps in the order of n squared,
  // ten billion.
  const size_t n = 100000;
  const std::pair<std::string, std::string> cases[] = {
      {repeat("[[a]", n), repeat("[[a]", n)},
      {repeat("[[", n), repeat("[[", n)},
      {repeat("[a]", n), repeat("[a]", n)},
      {repeat("[a](", n), repeat("[a](", n)},
      {repeat("<u>a</u", n), repeat("&lt;u&gt;a&lt;/u", n)},
      {repeat("<br <", n), repeat("&lt;br &lt;", n)},
      {"`" + repeat("a", n), "`" + repeat("a", n)},
  };
  // The texts run to hundreds of thousands of characters, so a failure is labelled with the first
  // eight.
  for (const auto& [markdown, html] : cases)
    EXPECT_EQ(inline_markdown_to_html(markdown), html) << markdown.substr(0, 8);
}

// If the ampersand were decoded first, "&amp;lt;" would become "&lt;" and then "<", and text that
// shows an entity would turn into markup.
TEST(HtmlEntities, AmpersandIsDecodedLast) {
  EXPECT_EQ(decode_html_entities("&amp;nbsp;"), "&nbsp;");
  EXPECT_EQ(decode_html_entities("&amp;lt;b&amp;gt;"), "&lt;b&gt;");
  // The decimal "&#39;" is decoded, while the hexadecimal "&#x27;" is expected to stay as it is.
  EXPECT_EQ(decode_html_entities("&#x27;&lt;&gt;&quot;&#39;&nbsp;"), "&#x27;<>\"' ");
  EXPECT_EQ(html_to_plain_text("<b>a</b><br/>b &amp;lt; c"), "a\nb &lt; c");
  EXPECT_EQ(html_to_plain_text("a &lt; b"), "a < b");
  // A "<" without a closing ">" drops the rest of the text, and the space left at the end goes
  // too.
  EXPECT_EQ(html_to_plain_text("a <b"), "a");
  // A break may carry attributes here, unlike in the Markdown reader, but "<bra>" is another tag
  // and leaves no line feed.
  EXPECT_EQ(html_to_plain_text("x<BR class=x>y<bra>z"), "x\nyz");
  // Both kinds of quote stay as they are.
  EXPECT_EQ(escape_html_text("<a href=\"x\">&'"), "&lt;a href=\"x\"&gt;&amp;'");
}

// The link must begin at the first character. `consumed` counts from the "[" past the closing ")".
TEST(ParseMarkdownLink, Table) {
  struct Case {
    std::string text;
    bool found;
    std::string label, address;
    size_t consumed;
  };
  // Brackets and parentheses may nest when balanced: "[a [b] c]( x (y) )" is 9 + 9 = 18 characters
  // long, and its address keeps the outer spaces, which the caller trims. A line feed or carriage
  // return within the link refuses it.
  const Case cases[] = {
      {"[a](b) tail", true, "a", "b", 6},
      {"[a [b] c]( x (y) )", true, "a [b] c", " x (y) ", 18},
      {"[a](b", false, "", "", 0},
      {"[a] (b)", false, "", "", 0},
      {"[[a]](b)", false, "", "", 0},
      {"[a\n](b)", false, "", "", 0},
      {"[a](b\r)", false, "", "", 0},
      {"[", false, "", "", 0},
      {"", false, "", "", 0},
      {"x[a](b)", false, "", "", 0},
  };
  for (const Case& c : cases) {
    std::optional<markdown::MarkdownLink> link = markdown::parse_markdown_link(c.text);
    // ASSERT leaves the test on a mismatch, so the lines below do not read a link that is absent.
    ASSERT_EQ(link.has_value(), c.found) << c.text;
    if (!link) continue;
    EXPECT_EQ(link->label, c.label);
    EXPECT_EQ(link->address, c.address);
    EXPECT_EQ(link->consumed, c.consumed);
  }
}

// The text begins just after an opening tag. The first number is the length of the inner text, the
// second the length up to the end of the closing tag.
TEST(FindClosingTag, Table) {
  struct Case {
    std::string text, tag;
    std::optional<std::pair<size_t, size_t>> found;
  };
  // In "<u>a</u>b</u>" the first closing tag belongs to the inner "<u>", so the match is at 9 and
  // ends at 13. A self-closed "<u/>" opens no level, "<ul>" is another tag, and "</u x>" does not
  // close.
  const Case cases[] = {
      {"a</u>b", "u", std::pair<size_t, size_t>{1, 5}},
      {"a</U >b", "u", std::pair<size_t, size_t>{1, 6}},
      {"<u>a</u>b</u>", "u", std::pair<size_t, size_t>{9, 13}},
      {"<u/>a</u>", "u", std::pair<size_t, size_t>{5, 9}},
      {"<ul>a</ul></u>", "u", std::pair<size_t, size_t>{10, 14}},
      {"</u x>a</u>", "u", std::pair<size_t, size_t>{7, 11}},
      {"<u>a</u>", "u", std::nullopt},
      {"a</u", "u", std::nullopt},
      {"no close", "mark", std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<markdown::ClosingTag> tag = markdown::find_closing_tag(c.text, c.tag);
    // Both sides may be empty, which is a pass; the skip below then leaves nothing to compare.
    ASSERT_EQ(tag.has_value(), c.found.has_value()) << c.text;
    if (!tag) continue;
    EXPECT_EQ(tag->inner_length, c.found->first) << c.text;
    EXPECT_EQ(tag->consumed, c.found->second) << c.text;
  }
}

TEST(MarkdownDocumentTitle, Table) {
  EXPECT_EQ(markdown_document_title("  T  ", "# Other"), "T");
  // The "## a" line is not a level-one heading, and the first match wins over the later "# C".
  EXPECT_EQ(markdown_document_title("", "## a\n\n# **B**\n# C"), "B");
  EXPECT_EQ(markdown_document_title("", "\xEF\xBB\xBF# T\n"), "T");
  // A hint of white space counts as none, "#  " has no text and "#x" lacks the space, so the
  // default title is left.
  EXPECT_EQ(markdown_document_title(" ", "#  \n#x\n"), "导入的 Markdown 页面");
  EXPECT_EQ(markdown_document_title("", ""), "导入的 Markdown 页面");
}

}  // namespace
}  // namespace quirlo
