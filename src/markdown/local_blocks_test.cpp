// Block lists of documents outside the workspace: items, titles and inlined local images.
#include <gtest/gtest.h>

#include <filesystem>

#include "markdown/local_blocks.h"
#include "markdown/page_markdown.h"
#include "support/temp_dir.h"

namespace quirlo {
namespace {

// An empty url leaves the property unset, which makes local_image_to_data_url fall back to the
// content.
Block image(std::string url, std::string content = "") {
  Block block;
  block.block_type = "image";
  block.content = std::move(content);
  if (!url.empty()) block.props.set_url(std::move(url));
  return block;
}

// The files hold three or four letters instead of real images, since the type comes from the
// extension alone. "UE5H" is Base64 for "PNG" and "SlBH" for "JPG".
TEST(LocalImageToDataUrl, SourcesBesideTheFile) {
  testing::TempDir dir;
  testing::write_text(dir / "notes/img/a b.png", "PNG");
  testing::write_text(dir / "notes/pic.TIFF", "TIFF");
  testing::write_text(dir / "abs.JPG", "JPG");
  // A folder with an image extension passes the type lookup, so only the regular-file check can
  // turn it down.
  std::filesystem::create_directories(dir / "notes/folder.png");
  std::string abs = (dir / "abs.JPG").string();
  struct Case {
    Block block;
    std::optional<std::string> data_url;  // nullopt: left alone
  };
  const Case cases[] = {
      {image("img/a%20b.png"), "data:image/png;base64,UE5H"},
      {image(" <img/a b.png> "), "data:image/png;base64,UE5H"},
      {image("", " img/a b.png "), "data:image/png;base64,UE5H"},
      {image("file://" + abs), "data:image/jpeg;base64,SlBH"},
      {image(abs), "data:image/jpeg;base64,SlBH"},
      {image("HTTPS://x.y/img/a b.png"), std::nullopt},
      {image("data:image/png;base64,AAAA"), std::nullopt},
      {image("pic.TIFF"), std::nullopt},
      {image("folder.png"), std::nullopt},
      {image("missing.png"), std::nullopt},
      {image("img/a%ZZb.png"), std::nullopt},
  };
  for (const Case& c : cases) {
    std::vector<Block> blocks{c.block};
    // The quotes around the path must be stripped before its parent folder is taken, or the
    // relative sources would not resolve.
    local_image_to_data_url(blocks, "\"" + (dir / "notes/doc.md").string() + "\"");
    const BlockProps& props = blocks[0].props;
    if (!c.data_url) {
      // Comparing all the properties also shows that localSrc was not set on a block left alone.
      EXPECT_EQ(props, c.block.props) << c.block.props.url().value_or(c.block.content);
      continue;
    }
    EXPECT_EQ(props.url(), c.data_url) << c.block.props.url().value_or(c.block.content);
    // A url is expected back with its spaces, brackets and escapes; a source taken from the
    // content comes back trimmed.
    std::string written = c.block.props.url() ? *c.block.props.url() : "img/a b.png";
    EXPECT_EQ(props.local_src(), written);
  }
}

// The limit is inclusive: exactly 15 MiB is inlined and one byte more is not. "eHh4" is Base64 for
// "xxx", the start of the file.
TEST(LocalImageToDataUrl, SizeLimit) {
  testing::TempDir dir;
  testing::write_text(dir / "big.png", std::string(size_t{15} * 1024 * 1024, 'x'));
  testing::write_text(dir / "bigger.png", std::string(size_t{15} * 1024 * 1024 + 1, 'x'));
  std::vector<Block> blocks{image("big.png"), image("bigger.png")};
  local_image_to_data_url(blocks, (dir / "doc.md").string());
  EXPECT_TRUE(blocks[0].props.url()->starts_with("data:image/png;base64,eHh4"));
  EXPECT_EQ(blocks[1].props.url(), "bigger.png");
}

TEST(LocalMarkdownTitle, Table) {
  struct Case {
    std::string path, markdown, file_name, title;
  };
  // The rows cover a heading that beats the file name, a stem cut at the last dot, a quoted path
  // with a trailing slash, a stem of only a space, and paths that yield no file name.
  const Case cases[] = {
      {"/n/plan.md", "# Plan\n", "plan.md", "Plan"},
      {"/n/notes.md", "text", "notes.md", "notes"},
      {" \"/n/a.b.md/\" ", "", "a.b.md", "a.b"},
      {"/n/ .md", "", " .md", "无标题"},
      {"", "", "untitled.md", "无标题"},
      {"/n/..", "", "untitled.md", "无标题"},
  };
  for (const Case& c : cases) {
    LocalMarkdownTitle title = local_markdown_title(c.path, c.markdown);
    EXPECT_EQ(title.file_name, c.file_name) << c.path;
    EXPECT_EQ(title.title, c.title) << c.path;
  }
}

TEST(BlockItemsToMarkdown, WhiteSpaceOnlyIsEmpty) {
  EXPECT_EQ(block_items_to_markdown({}), "");
  EXPECT_EQ(block_items_to_markdown({{"", "paragraph", "", "  ", {}, 0}}), "");
  EXPECT_EQ(block_items_to_markdown({{"", "paragraph", "x", "", {}, 0}}), "x\n");
}

TEST(BlocksFromSaveItems, IdsSortOrdersAndPlainText) {
  // The second id is a space and an ideographic space, which must count as blank. Its code block
  // also carries the plain text "other", which must lose to the content "src".
  SaveBlockItems items{
      {"a", "paragraph", "<b>x</b>", "", {}, 0}, {" \u3000", "code", "src", "other", {}, 0},
      {"c", "paragraph", "", "", {}, 0},         {"d", "paragraph", "", "", {}, 0},
      {"e", "paragraph", "", "", {}, 7},
  };
  std::vector<Block> blocks = blocks_from_save_items("p", items, "T");
  ASSERT_EQ(blocks.size(), 5u);
  EXPECT_EQ(blocks[0].plain_text, "x");
  EXPECT_EQ(blocks[1].plain_text, "src");
  // A UUID in text form has 32 hex digits and 4 hyphens.
  EXPECT_EQ(blocks[1].id.size(), 36u);
  // The item's sort order was 0, so it takes its index 3, while the last item keeps its own 7.
  EXPECT_EQ(blocks[3].sort_order, 3);
  EXPECT_EQ(blocks[4].sort_order, 7);
  for (const Block& b : blocks) {
    EXPECT_EQ(b.page_id, "p");
    EXPECT_EQ(b.created_at, "T");
    EXPECT_EQ(b.updated_at, "T");
  }
}

// The conversion answer is written as text; it must be the tree writer's text, byte for byte.
TEST(LocalMarkdownFileJsonText, IsWhatTheTreeWriterWrites) {
  // Quotes, backslashes, control characters and text beyond ASCII are mixed in because escaping is
  // where two JSON writers would most easily differ.
  const std::string markdown =
      "# Title \"quoted\" \\ back\n\n"
      "Text with **bold**, <u>u</u>, a [link](https://x.test/?a=1&b=\"2\") and 中文😀\n\n"
      "- [x] done\n- [ ] open\n\n"
      "| a | b |\n|---|---|\n| [c](c.md) | \\| pipe |\n\n"
      "```js\nconst s = \"\\t\";\n```\n\n"
      "![cap](img.png)\n\n> [!TIP] tip\n\n---\n\ncontrol \x01 and \x7f";
  LocalMarkdownFile file = convert_markdown_blocks(markdown, std::nullopt, "page-1");
  file.file_path = "/tmp/a \"b\".md";
  // Guards the comparison below against passing on a sample that parsed into too few blocks.
  ASSERT_GT(file.blocks.size(), 8u);
  EXPECT_EQ(local_markdown_file_json_text(file), to_json_text(local_markdown_file_to_json(file)));
  // The broken bytes are added after parsing so that they reach both writers as they are: 0xff
  // never occurs in UTF-8, and 0xc3 at the end lacks its second byte. Both writers must treat them
  // alike.
  file.markdown += "\xff ill-formed";
  file.blocks.front().content += "\xc3";
  EXPECT_EQ(local_markdown_file_json_text(file), to_json_text(local_markdown_file_to_json(file)));
}

}  // namespace
}  // namespace quirlo
