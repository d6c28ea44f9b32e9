// libFuzzer target for the Markdown writer: blocks of any type with any content and properties
// write a document that ends in one line feed and never starts or ends with blank lines.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_checks.h"
#include "markdown/markdown.h"
#include "markdown/text_scan.h"

namespace {

constexpr std::string_view kTypes[] = {
    "paragraph", "heading1", "heading2", "heading3", "todo",    "bullet", "numbered",
    "quote",     "callout",  "toggle",   "code",     "mermaid", "math",   "divider",
    "image",     "embed",    "bookmark", "file",     "ref",     "table",  "other"};

}  // namespace

// The input is a list of blocks separated by NUL bytes; within a block, the first byte picks
// the type and the rest splits at 0x01 into content, plain text and the properties as JSON.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quirlo;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<Block> blocks;
  for (std::string_view piece : markdown::split(input, '\0')) {
    if (piece.empty()) continue;
    Block block;
    block.block_type = kTypes[static_cast<unsigned char>(piece[0]) % std::size(kTypes)];
    std::vector<std::string_view> fields = markdown::split(piece.substr(1), '\x01');
    block.content = fields[0];
    if (fields.size() > 1) block.plain_text = fields[1];
    if (fields.size() > 2) block.props = parse_block_props_or_empty(fields[2]);
    blocks.push_back(std::move(block));
  }
  Page page;
  page.title = "T";
  std::string text = page_to_markdown(page, blocks).markdown;
  quirlo::fuzz::check(text.starts_with("# T") && text.ends_with("\n") && !text.ends_with("\n\n"));
  return 0;
}
