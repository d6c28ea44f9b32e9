// The mirror's manifest on disk: the whole map in kSyncManifestName, which every build reads,
// and beside it a journal of the single changes made since that file was last written whole, so
// that an edit appends a line instead of writing every entry again. The journal names the
// manifest it extends; once the manifest is replaced, by this build or an older one, the journal
// no longer applies and is dropped.
#pragma once

#include <sys/types.h>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "markdown/mirror.h"

namespace quirlo {

inline constexpr const char* kSyncManifestJournalName = ".quirlo-sync-manifest.changes";

// The components of a relative path that can only name something inside the mirror folder: not
// absolute, no empty, "." or ".." component, no NUL, and a ".md" file at the end.
std::optional<std::vector<std::string>> safe_mirror_components(std::string_view relative);

// One change: the page's new path, or nullopt when the page has no file any more.
using ManifestChange = std::pair<std::string, std::optional<std::string>>;

// The manifest with its journal applied, kept between single-page runs.
class ManifestStore {
 public:
  // The manifest of the folder, read again only when either file changed on disk.
  SyncManifest& current(const std::filesystem::path& folder);
  // Applies the changes to current()'s manifest and records them: appended to the journal, or
  // the whole manifest written again when the files on disk are not what this build writes or
  // the journal has grown large against it. Failures are ignored.
  void record(const std::filesystem::path& folder, const std::vector<ManifestChange>& changes);
  // Writes `manifest` whole as the folder's manifest, as write_sync_manifest does, and keeps it,
  // so that the next change is appended without reading the file back.
  void replace(const std::filesystem::path& folder, SyncManifest manifest);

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
  SyncManifest manifest_;
  std::string manifest_header_;  // the journal header that names the manifest file
  size_t manifest_bytes_ = 0;
  size_t journal_bytes_ = 0;
  // The files hold exactly what this build writes for manifest_, and the journal ends cleanly.
  bool as_written_ = false;
};

}  // namespace quirlo
