// The import of a tree of notes beside 200 MB of images, and its two references.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "commands/export_commands.h"
#include "db/bulk_block_index.h"
#include "import_bench_support.h"
#include "util/base64.h"
#include "util/files.h"

namespace quirlo::bench {
namespace {

// 1,000 Markdown files in 10 folders beside 200 MB of images (200 of 1 MB, each its own bytes),
// of which the notes show half, each by ten notes (five in relative, five in root-relative form):
// the import reads only those. Beside it, in the same run, two references: `cmark-gfm` over the
// same Markdown plus copying the images the notes show (the work a bare converter would do), and
// the raw engine doing the same stored work (cmark-gfm, each shown image encoded once, and the
// import's own page and block rows, data URLs included, inserted with bare statements).
struct ImageTree {
  std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("quirlo-image-tree-" + random_hex(8));
  std::vector<std::filesystem::path> notes;
  std::vector<std::filesystem::path> shown;

  ImageTree() {
    for (int i = 0; i < 200; ++i) {
      const std::filesystem::path file =
          root / "Docs" / "media" / ("img-" + std::to_string(i) + ".png");
      std::filesystem::create_directories(file.parent_path());
      std::string image(1'000'000, '\x7f');
      image.replace(0, 8, random_hex(4));
      checked_status(write_file_atomic(file, image));
      if (i % 2 == 0) shown.push_back(file);
    }
    for (int i = 0; i < 1000; ++i) {
      std::string text = note_text(i / 100, i % 100);
      // Every other image, each shown by ten notes: root-relative and relative forms.
      const int picture = (i % 100) * 2;
      text += i % 2 ? "![p](/media/img-" + std::to_string(picture) + ".png)\n"
                    : "![p](../media/img-" + std::to_string(picture) + ".png)\n";
      const std::filesystem::path file = root / "Docs" / ("part-" + std::to_string(i / 100)) /
                                         ("note-" + std::to_string(i % 100) + ".md");
      std::filesystem::create_directories(file.parent_path());
      checked_status(write_file_atomic(file, text));
      notes.push_back(file);
    }
  }
  ~ImageTree() {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
  Json import_arguments() const { return Json{{"paths", Json::array({(root / "Docs").string()})}}; }
  bool run_cmark_gfm() const {
    std::string command = "cmark-gfm -e table -e strikethrough -e tasklist -e autolink";
    for (const std::filesystem::path& note : notes) command += " '" + note.string() + "'";
    return std::system((command + " > /dev/null").c_str()) == 0;
  }
  static std::string data_url_of(const std::filesystem::path& image) {
    return "data:image/png;base64," + encode_base64(checked(read_file(image, 4'000'000)));
  }
  static void checked_status(Status status) {
    if (!status.ok()) throw std::runtime_error(status.error().text());
  }
};

// What a benchmark of the tree reports beside its wall time: CPU time of the process and of the
// tools it ran, peak memory and the load.
class CostCounters {
 public:
  // What the set-up freed goes back to the system first, so that the peak is this run's own.
  CostCounters() : cpu_(process_cpu_ms()), children_(children_cpu_ms()) {
    malloc_trim(0);
    reset_peak_rss();
  }
  void report(benchmark::State& state) const {
    state.counters["cpu_ms"] = process_cpu_ms() - cpu_ + children_cpu_ms() - children_;
    state.counters["peak_rss_mb"] = peak_rss_mb();
    state.counters["load"] = load_average();
  }

