// Export figures: each writer over a 2 MB page beside md4c's own HTML renderer and pandoc
// writing DOCX from the same Markdown; and the workspace archive of the 10,000-page workspace
// with 200 MB of assets beside Info-ZIP's `zip -r` of its mirror folder and the same assets; and
// the archive of the page files alone at 10,000 and 50,000 pages beside `zip -r` of those files.
#include <benchmark/benchmark.h>
#include <md4c-html.h>

#include <chrono>
#include <future>

#include "bench_support.h"
#include "commands/export_commands.h"
#include "export/export.h"
#include "markdown/mirror.h"
#include "util/program.h"

namespace quirlo::bench {
namespace {

namespace fs = std::filesystem;

fs::path cache() { return fs::path(QUIRLO_BENCH_CACHE); }

// About 2 MB of every block kind, half English and half Chinese.
const std::string& two_megabyte_page() {
  static const std::string text = [] {
    std::string out = "# A long page\n\n";
    for (int section = 0; out.size() < 2'000'000; ++section) {
      std::string n = std::to_string(section);
      out += "## Section " + n + " 第" + n + "节\n\n";
      out +=
          "Some **bold** text, *emphasis*, ~~struck~~, `code` and a [link](https://example.com/" +
          n + ") in a paragraph that goes on for a while to read like a note.\n";
      out += "花园里的河流静静地流过，我们在这里记录每天的想法和计划，直到下一次回顾。\n\n";
      out +=
          "- first item\n- second item with *emphasis*\n  - nested item\n- [ ] open task\n"
          "- [x] done task\n\n1. one\n2. two\n\n";
      out += "> A quote with a thought.\n\n";
      out += "| Name | Status | Points |\n|:---|:---:|---:|\n| a" + n +
             " | Done | 1 |\n| b | 进行中 | 2 |\n\n";
      out += "```js\nconst x = " + n + ";\nconsole.log(x);\n```\n\n";
      out += "Inline math $x^2$ and more words.\n\n";
    }
    return out;
  }();
  return text;
}

void add_bytes_counter(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * two_megabyte_page().size()));
}

void BM_ExportHtml2MB(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(markdown_to_html_document("page", two_megabyte_page()));
  add_bytes_counter(state);
}
BENCHMARK(BM_ExportHtml2MB)->Unit(benchmark::kMillisecond);

// The raw engine: md4c's own renderer over the same text with the same options.
void BM_Md4cHtmlOfTheSamePage(benchmark::State& state) {
  const std::string& page = two_megabyte_page();
  for (auto _ : state) {
    std::string out;
    md_html(
        page.data(), static_cast<MD_SIZE>(page.size()),
        [](const MD_CHAR* text, MD_SIZE size, void* data) {
          static_cast<std::string*>(data)->append(text, size);
        },
        &out, MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH | MD_FLAG_TASKLISTS, 0);
    benchmark::DoNotOptimize(out);
  }
  add_bytes_counter(state);
}
BENCHMARK(BM_Md4cHtmlOfTheSamePage)->Unit(benchmark::kMillisecond);

void BM_ExportEpub2MB(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(markdown_to_epub("page", two_megabyte_page()));
  add_bytes_counter(state);
}
BENCHMARK(BM_ExportEpub2MB)->Unit(benchmark::kMillisecond);

void BM_ExportDocx2MB(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(markdown_to_docx("page", two_megabyte_page()));
  add_bytes_counter(state);
}
BENCHMARK(BM_ExportDocx2MB)->Unit(benchmark::kMillisecond);

void BM_ExportOpml2MB(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(markdown_to_opml("page", two_megabyte_page()));
  add_bytes_counter(state);
}
BENCHMARK(BM_ExportOpml2MB)->Unit(benchmark::kMillisecond);

void BM_ExportLatex2MB(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(markdown_to_latex("page", two_megabyte_page(), "page_images"));
  add_bytes_counter(state);
}
BENCHMARK(BM_ExportLatex2MB)->Unit(benchmark::kMillisecond);

