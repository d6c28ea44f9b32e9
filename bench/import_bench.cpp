// Import figures: a generated tree of 10,000 Markdown files (about 50 MB, three folder levels,
// headings, lists, tables, links between files, a CSV per folder) through the core importer and
// from disk through `import_local_paths`, beside the same pages and blocks inserted with bare
// statements; the 10,000-page bench workspace as an archive through `import_vorpen_zip_bytes`;
// an archive of a few hundred KB holding one text of about 60 MiB beside the same text as a plain
// file and as bare inserts, four such entries (with the page list's slowest answer and the log's
// largest size meanwhile) and fifteen, which are refused; and a CSV table of 100,000 rows and 10
// columns. Each runs once on a fresh workspace; peak_rss_mb is the process's high-water mark.
#include <benchmark/benchmark.h>
#include <zip.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "commands/page_tree.h"
#include "import_bench_support.h"
#include "importer/importer.h"
#include "markdown/markdown.h"
#include "util/base64.h"
#include "util/files.h"
#include "util/random.h"
#include "util/time.h"

namespace quirlo::bench {
namespace {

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
  double cpu_ms = 0;
  for (auto _ : state) {
    state.PauseTiming();
    FreshWorkspace workspace;
    reset_peak_rss();
    state.ResumeTiming();
    const double cpu_before = process_cpu_ms();
    ImportResult result =
        checked(import_entries_into_workspace(*workspace.db, hooks, entries, {}, std::nullopt));
    cpu_ms += process_cpu_ms() - cpu_before;
    benchmark::DoNotOptimize(result);
    state.counters["cpu_s"] = (process_cpu_ms() - cpu_before) / 1000;
    state.counters["load"] = load_average();
    state.counters["pages"] = static_cast<double>(result.imported_pages);
    state.counters["links"] = static_cast<double>(result.resolved_links);
  }
  state.counters["mb"] = static_cast<double>(bytes) / 1e6;
  state.counters["peak_rss_mb"] = peak_rss_mb();
  state.counters["cpu_s"] = cpu_ms / 1000 / static_cast<double>(state.iterations());
  state.counters["load"] = load_average();
}
BENCHMARK(BM_ImportMarkdownTree10k)->Unit(benchmark::kSecond)->Iterations(1);

// The same tree written to disk once, read back by the command.
void BM_ImportLocalPathsTree10k(benchmark::State& state) {
  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("quirlo-import-tree-" + random_hex(8));
  for (const ImportEntry& entry : tree_entries()) {
    const std::filesystem::path file = root / "Notes" / entry.relative_path;
    std::filesystem::create_directories(file.parent_path());
    if (!write_file_atomic(file, entry.text).ok()) state.SkipWithError("write tree");
  }
  for (auto _ : state) {
    state.PauseTiming();
    ImportCommands commands;
    reset_peak_rss();
    state.ResumeTiming();
    Json result = commands.call("import_local_paths",
                                Json{{"paths", Json::array({(root / "Notes").string()})}});
    state.counters["pages"] = result["importedPages"].get<double>();
  }
  state.counters["peak_rss_mb"] = peak_rss_mb();
  std::filesystem::remove_all(root);
}
BENCHMARK(BM_ImportLocalPathsTree10k)->Unit(benchmark::kSecond)->Iterations(1);

// The generated 10,000-page workspace as an export archive: every page a Markdown file named
// with its id, children in the folder of their parent, under one "Export-" folder.
std::string bench_workspace_archive() {
  WorkspaceCopy copy;
  Connection conn = copy.open();
  std::map<std::string, std::string> parent_of;
  std::map<std::string, std::string> name_of;
  std::vector<std::string> ids;
  Statement pages =
      checked(conn.prepare("SELECT id, parent_id, title FROM pages ORDER BY sort_order"));
  while (checked(pages.step())) {
    const std::string id = checked(pages.text(0));
    ids.push_back(id);
    if (!pages.is_null(1)) parent_of[id] = checked(pages.text(1));
    std::string hex;
    for (char c : id)
      if (c != '-') hex += c;
    name_of[id] = markdown_file_name(checked(pages.text(2))) + " " + hex;
  }
  conn.close();
  auto folder_of = [&](const std::string& id) {
    std::string path;
    for (auto parent = parent_of.find(id); parent != parent_of.end();
         parent = parent_of.find(parent->second))
      path = name_of[parent->second] + "/" + path;
    return "Export-5e1f/" + path;
  };
  DbInner inner;
  inner.conn = copy.open();
  Database db(std::move(inner));
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("quirlo-archive-" + random_hex(8) + ".zip");
  int error = 0;
  zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  std::vector<std::string> texts;  // libzip reads the buffers when it closes
  texts.reserve(ids.size());
  for (const std::string& id : ids) {
    texts.push_back(checked(read_page_markdown(db, id)).markdown);
    const std::string name = folder_of(id) + name_of[id] + ".md";
    zip_source_t* source = zip_source_buffer(archive, texts.back().data(), texts.back().size(), 0);
    zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
  }
  zip_close(archive);
  std::string bytes = checked(read_file(file, uint64_t{1} << 30));
  std::filesystem::remove(file);
  return bytes;
}

void BM_ImportArchiveOfBenchWorkspace(benchmark::State& state) {
  const std::string archive = bench_workspace_archive();
  const std::string payload = encode_base64(archive);
  for (auto _ : state) {
    state.PauseTiming();
    ImportCommands commands;
    reset_peak_rss();
    state.ResumeTiming();
    Json result = commands.call("import_vorpen_zip_bytes", Json{{"zipBase64", payload}});
    state.counters["pages"] = result["importedPages"].get<double>();
  }
  state.counters["archive_mb"] = static_cast<double>(archive.size()) / 1e6;
  state.counters["peak_rss_mb"] = peak_rss_mb();
}
BENCHMARK(BM_ImportArchiveOfBenchWorkspace)->Unit(benchmark::kSecond)->Iterations(1);

// 70 entries of 16 MiB each in about 1 MB: refused from what the archive declares.
void BM_RefuseArchiveBomb(benchmark::State& state) {
  const std::string text(16 << 20, '#');
  std::vector<std::string> names;
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("quirlo-bomb-" + random_hex(8) + ".zip");
  int error = 0;
  zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  for (int i = 0; i < 70; ++i) {
    const std::string name = "page-" + std::to_string(i) + ".md";
    zip_file_add(archive, name.c_str(), zip_source_buffer(archive, text.data(), text.size(), 0), 0);
  }
  zip_close(archive);
  const std::string payload = encode_base64(checked(read_file(file, uint64_t{1} << 30)));
  std::filesystem::remove(file);
  for (auto _ : state) {
    state.PauseTiming();
    ImportCommands commands;
    reset_peak_rss();
    state.ResumeTiming();
    try {
      commands.call("import_vorpen_zip_bytes", Json{{"zipBase64", payload}});
      state.SkipWithError("the bomb was imported");
    } catch (const std::runtime_error&) {
    }
  }
  state.counters["archive_mb"] = static_cast<double>(payload.size()) * 3 / 4 / 1e6;
  state.counters["peak_rss_mb"] = peak_rss_mb();
  state.counters["load"] = load_average();
}
BENCHMARK(BM_RefuseArchiveBomb)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same pages and blocks with bare prepared statements in one transaction, with the program's
// triggers or, as the raw engine's figure, without any.
void raw_insert_of_the_same_tree(benchmark::State& state, bool triggers) {
  const std::vector<ImportEntry>& entries = tree_entries();
  double cpu_ms = 0;
  for (auto _ : state) {
    state.PauseTiming();
    FreshWorkspace workspace;
    DbGuard guard = checked(lock_db(*workspace.db));
    Connection& conn = guard->conn;
    if (!triggers) {
      Statement names = checked(
          conn.prepare("SELECT name FROM sqlite_master WHERE type = 'trigger' AND tbl_name IN "
                       "('pages', 'blocks')"));
      std::vector<std::string> dropped;
      while (checked(names.step())) dropped.push_back(checked(names.text(0)));
      for (const std::string& name : dropped)
        if (!conn.exec("DROP TRIGGER \"" + name + "\"").ok()) state.SkipWithError("drop");
    }
    state.ResumeTiming();
    const double cpu_before = process_cpu_ms();
    // The page cache the importer takes for its transaction.
    if (!conn.exec("PRAGMA cache_size = -262144").ok()) state.SkipWithError("cache size");
    Transaction transaction = checked(Transaction::begin(conn));
    BareInserts inserts(conn);
    const std::string now = now_rfc3339();
    for (const ImportEntry& entry : entries)
      inserts.page(entry.relative_path, now, markdown_to_blocks(entry.text));
    if (!transaction.commit().ok()) state.SkipWithError("commit failed");
    cpu_ms += process_cpu_ms() - cpu_before;
  }
  state.counters["cpu_s"] = cpu_ms / 1000 / static_cast<double>(state.iterations());
  state.counters["load"] = load_average();
}
void BM_RawInsertOfTheSameTree(benchmark::State& state) {
  raw_insert_of_the_same_tree(state, true);
}
BENCHMARK(BM_RawInsertOfTheSameTree)->Unit(benchmark::kSecond)->Iterations(1);
void BM_RawInsertOfTheSameTreeWithoutTriggers(benchmark::State& state) {
  raw_insert_of_the_same_tree(state, false);
}
BENCHMARK(BM_RawInsertOfTheSameTreeWithoutTriggers)->Unit(benchmark::kSecond)->Iterations(1);

// About 60 MiB of short lines, every line a block: as one entry of an archive of a few hundred
// KB, as a plain text file, and the same blocks inserted with bare statements.
const std::string& large_text() {
  static const std::string text = [] {
    const std::string line = "这是一行普通的文字 with some words in it.\n";
    std::string out;
    out.reserve((60u << 20) + line.size());
    while (out.size() < (60u << 20)) out += line;
    return out;
  }();
  return text;
}

// While the import runs: the page list asked every 100 ms (its slowest answer) and the size of the
// write-ahead log (its largest).
class DuringImport {
 public:
  explicit DuringImport(ImportCommands& commands)
      : watcher_([this, &commands] {
          while (!done_) {
            const auto asked = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(list_pages(commands.database()));
            worst_list_ms_ = std::max(worst_list_ms_, std::chrono::duration<double, std::milli>(
                                                          std::chrono::steady_clock::now() - asked)
                                                          .count());
            std::error_code ec;
            const uintmax_t size = std::filesystem::file_size(commands.log_file(), ec);
            if (!ec) log_peak_ = std::max<uintmax_t>(log_peak_, size);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
          }
        }) {}
  ~DuringImport() { stop(); }
  void stop() {
    done_ = true;
    if (watcher_.joinable()) watcher_.join();
  }
  double worst_list_ms() const { return worst_list_ms_; }
  double log_peak_mb() const { return static_cast<double>(log_peak_) / 1e6; }

