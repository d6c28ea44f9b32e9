// Markdown conversion throughput on a generated document of about 5 MB, and the conversion and
// page-import commands over a 2.3 MB one beside cmark-gfm turning that file into HTML and bare
// SQL inserting the page's rows.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_support.h"
#include "markdown/local_blocks.h"
#include "markdown/markdown.h"
#include "markdown/markdown_commands.h"
#include "util/files.h"
#include "util/json_text.h"
#include "util/time.h"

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

SaveBlockItems as_items(const std::vector<ParsedBlock>& blocks) {
  SaveBlockItems items;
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
  SaveBlockItems items = as_items(markdown_to_blocks(text));
  const size_t written = block_items_to_markdown(items).size();
  for (auto _ : state) benchmark::DoNotOptimize(block_items_to_markdown(items));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * written));
}
BENCHMARK(BM_BlocksToMarkdown)->Unit(benchmark::kMillisecond);

const std::string& document_2_3mb() {
  static const std::string text = generated_markdown(2'300'000);
  return text;
}

// The raw engine: cmark-gfm with its table, strikethrough, task-list and autolink extensions
// turning the same file into HTML, as a process of its own (start-up included). cpu_ms is the
// child's own CPU time per run.
void BM_CmarkGfmHtmlOfTheSame2MB(benchmark::State& state) {
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("quirlo-cmark-" + random_hex(8) + ".md");
  if (!write_file_atomic(file, document_2_3mb()).ok()) state.SkipWithError("write");
  const std::string command = "cmark-gfm -e table -e strikethrough -e tasklist -e autolink '" +
                              file.string() + "' > /dev/null";
  const double before = children_cpu_ms();
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("cmark-gfm failed");
  }
  state.counters["cpu_ms"] = (children_cpu_ms() - before) / static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document_2_3mb().size()));
  std::filesystem::remove(file);
}
BENCHMARK(BM_CmarkGfmHtmlOfTheSame2MB)->Unit(benchmark::kMillisecond);

// `convert_markdown_blocks` behind the real dispatcher, its answer written as JSON text as the
// transports send it.
void BM_ConvertMarkdownBlocksCommand2MB(benchmark::State& state) {
  WorkspaceCopy copy;
  BenchCommands commands(copy.open(), register_markdown_page_commands);
  for (auto _ : state) {
    std::string error;
    std::optional<Json> answer =
        commands.call("convert_markdown_blocks", Json{{"markdown", document_2_3mb()}}, error);
    if (!answer) state.SkipWithError(error.c_str());
    benchmark::DoNotOptimize(answer_json_text(*answer));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document_2_3mb().size()));
}
BENCHMARK(BM_ConvertMarkdownBlocksCommand2MB)->Unit(benchmark::kMillisecond);

// `import_markdown_page` into a copy of the 10,000-page workspace.
void BM_ImportMarkdownPageCommand2MB(benchmark::State& state) {
  WorkspaceCopy copy;
  BenchCommands commands(copy.open(), register_markdown_page_commands);
  size_t blocks = 0;
  for (auto _ : state) {
    std::string error;
    std::optional<Json> answer = commands.call(
        "import_markdown_page", Json{{"title", "Long"}, {"markdown", document_2_3mb()}}, error);
    if (!answer) state.SkipWithError(error.c_str());
    benchmark::DoNotOptimize(answer_json_text(*answer));
  }
  blocks = markdown_to_blocks(document_2_3mb()).size();
  state.counters["blocks"] = static_cast<double>(blocks);
}
BENCHMARK(BM_ImportMarkdownPageCommand2MB)->Unit(benchmark::kMillisecond)->Iterations(5);

// The raw engine for the import: the page and its parsed rows with bare prepared statements in
// one transaction on a copy of the same workspace (parsing not timed).
void BM_RawInsertOfTheSame2MBPage(benchmark::State& state) {
  WorkspaceCopy copy;
  Connection conn = copy.open();
  const std::vector<ParsedBlock> blocks = markdown_to_blocks(document_2_3mb());
  for (auto _ : state) {
    Transaction transaction = checked(Transaction::begin(conn));
    BareInserts(conn).page("Long", now_rfc3339(), blocks);
    if (!transaction.commit().ok()) state.SkipWithError("commit");
  }
  state.counters["blocks"] = static_cast<double>(blocks.size());
}
BENCHMARK(BM_RawInsertOfTheSame2MBPage)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace quirlo::bench
