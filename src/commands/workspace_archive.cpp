// The whole workspace as one zip of Markdown files, CSV tables of its databases and its assets.
// The pages are read under the workspace lock; the archive is then streamed to disk, asset
// bytes read as they are written.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "attachments/file_names.h"
#include "commands/export_files.h"
#include "db/database_pages.h"
#include "db/leftovers.h"
#include "db/page_record.h"
#include "export/zip_writer.h"
#include "markdown/markdown.h"
#include "markdown/mirror.h"
#include "util/files.h"
#include "util/spreadsheet_cells.h"
#include "util/unicode.h"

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

// Every live page at its mirror path, database pages followed by their CSV table, then the page's
// record for a restore by this program, each written as it is rendered; and where the assets
// folder is. The lock is held while the pages are
// written so that they are one state of the workspace.
Status write_pages(Database& db, ZipWriter& zip, std::optional<fs::path>& assets) {
  DbGuard guard = TRY(lock_db(db));
  Connection& conn = guard->conn;
  // One read for every page: a statement of its own for each would take and drop the file's
  // read lock ten thousand times.
  Transaction read = TRY(Transaction::begin(conn));
  std::vector<Page> pages = TRY(list_live_pages(conn));
  std::map<std::string, std::string> paths = assign_mirror_paths(pages);
  for (const Page& page : pages) {
    auto path = paths.find(page.id);
    if (path == paths.end()) continue;
    // Page text compresses well even at the quickest level, which keeps the archive near what
    // copying the files would take.
    TRY_STATUS(zip.add(path->second, TRY(render_page_for_mirror(conn, page)),
                       ZipWriter::Method::fast_deflate));
    const std::string stem = path->second.substr(0, path->second.size() - 3);
    if (page.page_type == "database") {
      DatabaseView view = TRY(ensure_default_database(conn, page.id));
      TRY_STATUS(zip.add(stem + ".csv", database_csv(view), ZipWriter::Method::fast_deflate));
    }
    TRY_STATUS(zip.add(stem + std::string(kPageRecordEnding),
                       TRY(page_record_json_text(conn, page)), ZipWriter::Method::fast_deflate));
  }
  // A database page without a table view has its default one made on the way.
  TRY_STATUS(read.commit());
  if (!guard->config.active_data_dir.empty())
    assets = assets_dir_for(guard->config.active_data_dir);
  return {};
}

// Regular files whose bytes can be read; others are left out.
bool is_readable_file(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  ::close(fd);
  return regular;
}

std::string entry_file_name(const fs::path& path) {
  std::string name = lossy_utf8(path.filename().string());
  for (char& c : name) {
    if (c == '\\' || c == '/') c = '_';
  }
  return name;
}

// The folder's files and, `with_subfolders`, those of its sub-folders at any depth.
Status add_folder_files(ZipWriter& zip, const fs::path& folder, const std::string& prefix,
                        bool with_subfolders) {
  if (!quirlo::is_directory(folder)) return {};
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    if (with_subfolders && !entry.is_symlink(error) && entry.is_directory(error)) {
      TRY_STATUS(
          add_folder_files(zip, entry.path(), prefix + entry_file_name(entry.path()) + "/", true));
      continue;
    }
    if (!is_readable_file(entry.path())) continue;
    // Assets are mostly photos and documents that are compressed already: the quickest level
    // keeps a large folder from taking many times what copying it takes.
    TRY_STATUS(zip.add_file(prefix + entry_file_name(entry.path()), entry.path(),
                            ZipWriter::Method::fast_deflate));
  }
  return {};
}

Result<Json> export_workspace_archive(Database& db, const fs::path& target) {
  std::error_code error;
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), error);
  if (error) return AppError::plain(error.message());
  // What a killed export of an earlier run left beside the chosen file.
  remove_stale_temporary_files(target.has_parent_path() ? target.parent_path() : fs::path("."),
                               process_start_time());
  // Failures of the file itself are told as the system tells them.
  Result<ZipWriter> opened = ZipWriter::to_file(target);
  if (!opened.ok()) return AppError::plain(opened.error().message());
  ZipWriter zip = std::move(*opened);
  std::optional<fs::path> assets;
  TRY_STATUS(write_pages(db, zip, assets));
  if (assets) {
    TRY_STATUS(add_folder_files(zip, *assets, "assets/", false));
    // Attached files live one folder down, some in folders of their own.
    TRY_STATUS(add_folder_files(zip, *assets / "attachments", "assets/attachments/", true));
  }
  Status finished = zip.finish_to_file();
  if (!finished.ok()) return AppError::plain(finished.error().message());
  return Json(target.string());
}

}  // namespace

void register_workspace_archive_command(Dispatcher& dispatcher, const SaveDialog& save_dialog) {
  (void)dispatcher.handle(
      "export_workspace_zip_dialog", [save_dialog](CommandCall& call) -> Result<Json> {
        std::optional<std::string> name = TRY(call.args().optional_text("defaultName"));
        std::optional<std::string> chosen =
            TRY(save_dialog({"整库导出为 Markdown ZIP 备份包", "ZIP 压缩归档", "zip",
                             name.value_or(""), "vorpen-workspace-backup.zip"}));
        if (!chosen) return Json(nullptr);
        return export_workspace_archive(call.state<Database>(), *chosen);
      });
}

}  // namespace quirlo
