// The whole workspace as one zip of Markdown files, CSV tables of its databases and its assets.
// The pages are read under the workspace lock; the archive is then streamed to disk, asset
// bytes read as they are written.
#include <filesystem>

#include "attachments/attachments.h"
#include "commands/archive_entries.h"
#include "commands/export_files.h"
#include "db/database_pages.h"
#include "db/leftovers.h"
#include "db/page_record.h"
#include "markdown/markdown.h"
#include "markdown/mirror.h"
#include "util/files.h"
#include "util/spreadsheet_cells.h"

namespace quirlo {
namespace {

namespace fs = std::filesystem;

// The tables are written for spreadsheets: a cell that starts like a formula goes behind an
// apostrophe, which they show as text.
std::string csv_quote_field(std::string_view cell) {
  std::string text = guard_spreadsheet_cell(cell);
  if (text.find_first_of(",\"\n\r") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// The label of the column's first option whose id, else label, is the text.
std::string option_label(const DbColumn& column, const std::string& text) {
  for (const SelectOption& option : column.options) {
    if (option.id == text || option.label == text) return option.label;
  }
  return text;
}

std::string csv_field(const DbColumn& column, const Json& cells) {
  auto found = cells.find(column.id);
  if (found == cells.end() || found->is_null()) return {};
  const Json& cell = *found;
  if (column.col_type == "checkbox") return cell.is_boolean() && cell.get<bool>() ? "Yes" : "No";
  if (column.col_type == "status" || column.col_type == "select")
    return csv_quote_field(option_label(column, cell_value_to_text(cell)));
  if (column.col_type == "multi_select" && cell.is_array()) {
    std::string joined;
    for (const Json& element : cell) {
      if (!joined.empty()) joined += ", ";
      joined += option_label(column, cell_value_to_text(element));
    }
    return csv_quote_field(joined);
  }
  return csv_quote_field(cell_value_to_text(cell));
}

std::string database_csv(const DatabaseView& view) {
  std::string out = "\xEF\xBB\xBF";
  for (size_t i = 0; i < view.columns.size(); ++i) {
    if (i > 0) out += ",";
    out += csv_quote_field(view.columns[i].name);
  }
  out += "\n";
  for (const DbRow& row : view.rows) {
    for (size_t i = 0; i < view.columns.size(); ++i) {
      if (i > 0) out += ",";
      out += csv_field(view.columns[i], row.cells);
    }
    out += "\n";
  }
  return out;
}

// The page's Markdown and its record, each naming the page's images by the files that carry them.
Status write_page(Connection& conn, const Page& page, const std::string& path,
                  BoundedArchive& archive, ArchiveImages& images) {
  std::vector<Block> blocks = TRY(list_page_blocks(conn, page.id));
  const ArchiveImages::Carried carried = TRY(images.carry(blocks));
  const std::string stem = path.substr(0, path.size() - 3);
  if (page.page_type == "database") {
    DatabaseView view = TRY(ensure_default_database(conn, page.id));
    TRY_STATUS(archive.add_text(path, database_to_markdown(page, view).markdown));
    TRY_STATUS(archive.add_text(stem + ".csv", database_csv(view)));
  } else {
    ArchiveImages::name_for_markdown(blocks, carried, path);
    TRY_STATUS(archive.add_text(path, page_to_markdown(page, blocks).markdown));
  }
  ArchiveImages::name_for_record(blocks, carried);
  return archive.add_text(stem + std::string(kPageRecordEnding),
                          TRY(page_record_json_text(conn, page, blocks)), false);
}

// Every live page at its mirror path, database pages followed by their CSV table, then the page's
// record for a restore by this program, each written as it is rendered. The lock is held while
// the pages are written so that they are one state of the workspace.
Status write_pages(Database& db, BoundedArchive& archive, ArchiveImages& images) {
  DbGuard guard = TRY(lock_db(db));
  Connection& conn = guard->conn;
  // One read for every page: a statement of its own for each would take and drop the file's
  // read lock ten thousand times.
  Transaction read = TRY(Transaction::begin(conn));
  std::vector<Page> pages = TRY(list_live_pages(conn));
  std::map<std::string, std::string> paths = assign_mirror_paths(pages);
  for (const Page& page : pages) {
    auto path = paths.find(page.id);
    if (path != paths.end()) TRY_STATUS(write_page(conn, page, path->second, archive, images));
  }
  // A database page without a table view has its default one made on the way.
  return read.commit();
}

Result<Json> export_workspace_archive(Database& db, const fs::path& target,
                                      const ImportBounds& bounds) {
  std::error_code error;
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), error);
  if (error) return AppError::plain(error.message());
  // What a killed export of an earlier run left beside the chosen file.
  remove_stale_temporary_files(target.has_parent_path() ? target.parent_path() : fs::path("."),
                               process_start_time());
  const std::vector<AssetFile> asset_files = list_asset_files(TRY(database_assets_dir(db)));
  // Assets past what a restore reads are refused before anything is written.
  uint64_t asset_bytes = 0;
  for (const AssetFile& file : asset_files) asset_bytes += file.size;
  TRY_STATUS(BoundedArchive::check_ahead(bounds, asset_files.size(), asset_bytes));
  // Failures of the file itself are told as the system tells them.
  Result<ZipWriter> opened = ZipWriter::to_file(target);
  if (!opened.ok()) return AppError::plain(opened.error().message());
  ZipWriter zip = std::move(*opened);
  BoundedArchive archive(zip, bounds);
  ArchiveImages images(archive, asset_files);
  TRY_STATUS(write_pages(db, archive, images));
  for (const AssetFile& file : asset_files)
    TRY_STATUS(archive.add_file(file.name, file.path, file.size));
  TRY_STATUS(archive.check_whole());
  Status finished = zip.finish_to_file();
  if (!finished.ok()) return AppError::plain(finished.error().message());
  return Json(target.string());
}

}  // namespace

void register_workspace_archive_command(Dispatcher& dispatcher, const SaveDialog& save_dialog,
                                        const ImportBounds& bounds) {
  (void)dispatcher.handle(
      "export_workspace_zip_dialog", [save_dialog, bounds](CommandCall& call) -> Result<Json> {
        std::optional<std::string> name = TRY(call.args().optional_text("defaultName"));
        std::optional<std::string> chosen =
            TRY(save_dialog({"整库导出为 Markdown ZIP 备份包", "ZIP 压缩归档", "zip",
                             name.value_or(""), "vorpen-workspace-backup.zip"}));
        if (!chosen) return Json(nullptr);
        return export_workspace_archive(call.state<Database>(), *chosen, bounds);
      });
}

}  // namespace quirlo
