/*
 * Decides which changes are noise, by names alone and without touching the disk. The folder test
 * also serves the tree walk, which leaves such folders unwatched.
 */
#include "app/watcher/watch_filter.h"

#include <algorithm>
#include <array>
#include <string>

namespace quirlo {
namespace {

bool is_ignored_file_name(std::string_view name) {
  return name.starts_with("~") || (name.size() >= 4 && name.ends_with(".tmp")) ||
         (name.size() >= 4 && name.ends_with(".swp")) ||
         (name.size() >= 2 && name.starts_with(".#"));
}

}  // namespace

bool is_ignored_directory_name(std::string_view name) {
  static constexpr std::array<std::string_view, 6> kIgnored = {
      "node_modules", "target", ".git", "dist", "build", "__pycache__"};
  std::string folded(name);
  std::transform(folded.begin(), folded.end(), folded.begin(), [](char c) {
    // Folds ASCII letters only, so "Build" matches "build"; file names are compared as they are.
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return std::find(kIgnored.begin(), kIgnored.end(), folded) != kIgnored.end();
}

bool is_ignored_change(const std::filesystem::path& path) {
  // Every component counts, the last included, so a change to a folder named "dist" is dropped
  // like those inside it.
  for (const std::filesystem::path& component : path) {
    if (is_ignored_directory_name(component.native())) return true;
  }
  return is_ignored_file_name(path.filename().native());
}

}  // namespace quirlo
