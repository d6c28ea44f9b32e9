/*
 * Tests the property container, its JSON reading and writing, the reading of save items, and the
 * plain-text rules. Expected results are mostly tables of literal cases, with the failing input or
 * block type printed on a mismatch. The text writers are checked against the value-tree writers
 * instead: both outputs are built from the same blocks and must be equal. The scanning route for
 * saves isn't exercised here.
 */
#include "db/blocks.h"

#include <gtest/gtest.h>

namespace quirlo {
namespace {

TEST(BlockProps, WriterKeepsDeclarationOrderAndDropsAbsent) {
  EXPECT_EQ(serialize_block_props({}), "{}");
  BlockProps p;
  // Set out of declaration order on purpose: url comes first here but after rows in the output.
  // The false, the 0 and the empty row must all survive, since they are values and not absent
  // properties.
  p.set_url("u");
  p.set_checked(false);
  p.set_file_size(0);
  p.set_rows(std::vector<std::vector<std::string>>{{"a", "b"}, {}});
  EXPECT_EQ(serialize_block_props(p),
            R"({"checked":false,"rows":[["a","b"],[]],"url":"u","fileSize":0})");
  BlockProps ctrl;
  ctrl.set_caption("tab\there \x01 \"q\" 中");
  EXPECT_EQ(serialize_block_props(ctrl), "{\"caption\":\"tab\\there \\u0001 \\\"q\\\" 中\"}");
}

// Equality compares the stored entries one by one, so it holds only if setting in any order gives
// the same sequence, overwriting replaces the entry, and nullopt erases it rather than leaving an
// empty one behind.
TEST(BlockProps, OnlyTheLastValueOfEachPropertyCounts) {
  BlockProps forward;
  forward.set_checked(true);
  forward.set_url("a");
  forward.set_due_at("d");
  BlockProps backward;
  backward.set_due_at("d");
  backward.set_url("b");
  backward.set_caption("c");
  backward.set_checked(true);
  EXPECT_NE(forward, backward);
  backward.set_url("a");
  backward.set_caption(std::nullopt);
  EXPECT_EQ(forward, backward);
  EXPECT_EQ(backward.url(), "a");
  EXPECT_EQ(backward.caption(), std::nullopt);
  EXPECT_EQ(backward.color(), std::nullopt);
  forward.set_checked(std::nullopt);
  forward.set_url(std::nullopt);
  forward.set_due_at(std::nullopt);
  EXPECT_EQ(forward, BlockProps{});
}

TEST(BlockProps, TextFormReading) {
  struct Case {
    const char* text;
    bool ok;
    const char* rewritten;  // serialised again when ok
  };
  // "Color" differs from the known key by case alone and is skipped as unknown. For fileSize, 1e3
  // is refused although its value is whole, and so is 1.5. An accepted case is compared after
  // being written again, which also shows the keys put back in declaration order.
  const Case cases[] = {
      {R"({"checked":null,"color":"red","other":[1,{}],"Color":"x"})", true, R"({"color":"red"})"},
      {R"({"url":"u","checked":true})", true, R"({"checked":true,"url":"u"})"},
      {R"({"fileSize":0})", true, R"({"fileSize":0})"},
      {"{}", true, "{}"},
      {R"({"checked":"yes"})", false, ""},
      {R"({"checked":true} x)", false, ""},
      {R"({"url":"a","url":"b"})", false, ""},
      {"", false, ""},
      {"null", false, ""},
      {"[]", false, ""},
      {R"({"fileSize":-1})", false, ""},
      {R"({"fileSize":1.5})", false, ""},
      {R"({"fileSize":1e3})", false, ""},
      {R"({"imageWidth":300})", false, ""},
  };
  for (const Case& c : cases) {
    auto r = parse_block_props(c.text);
    EXPECT_EQ(r.ok(), c.ok) << c.text;
    // The second check of r.ok() keeps a wrongly refused case from being dereferenced; the line
    // above has already reported it.
    if (r.ok() && c.ok) EXPECT_EQ(serialize_block_props(*r), c.rewritten) << c.text;
    if (!c.ok) EXPECT_EQ(parse_block_props_or_empty(c.text), BlockProps{}) << c.text;
  }
  // "null" is valid JSON, so this message comes from read_block_props and not from the parser.
  EXPECT_EQ(parse_block_props("null").error().message(),
            "invalid type: null, expected struct BlockProps");
}

TEST(SaveBlockItem, Reading) {
  auto minimal = read_save_block_item(parse_json(R"({"blockType":"paragraph"})").value());
  ASSERT_TRUE(minimal.ok());
  EXPECT_EQ(minimal->id, "");
  EXPECT_EQ(minimal->sort_order, 0);
  EXPECT_EQ(minimal->props, BlockProps{});
  // A null "blockType" is a type error, not a missing field, because the key was there. A null
  // "props" is refused as well, whereas a null inside the object leaves that property absent.
  const std::pair<const char*, const char*> errors[] = {
      {R"({"id":"a"})", "missing field `blockType`"},
      {R"({"blockType":"p","props":null})", "invalid type: null, expected struct BlockProps"},
      {R"({"blockType":"p","sortOrder":1.0})", "invalid type: floating point `1.0`, expected i64"},
      {R"({"blockType":null})", "invalid type: null, expected a string"},
      {"3", "invalid type: integer `3`, expected struct SaveBlockItem"},
  };
  for (const auto& [text, message] : errors) {
    auto r = read_save_block_item(parse_json(text).value());
    // Stops the test here, since asking a successful result for its error would make no sense.
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_EQ(r.error().message(), message);
  }
  // The unknown key "x" is skipped and doesn't fail the item.
  EXPECT_TRUE(
      read_save_block_item(parse_json(R"({"blockType":"p","sortOrder":7,"x":1})").value()).ok());
  EXPECT_EQ(read_save_block_items(Json::object()).error().message(),
            "invalid type: map, expected a sequence");
}

TEST(BlockPlainText, Rules) {
  auto props = [](const char* json) { return parse_block_props(json).value(); };
  struct Case {
    const char* type;
    const char* content;
    const char* plain;
    const char* props;
    const char* expected;
  };
  const Case cases[] = {
      {"code", "", "given", "{}", "given"},
      {"code", " <b>x</b> ", "given", "{}", " <b>x</b> "},
      {"paragraph", "<strong>a</strong> &amp; b ", " \u3000 ", "{}", "a & b"},
      {"paragraph", "ignored", " keep ", "{}", " keep "},
      {"table", "", "", R"({"headers":["<b>H1</b>",""],"rows":[["c1"," "]]})", "H1 c1"},
      {"image", "", "", R"({"url":"data:image/png;base64,xx"})", ""},
      {"image", "", "", R"({"url":"DATA:x","caption":" cap ","ocrText":"ocr"})", "cap DATA:x ocr"},
      {"bookmark", "", "", R"({"url":" https://a.b "})", "https://a.b"},
      {"file", "text", "", "{}", ""},
      {"file", "", "", R"({"fileName":" f.pdf "})", "f.pdf"},
      {"embed", "", "", R"({"url":"u","embedProvider":"p","caption":"c"})", "c p u"},
      {"Paragraph", "<i>x</i>", "", "{}", "x"},
      {"unknown", "y", "", "{}", "y"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(block_plain_text(c.type, c.content, c.plain, props(c.props)), c.expected)
        << c.type << " " << c.props;
    // Where one of the sent texts is used, the view must match the same expected text, so the two
    // functions can't drift apart.
    if (std::optional<std::string_view> sent = sent_block_plain_text(c.type, c.content, c.plain))
      EXPECT_EQ(*sent, c.expected) << c.type << " " << c.props;
  }
}

// A save stores a sent text kept as the plain text as a view of it; the others are made anew.
TEST(BlockPlainText, ASentTextKeptIsAViewOfIt) {
  enum From { kMade, kPlain, kContent };
  struct Case {
    const char* type;
    const char* content;
    const char* plain;
    From from;
  };
  // Covers each outcome: plain text kept, source falling back to plain text, source from the
  // content, and a blank plain text that yields no view.
  for (const Case& c : {Case{"paragraph", "<b>ignored</b>", "kept as sent", kPlain},
                        Case{"code", "", "source as plain text", kPlain},
                        Case{"code", "source", "ignored", kContent},
                        Case{"paragraph", "<b>made from the content</b>", "   ", kMade}}) {
    const std::string_view content = c.content;
    const std::string_view plain = c.plain;
    const std::optional<std::string_view> sent = sent_block_plain_text(c.type, content, plain);
    ASSERT_EQ(sent.has_value(), c.from != kMade) << c.type;
    if (!sent) continue;
    // Compares addresses, not characters: a copy with equal text would fail here.
    EXPECT_EQ(sent->data(), (c.from == kPlain ? plain : content).data()) << c.type;
    EXPECT_EQ(*sent, block_plain_text(c.type, content, plain, BlockProps{})) << c.type;
  }
}

// Properties are written straight to text; the text must be the tree writer's, byte for byte.
TEST(BlockProps, TextWriterMatchesTheTreeWriter) {
  // The first case stays empty, to cover "{}".
  std::vector<BlockProps> cases(5);
  cases[1].set_checked(false);
  // The largest uint64_t, which a writer going through a signed or floating type would get wrong.
  cases[1].set_file_size(uint64_t{18446744073709551615u});
  cases[2].set_headers(std::vector<std::string>{"a \"q\"", "中\\"});
  cases[2].set_rows(std::vector<std::vector<std::string>>{{}, {"x\n\ty", "\x01"}});
  // Present but empty, so it must be written as [] and not left out.
  cases[2].set_col_alignments(std::vector<std::string>{});
  cases[3].set_url("data:image/png;base64,AAA=");
  cases[3].set_caption("😀 </b>");
  cases[3].set_word_wrap(true);
  cases[3].set_due_at("2025-03-01 14:30");
  // Not valid UTF-8; the two writers must still treat it alike.
  cases[4].set_language("\xff ill-formed");
  for (const BlockProps& props : cases) {
    const std::string want = to_json_text(block_props_to_json(props));
    EXPECT_EQ(serialize_block_props(props), want);
    Block block;
    block.props = props;
    std::string blocks = "";
    // Two blocks, so that the comma between array items is compared too.
    append_blocks_json_text(blocks, {block, block});
    EXPECT_EQ(blocks, to_json_text(blocks_to_json({block, block})));
  }
}

// The answer written as text is the library's dump of the same blocks, byte for byte, however odd
// the texts: escapes, control characters, invalid UTF-8, long plain runs, every kind of property.
TEST(BlocksJsonText, EqualsTheLibrarysDump) {
  BlockProps all;
  all.set_checked(true);
  all.set_language("c\\+\"+\"");
  all.set_headers(std::vector<std::string>{"a", "\x7f", ""});
  all.set_rows(std::vector<std::vector<std::string>>{{"x\ny"}, {}});
  all.set_file_size(uint64_t{1} << 60);
  all.set_word_wrap(false);
  std::vector<Block> blocks;
  // The last text is built with a length because it has a NUL inside, where a plain conversion
  // from the literal would end. The broken UTF-8 text ends in the middle of a character; doubled
  // below, that cut is followed by a letter once and by the end of the string once.
  const std::string texts[] = {"",
                               "plain text that runs past eight bytes",
                               "quote \" and backslash \\ at the end\\",
                               "tab\tnew\nline\r\x01\x1f\b\f",
                               "中文与 emoji 🌿 mixed",
                               "bad \xff\xfe utf-8 \xe4\xb8",
                               "/slash/ and <html> & 'single'",
                               std::string("nul \0 inside", 13)};
  int64_t order = -3;
  for (const std::string& text : texts) {
    Block block;
    block.id = "id-" + text;
    block.page_id = "page";
    block.block_type = order % 2 == 0 ? "paragraph" : "todo";
    block.content = text;
    block.plain_text = text + text;
    // The order runs from -3 to 4 over the eight texts, so four blocks carry all these properties
    // and four carry none.
    if (order % 2 == 0) block.props = all;
    // The factor pushes most values beyond 32 bits, negative ones included: the first is
    // -3000000021.
    block.sort_order = order++ * 1'000'000'007;
    block.created_at = "2026-01-01T00:00:00Z";
    block.updated_at = text;
    blocks.push_back(block);
  }
  EXPECT_EQ(blocks_json_text(blocks), to_json_text(blocks_to_json(blocks)));
  // With no blocks at all, both writers must still give an empty array.
  EXPECT_EQ(blocks_json_text({}), to_json_text(blocks_to_json({})));
}

}  // namespace
}  // namespace quirlo