// Wall time of a helper program run to its end.
double run_seconds(const std::vector<std::string>& argv) {
  auto start = std::chrono::steady_clock::now();
  ProgramResult result = checked(run_program(argv, std::chrono::minutes(10)));
  if (result.exit_code != 0) throw std::runtime_error(argv[0] + ": " + result.errors);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_PandocDocxOfTheSamePage(benchmark::State& state) {
  fs::path folder = cache() / "export-page";
  fs::create_directories(folder);
  std::ofstream(folder / "page.md", std::ios::binary) << two_megabyte_page();
  for (auto _ : state) {
    state.SetIterationTime(
        run_seconds({"pandoc", "-f", "markdown", "-o", (folder / "page.docx").string(),
                     (folder / "page.md").string()}));
  }
}
BENCHMARK(BM_PandocDocxOfTheSamePage)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

// 200 files of 1 MiB that do not compress, like photos, and a few attached files; made once.
fs::path bench_assets() {
  fs::path folder = cache() / "export-assets";
  if (fs::exists(folder / "attachments" / "done")) return folder;
  fs::create_directories(folder / "attachments");
  uint64_t seed = 88172645463325252ULL;
  std::string bytes(1 << 20, '\0');
  for (int file = 0; file < 200; ++file) {
    for (size_t i = 0; i + 8 <= bytes.size(); i += 8) {
      seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
      std::memcpy(bytes.data() + i, &seed, 8);
    }
    fs::path target = file < 190
                          ? folder / ("photo-" + std::to_string(file) + ".jpg")
                          : folder / "attachments" / ("file-" + std::to_string(file) + ".pdf");
    std::ofstream(target, std::ios::binary) << bytes;
  }
  std::ofstream(folder / "attachments" / "done") << "";
  return folder;
}

Json call_async(Dispatcher& dispatcher, const std::string& name, Json args) {
  std::promise<Result<Json>> answer;
  Resolver resolver(
      [&answer](Json value) { answer.set_value(std::move(value)); },
      [&answer](std::string text) { answer.set_value(AppError::plain(std::move(text))); });
  if (!dispatcher.invoke(Invocation{name, std::move(args), "main", std::move(resolver)}))
    throw std::runtime_error("no command " + name);
  return checked(answer.get_future().get());
}

// The export commands over a copy of the workspace, the save dialog answering `target`.
struct ArchiveExport {
  ArchiveExport(const WorkspaceCopy& copy, fs::path target_path)
      : target(std::move(target_path)), dispatcher(states, pool) {
    DbInner inner;
    inner.conn = copy.open();
    inner.config.active_data_dir = copy.dir().string();
    states.manage(std::make_shared<Database>(std::move(inner)));
    register_export_commands(dispatcher, states, [this](const SaveDialogSpec&) {
      return Result<std::optional<std::string>>(std::optional<std::string>(target.string()));
    });
  }
  void run() {
    benchmark::DoNotOptimize(call_async(dispatcher, "export_workspace_zip_dialog", Json::object()));
  }

  fs::path target;
  StateRegistry states;
  BlockingPool pool;
  Dispatcher dispatcher;
};

void BM_WorkspaceArchive10k(benchmark::State& state) {
  WorkspaceCopy copy;
  fs::create_directory_symlink(bench_assets(), copy.dir() / "assets");
  ArchiveExport archive(copy, copy.dir() / "backup.zip");
  const fs::path& target = archive.target;
  for (auto _ : state) {
    reset_peak_rss();
    archive.run();
  }
  state.counters["archive_mb"] = static_cast<double>(fs::file_size(target)) / 1e6;
  state.counters["peak_rss_mb"] = peak_rss_mb();
}
BENCHMARK(BM_WorkspaceArchive10k)->Unit(benchmark::kSecond)->Iterations(1);

// Info-ZIP over the mirror folder of the same workspace and the same assets.
void BM_InfoZipOfMirrorAndAssets(benchmark::State& state) {
  fs::path mirror = cache() / "export-mirror";
  if (!fs::exists(mirror)) {
    WorkspaceCopy copy;
    Connection conn = copy.open();
    checked(mirror_pages_to_markdown(conn, mirror));
  }
  fs::path assets = bench_assets();
  fs::path target = cache() / "export-infozip.zip";
  for (auto _ : state) {
    fs::remove(target);
    state.SetIterationTime(
        run_seconds({"zip", "-r", "-q", target.string(), mirror.string(), assets.string()}));
  }
  state.counters["archive_mb"] = static_cast<double>(fs::file_size(target)) / 1e6;
  fs::remove(target);
}
BENCHMARK(BM_InfoZipOfMirrorAndAssets)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

// The archive of the page files alone, at 10,000 and 50,000 pages, beside Info-ZIP's `zip -r`
// of the same files in the same run: the archive is unpacked (which also checks it) and zipped
// again. Wall and CPU of each, with the load.
void run_pages_archive(benchmark::State& state, const GeneratedWorkspace& workspace) {
  WorkspaceCopy copy(workspace);
  ArchiveExport archive(copy, copy.dir() / "pages.zip");
  const fs::path& target = archive.target;
  double cpu_ms = 0;
  for (auto _ : state) {
    fs::remove(target);
    reset_peak_rss();
    const double cpu_before = process_cpu_ms();
    const auto start = std::chrono::steady_clock::now();
    archive.run();
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    cpu_ms = process_cpu_ms() - cpu_before;
  }
  state.counters["cpu_s"] = cpu_ms / 1e3;
  state.counters["peak_rss_mb"] = peak_rss_mb();
  state.counters["archive_mb"] = static_cast<double>(fs::file_size(target)) / 1e6;
  const fs::path files = copy.dir() / "files";
  run_seconds({"unzip", "-qq", target.string(), "-d", files.string()});
  const fs::path reference = copy.dir() / "infozip.zip";
  const double children_before = children_cpu_ms();
  // From inside the folder, so that its entries are named as the archive's are.
  const double zip_seconds = run_seconds({"sh", "-c", "cd \"$1\" && exec zip -r -q \"$2\" .", "sh",
                                          files.string(), reference.string()});
  state.counters["zip_r_s"] = zip_seconds;
  state.counters["zip_r_cpu_s"] = (children_cpu_ms() - children_before) / 1e3;
  state.counters["zip_r_mb"] = static_cast<double>(fs::file_size(reference)) / 1e6;
  state.counters["load"] = load_average();
}

void BM_PagesArchive10k(benchmark::State& state) { run_pages_archive(state, large_workspace()); }
BENCHMARK(BM_PagesArchive10k)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

void BM_PagesArchive50k(benchmark::State& state) { run_pages_archive(state, huge_workspace()); }
BENCHMARK(BM_PagesArchive50k)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

}  // namespace
}  // namespace quirlo::bench
