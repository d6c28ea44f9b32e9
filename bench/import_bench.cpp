// Import figures: a generated tree of 10,000 Markdown files (about 50 MB, three folder levels,
// headings, lists, tables, links between files, a CSV per folder) beside the same pages and
// blocks inserted with bare statements, and a CSV table of 100,000 rows and 10 columns. Each
// runs once on a fresh workspace; peak_rss_mb is the process's high-water mark over the run.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "importer/importer.h"
#include "markdown/markdown.h"
#include "util/random.h"
#include "util/time.h"

namespace quirlo::bench {
namespace {

class FreshWorkspace {
 public:
  FreshWorkspace()
      : dir_(std::filesystem::temp_directory_path() / ("quirlo-import-bench-" + random_hex(8))) {
    std::filesystem::create_directories(dir_);
    Connection conn = checked(open_database_file(dir_ / kDatabaseFileName));
    if (!init_schema(conn, false).ok()) throw std::runtime_error("schema");
    DbInner inner;
    inner.conn = std::move(conn);
    db = std::make_unique<Database>(std::move(inner));
  }
  ~FreshWorkspace() {
    db.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  std::unique_ptr<Database> db;

 private:
  std::filesystem::path dir_;
};

std::string note_text(int folder, int file) {
  std::string text = "# Note " + std::to_string(folder) + "-" + std::to_string(file) + "\n\n";
  for (int section = 0; section < 8; ++section) {
    text += "## Section " + std::to_string(section) + "\n\n";
    text += "Some **bold** text, `code`, and a link to [the next note](note-" +
            std::to_string((file + 1) % 100) + ".md) with more words to read through.\n\n";
    text += "- first item\n- second item with *emphasis*\n- third item\n\n";
    text += "| a | b | c |\n|---|---|---|\n| 1 | 2 | [up](../index.md) |\n\n";
  }
  return text;
}

// 100 folders (10 under each of 10 top folders) of 100 notes and one table each.
const std::vector<ImportEntry>& tree_entries() {
  static const std::vector<ImportEntry> entries = [] {
    std::vector<ImportEntry> out;
    for (int folder = 0; folder < 100; ++folder) {
      const std::string dir =
          "Top " + std::to_string(folder / 10) + "/Mid " + std::to_string(folder) + "/Leaf";
      for (int file = 0; file < 100; ++file)
        out.push_back({dir + "/note-" + std::to_string(file) + ".md", note_text(folder, file)});
      std::string csv = "Name,Status,Points\n";
      for (int row = 0; row < 20; ++row)
        csv += "note-" + std::to_string(row) + ",Done," + std::to_string(row) + "\n";
      out.push_back({dir + ".csv", csv});
    }
    return out;
  }();
  return entries;
}

void BM_ImportMarkdownTree10k(benchmark::State& state) {
  const std::vector<ImportEntry>& entries = tree_entries();
  size_t bytes = 0;
  for (const ImportEntry& entry : entries) bytes += entry.text.size();
  WorkspaceHooks hooks;
  for (auto _ : state) {
    state.PauseTiming();
    FreshWorkspace workspace;
    reset_peak_rss();
    state.ResumeTiming();
    ImportResult result =
        checked(import_entries_into_workspace(*workspace.db, hooks, entries, {}, std::nullopt));
    benchmark::DoNotOptimize(result);
    state.counters["pages"] = static_cast<double>(result.imported_pages);
    state.counters["links"] = static_cast<double>(result.resolved_links);
  }
  state.counters["mb"] = static_cast<double>(bytes) / 1e6;
  state.counters["peak_rss_mb"] = peak_rss_mb();
}
BENCHMARK(BM_ImportMarkdownTree10k)->Unit(benchmark::kSecond)->Iterations(1);

// The same pages and blocks with bare prepared statements in one transaction.
void BM_RawInsertOfTheSameTree(benchmark::State& state) {
  const std::vector<ImportEntry>& entries = tree_entries();
  for (auto _ : state) {
    state.PauseTiming();
    FreshWorkspace workspace;
    state.ResumeTiming();
    DbGuard guard = checked(lock_db(*workspace.db));
    Connection& conn = guard->conn;
    Transaction transaction = checked(Transaction::begin(conn));
    Statement page = checked(conn.prepare(
        "INSERT INTO pages (id, parent_id, title, icon, cover, page_type, is_favorite, "
        "is_trashed, sort_order, created_at, updated_at) VALUES (?1, NULL, ?2, '📄', NULL, "
        "'doc', 0, 0, 0, ?3, ?3)"));
    Statement block = checked(conn.prepare(
        "INSERT INTO blocks (id, page_id, block_type, content, plain_text, props_json, "
        "sort_order, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, '{}', ?6, ?7, ?7)"));
    const std::string now = now_rfc3339();
    for (const ImportEntry& entry : entries) {
      const std::string id = new_uuid();
      page.reset();
      page.bind(1, id).bind(2, entry.relative_path).bind(3, now);
      if (!page.run().ok()) state.SkipWithError("page insert");
      const std::vector<ParsedBlock> blocks = markdown_to_blocks(entry.text);
      for (size_t i = 0; i < blocks.size(); ++i) {
        block.reset();
        block.bind(1, new_uuid())
            .bind(2, id)
            .bind(3, blocks[i].block_type)
            .bind(4, blocks[i].content)
            .bind(5, blocks[i].plain_text)
            .bind(6, static_cast<int64_t>(i))
            .bind(7, now);
        if (!block.run().ok()) state.SkipWithError("block insert");
      }
    }
    if (!transaction.commit().ok()) state.SkipWithError("commit failed");
  }
}
BENCHMARK(BM_RawInsertOfTheSameTree)->Unit(benchmark::kSecond)->Iterations(1);

void BM_ImportCsv100kRows(benchmark::State& state) {
  std::string csv = "Name,Status,Points,Due,Done,Link,Team,Note,Score,Tag\n";
  for (int row = 0; row < 100000; ++row) {
    const std::string n = std::to_string(row);
    csv += "Row " + n + "," + (row % 3 == 0 ? "Done" : "Doing") + "," + n + ",2024-03-0" +
           std::to_string(1 + row % 9) + "," + (row % 2 ? "yes" : "no") + ",https://x/" + n +
           ",Team " + std::to_string(row % 5) + ",note " + n + "," + n + ".5,t" +
           std::to_string(row % 7) + "\n";
  }
  WorkspaceHooks hooks;
  for (auto _ : state) {
    state.PauseTiming();
    FreshWorkspace workspace;
    state.ResumeTiming();
    ImportResult result = checked(import_entries_into_workspace(
        *workspace.db, hooks, {{"table.csv", csv}}, {}, std::nullopt));
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_ImportCsv100kRows)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
}  // namespace quirlo::bench
