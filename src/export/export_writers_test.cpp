// The writers' rules on small inputs; whole documents are compared with golden files in
// html_golden_test.cpp and checked by real readers in the consumer tests.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "export/export.h"
#include "export/export_test_support.h"
#include "export/markdown_events.h"
#include "support/temp_dir.h"
#include "util/base64.h"

namespace quirlo {
namespace {

// Needs a document that has both main tags. The 7 is the length of the opening tag with its line
// feed, so the slice starts at the first block and keeps the line feed that ends the last one.
std::string body_of(const std::string& document) {
  size_t start = document.find("<main>\n") + 7;
  return document.substr(start, document.find("</main>") - start);
}

TEST(HtmlDocumentTest, NeutralisesUnsafeLinksImagesAndRawHtml) {
  struct Case {
    const char* markdown;
    const char* body;
  };
  // The link cases spell one scheme in several ways: angle brackets let a destination hold a tab
  // or a space, which the check must see through. SVG data is refused for a link but kept for an
  // image. An allowed tag keeps its own spelling, as "<BR>" shows, while "< mark >" is plain text
  // to the parser because of its space. The summary line is escaped since it is more than a bare
  // tag. The last case pins that bare addresses are not linked and that dollar signs stay text in
  // this format.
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
  // Twelve bytes, a multiple of three, so the base64 expected below ends without padding.
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "rest";
  std::ofstream(dir / "a b.png", std::ios::binary) << png;
  // The file on disk has a space in its name while the reference writes it as %20, so the image is
  // found only if the path is decoded.
  std::string source = (dir / "a%20b.png").string();
  std::string html = markdown_to_html_document(
      "A&<>\"'",
      "![x](" + source + ") `![y](" + source + ")` ![r](https://h/x.png) ![n](" + source + "\n)",
      "example.org");
  EXPECT_NE(html.find("<title>A&amp;&lt;&gt;&quot;'</title>"), std::string::npos);
  EXPECT_NE(html.find("<img src=\"data:image/png;base64,iVBORw0KGgpyZXN0\" alt=\"x\">"),
            std::string::npos);
  // Local images are replaced by a scan of the text before it is parsed, so a reference inside a
  // code span is rewritten too. The remote image checked next keeps its address.
  EXPECT_NE(html.find("<code>![y](data:image/png;base64,iVBORw0KGgpyZXN0)</code>"),
            std::string::npos);
  EXPECT_NE(html.find("<img src=\"https://h/x.png\" alt=\"r\">"), std::string::npos);
  EXPECT_NE(html.find("<footer>由栖页笔记导出 · example.org</footer>\n</body>\n</html>\n"),
            std::string::npos);
}

// The eight signature bytes alone are enough for image_src_to_bytes to report a PNG, which the
// tests below rely on.
const std::string kPngHead = std::string("\x89PNG\r\n\x1a\n", 8);

// A PNG header of the given size (enough for the writers to read it).
std::string png_of(uint32_t width, uint32_t height) {
  // The explicit length 8 is needed because the literal begins with zero bytes, where a C string
  // would end at once. The loop after it appends width and height with the highest byte first, as
  // PNG stores them: 1152 is 0x480 and becomes 00 00 04 80.
  std::string bytes = kPngHead + std::string("\0\0\0\x0dIHDR", 8);
  for (uint32_t v : {width, height})
    for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>((v >> shift) & 0xFF);
  return bytes + std::string(8, '\0');
}

TEST(ImageSourceTest, ReadsDataUrlsAndRegularLocalFilesOnly) {
  testing::TempDir dir;
  // The file with the decoded name holds PNG bytes and the one with the literal %20 holds GIF
  // bytes, so the type reported below tells which of the two was opened.
  std::ofstream(dir / "a b.png", std::ios::binary) << kPngHead;
  std::ofstream(dir / "a%20b.png", std::ios::binary) << "GIF89a..";
  std::ofstream(dir / "c%20d.png", std::ios::binary) << "GIF89a..";
  // The contents are no SVG, so the type can only come from the extension, here in capitals. The
  // pipe made further down has an image's name but is no regular file; opening it for reading
  // would block the test, as nothing ever writes to it.
  std::ofstream(dir / "x.SVG") << "anything";
  std::ofstream(dir / "x.bmp") << "BM......";
  ::mkfifo((dir / "fifo.png").c_str(), 0600);
  const std::string folder = dir.path().string();
  struct Case {
    std::string source;
    std::string mime;  // empty: nothing
  };
  // White space around a source is ignored, and file URLs work with an empty host or localhost,
  // whatever the case of the scheme. Eight bytes need twelve base64 characters, so the data URL
  // with eleven lacks its padding and gives nothing, as does the one with no comma. Remote
  // addresses are not fetched, in capitals either.
  const Case cases[] = {
      {"  " + folder + "/a b.png \n", "image/png"},
      {folder + "/a%20b.png", "image/png"},  // the decoded name first
      {folder + "/c%20d.png", "image/gif"},  // else the name as written
      {"file://" + folder + "/a%20b.png", "image/png"},
      {"FILE://localhost" + folder + "/x.SVG", "image/svg+xml"},
      {folder + "/x.bmp", ""},
      {folder, ""},
      {folder + "/fifo.png", ""},
      {folder + "/missing.png", ""},
      {"data:image/png;base64," + encode_base64(kPngHead), "image/png"},
      {"data:image/png;base64,iVBORw0KGgo", ""},
      {"data:image/svg+xml,<svg/>", "image/svg+xml"},
      {"data:image/png", ""},
      {"https://example.com/a.png", ""},
      {"http://example.com/a.png", ""},
      {"HTTP://example.com/a.png", ""},
  };
  for (const Case& c : cases) {
    std::optional<ImageBytes> image = image_src_to_bytes(c.source);
    // A missing result is turned into an empty type, so one comparison covers both the readable
    // and the refused sources.
    EXPECT_EQ(image ? image->mime : "", c.mime) << c.source;
  }
}

TEST(ImageSourceTest, ReadsFilesUpToTwentyMebibytes) {
  testing::TempDir dir;
  // The filler makes up for the eight signature bytes, so the first file has exactly the limit and
  // the second one byte more; the limit itself still counts as readable. Each stream is a
  // temporary that closes at the end of its statement, so both files are complete before they are
  // read.
  std::string bytes = kPngHead + std::string(kMaxExportImageBytes - kPngHead.size(), '\0');
  std::ofstream(dir / "limit.png", std::ios::binary) << bytes;
  std::ofstream(dir / "over.png", std::ios::binary) << bytes << 'x';
  EXPECT_EQ(image_src_to_bytes((dir / "limit.png").string())->bytes.size(), kMaxExportImageBytes);
  EXPECT_FALSE(image_src_to_bytes((dir / "over.png").string()));
}

TEST(DocxWriterTest, SizesImagesAndKeepsTheTextWellFormed) {
  // Sizes are expected in EMU, 9525 to a pixel at 96 dpi, with a width of at most 5486400, or 576
  // pixels. This image is 1152 by 600, so it is halved to 576 by 300, and 300 * 9525 = 2857500.
  // The GIF stores its size with the low byte first, 0x012c by 0x00c8, so 300 by 200 fits as it is
  // and gives 2857500 by 1905000. The JPEG has no size to read and gets the fallback of 5486400 by
  // 3657600.
  const std::string big = "data:image/png;base64," + encode_base64(png_of(1152, 600));
  const std::string gif =
      "data:image/gif;base64," + encode_base64(std::string("GIF89a\x2c\x01\xc8\x00", 10) + "rest");
  const std::string jpeg = "data:image/jpeg;base64," + encode_base64("\xFF\xD8\xFF\xD9");
  // The image with "@@" cannot be decoded and must show as a placeholder word. The last literal is
  // split because "\x01e" would be read as a single hex escape; the control character has to
  // vanish and leave "de", in a run apart from the "c" before the carriage return.
  std::string markdown = "# 周报\n\n![](" + big + ") ![g](" + gif + ") ![j](" + jpeg +
                         ")\n\n![](data:image/png;base64,@@) [w](https://e.com/?a=1&b=2) "
                         "[r](notes.md)\n\n- a\n  - b\n\n3. x\n4. [ ] y\n\nc\rd\x01"
                         "e\n";
  auto entries = testing::read_zip(markdown_to_docx("stem", markdown).value());
  const std::string document = testing::zip_entry(entries, "word/document.xml").bytes;
  // The three readable images take rId10 to rId12, so the first link is expected as rId13. A
  // change in how many relationships come before them shifts these numbers.
  for (const char* expected :
       {"<w:pStyle w:val=\"Title\"/></w:pPr><w:r><w:t xml:space=\"preserve\">周报</w:t>",
        "<wp:extent cx=\"5486400\" cy=\"2857500\"/>", "<wp:extent cx=\"2857500\" cy=\"1905000\"/>",
        "<wp:extent cx=\"5486400\" cy=\"3657600\"/>", "[图片] </w:t>",
        "<w:hyperlink r:id=\"rId13\">", "<w:ind w:left=\"780\" w:hanging=\"300\"/>",
        "<w:t xml:space=\"preserve\">3. </w:t>", "<w:t xml:space=\"preserve\">☐ </w:t>",
        "<w:t xml:space=\"preserve\">de</w:t>"}) {
    EXPECT_NE(document.find(expected), std::string::npos) << expected << "\n" << document;
  }
  // The first heading is shown in the Title style and must not follow again as a Heading1
  // paragraph.
  EXPECT_EQ(document.find("周报</w:t></w:r></w:p><w:p><w:pPr><w:pStyle w:val=\"Heading1\""),
            std::string::npos);
  const std::string rels = testing::zip_entry(entries, "word/_rels/document.xml.rels").bytes;
  EXPECT_NE(rels.find("Id=\"rId10\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                      "relationships/image\" Target=\"media/image1.png\""),
            std::string::npos);
  EXPECT_NE(rels.find("Target=\"https://e.com/?a=1&amp;b=2\" TargetMode=\"External\""),
            std::string::npos);
  // The title property is the name passed in, although the document shows the heading as its
  // title.
  EXPECT_NE(
      testing::zip_entry(entries, "docProps/core.xml").bytes.find("<dc:title>stem</dc:title>"),
      std::string::npos);
}

TEST(EpubWriterTest, TitlesHeadingIdsAndNavigation) {
  struct Case {
    std::string title;
    std::string markdown;
    std::vector<std::string> expected;  // in chapter, nav or package
  };
  // A title of emoji and spaces has nothing left once cleaned, so the default name takes its
  // place. Ids count the headings in text order: in the case with four, "C" is the third and gets
  // h3. The navigation marks depth on a separate scale, where the level 6 heading "F" is listed as
  // l3. In the last case formulas turn into code, and the raw bold tags go while their text stays.
  const Case cases[] = {
      {" 📚 ",
       "text",
       {"<dc:title>栖页笔记</dc:title>", "<h1>栖页笔记</h1>",
        "<li><a href=\"chapter.xhtml\">栖页笔记</a></li>"}},
      {"📖 Reading notes ", "para", {"<h1>Reading notes</h1>\n<p>para</p>\n</body>"}},
      {"A & B", "text", {"<dc:title>A &amp; B</dc:title>", "<h1>A &amp; B</h1>\n<p>"}},
      // A first heading is the title, whatever the file is called, and is shown once.
      {"notes.md",
       "\n\n# 🚀 **Launch** & `plan`\npara",
       {"<dc:title>Launch &amp; plan</dc:title>",
        "<h1>Launch &amp; plan</h1>\n<p>para</p>\n</body>", "<title>Launch &amp; plan</title>"}},
      {"file", "# only", {"<dc:title>only</dc:title>", "<h1>only</h1>\n</body>"}},
      // A first heading with no words to be a title stays in the text.
      {"file", "# ![pic](x.png)\n\npara", {"<dc:title>file</dc:title>", "<em>pic</em></h1>"}},
      {"t",
       "p\n\n# `code`\n\n# B\n\n## C 🎉\n\n###### F",
       {"<h1 id=\"h1\"><code>code</code></h1>", "<h1 id=\"h2\">B</h1>",
        "<li class=\"l1\"><a href=\"chapter.xhtml#h2\">B</a></li>\n"
        "<li class=\"l2\"><a href=\"chapter.xhtml#h3\">C</a></li>\n"
        "<li class=\"l3\"><a href=\"chapter.xhtml#h4\">F</a></li>\n</ol>"}},
      {"t",
       "## kept\n\n$x^2$ and $$y$$ <b>bold</b>",
       {"<h2 id=\"h1\">kept</h2>", "<code>x^2</code> and <code>y</code> bold"}},
  };
  for (const Case& c : cases) {
    auto entries = testing::read_zip(markdown_to_epub(c.title, c.markdown).value());
    // The three parts are searched as one string, so an expected piece may sit in any of them; the
    // test does not tell which one held it.
    std::string all = testing::zip_entry(entries, "OEBPS/content.opf").bytes +
                      testing::zip_entry(entries, "OEBPS/nav.xhtml").bytes +
                      testing::zip_entry(entries, "OEBPS/chapter.xhtml").bytes;
    for (const std::string& expected : c.expected)
      EXPECT_NE(all.find(expected), std::string::npos) << c.markdown << "\n"
                                                       << expected << "\n"
                                                       << all;
  }
}

TEST(OpmlWriterTest, NestsHeadingsListsCodeAndRows) {
  struct Case {
    std::string markdown;
    std::string body;
  };
  // Nesting follows the order of levels, not their distance: under "# A" both "### B" and the
  // later "## C" become direct children. A code block is named after its first line with text,
  // trimmed, and keeps its full lines in the note; an empty block gets a fixed label. A table row
  // without text is dropped, but an empty heading stays as an empty outline. An image's address is
  // shown only when it is remote.
  const Case cases[] = {
      {"# T\n\n## A\n\np\n\n### B\n\n## C\n",
       "    <outline text=\"A\">\n      <outline text=\"p\"/>\n      <outline text=\"B\"/>\n"
       "    </outline>\n    <outline text=\"C\"/>\n"},
      {"# T\n# A\n\n### B\n\n## C\n",
       "    <outline text=\"A\">\n      <outline text=\"B\"/>\n      <outline text=\"C\"/>\n"
       "    </outline>\n"},
      {"- a\n  - b\n- c\n",
       "    <outline text=\"a\">\n      <outline text=\"b\"/>\n    </outline>\n"
       "    <outline text=\"c\"/>\n"},
      {"```\n\n  first  \nsecond\n```\n\n```\n```\n",
       "    <outline text=\"first\" _note=\"&#10;  first  &#10;second\"/>\n"
       "    <outline text=\"代码\"/>\n"},
      {"| a | b |\n|---|---|\n| 1 | 2 |\n|  |  |\n",
       "    <outline text=\"a | b\"/>\n    <outline text=\"1 | 2\"/>\n"},
      {"![x](http://h/i.png) ![y](i.png)\n\n- [x] done\n\n##\n",
       "    <outline text=\"[图片 http://h/i.png] x [图片] y\"/>\n    <outline text=\"☑ done\"/>\n"
       "    <outline text=\"\"/>\n"},
      // A heading in a quote nests nothing: what follows the quote stays under "A".
      {"## A\n\n> #### 注意\n> quoted\n\nafter\n\n## B\n",
       "    <outline text=\"A\">\n      <outline text=\"注意\"/>\n      <outline "
       "text=\"quoted\"/>\n"
       "      <outline text=\"after\"/>\n    </outline>\n    <outline text=\"B\"/>\n"},
  };
  for (const Case& c : cases) {
    std::string opml = markdown_to_opml("T 😀 & co", c.markdown);
    // The 9 is the length of the searched line: two spaces, the six characters of the tag and the
    // line feed.
    size_t start = opml.find("  <body>\n") + 9;
    EXPECT_EQ(opml.substr(start, opml.find("  </body>") - start), c.body) << c.markdown;
    // Cases that open with this heading must take their title from it; the others keep the title
    // passed in, with its emoji, and only escape it.
    const bool titled = c.markdown.starts_with("# T\n");
    EXPECT_NE(opml.find(titled ? "<title>T</title>" : "<title>T 😀 &amp; co</title>"),
              std::string::npos);
  }
  // The title heading leaves the outline; a heading that is not first stays in it.
  const std::string opml = markdown_to_opml("file.md", "intro\n\n# Chapter\n\ntext");
  EXPECT_NE(opml.find("<title>file.md</title>"), std::string::npos);
  EXPECT_NE(opml.find("<outline text=\"Chapter\">"), std::string::npos);
}

TEST(LatexWriterTest, EscapesTextButNotCodeMathOrPaths) {
  struct Case {
    std::string markdown;
    std::string expected;
  };
  // In the first case the emoji goes but the spaces on both sides stay, hence the double space
  // before the tilde. Within a link address "#" and "%" are escaped while "_" is left as it is.
  // Table rows are fitted to the two header columns: the row with one cell gets an empty second
  // one, and the row with three loses its last. The quote whose heading comes after a paragraph
  // needs no \leavevmode, since text already stands before it.
  const Case cases[] = {
      {"# Gone\n\n#### H 😀 ~", "\\paragraph*{H  \\textasciitilde{}}"},
      {"a_b #1 50% {x} \\ ^", "a\\_b \\#1 50\\% \\{x\\} \\textbackslash{} \\textasciicircum{}"},
      {"`a_b` $a_b$", "\\texttt{a\\_b} $a_b$"},
      {"```\na_b {}\n```", "\\begin{lstlisting}\na_b {}\n\\end{lstlisting}"},
      {"```mermaid\ngraph\n```", "% Mermaid 图表源码（LaTeX 无法直接绘制）\n\\begin{lstlisting}"},
      {"1. a\n   - b\n2. c",
       "\\begin{enumerate}\n  \\item a\\begin{itemize}\n  \\item b\n"
       "\\end{itemize}\n  \\item c\n\\end{enumerate}\n\\end{document}"},
      {"[l](https://e.com/a_b#c%20d)", "\\href{https://e.com/a_b\\#c\\%20d}{l}"},
      {"| a | b |\n|---|---|\n| x |\n| 1 | 2 | 3 |",
       "\\textbf{a} & \\textbf{b} \\\\\n\\hline\n\\endhead\nx &  \\\\\n\\hline\n1 & 2 \\\\"},
      {"$$\n x \n$$", "\\[\nx\n\\]"},
      // A run-in heading may not open a quote or an item; TeX cannot read C1 controls.
      {"> #### H", "\\begin{quote}\n\\leavevmode\n\\paragraph*{H}"},
      {"- ##### H", "\\item \\leavevmode\n\\paragraph*{H}"},
      {"> p\n>\n> #### H", "p\n\n\n\\paragraph*{H}"},
      {"a\u0085b `c\u009fd`\n\n```\ne\u0080f\n```", "ab \\texttt{cd}"},
  };
  for (const Case& c : cases) {
    // The title argument is empty, so a filled title command can only come from the heading.
    LatexExport latex = markdown_to_latex("", c.markdown, "img");
    EXPECT_NE(latex.text.find(c.expected), std::string::npos) << c.markdown << "\n" << latex.text;
    const bool titled = c.markdown.starts_with("# Gone\n");
    EXPECT_NE(latex.text.find(titled ? "\\title{Gone}" : "\\title{}"), std::string::npos);
    // In UTF-8 each of these is a two-byte sequence starting with C2, so the search cannot hit the
    // middle of another character.
    for (const char* c1 : {"\u0080", "\u0085", "\u009f"})
      EXPECT_EQ(latex.text.find(c1), std::string::npos) << c.markdown;
    // The title heading is taken out of the text, never written twice.
    EXPECT_EQ(latex.text.find("section*{Gone}"), std::string::npos);
  }
  // The title passed in goes through the same removal of C1 controls as the text.
  EXPECT_NE(markdown_to_latex("T\u0085i\u009ftle", "x", "img").text.find("\\title{Title}"),
            std::string::npos);
}

// The page writer puts no blank line after a list item; every other block is its own.
TEST(BlockSeparationTest, EndsAListBeforeALineAtTheMarginThatIsNoItem) {
  struct Case {
    const char* markdown;
    const char* separated;
  };
  // In Markdown a line right after an item's paragraph continues that paragraph even without
  // indentation, so "para" would end up inside the item if no blank line came between. The added
  // line feed is a bare one even among CRLF lines. A list number has at most nine digits, which
  // makes "1234567890." plain text, and "1.5" lacks the space after its dot. The fence of four
  // tildes is not closed by three, so "- d" and "e" stay code.
  const Case cases[] = {
      {"- a\npara\n", "- a\n\npara\n"},
      {"1. a\n| x |\n| --- |\n", "1. a\n\n| x |\n| --- |\n"},
      {"- [ ] a\n> q", "- [ ] a\n\n> q"},
      {"* a\r\n2) b\r\n+ c\r\nend\r\n", "* a\r\n2) b\r\n+ c\r\n\nend\r\n"},
      {"- a\n  - b\n    1. c\nd", "- a\n  - b\n    1. c\n\nd"},
      {"-\nx", "-\n\nx"},
      // Unchanged: lines that belong to the item, blank lines already there, no list marker.
      {"- a\n  more\n\npara", "- a\n  more\n\npara"},
      {"-a\nb\n1.5 c\nd", "-a\nb\n1.5 c\nd"},
      {"1234567890. a\nb", "1234567890. a\nb"},
      // Fenced code, display math and raw HTML keep their lines.
      {"```\n- a\nb\n```\n- c\n~~~~\n- d\ne\n~~~\n~~~~\nf",
       "```\n- a\nb\n```\n- c\n\n~~~~\n- d\ne\n~~~\n~~~~\nf"},
      {"$$\n- a\nb\n$$\n- c\n$$x$$", "$$\n- a\nb\n$$\n- c\n\n$$x$$"},
      {"<details>\n- a\nb\n</details>\n\n- c\nd", "<details>\n- a\nb\n</details>\n\n- c\n\nd"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(export_detail::separate_blocks_after_lists(c.markdown), c.separated) << c.markdown;
  }
}

TEST(EpubWriterTest, CarriesWebpImagesAsPng) {
  // The images below are relative paths, so the working directory must be the fixture folder. The
  // change lasts for the rest of the process, and a failure inside the helper is recorded without
  // ending this test.
  testing::enter_export_testdata();
  auto entries =
      testing::read_zip(markdown_to_epub("t",
                                         "![a](images/tile.webp) ![b](images/dot.png)\n\n"
                                         "![c](data:image/webp;base64,UklGRgAAAABXRUJQVlA4IA==)")
                            .value());
  const std::string opf = testing::zip_entry(entries, "OEBPS/content.opf").bytes;
  EXPECT_NE(opf.find("href=\"images/image1.png\" media-type=\"image/png\""), std::string::npos)
      << opf;
  // Name and media type must both follow the converted bytes, so the word may not appear anywhere
  // in the package file; the next check looks at the bytes themselves for the PNG signature.
  EXPECT_EQ(opf.find("webp"), std::string::npos) << opf;
  EXPECT_TRUE(testing::zip_entry(entries, "OEBPS/images/image1.png").bytes.starts_with(kPngHead));
  const std::string chapter = testing::zip_entry(entries, "OEBPS/chapter.xhtml").bytes;
  EXPECT_NE(chapter.find("<img src=\"images/image1.png\" alt=\"a\" />"), std::string::npos)
      << chapter;
  // A WebP that does not decode is left out like any unreadable image.
  EXPECT_NE(chapter.find("<em>c</em>"), std::string::npos) << chapter;
}

}  // namespace
}  // namespace quirlo
