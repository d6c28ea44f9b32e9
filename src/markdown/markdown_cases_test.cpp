// The shared table of Markdown cases (testdata/markdown_cases.json): each Markdown text, the
// blocks it reads as, and the Markdown those blocks write back.
#include <gtest/gtest.h>

#include "markdown/block_batches.h"
#include "markdown/local_blocks.h"
#include "markdown/markdown.h"
#include "support/temp_dir.h"

namespace quirlo {
namespace {

Json load_cases() {
  Result<Json> cases = parse_json(testing::read_text(QUIRLO_MARKDOWN_CASES));
  if (!cases.ok()) throw std::runtime_error(cases.error().text());
  return std::move(cases).value();
}

const Json& cases() {
  static const Json loaded = load_cases();
  return loaded;
}

SaveBlockItems as_items(const std::vector<ParsedBlock>& blocks) {
  SaveBlockItems items;
  items.reserve(blocks.size());
  for (const ParsedBlock& b : blocks)
    items.push_back({"", b.block_type, b.content, b.plain_text, b.props, 0});
  return items;
}

Json block_json(const ParsedBlock& block) {
  Json out{
      {"blockType", block.block_type}, {"content", block.content}, {"plainText", block.plain_text}};
  Json props = block_props_to_json(block.props);
  if (!props.empty()) out["props"] = props;
  return out;
}

TEST(MarkdownCases, ReadAsBlocks) {
  ASSERT_FALSE(cases().empty());
  for (const Json& c : cases()) {
    SCOPED_TRACE(c["name"].get<std::string>());
    Json actual = Json::array();
    for (const ParsedBlock& block : markdown_to_blocks(c["markdown"].get<std::string>()))
      actual.push_back(block_json(block));
    // Member order inside props is not part of the case.
    EXPECT_EQ(sorted_keys(actual), sorted_keys(c["blocks"]));
  }
}

// Read in batches of two, every case gives the same blocks, fences and tables across a batch's
// end included; a stop after the first batch reads no further.
TEST(MarkdownCases, ReadInBatchesAsWhole) {
  for (const Json& c : cases()) {
    SCOPED_TRACE(c["name"].get<std::string>());
    const std::string markdown = c["markdown"].get<std::string>();
    std::vector<ParsedBlock> batched;
    EXPECT_TRUE(markdown_to_blocks_in_batches(markdown, 2, [&](std::vector<ParsedBlock>& blocks) {
      EXPECT_LE(blocks.size(), 2u);
      for (ParsedBlock& block : blocks) batched.push_back(std::move(block));
      return true;
    }));
    EXPECT_EQ(batched, markdown_to_blocks(markdown));
  }
  int batches = 0;
  EXPECT_FALSE(
      markdown_to_blocks_in_batches("a\n\nb\n\nc\n\nd\n\ne", 2, [&](std::vector<ParsedBlock>&) {
        ++batches;
        return false;
      }));
  EXPECT_EQ(batches, 1);
}

TEST(MarkdownCases, WriteBack) {
  for (const Json& c : cases()) {
    SCOPED_TRACE(c["name"].get<std::string>());
    Result<SaveBlockItems> items = read_save_block_items(c["blocks"]);
    ASSERT_TRUE(items.ok()) << items.error().text();
    std::string expected = c.contains("back") ? c["back"] : c["markdown"];
    EXPECT_EQ(block_items_to_markdown(*items), expected);
  }
}

// What is written back reads as the same blocks again.
TEST(MarkdownCases, WrittenMarkdownIsStable) {
  for (const Json& c : cases()) {
    SCOPED_TRACE(c["name"].get<std::string>());
    std::string back =
        block_items_to_markdown(as_items(markdown_to_blocks(c["markdown"].get<std::string>())));
    EXPECT_EQ(block_items_to_markdown(as_items(markdown_to_blocks(back))), back);
  }
}

// List items stand on adjacent lines; a blank line ends the list before the next block.
constexpr std::string_view kCanonicalDocument = R"(# Project plan

Intro with **bold**, *italic*, ~~gone~~, ==marked==, `code` and [[Other page]].

## Tasks

- [x] write the outline
- [ ] review
- loose item
1. first
2. second

> [!NOTE] 💡 Keep notes short

> a plain quote

<details open><summary>More</summary>
hidden *text*
</details>

---

```sql
SELECT 1;
```

```mermaid
graph TD
```

$$
e = mc^2
$$

![Diagram](images/diagram.png)

[Docs](https://docs.example.com/start)

[embed: Talk](https://www.youtube.com/watch?v=abc)

| Name | Score |
| :--- | ---: |
| Ann | 3 |
)";

TEST(MarkdownRoundTrip, CanonicalDocumentComesBackUnchanged) {
  std::vector<ParsedBlock> blocks = markdown_to_blocks(kCanonicalDocument);
  EXPECT_EQ(block_items_to_markdown(as_items(blocks)), kCanonicalDocument);
  std::vector<std::string> types;
  types.reserve(blocks.size());
  for (const ParsedBlock& b : blocks) types.push_back(b.block_type);
  EXPECT_EQ(types, (std::vector<std::string>{"heading1", "paragraph", "heading2", "todo", "todo",
                                             "bullet", "numbered", "numbered", "callout", "quote",
                                             "toggle", "divider", "code", "mermaid", "math",
                                             "image", "bookmark", "embed", "table"}));
}

}  // namespace
}  // namespace quirlo
