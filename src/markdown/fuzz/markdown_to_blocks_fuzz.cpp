// libFuzzer target for the Markdown reader: any text reads as at least one block, text-bearing
// blocks hold only safe inline HTML, and the blocks write back as Markdown that reads again.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz_checks.h"
#include "markdown/local_blocks.h"
#include "markdown/markdown.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quirlo;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<ParsedBlock> blocks = markdown_to_blocks(text);
  fuzz::check(!blocks.empty());
  SaveBlockItems items;
  for (const ParsedBlock& block : blocks) {
    if (!is_raw_text_block_type(block.block_type) && block.block_type != "image")
      fuzz::check_inline_html(block.content);
    items.push_back({"", block.block_type, block.content, block.plain_text, block.props, 0});
  }
  std::string back = block_items_to_markdown(items);
  fuzz::check(back.empty() || back.back() == '\n');
  fuzz::check(!markdown_to_blocks(back).empty());
  return 0;
}
