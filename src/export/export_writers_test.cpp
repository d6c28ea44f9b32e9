// The writers' rules on small inputs; whole documents are compared with golden files in
// html_golden_test.cpp and checked by real readers in the consumer tests.
#include <gtest/gtest.h>

#include <fstream>

#include "export/export.h"
#include "support/temp_dir.h"

namespace quirlo {
namespace {

std::string body_of(const std::string& document) {
  size_t start = document.find("<main>\n") + 7;
  return document.substr(start, document.find("</main>") - start);
}

TEST(HtmlDocumentTest, NeutralisesUnsafeLinksImagesAndRawHtml) {
  struct Case {
    const char* markdown;
    const char* body;
  };
  const Case cases[] = {
      {"[a](javascript:alert(1))", "<p><a href=\"#\">a</a></p>\n"},
      {"[a](<JAVA\tSCRIPT:x>)", "<p><a href=\"#\">a</a></p>\n"},
      {"[a](<java script:x>)", "<p><a href=\"#\">a</a></p>\n"},
      {"[a](data:image/svg+xml,x)", "<p><a href=\"#\">a</a></p>\n"},
      {"![a](data:image/svg+xml,x)", "<p><img src=\"data:image/svg+xml,x\" alt=\"a\"></p>\n"},
      {"![a](javascript:x)", "<p><img src=\"\" alt=\"a\"></p>\n"},
      {"a<BR>b < mark >c", "<p>a<BR>b &lt; mark &gt;c</p>\n"},
      {"x <span style=\"a\">y</span> <script>z</script>",
       "<p>x &lt;span style=&quot;a&quot;&gt;y&lt;/span&gt; &lt;script&gt;z&lt;/script&gt;</p>\n"},
      {"<details>\n<summary>S</summary>\n</details>\n",
       "<details>\n&lt;summary&gt;S&lt;/summary&gt;\n</details>\n"},
      {"- [ ] a\n- [x] b\n",
       "<ul>\n<li class=\"task-list-item\"><input type=\"checkbox\" "
       "class=\"task-list-item-checkbox\" "
       "disabled>a</li>\n<li class=\"task-list-item\"><input type=\"checkbox\" "
       "class=\"task-list-item-checkbox\" disabled checked>b</li>\n</ul>\n"},
      {"| a | b |\n|:--|--:|\n| 1 | 2 |\n",
       "<table>\n<thead>\n<tr>\n<th style=\"text-align: left\">a</th>\n<th style=\"text-align: "
       "right\">b</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n<td style=\"text-align: left\">1</td>\n<td "
       "style=\"text-align: right\">2</td>\n</tr>\n</tbody>\n</table>\n"},
      {"3. a\n\n```js x\n<b>\n```",
       "<ol start=\"3\">\n<li>a</li>\n</ol>\n<pre><code "
       "class=\"language-js\">&lt;b&gt;\n</code></pre>\n"},
      {"www.example.com &copy; &#0; $x$", "<p>www.example.com © \uFFFD $x$</p>\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(body_of(markdown_to_html_document("t", c.markdown)), c.body) << c.markdown;
  }
}

TEST(HtmlDocumentTest, EscapesTheTitleAndEmbedsLocalImages) {
  testing::TempDir dir;
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "rest";
  std::ofstream(dir / "a b.png", std::ios::binary) << png;
  std::string source = (dir / "a%20b.png").string();
  std::string html = markdown_to_html_document(
      "A&<>\"'",
      "![x](" + source + ") `![y](" + source + ")` ![r](https://h/x.png) ![n](" + source + "\n)",
      "example.org");
  EXPECT_NE(html.find("<title>A&amp;&lt;&gt;&quot;'</title>"), std::string::npos);
  EXPECT_NE(html.find("<img src=\"data:image/png;base64,iVBORw0KGgpyZXN0\" alt=\"x\">"),
            std::string::npos);
  EXPECT_NE(html.find("<code>![y](data:image/png;base64,iVBORw0KGgpyZXN0)</code>"),
            std::string::npos);
  EXPECT_NE(html.find("<img src=\"https://h/x.png\" alt=\"r\">"), std::string::npos);
  EXPECT_NE(html.find("<footer>由栖页笔记导出 · example.org</footer>\n</body>\n</html>\n"),
            std::string::npos);
}

}  // namespace
}  // namespace quirlo
