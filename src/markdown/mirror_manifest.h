// The manifest file earlier builds kept in the mirror folder: the whole map in kSyncManifestName
// and beside it a journal of the single changes made since that file was last written whole (the
// journal names the manifest it extends). The mirror now keeps its files in the workspace
// (db/mirror_files.h) and reads a folder's manifest once, when it takes the folder on.
#pragma once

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

// Removes the folder's manifest (under either name) and its journal; failures are ignored.
void remove_sync_manifest(const std::filesystem::path& folder);

// write_sync_manifest of a packed manifest.
void write_packed_manifest(const std::filesystem::path& folder, const PackedManifest& manifest);

}  // namespace quirlo
