// Note files of the folders mounted in the side bar as sources of the index.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"
#include "folders/folders.h"
#include "kb/engine.h"
#include "kb/kb.h"

namespace quirlo {

inline constexpr size_t kKbMaxFileBytes = 1048576;
inline constexpr size_t kKbMaxScanEntries = 20000;
inline constexpr size_t kKbMaxScanFiles = 1500;
inline constexpr int kKbMaxScanDepth = 8;

// The setting "workspaceFolders"; absent when there is no row. The caller holds the workspace
// lock.
Result<std::optional<std::string>> read_workspace_folders(Connection& conn);
// No roots for a missing or unreadable value.
std::vector<MountedFolderRoot> deserialize_mounted_folder_roots(
    const std::optional<std::string>& text);

// The identity of a file source: the cleaned path text. Letter case counts, as on the disk.
std::string path_key(std::string_view path);
std::string file_source_id(std::string_view path);

// Names the scan passes over: "." and "~" names, tool, build and system folders.
bool is_passed_over_name(std::string_view name);

struct KbScannedFile {
  std::string path;
  std::string root_name;
};
// The note files under the roots, bounded in entries, files, depth and size; links are not
// followed below the roots.
std::vector<KbScannedFile> kb_scan_mounted_folders(const std::vector<MountedFolderRoot>& roots);

// Indexes one file; true when it wrote the source. The caller holds the engine lock.
Result<bool> kb_index_mounted_file(Connection& conn, const std::string& path,
                                   const std::string& root_name, bool force);

}  // namespace quirlo
