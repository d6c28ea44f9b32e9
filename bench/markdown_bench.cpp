// Markdown conversion throughput on a generated document of about 5 MB.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "markdown/local_blocks.h"
#include "markdown/markdown.h"

namespace quirlo::bench {
namespace {

// A document in the program's own dialect with the mix of blocks a long note holds: headings,
// paragraphs with inline marks and links, lists, quotes, code, tables.
std::string generated_markdown(size_t target_bytes) {
  std::string out;
  for (size_t section = 0; out.size() < target_bytes; ++section) {
    std::string n = std::to_string(section);
    out += "## Section " + n + "\n\n";
    out += "The **garden** by the *river* holds ~~old~~ ==new== plants, see [[Page " + n +
           "]] and [the notes](notes/section " + n + ".md) or [the site](https://example.com/" + n +
           "). Text with `inline code` & <u>underline</u> continues for a while.\n\n";
    out +=
        "- [x] water the garden\n- [ ] prune the trees\n- a plain item\n1. first step\n"
        "2. second step\n\n";
    out += "> [!TIP] Keep the soil moist\n\n> A quote about rivers and gardens.\n\n";
    out += "```python\ndef grow(plant):\n    return plant * 2\n```\n\n";
    out +=
        "| Plant | Water | Notes |\n| :--- | ---: | :---: |\n| Rose | 2 | **sun** |\n"
        "| Fern | 5 | shade |\n\n";
    out += "[Docs](https://docs.example.com/garden/" + n + ")\n\n---\n\n";
  }
  return out;
}

const std::string& document() {
  static const std::string text = generated_markdown(5 * 1024 * 1024);
  return text;
}

std::vector<SaveBlockItem> as_items(const std::vector<ParsedBlock>& blocks) {
  std::vector<SaveBlockItem> items;
  items.reserve(blocks.size());
  for (const ParsedBlock& b : blocks)
    items.push_back({"", b.block_type, b.content, b.plain_text, b.props, 0});
  return items;
}

void BM_MarkdownToBlocks(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) benchmark::DoNotOptimize(markdown_to_blocks(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_MarkdownToBlocks)->Unit(benchmark::kMillisecond);

void BM_BlocksToMarkdown(benchmark::State& state) {
  const std::string& text = document();
  std::vector<SaveBlockItem> items = as_items(markdown_to_blocks(text));
  const size_t written = block_items_to_markdown(items).size();
  for (auto _ : state) benchmark::DoNotOptimize(block_items_to_markdown(items));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * written));
}
BENCHMARK(BM_BlocksToMarkdown)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quirlo::bench
