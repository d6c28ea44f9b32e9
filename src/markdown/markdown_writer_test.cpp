// Blocks, pages and database pages written as Markdown.
#include <gtest/gtest.h>

#include "markdown/markdown.h"

namespace quirlo {
namespace {

// Checks the Markdown writers by comparing whole output strings, from inline HTML through blocks
// and pages to database tables. The small builders at the top and before the database tests make
// blocks, pages and views with just the fields a case needs, and body strips the title line so
// block cases list only their own text. Most tests are tables of input and expected output run in
// one loop, with the input or expected text printed on failure. The same inline and page functions
// are run for different MarkdownFor values, because each escapes typed text differently.
Block block(std::string type, std::string content, std::string plain = "",
            const std::string& props_json = "{}") {
  // Props are written as JSON and go through the real parser. A mistake in a case throws, which
  // stops the test instead of comparing output made from missing props.
  Result<BlockProps> props = parse_block_props(props_json);
  if (!props.ok()) throw std::runtime_error(props.error().text());
  // The initializer is positional, so it must follow the order of Block's fields; the values left
  // blank or zero play no part in these cases.
  return Block{"", "", std::move(type), std::move(content), std::move(plain), *props, 0, "", ""};
}

Page titled_page(std::string title, std::string icon = "") {
  Page p;
  p.title = std::move(title);
  p.icon = std::move(icon);
  return p;
}

// The text of a page titled "T" holding the blocks, without its title line.
std::string body(const std::vector<Block>& blocks) {
  std::string text = page_to_markdown(titled_page("T"), blocks).markdown;
  EXPECT_TRUE(text.starts_with("# T\n"));
  // Drops the four characters of "# T\n", then at most one blank line, so further blank lines made
  // by the blocks still show in the comparison.
  text.erase(0, 4);
  if (text.starts_with('\n')) text.erase(0, 1);
  return text;
}

// The second case shows the spacing rule at its extreme. After "1. a" the empty paragraph adds a
// blank line before itself, its own empty text and a blank line after, giving four newlines in a
// row, and it also restarts the numbering at 1.
TEST(BlocksToMarkdown, BlockTable) {
  struct Case {
    std::vector<Block> blocks;
    std::string markdown;
  };
  // Several cases pin the difference between a missing prop and an empty one. An empty callout
  // icon is kept and leaves two spaces, while a missing one becomes the default icon; an empty
  // image url counts as missing and lets the trimmed content serve as the address.
  const Case cases[] = {
      {{block("numbered", "a"), block("numbered", "b"), block("bullet", "c"),
        block("numbered", "d"), block("paragraph", "e")},
       "1. a\n2. b\n- c\n1. d\n\ne\n"},
      {{block("numbered", "a"), block("paragraph", ""), block("numbered", "b")},
       "1. a\n\n\n\n1. b\n"},
      // A list ends with a blank line before any block that is not a list item.
      {{block("bullet", "a"), block("heading1", "H")}, "- a\n\n# H\n"},
      {{block("todo", "a"), block("quote", "q"), block("bullet", "b")}, "- [ ] a\n\n> q\n\n- b\n"},
      {{block("numbered", "a"), block("code", "x", "", R"({"language":"c"})")},
       "1. a\n\n```c\nx\n```\n"},
      {{block("heading1", "H"), block("paragraph", "p")}, "# H\n\np\n"},
      {{block("heading2", "<b>x</b>"), block("heading3", "y")}, "## **x**\n\n### y\n"},
      {{block("todo", "a", "", R"({"checked":true})"), block("todo", "b")}, "- [x] a\n- [ ] b\n"},
      {{block("quote", "q")}, "> q\n"},
      {{block("callout", "c", "", R"({"calloutIcon":""})")}, "> [!NOTE]  c\n"},
      {{block("callout", "c")}, "> [!NOTE] 💡 c\n"},
      {{block("toggle", "T", "", R"({"collapsed":true,"childrenText":"- a"})")},
       "<details><summary>T</summary>\n- a\n</details>\n"},
      {{block("toggle", "T", "", R"({"childrenText":""})")},
       "<details open><summary>T</summary>\n</details>\n"},
      {{block("divider", "")}, "---\n"},
      {{block("code", "a < b", "", R"({"language":"Mermaid"})")}, "```mermaid\na < b\n```\n"},
      {{block("code", "SELECT 1", "", R"({"language":"SQL"})")}, "```SQL\nSELECT 1\n```\n"},
      {{block("code", "", "from plain")}, "```\nfrom plain\n```\n"},
      {{block("mermaid", "graph TD")}, "```mermaid\ngraph TD\n```\n"},
      {{block("math", "x^2")}, "$$\nx^2\n$$\n"},
      {{block("image", "alt", "",
              R"({"url":"data:image/png;base64,AAAA","localSrc":"assets/a.png","caption":"A"})")},
       "![A](assets/a.png)\n"},
      {{block("image", "", "", R"({"url":"data:image/png;base64,AAAA"})")},
       "![](data:image/png;base64,AAAA)\n"},
      {{block("image", " pic.png ", "", R"({"url":"","localSrc":""})")}, "![](pic.png)\n"},
      {{block("bookmark", "", " Plain ", R"({"url":"https://a.b"})")}, "[Plain](https://a.b)\n"},
      {{block("bookmark", " https://c.d ", "", R"({"bookmarkTitle":"Site"})")},
       "[Site](https://c.d)\n"},
      {{block("bookmark", " https://c.d ")}, "[https://c.d](https://c.d)\n"},
      {{block("embed", "", "", R"({"url":"https://v.e/1","caption":" Talk "})")},
       "[embed: Talk](https://v.e/1)\n"},
      {{block("embed", "", "", R"({"url":"https://v.e/1"})")}, "[Embed](https://v.e/1)\n"},
      {{block("file", "", "", R"({"filePath":"my file.pdf"})")},
       "[📎 附件](assets/my%20file.pdf)\n"},
      {{block("file", "", "", R"({"filePath":"r.pdf","fileName":"Report"})")},
       "[📎 Report](assets/r.pdf)\n"},
      {{block("ref", "", "", R"({"refPageId":"p1","refBlockId":"b1"})")},
       "[↪ 块引用](quirlo://block/p1/b1)\n"},
      {{block("paragraph", "<b></b>", "fallback")}, "fallback\n"},
      {{block("paragraph", "<img src=x>")}, ""},
      {{block("unknown_kind", "text")}, "text\n"},
  };
  // Each case is rendered as a page of its own, so no numbering or spacing carries over; the
  // expected text is printed to tell which case failed.
  for (const Case& c : cases) EXPECT_EQ(body(c.blocks), c.markdown) << c.markdown;
}

TEST(BlocksToMarkdown, Tables) {
  // With no props at all the table still has its two default headers and plain "---" separators,
  // and no body rows.
  EXPECT_EQ(body({block("table", "")}), "| 列 1 | 列 2 |\n| --- | --- |\n");
  // One alignment is given for three headers, so the other two come out as ":---". The row "1" is
  // padded to three cells, while the second row keeps its fourth. Its backslash is doubled in
  // "a\b" but not in the code span.
  EXPECT_EQ(body({block("table", "", "",
                        R"({"headers":["a","<b>b</b>","c"],"colAlignments":["center"],)"
                        R"("rows":[["1"],["x|y","a\\b","`c\\d`","extra"]]})")}),
            "| a | **b** | c |\n| :---: | :--- | :--- |\n| 1 |  |  |\n"
            "| x\\|y | a\\\\b | `c\\d` | extra |\n");
  // An explicit "left" gives the same ":---" as an entry left out of a non-empty list.
  EXPECT_EQ(
      body({block("table", "", "", R"({"headers":["a","b"],"colAlignments":["right","left"]})")}),
      "| a | b |\n| ---: | :--- |\n");
}

TEST(BlocksToMarkdown, EscapeTableCell) {
  EXPECT_EQ(escape_table_cell("a|b"), "a\\|b");
  EXPECT_EQ(escape_table_cell("a\\b"), "a\\\\b");
  // The closing backtick ends the code state, and the pipe after it is escaped just as it would be
  // inside the span.
  EXPECT_EQ(escape_table_cell("`a\\b`|"), "`a\\b`\\|");
  // "\r\n" counts as one line break and "\n" as another, while a lone "\r" passes through
  // unchanged.
  EXPECT_EQ(escape_table_cell("x\r\ny\nz\rw"), "x<br/>y<br/>z\rw");
}

TEST(PageToMarkdown, TitleLineAndFileName) {
  EXPECT_EQ(page_to_markdown(titled_page("Plan"), {}).markdown, "# Plan\n");
  // Spaces around an icon are trimmed before it is put in front of the title.
  EXPECT_EQ(page_to_markdown(titled_page("Plan", " 📌 "), {}).markdown, "# 📌 Plan\n");
  // A named icon such as "lucide:star" is no character that could be shown in a heading, so the
  // title stands alone.
  EXPECT_EQ(page_to_markdown(titled_page("Plan", "lucide:star"), {}).markdown, "# Plan\n");
  EXPECT_EQ(page_to_markdown(titled_page("Plan"), {}).file_name, "Plan.md");
  // Each forbidden or control character becomes one underscore, so the seven in the sixth name
  // give seven. Spaces and dots at the edges are cut, and a title with nothing left, such as
  // "...", becomes "Untitled".
  const std::pair<std::string, std::string> names[] = {
      {"a/b:c", "a_b_c.md"},       {" x. ", "x.md"},
      {"...", "Untitled.md"},      {"CON", "CON.md"},
      {"a\tb\u0085c", "a_b_c.md"}, {"\"*<>?\\|", "_______.md"},
      {"", "Untitled.md"},
  };
  for (const auto& [title, name] : names) EXPECT_EQ(markdown_file_name(title), name) << title;
}

// Covers the inline converter when no MarkdownFor is passed. Empty marks and empty formulas write
// nothing, a link whose text is blank shows its address instead, and unclosed or nameless tags are
// dropped while their text stays. The icon before a wiki link's title is left out.
TEST(InlineHtmlToMarkdown, Table) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain text", "plain text"},
      {"<b></b>", ""},
      {"<strong>a</strong> <em>b</em> <del>c</del> <mark>d</mark> <u>e</u>",
       "**a** *b* ~~c~~ ==d== <u>e</u>"},
      {"<code>a &lt; b</code>", "`a < b`"},
      // Entity text the user wrote in code stays that text.
      {"<code>a &amp;lt; b</code>", "`a &lt; b`"},
      {"<code>&amp;lt;br&amp;gt;</code>", "`&lt;br&gt;`"},
      {"<code>&amp;nbsp;</code>", "`&nbsp;`"},
      // A span keeps the spaces at its edges, which the reader keeps too.
      {"hosting<code> and then called </code>hosting", "hosting` and then called `hosting"},
      {"<code> </code>", "` `"},
      {"<a href='x'> </a>", "[x](x)"},
      {"<a href=\"https://e.com\">Site</a>", "[Site](https://e.com)"},
      {"<a>no href</a>", "no href"},
      {"<a class='nb-wiki-link'>📄 Plan</a>", "[[Plan]]"},
      {"<a data-page-id=\"p\">Plain Title</a>", "[[Plain Title]]"},
      // Marks that belong to the title are escaped, so the title reads back whole.
      {"<a data-page-id='p'>📄 C# 入门</a> <a data-page-id='q'>A|B {#b}</a>",
       "[[C\\# 入门]] [[A\\|B {\\#b}]]"},
      // A link typed with a label or a heading is written back as typed.
      {"<a data-page-id=\"p\" data-wiki-target=\"表格视图\" class=\"nb-wiki-link\">📄 表格</a>",
       "[[表格视图|表格]]"},
      {"<a data-page-id='p' data-wiki-target='创建 Base' data-wiki-heading='嵌入 &amp; 数据库' "
       "class='nb-wiki-link'>📄 创建 base</a>",
       "[[创建 Base#嵌入 & 数据库]]"},
      {"<span data-latex='x^2'></span>", "$x^2$"},
      {"<span data-latex=''></span>", ""},
      {"<span class=\"c\">s</span>", "s"},
      {"a &lt; b", "a < b"},
      {"a < b", "a < b"},
      {"<p>x", "x"},
      {"<BR>", "<br/>"},
      {"a<br class='x'>b<img src=x/>c", "a<br/>bc"},
      {"<div><b>x</b></div>", "**x**"},
      {"<>x", "x"},
  };
  // The source HTML is printed on failure, since some cases share an expected text.
  for (const auto& [html, markdown] : cases)
    EXPECT_EQ(inline_html_to_markdown(html), markdown) << html;
}

// A page's Markdown file: typed text that CommonMark would read as a tag or an entity is
// escaped, and reads back as typed; a local file keeps typed text as it is, but for the two
// entities this program reads.
TEST(InlineHtmlToMarkdown, ForFiles) {
  // As typed, this text reads "List<String> </p> <!-- a < b & c &lt; &gt; AT&T;": it mixes signs
  // that CommonMark could take for markup with signs that are harmless where they stand.
  const std::string html =
      "List&lt;String&gt; &lt;/p&gt; &lt;!-- a &lt; b &amp; c &amp;lt; &amp;gt; AT&amp;T;";
  const std::string file = inline_html_to_markdown(html, MarkdownFor::file);
  // A "<" is escaped before a letter, "/" or "!", but not before a space. An "&" is escaped where
  // it could begin an entity, as in "&T;", and not when it stands alone.
  EXPECT_EQ(file, "List&lt;String> &lt;/p> &lt;!-- a < b & c &amp;lt; &amp;gt; AT&amp;T;");
  const std::string local = inline_html_to_markdown(html, MarkdownFor::local_file);
  // Of the typed signs only the "&" of "&lt;" changes here; "&gt;" and "&T;" stay as they are.
  EXPECT_EQ(local, "List<String> </p> <!-- a < b & c &amp;lt; &gt; AT&T;");
  // The two forms differ, yet both must read back to the same HTML. A change to either escaping
  // rule has to keep this round trip, or typed text would change when a file is read in again.
  for (const std::string& markdown : {file, local}) {
    EXPECT_EQ(inline_markdown_to_html(markdown), html) << markdown;
  }
  // The title line follows the same rule as the text: both tags are escaped and the lone "&" is
  // not.
  EXPECT_EQ(page_to_markdown(titled_page("Box<T> & Rc<T>"), {}).markdown,
            "# Box&lt;T> & Rc&lt;T>\n");
}

// For the document writers: page links as their label, typed "<" and "&" as entities that read
// back as that text; what the editor formats stays Markdown.
TEST(InlineHtmlToMarkdown, ForDocuments) {
  // Compared with the file form, a lone "&" is escaped too, and a wiki link shrinks to its label,
  // without target, heading, icon or brackets. In an ordinary link the label is escaped but the
  // address is not. Spaces at both edges of a code span are doubled, because CommonMark takes one
  // away from each end.
  const std::pair<std::string, std::string> cases[] = {
      {"List&lt;String&gt; &lt;b&gt;粗&lt;/b&gt;", "List&lt;String> &lt;b>粗&lt;/b>"},
      {"a &amp;lt; b &amp; c", "a &amp;lt; b &amp; c"},
      {"<b>x&lt;y</b> <u>u</u> <code>a &lt; b</code><br>", "**x&lt;y** <u>u</u> `a < b`<br/>"},
      {"<a data-page-id='p' data-wiki-target='目标页' data-wiki-heading='第一节' "
       "class='nb-wiki-link'>🎯 标签</a>",
       "标签"},
      {"<a class='nb-wiki-link' data-page-id='p'>📄 C# &lt;T&gt;</a>", "C# &lt;T>"},
      {"<a href='https://e.com/?a&amp;b'>a&lt;b</a>", "[a&lt;b](https://e.com/?a&b)"},
      {"[[typed]]", "[[typed]]"},
      // CommonMark takes one space off each end of a span that has one at both, and closes a
      // span at a run of backticks as long as its fence.
      {"hosting<code> and then called </code>hosting", "hosting`  and then called  `hosting"},
      {"<code> x</code> <code>  </code>", "` x` `  `"},
      {"<code>a`b</code> <code>`a</code> <code>``</code>", "``a`b`` `` `a `` ``` `` ```"},
  };
  for (const auto& [html, markdown] : cases)
    EXPECT_EQ(inline_html_to_markdown(html, MarkdownFor::document), markdown) << html;
  // The same title as in the file test, but here the lone "&" also becomes "&amp;".
  EXPECT_EQ(page_to_markdown(titled_page("Box<T> & Rc<T>"), {}, MarkdownFor::document).markdown,
            "# Box&lt;T> &amp; Rc&lt;T>\n");
}

// Nesting of 10000 tags must neither fail nor lose the text. Marks are written for 64 levels, so
// the "x" has 128 asterisks on each side; deeper tags add none, and the equal counts keep the
// marks balanced.
TEST(InlineHtmlToMarkdown, DeepNestingKeepsTextWithoutMarkup) {
  std::string open, close;
  for (int i = 0; i < 10000; ++i) {
    open += "<b>";
    close += "</b>";
  }
  std::string stars;
  for (int i = 0; i < 64; ++i) stars += "**";
  EXPECT_EQ(inline_html_to_markdown(open + "x" + close), stars + "x" + stars);
}

// Each JSON object becomes one row, keyed by column id. A key that is left out stands for a cell
// never filled in.
DatabaseView view_with(std::vector<DbColumn> columns, std::vector<Json> cells) {
  DatabaseView view;
  view.columns = std::move(columns);
  // The reference is not const because each object is moved into its row.
  for (Json& c : cells) {
    DbRow row;
    row.cells = std::move(c);
    view.rows.push_back(std::move(row));
  }
  return view;
}

TEST(DatabaseToMarkdown, CellsByColumnType) {
  // Both option columns share this list of id, label and colour, so their different handling of
  // the same values comes from the column type alone.
  std::vector<SelectOption> options{{"o1", "Open", "blue"}, {"o2", "Done", "green"}};
  // The rows mix well-formed values with odd ones: an unknown option id, the string "true" in a
  // checkbox, a label where an id belongs, a single string where a list belongs, an array in a
  // number column, and a null.
  DatabaseView view =
      view_with({{"c1", "", "Name|x", "text", {}},
                 {"c2", "", "Done", "checkbox", {}},
                 {"c3", "", "State", "status", options},
                 {"c4", "", "Tags", "multi_select", options},
                 {"c5", "", "N", "number", {}}},
                {Json{{"c1", "a|b"},
                      {"c2", true},
                      {"c3", "o1"},
                      {"c4", Json::array({"o2", "zzz"})},
                      {"c5", 1.5}},
                 Json{{"c2", "true"}, {"c3", "Done"}, {"c4", "o1"}, {"c5", Json::array({1, 2})}},
                 Json{{"c1", nullptr}, {"c3", "gone"}}});
  // Known ids turn into labels and unknown ones are shown as they are, so "o2" and "zzz" give
  // "Done, zzz". Only the boolean true ticks a checkbox: the string "true" gives an empty box, and
  // a missing value gives a blank cell. A multi_select value that is not an array is written
  // without lookup, hence "o1".
  EXPECT_EQ(database_to_markdown(titled_page("DB", "🗃️"), view).markdown,
            "# 🗃️ DB\n\n"
            "| Name\\|x | Done | State | Tags | N |\n"
            "| --- | --- | --- | --- | --- |\n"
            "| a\\|b | ✅ | Open | Done, zzz | 1.5 |\n"
            "|  | ⬜ | Done | o1 | [1,2] |\n"
            "|  |  | gone |  |  |\n");
  // A view without columns writes no table at all, unlike a table block, which falls back to
  // default headers.
  EXPECT_EQ(database_to_markdown(titled_page("Empty"), DatabaseView{}).markdown, "# Empty\n");
  // For a document, text that looks like a tag is text.
  const DatabaseView typed =
      view_with({{"c1", "", "Type<T>", "text", {}}, {"c2", "", "S", "select", options}},
                {Json{{"c1", "Vec<u8> & a|b"}, {"c2", "<b>粗</b>"}}});
  // Title, column name, text cell and unmatched option are all escaped as typed text. The pipe is
  // escaped on top of that, so "a|b" still fills one cell.
  EXPECT_EQ(database_to_markdown(titled_page("A<B>"), typed, MarkdownFor::document).markdown,
            "# A&lt;B>\n\n"
            "| Type&lt;T> | S |\n"
            "| --- | --- |\n"
            "| Vec&lt;u8> &amp; a\\|b | &lt;b>粗&lt;/b> |\n");
}

// Null gives empty text, a string comes out without quotes, and other values use their compact
// JSON form, with no spaces inside arrays or objects.
TEST(CellValueToText, Table) {
  EXPECT_EQ(cell_value_to_text(nullptr), "");
  EXPECT_EQ(cell_value_to_text(true), "true");
  EXPECT_EQ(cell_value_to_text(false), "false");
  EXPECT_EQ(cell_value_to_text(42), "42");
  EXPECT_EQ(cell_value_to_text("s"), "s");
  EXPECT_EQ(cell_value_to_text(Json::array({1, 2})), "[1,2]");
  EXPECT_EQ(cell_value_to_text(Json{{"a", "b"}}), "{\"a\":\"b\"}");
}

}  // namespace
}  // namespace quirlo
