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
  Status check_ahead(uint64_t files, uint64_t bytes) const;
  // A page's Markdown, table or record; a record is no file of its own to a restore, which reads
  // it with the page's Markdown.
  Status add_text(std::string_view name, std::string_view text, bool a_file = true);
  Status add_bytes(std::string_view name, std::string_view bytes);
  Status add_file(std::string_view name, const std::filesystem::path& path, uint64_t size);
  // The archive as a restore reads it whole, its directory included, before it is published.
  Status check_whole() const;

 private:
  Status count(std::string_view name, uint64_t bytes, uint64_t text, bool a_file = true);
  Status refused(std::string_view what) const;

  ZipWriter& zip_;
  ImportBounds bounds_;
  uint64_t files_ = 1;  // the archive itself
  uint64_t bytes_ = 0;
  uint64_t text_ = 0;
  uint64_t directory_ = 98;  // end records, zip64's included
};

// Regular files whose bytes can be read; the archive leaves others out.
bool is_readable_file(const std::filesystem::path& path);
// The name an archive gives a file of the workspace's assets folder.
std::string archive_file_name(const std::filesystem::path& path);

// The images of the pages' blocks, each written once: a workspace image file of the same bytes
// is named rather than copied.
class ArchiveImages {
 public:
  // `assets`: the workspace's assets folder, when it has one.
  ArchiveImages(BoundedArchive& archive, const std::optional<std::filesystem::path>& assets);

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
  std::map<uint64_t, std::vector<std::filesystem::path>> assets_by_size_;
  std::map<std::filesystem::path, std::string> asset_digests_;
  std::set<std::string> written_;  // archive paths of the images' own files
};

}  // namespace quirlo
