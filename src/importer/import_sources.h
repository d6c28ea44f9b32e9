// Where import entries come from: folders and files on disk, workspace archives. Internal to
// src/importer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/page_record.h"
#include "importer/importer.h"

namespace quirlo {

inline constexpr uint64_t kMaxImageBytes = uint64_t{2} * 1024 * 1024;
// The largest text that becomes one page; a larger file is refused, never cut short.
inline constexpr uint64_t kMaxPageTextBytes = uint64_t{64} * 1024 * 1024;
// A page's record carries its texts in JSON beside their properties.
inline constexpr uint64_t kMaxPageRecordBytes = 4 * kMaxPageTextBytes;
inline constexpr uint64_t kMaxNestedArchiveBytes = uint64_t{128} * 1024 * 1024;

// What one import call may read in all, over every path and archive (db/page_record.h): the texts
// it holds at once are its pages' Markdown, tables and records, whose pages are written only once
// all are read, so that links between them resolve.
class ImportBudget {
 public:
  explicit ImportBudget(uint64_t max_bytes = ImportBounds{}.bytes,
                        uint64_t max_files = ImportBounds{}.files,
                        uint64_t max_text = ImportBounds{}.text)
      : bytes_left_(max_bytes), files_left_(max_files), text_left_(max_text) {}
  // How many bytes the next read may take; reading one more than this proves it over budget.
  uint64_t bytes_left() const { return bytes_left_; }
  // Takes one file of this size; the validation error once either total is passed.
  Status take(uint64_t bytes);
  // Bytes more of a file already taken: what it grew by when decoded, or streamed to disk.
  Status charge(uint64_t bytes);
  // The same error when this many files of these sizes in all would pass what is left.
  Status check(uint64_t bytes, uint64_t files) const;
  // Text the import now holds, or, with check_text, would hold; an error once past the total.
  Status hold_text(uint64_t bytes);
  Status check_text(uint64_t bytes) const;

 private:
  uint64_t bytes_left_;
  uint64_t files_left_;
  uint64_t text_left_;
};

// A file of a workspace archive's assets folder, written into the workspace's before the pages.
struct ArchiveAsset {
  std::string relative_path;  // inside the assets folder: "a.png", "attachments/报告.pdf"
  // Streams the file's bytes into the open file, charging them to the budget.
  std::function<Status(int fd, ImportBudget& budget)> write_to;
};

// Everything one import call collected before the core importer runs.
struct CollectedImport {
  std::vector<ImportEntry> entries;
  ImportImageMap images;
  std::vector<ArchiveAsset> assets;
  std::vector<std::string> warnings;  // for the import's answer
};

// "“<path>”超过 64 MB…": a text too large to become a page.
AppError page_text_too_large(std::string_view path);

// The archive's assets written into the workspace's assets folder (names made safe as attachment
// names are; a name taken by other bytes gets a new one). A failure removes what was written.
struct WrittenAssets {
  RestoredAssets paths;
  std::vector<std::filesystem::path> created;
  // Takes the files back out, when the pages that name them were not written.
  void remove();
};
Result<WrittenAssets> restore_archive_assets(Database& db, const std::vector<ArchiveAsset>& assets,
                                             ImportBudget& budget,
                                             std::vector<std::string>& warnings);

// The file's text, decoded as opening a text file decodes it (byte-order marks, UTF-8, then GBK
// or Windows-1252); a file read in a legacy encoding, or only with replacement characters, is
// named in the warnings.
std::string decode_import_text(std::string_view bytes, std::string_view path, CollectedImport& out);

bool is_importable_file(std::string_view lower_name);
std::string bytes_to_data_url(std::string_view mime, std::string_view bytes);

// Never fails of its own; only the budget ends it.
Status import_folder_tree(const std::filesystem::path& folder, const std::string& prefix,
                          CollectedImport& out, ImportBudget& budget);
Status collect_relative_images(const std::filesystem::path& folder, std::string_view text,
                               ImportImageMap& images, ImportBudget& budget);

// The archive is kept (with the bytes) for as long as the images it added may be read.
Status import_zip_archive(std::string bytes, int depth, CollectedImport& out, ImportBudget& budget);
void strip_export_wrapper_folder(CollectedImport& archive);

}  // namespace quirlo