 private:
  double cpu_;
  double children_;
};

void BM_ImportTreeWithImages(benchmark::State& state) {
  ImageTree tree;
  for (auto _ : state) {
    state.PauseTiming();
    ImportCommands commands;
    const CostCounters cost;
    state.ResumeTiming();
    Json result = commands.call("import_local_paths", tree.import_arguments());
    state.PauseTiming();
    cost.report(state);
    state.counters["pages"] = result["importedPages"].get<double>();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ImportTreeWithImages)->Unit(benchmark::kSecond)->Iterations(1);

// The workspace that import wrote (1,000 image blocks showing 100 MB of images as 1.33 GB of data
// URLs) exported as its archive and restored from it into a fresh workspace. The time is the
// restore's; the export's is a counter.
void BM_ArchiveOfTheTreeWithImagesRestores(benchmark::State& state) {
  ImageTree tree;
  const std::filesystem::path zip = tree.root / "backup.zip";
  for (auto _ : state) {
    state.PauseTiming();
    ImportCommands source([&](Dispatcher& dispatcher, const StateRegistry& states) {
      register_export_commands(dispatcher, states, [&](const SaveDialogSpec&) {
        return Result<std::optional<std::string>>(std::optional<std::string>(zip.string()));
      });
    });
    source.call("import_local_paths", tree.import_arguments());
    ImportCommands target;
    const CostCounters cost;
    const auto started = std::chrono::steady_clock::now();
    source.call("export_workspace_zip_dialog", Json::object());
    const std::chrono::duration<double> exported = std::chrono::steady_clock::now() - started;
    state.ResumeTiming();
    Json result = target.call("import_local_paths", Json{{"paths", Json::array({zip.string()})}});
    state.PauseTiming();
    cost.report(state);
    state.counters["export_s"] = exported.count();
    state.counters["archive_mb"] = static_cast<double>(std::filesystem::file_size(zip)) / 1e6;
    state.counters["pages"] = result["importedPages"].get<double>();
    state.counters["blocks"] = result["importedBlocks"].get<double>();
    std::filesystem::remove(zip);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ArchiveOfTheTreeWithImagesRestores)->Unit(benchmark::kSecond)->Iterations(1);

void BM_CmarkGfmAndImageCopyOfTheSameTree(benchmark::State& state) {
  ImageTree tree;
  const std::filesystem::path copies = tree.root / "copies";
  for (auto _ : state) {
    const CostCounters cost;
    std::filesystem::create_directories(copies);
    if (!tree.run_cmark_gfm()) {
      state.SkipWithError("cmark-gfm failed");
      break;
    }
    for (const std::filesystem::path& image : tree.shown)
      std::filesystem::copy_file(image, copies / image.filename(),
                                 std::filesystem::copy_options::overwrite_existing);
    state.PauseTiming();
    cost.report(state);
    std::filesystem::remove_all(copies);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_CmarkGfmAndImageCopyOfTheSameTree)->Unit(benchmark::kSecond)->Iterations(1);

// A block row the import stored; an image block's props without its data URL, which goes
// between `props_before` and `props_after`.
struct StoredBlockRow {
  std::string id, page_id, block_type, content, plain_text, props_before, props_after;
  std::optional<size_t> image;  // index into ImageTree::shown
  int64_t sort_order = 0;
  std::string created_at, updated_at;
};

struct StoredPageRow {
  std::string id;
  std::optional<std::string> parent_id;
  std::string title, icon, page_type;
  int64_t sort_order = 0;
  std::string created_at, updated_at;
};

struct StoredRows {
  std::vector<StoredPageRow> pages;
  std::vector<StoredBlockRow> blocks;
};

// The page and block rows of one import of the tree, with the data URLs cut out so that the
// reference encodes them itself.
StoredRows stored_rows(const ImageTree& tree) {
  std::map<std::string, size_t> image_of_url;
  for (size_t i = 0; i < tree.shown.size(); ++i)
    image_of_url.emplace(ImageTree::data_url_of(tree.shown[i]), i);
  ImportCommands commands;
  commands.call("import_local_paths", tree.import_arguments());
  Connection& conn = commands.conn();
  StoredRows rows;
  Statement pages =
      checked(conn.prepare("SELECT id, parent_id, title, icon, page_type, sort_order, created_at, "
                           "updated_at FROM pages ORDER BY rowid"));
  while (checked(pages.step())) {
    rows.pages.push_back(
        {checked(pages.text(0)),
         pages.is_null(1) ? std::nullopt : std::optional<std::string>(checked(pages.text(1))),
         checked(pages.text(2)), checked(pages.text(3)), checked(pages.text(4)),
         checked(pages.integer(5)), checked(pages.text(6)), checked(pages.text(7))});
  }
  Statement select = checked(
      conn.prepare("SELECT id, page_id, block_type, content, plain_text, props_json, sort_order, "
                   "created_at, updated_at FROM blocks ORDER BY rowid"));
  while (checked(select.step())) {
    const std::string props = checked(select.text(5));
    StoredBlockRow row{checked(select.text(0)),
                       checked(select.text(1)),
                       checked(select.text(2)),
                       checked(select.text(3)),
                       checked(select.text(4)),
                       props,
                       "",
                       std::nullopt,
                       checked(select.integer(6)),
                       checked(select.text(7)),
                       checked(select.text(8))};
    const size_t start = props.find("data:");
    if (start != std::string::npos) {
      const size_t end = props.find('"', start);
      row.image = image_of_url.at(props.substr(start, end - start));
      row.props_before = props.substr(0, start);
      row.props_before.shrink_to_fit();  // an assignment keeps the URL's capacity
      row.props_after = props.substr(end);
    }
    rows.blocks.push_back(std::move(row));
  }
  return rows;
}

// The rows in one transaction with the page cache the importer takes; each image block's
// props get the data URL of its image.
Status insert_stored_rows(Connection& conn, const StoredRows& rows,
                          const std::vector<std::string>& urls) {
  const LargerPageCache cache(conn, kBulkWriteCacheKib);
  Transaction transaction = TRY(Transaction::begin(conn));
  Statement page = TRY(conn.prepare(
      "INSERT INTO pages (id, parent_id, title, icon, cover, page_type, is_favorite, "
      "is_trashed, sort_order, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, NULL, ?5, 0, 0, "
      "?6, ?7, ?8)"));
  for (const StoredPageRow& row : rows.pages) {
    page.reset();
    page.bind(1, row.id)
        .bind(2, row.parent_id)
        .bind(3, row.title)
        .bind(4, row.icon)
        .bind(5, row.page_type)
        .bind(6, row.sort_order)
        .bind(7, row.created_at)
        .bind(8, row.updated_at);
    TRY_STATUS(page.run());
  }
  Statement block = TRY(conn.prepare(
      "INSERT INTO blocks (id, page_id, block_type, content, plain_text, props_json, "
      "sort_order, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)"));
  for (const StoredBlockRow& row : rows.blocks) {
    block.reset();
    block.bind(1, row.id)
        .bind(2, row.page_id)
        .bind(3, row.block_type)
        .bind(4, row.content)
        .bind(5, row.plain_text)
        .bind(6,
              row.image ? row.props_before + urls[*row.image] + row.props_after : row.props_before)
        .bind(7, row.sort_order)
        .bind(8, row.created_at)
        .bind(9, row.updated_at);
    TRY_STATUS(block.run());
  }
  return transaction.commit();
}

void BM_RawSameWorkOfTheTreeWithImages(benchmark::State& state) {
  ImageTree tree;
  const StoredRows rows = stored_rows(tree);
  size_t images = 0;
  for (const StoredBlockRow& row : rows.blocks) images += row.image ? 1 : 0;
  for (auto _ : state) {
    state.PauseTiming();
    FreshWorkspace workspace;
    DbGuard guard = checked(lock_db(*workspace.db));
    const CostCounters cost;
    state.ResumeTiming();
    if (!tree.run_cmark_gfm()) {
      state.SkipWithError("cmark-gfm failed");
      break;
    }
    std::vector<std::string> urls;
    for (const std::filesystem::path& image : tree.shown)
      urls.push_back(ImageTree::data_url_of(image));
    if (Status inserted = insert_stored_rows(guard->conn, rows, urls); !inserted.ok()) {
      state.SkipWithError(inserted.error().text().c_str());
      break;
    }
    state.PauseTiming();
    cost.report(state);
    state.ResumeTiming();
  }
  state.counters["blocks"] = static_cast<double>(rows.blocks.size());
  state.counters["image_blocks"] = static_cast<double>(images);
}
BENCHMARK(BM_RawSameWorkOfTheTreeWithImages)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
}  // namespace quirlo::bench
