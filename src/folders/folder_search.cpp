// Finding notes in the mounted folders by name and by text, straight from the disk.
#include <algorithm>
#include <chrono>
#include <optional>

#include "folders/folder_walk.h"
#include "markdown/text_paths.h"
#include "util/files.h"
#include "util/unicode.h"

namespace quirlo {
namespace {

constexpr size_t kHitLimit = 60;
constexpr size_t kFileLimit = 5000;
constexpr uint64_t kTextSizeLimit = uint64_t{2} * 1024 * 1024;
constexpr size_t kContextBefore = 24;
constexpr size_t kContextAfter = 40;

bool is_note_file(std::string_view path) {
  return is_markdown_extension(path) || lowercase_extension(path) == "txt";
}

// The line around a match that begins at character `match`.
std::string cut_snippet(const std::u32string& characters, size_t match, size_t query_length) {
  size_t total = characters.size();
  size_t start = match >= kContextBefore ? match - kContextBefore : 0;
  size_t end = std::min(match + query_length + kContextAfter, total);
  std::string snippet(trim_white_space(
      from_code_points(std::u32string_view(characters).substr(start, end - start))));
  if (match > kContextBefore) snippet = "…" + snippet;
  if (match + query_length + kContextAfter < total) snippet += "…";
  return snippet;
}

// The first line holding the query, numbered from 1. The line is lowered one character at a
// time, so the match maps back to its own character even where lower-casing changes lengths.
std::optional<FolderNoteHit> find_text_hit(std::string_view text, const std::string& query) {
  const std::u32string wanted = to_code_points(query);
  size_t query_length = wanted.size();
  uint64_t number = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = std::min(text.find('\n', start), text.size());
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++number;
    if (line.ends_with('\r')) line.remove_suffix(1);
    std::u32string characters = to_code_points(line);
    const LoweredText lowered = lower_each(characters);
    size_t found = lowered.chars.find(wanted);
    if (found == std::u32string::npos) continue;
    FolderNoteHit hit;
    hit.line = number;
    hit.snippet = cut_snippet(characters, lowered.origin[found], query_length);
    return hit;
  }
  return std::nullopt;
}

class NoteSearch {
 public:
  NoteSearch(std::string query, std::chrono::milliseconds time_limit)
      : query_(std::move(query)), deadline_(std::chrono::steady_clock::now() + time_limit) {}

  // False once a limit ends the whole search.
  bool search_root(const MountedFolderRoot& root) {
    std::vector<std::string> folders{absolute_path_argument(root.path)};
    while (!folders.empty()) {
      std::string folder = std::move(folders.back());
      folders.pop_back();
      if (limit_reached()) return false;
      bool go_on = true;
      (void)visit_visible_entries(folder, [&](VisibleEntry& entry) {
        if (entry.is_dir) {
          folders.push_back(std::move(entry.path));
          return true;
        }
        go_on = search_file(root, entry);
        return go_on;
      });
      if (!go_on) return false;
    }
    return true;
  }

  std::vector<FolderNoteHit> take_hits() { return std::move(hits_); }

 private:
  bool limit_reached() const {
    return hits_.size() >= kHitLimit || examined_ >= kFileLimit ||
           std::chrono::steady_clock::now() > deadline_;
  }

  // False when the hit limit ends the search after this file's text.
  bool search_file(const MountedFolderRoot& root, const VisibleEntry& entry) {
    if (!is_note_file(entry.path)) return true;
    FolderNoteHit found{lossy_utf8(entry.path), entry.name, root.name, 0, ""};
    if (to_lower(entry.name).find(query_) != std::string::npos) hits_.push_back(found);
    ++examined_;
    if (entry.info == nullptr || static_cast<uint64_t>(entry.info->st_size) > kTextSizeLimit) {
      return true;
    }
    // The size check again, in case the file grew since its metadata was read.
    Result<std::string> bytes = read_file(entry.path, kTextSizeLimit);
    if (!bytes.ok()) return true;
    if (std::optional<FolderNoteHit> text_hit = find_text_hit(lossy_utf8(*bytes), query_)) {
      found.line = text_hit->line;
      found.snippet = std::move(text_hit->snippet);
      hits_.push_back(std::move(found));
    }
    return hits_.size() < kHitLimit;
  }

  std::string query_;
  std::chrono::steady_clock::time_point deadline_;
  size_t examined_ = 0;
  std::vector<FolderNoteHit> hits_;
};

}  // namespace

Json folder_note_hit_json(const FolderNoteHit& hit) {
  Json json = Json::object();
  json["path"] = hit.path;
  json["name"] = hit.name;
  json["rootName"] = hit.root_name;
  json["line"] = hit.line;
  json["snippet"] = hit.snippet;
  return json;
}

std::vector<FolderNoteHit> search_folder_notes(const std::vector<MountedFolderRoot>& roots,
                                               std::string_view query,
                                               std::chrono::milliseconds time_limit) {
  std::string prepared = to_lower(trim_white_space(query));
  if (prepared.empty() || roots.empty()) return {};
  NoteSearch search(std::move(prepared), time_limit);
  for (const MountedFolderRoot& root : roots) {
    if (!search.search_root(root)) break;
  }
  return search.take_hits();
}

}  // namespace quirlo