 private:
  std::atomic<bool> done_{false};
  double worst_list_ms_ = 0;
  uintmax_t log_peak_ = 0;
  std::thread watcher_;
};

void import_measured(benchmark::State& state, const std::filesystem::path& file);

// `copies` entries of the large text in one archive, or the text as a plain file.
void import_large_text(benchmark::State& state, const std::string& name, bool zipped,
                       int copies = 1) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("quirlo-large-" + random_hex(8));
  std::filesystem::create_directories(folder);
  const std::filesystem::path file = folder / name;
  if (zipped) {
    int error = 0;
    zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    for (int i = 0; i < copies; ++i)
      zip_file_add(archive, ("large-" + std::to_string(i) + ".txt").c_str(),
                   zip_source_buffer(archive, large_text().data(), large_text().size(), 0), 0);
    zip_close(archive);
  } else if (!write_file_atomic(file, large_text()).ok()) {
    state.SkipWithError("write file");
  }
  import_measured(state, file);
  std::filesystem::remove_all(folder);
}

// One import of the file through the command, with its time, memory, log and the page list's
// slowest answer meanwhile.
void import_measured(benchmark::State& state, const std::filesystem::path& file) {
  for (auto _ : state) {
    state.PauseTiming();
    ImportCommands commands;
    reset_peak_rss();
    state.ResumeTiming();
    const double cpu_before = process_cpu_ms();
    DuringImport during(commands);
    Json result;
    try {
      result = commands.call("import_local_paths", Json{{"paths", Json::array({file.string()})}});
    } catch (const std::runtime_error& refused) {
      state.SetLabel(std::string("refused: ") + refused.what());
    }
    during.stop();
    state.counters["cpu_s"] = (process_cpu_ms() - cpu_before) / 1000;
    state.counters["blocks"] = result.is_object() ? result.value("importedBlocks", 0.0) : 0.0;
    state.counters["log_peak_mb"] = during.log_peak_mb();
    state.counters["list_worst_ms"] = during.worst_list_ms();
  }
  state.counters["file_mb"] = static_cast<double>(std::filesystem::file_size(file)) / 1e6;
  state.counters["peak_rss_mb"] = peak_rss_mb();
  state.counters["load"] = load_average();
}

