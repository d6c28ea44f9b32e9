// A large generated workspace for benchmarks, built once and cached between runs.
#pragma once

#include <filesystem>
#include <string>

namespace quirlo::bench {

struct GeneratedWorkspace {
  std::filesystem::path data_dir;  // holds quirlo.db
  std::string big_page_id;         // a page with 1,000 blocks
};

// Generates a workspace of `pages` pages and `blocks` blocks in `dir` (once: a finished one is
// kept).
GeneratedWorkspace generate_workspace(const std::filesystem::path& dir, int pages, int blocks);

// 10,000 pages and 200,000 blocks, half of them English and half Chinese text, and about 20,000
// page links, made on first use.
const GeneratedWorkspace& large_workspace();
// The same at 50,000 pages and 1,000,000 blocks.
const GeneratedWorkspace& huge_workspace();

// A copy of the workspace whose every 19th block (about 5 %) ends in one of 18 tags, some written
// in other letter case, with the tag index brought up to date (made once and kept).
const GeneratedWorkspace& tagged(const GeneratedWorkspace& workspace);
// A copy of the tagged copy whose tagged blocks are to-dos, about one in five of them open and
// one in three of those with a due time.
const GeneratedWorkspace& with_todos(const GeneratedWorkspace& workspace);

// Words the generated text is made of; any two of them make a query with hits.
inline constexpr const char* kQueryWords = "garden river";
// One block in about a thousand holds "rare<N>" for an N below this.
inline constexpr int kRareWords = 2000;

}  // namespace quirlo::bench
