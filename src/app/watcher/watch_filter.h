// Which changed paths are noise: build and tool folders, editor temporary and lock files.
#pragma once

#include <filesystem>
#include <string_view>

namespace quirlo {

// "node_modules", "target", ".git", "dist", "build", "__pycache__", in any ASCII letter case.
bool is_ignored_directory_name(std::string_view name);
// Any component is an ignored folder name, or the last one is a temporary or lock file name
// ("~…", "….tmp", "….swp", ".#…"; letter case counts).
bool is_ignored_change(const std::filesystem::path& path);

}  // namespace quirlo