// An archive holding one page record of a million blocks, or a database page's record of a
// million rows, beside its page's Markdown.
void import_long_record(benchmark::State& state, bool rows) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("quirlo-record-" + random_hex(8));
  std::filesystem::create_directories(folder);
  std::string record = R"({"format":1,"id":"p","title":"长","icon":"📄","cover":null,)";
  record += rows ? R"("pageType":"database","blocks":[],"database":{"activeView":"table",)"
                   R"("columns":[{"id":"c","name":"名称","colType":"title"}],"rows":[)"
                 : R"("pageType":"doc","blocks":[)";
  for (int i = 0; i < 1000000; ++i) {
    const std::string n = std::to_string(i);
    if (i > 0) record += ',';
    record +=
        rows ? R"({"id":"r)" + n + R"(","cells":{"c":"第 )" + n + R"( 行"},"sortOrder":)" + n + "}"
             : R"({"id":"b)" + n + R"(","blockType":"paragraph","content":"这是一行普通的文字 )" +
                   n + R"(","plainText":"","props":{},"sortOrder":)" + n + "}";
  }
  record += rows ? "]}}" : "]}";
  const std::filesystem::path file = folder / "record.zip";
  int error = 0;
  zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  const std::string markdown = "# 长\n\n这是一行普通的文字";
  zip_file_add(archive, "长.md", zip_source_buffer(archive, markdown.data(), markdown.size(), 0),
               ZIP_FL_ENC_UTF_8);
  zip_file_add(archive, "长.quirlo-page.json",
               zip_source_buffer(archive, record.data(), record.size(), 0), ZIP_FL_ENC_UTF_8);
  zip_close(archive);
  record = {};
  import_measured(state, file);
  std::filesystem::remove_all(folder);
}

