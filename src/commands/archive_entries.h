// The workspace archive's entries as its restore reads them, and the images its pages hold as
// data URLs, carried once each (db/page_record.h). Internal to src/commands.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "db/blocks.h"
#include "db/page_record.h"
#include "export/zip_writer.h"

namespace quirlo {

// Every entry counted as a restore counts it: a file, its bytes and, for the texts a restore holds
// at once, its text. Past any bound the archive is refused with what it would hold, so that a
// restore never refuses an archive this program wrote.
class BoundedArchive {
 public:
  BoundedArchive(ZipWriter& zip, const ImportBounds& bounds) : zip_(zip), bounds_(bounds) {}
  // What is known before anything is written: these many files of these many bytes in all.
  static Status check_ahead(const ImportBounds& bounds, uint64_t files, uint64_t bytes);
  // A page's Markdown, table or record; a record is no file of its own to a restore, which reads
  // it with the page's Markdown.
  Status add_text(std::string_view name, std::string_view text, bool a_file = true);
  Status add_bytes(std::string_view name, std::string_view bytes);
  Status add_file(std::string_view name, const std::filesystem::path& path, uint64_t size);
  // The archive as a restore reads it whole, its directory included, before it is published.
  Status check_whole() const;

 private:
  Status count(std::string_view name, uint64_t bytes, uint64_t text, bool a_file = true);
  static AppError refused(std::string_view what);

  ZipWriter& zip_;
  ImportBounds bounds_;
  uint64_t files_ = 1;  // the archive itself
  uint64_t bytes_ = 0;
  uint64_t text_ = 0;
  uint64_t directory_ = 98;  // end records, zip64's included
};

// A file of the workspace's assets folder as the archive carries it.
struct AssetFile {
  std::string name;  // in the archive: "assets/a.png", "assets/attachments/报告.pdf"
  std::filesystem::path path;
  uint64_t size = 0;
};
// The assets folder's own files and the attached files one folder down, some in folders of their
// own; files that cannot be read are left out.
std::vector<AssetFile> list_asset_files(const std::optional<std::filesystem::path>& assets);

// The images of the pages' blocks, each written once: a workspace image file of the same bytes
// is named rather than copied.
class ArchiveImages {
 public:
  ArchiveImages(BoundedArchive& archive, const std::vector<AssetFile>& assets);

  // For each block, the archive path of the file that carries the image it holds as a data URL
  // (written on first sight); nothing for the others and for images kept as they are.
  using Carried = std::vector<std::optional<std::string>>;
  Result<Carried> carry(const std::vector<Block>& blocks);
  // The carried images named as the page's Markdown at `page_path` names them, relative to its
  // folder (an image read from a local file keeps naming that file).
  static void name_for_markdown(std::vector<Block>& blocks, const Carried& carried,
                                std::string_view page_path);
  // The carried images named as the page's record names them, from the archive's top.
  static void name_for_record(std::vector<Block>& blocks, const Carried& carried);

 private:
  std::optional<std::string> workspace_file(std::string_view mime, std::string_view bytes);

  BoundedArchive& archive_;
  // The assets folder's own files (not the attachments), by size.
  std::map<uint64_t, std::vector<const AssetFile*>> assets_by_size_;
  std::map<const AssetFile*, std::string> asset_digests_;
  std::set<std::string> written_;  // archive paths of the images' own files
};

}  // namespace quirlo
