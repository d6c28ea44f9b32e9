// The mirror's manifest on disk: the whole map in kSyncManifestName, which every build reads,
// and beside it a journal of the single changes made since that file was last written whole, so
// that an edit appends a line instead of writing every entry again. The journal names the
// manifest it extends; once the manifest is replaced, by this build or an older one, the journal
// no longer applies and is dropped.
#pragma once

#include <sys/types.h>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "markdown/mirror.h"

namespace quirlo {

inline constexpr const char* kSyncManifestJournalName = ".quirlo-sync-manifest.changes";

// True for a relative path that can only name something inside the mirror folder: not absolute,
// no empty, "." or ".." component, no NUL, and a ".md" file at the end.
bool is_safe_mirror_path(std::string_view relative);

// One change: the page's new path, or nullopt when the page has no file any more.
using ManifestChange = std::pair<std::string, std::optional<std::string>>;

// A manifest held compactly, since it stays in memory for the life of the process: the entries'
// text back to back in one buffer, indexed in page id order.
class PackedManifest {
 public:
  struct Entry {
    std::string_view page_id;
    std::string_view path;
  };
  PackedManifest() = default;
  explicit PackedManifest(const SyncManifest& manifest);
  // The entries in any order, their page ids distinct.
  explicit PackedManifest(std::vector<Entry> entries);

  size_t size() const { return slots_.size(); }
  // In page id order. Views stay valid until the next set or erase.
  Entry at(size_t index) const;
  std::optional<std::string_view> find(std::string_view page_id) const;
  void set(std::string_view page_id, std::string_view path);
  void erase(std::string_view page_id);

 private:
  struct Slot {
    uint32_t at = 0;  // the page id, followed by the path
    uint32_t id_size = 0;
    uint32_t path_size = 0;
  };
  std::vector<Slot>::const_iterator lower_bound(std::string_view page_id) const;
  // Appends an entry after every other one (in page id order).
  void push_back(std::string_view page_id, std::string_view path);
  uint32_t append(std::string_view page_id, std::string_view path);
  void compact();

  std::string text_;
  std::vector<Slot> slots_;
  size_t unused_ = 0;  // bytes of text_ no slot refers to any more
};

// write_sync_manifest of a packed manifest.
void write_packed_manifest(const std::filesystem::path& folder, const PackedManifest& manifest);

// The manifest with its journal applied, kept between single-page runs.
class ManifestStore {
 public:
  // The manifest of the folder, read again only when either file changed on disk.
  const PackedManifest& current(const std::filesystem::path& folder);
  // Applies the changes to current()'s manifest and records them: appended to the journal, or
  // the whole manifest written again when the files on disk are not what this build writes or
  // the journal has grown large against it. Failures are ignored.
  void record(const std::filesystem::path& folder, const std::vector<ManifestChange>& changes);
  // Writes `manifest` whole as the folder's manifest, as write_sync_manifest does, and keeps it,
  // so that the next change is appended without reading the file back.
  void replace(const std::filesystem::path& folder, PackedManifest manifest);

 private:
  struct FileStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    int64_t modified_ns = 0;
    bool operator==(const FileStamp&) const = default;
  };
  static FileStamp stamp_of(const std::filesystem::path& file);
  void reload(const std::filesystem::path& folder);
  void write_whole(const std::filesystem::path& folder);
  bool append(const std::filesystem::path& folder, const std::vector<ManifestChange>& changes);

  std::filesystem::path folder_;
  FileStamp manifest_stamp_;
  FileStamp journal_stamp_;
  PackedManifest manifest_;
  std::string manifest_header_;  // the journal header that names the manifest file
  size_t manifest_bytes_ = 0;
  size_t journal_bytes_ = 0;
  // The files hold exactly what this build writes for manifest_, and the journal ends cleanly.
  bool as_written_ = false;
};

}  // namespace quirlo
