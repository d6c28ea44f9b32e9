// The graph of the Markdown files under a set of folders and of the links between them, for the
// page's graph view. Reads only the file system; the walk and the link reading are bounded by a
// file count and a time budget, and the answer says when a bound stopped them.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "util/json.h"

namespace quirlo {

struct MdGraphFile {
  std::string path;  // the full path as text
  std::string rel;   // relative to its root, with "/" separators
  std::string name;  // the file name without its last extension
  size_t root = 0;   // position of its root in the request
};

struct MdGraph {
  std::vector<MdGraphFile> files;                // the nodes, in walk order
  std::vector<std::pair<size_t, size_t>> links;  // node numbers, in the order they were found
  bool truncated = false;
};

Json to_json(const MdGraph& graph);

struct MdGraphLimits {
  size_t max_files = 4000;
  std::chrono::milliseconds time_budget{4000};
  uint64_t max_file_bytes = 2 * 1024 * 1024;  // larger files stay nodes without links
  std::function<std::chrono::steady_clock::time_point()> now = std::chrono::steady_clock::now;
};

// Walks each root (depth first, names in byte order, hidden and tool folders passed over), lists
// the Markdown files once each, then reads their wiki and Markdown links and resolves them to
// listed files. Never fails: what cannot be read is passed over.
MdGraph folder_md_graph_body(const std::vector<std::string>& roots,
                             const MdGraphLimits& limits = {});

// Drops "." components and lets ".." remove the component before it, without touching the file
// system; nothing is removed before the start of a relative path or above the root.
std::filesystem::path normalize_relative_path(const std::filesystem::path& path);

}  // namespace quirlo