void BM_ImportArchiveWithLongPageRecord(benchmark::State& state) {
  import_long_record(state, false);
}
BENCHMARK(BM_ImportArchiveWithLongPageRecord)->Unit(benchmark::kSecond)->Iterations(1);

void BM_ImportArchiveWithLongDatabaseRecord(benchmark::State& state) {
  import_long_record(state, true);
}
BENCHMARK(BM_ImportArchiveWithLongDatabaseRecord)->Unit(benchmark::kSecond)->Iterations(1);

void BM_ImportArchiveWithLargeTextEntry(benchmark::State& state) {
  import_large_text(state, "large.zip", true);
}
BENCHMARK(BM_ImportArchiveWithLargeTextEntry)->Unit(benchmark::kSecond)->Iterations(1);

// Four such entries, as much text as one import holds: each entry's cost as the one's.
void BM_ImportArchiveWithFourLargeTextEntries(benchmark::State& state) {
  import_large_text(state, "four.zip", true, 4);
}
BENCHMARK(BM_ImportArchiveWithFourLargeTextEntries)->Unit(benchmark::kSecond)->Iterations(1);

// Fifteen in an archive of about 3 MB: refused from what its directory declares.
void BM_ImportArchiveWithFifteenLargeTextEntries(benchmark::State& state) {
  import_large_text(state, "fifteen.zip", true, 15);
}
BENCHMARK(BM_ImportArchiveWithFifteenLargeTextEntries)->Unit(benchmark::kSecond)->Iterations(1);

void BM_ImportLargeTextFile(benchmark::State& state) {
  import_large_text(state, "large.txt", false);
}
BENCHMARK(BM_ImportLargeTextFile)->Unit(benchmark::kSecond)->Iterations(1);

void BM_RawInsertOfTheLargeText(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    FreshWorkspace workspace;
    reset_peak_rss();
    state.ResumeTiming();
    DbGuard guard = checked(lock_db(*workspace.db));
    Connection& conn = guard->conn;
    if (!conn.exec("PRAGMA cache_size = -262144").ok()) state.SkipWithError("cache size");
    Transaction transaction = checked(Transaction::begin(conn));
    BareInserts(conn).page("large", now_rfc3339(), markdown_to_blocks(large_text()));
    if (!transaction.commit().ok()) state.SkipWithError("commit failed");
  }
  state.counters["peak_rss_mb"] = peak_rss_mb();
}
BENCHMARK(BM_RawInsertOfTheLargeText)->Unit(benchmark::kSecond)->Iterations(1);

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
