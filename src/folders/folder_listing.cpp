// One level of a mounted folder: which entries show, what kind each is, and their order.
#include <sys/stat.h>

#include <algorithm>
#include <array>

#include "folders/folder_walk.h"
#include "markdown/text_paths.h"
#include "util/files.h"
#include "util/unicode.h"

namespace quirlo {
namespace {

namespace fs = std::filesystem;

// Folders that hold tooling or system data rather than notes.
constexpr std::array<std::string_view, 5> kSkippedFolders = {
    "node_modules", "__pycache__", "$recycle.bin", "system volume information", ".git"};

// Only the name is lower-cased, so the table must hold lower-case names: "Node_Modules" matches
// "node_modules".
bool is_skipped_folder(std::string_view name) {
  std::string lower = ascii_lower(name);
  return std::find(kSkippedFolders.begin(), kSkippedFolders.end(), lower) != kSkippedFolders.end();
}

// The order of the tests decides. A folder called "notes.md" is "dir", and an extension that
// passed both file tests would be "note".
std::string folder_entry_kind(std::string_view path, bool is_dir) {
  if (is_dir) return "dir";
  if (is_markdown_extension(path)) return "note";
  if (is_text_file_extension(path)) return "text";
  return "other";
}

// Milliseconds since 1970; 0 for earlier times.
uint64_t modified_ms(const struct stat& info) {
  // Without this, the cast below would turn a negative time into a huge one.
  if (info.st_mtim.tv_sec < 0) return 0;
  // For 1,700,000,000 s and 123,456,789 ns this gives 1700000000123; the rest of the millisecond
  // is cut off, not rounded.
  return static_cast<uint64_t>(info.st_mtim.tv_sec) * 1000 +
         static_cast<uint64_t>(info.st_mtim.tv_nsec) / 1'000'000;
}

// A null `info` means the target of a link could not be read, and size and time then keep their
// defaults. The shown path is made valid UTF-8, while extension and kind come from the raw path.
// Folders get no extension or size.
FolderEntry make_entry(std::string name, const std::string& path, bool is_dir,
                       const struct stat* info) {
  FolderEntry entry;
  entry.name = std::move(name);
  entry.path = lossy_utf8(path);
  entry.is_dir = is_dir;
  if (!is_dir) {
    entry.ext = lowercase_extension(path);
    if (info != nullptr) entry.size = static_cast<uint64_t>(info->st_size);
  }
  if (info != nullptr) entry.modified_ms = modified_ms(*info);
  entry.kind = folder_entry_kind(path, is_dir);
  return entry;
}

// A name cut into digit runs (compared by value) and other runs (compared lower-cased).
struct NameRun {
  bool number = false;
  std::string text;             // the digits, or the lower-cased text
  unsigned __int128 value = 0;  // saturates
};

// "img12.png" becomes the runs "img", 12 and ".png", so that img2 can sort before img12.
std::vector<NameRun> natural_name_key(std::string_view name) {
  std::vector<NameRun> runs;
  size_t i = 0;
  while (i < name.size()) {
    bool digit = name[i] >= '0' && name[i] <= '9';
    // The character at `i` always matches its own class, so `end` moves at least one step and the
    // outer loop cannot stall.
    size_t end = i;
    while (end < name.size() && (name[end] >= '0' && name[end] <= '9') == digit) ++end;
    std::string_view piece = name.substr(i, end - i);
    NameRun run;
    run.number = digit;
    if (digit) {
      run.text = piece;
      constexpr unsigned __int128 kMax = ~static_cast<unsigned __int128>(0);
      for (char c : piece) {
        unsigned d = static_cast<unsigned>(c - '0');
        // The limit is tested before multiplying, since value * 10 + d could wrap. Once at kMax
        // the value stays there, and run_less then orders such numbers by their digits.
        run.value = run.value > (kMax - d) / 10 ? kMax : run.value * 10 + d;
      }
    } else {
      // Character by character, so no letter's mapping depends on its neighbours.
      for (char32_t c : to_code_points(piece)) {
        std::string one;
        append_utf8(one, c);
        run.text += to_lower(one);
      }
    }
    runs.push_back(std::move(run));
    i = end;
  }
  return runs;
}

// Numbers come before text. Equal values fall through to the digits themselves, so "007" precedes
// "7" and the two never count as the same.
bool run_less(const NameRun& a, const NameRun& b) {
  if (a.number != b.number) return a.number;
  if (a.number && a.value != b.value) return a.value < b.value;
  return a.text < b.text;
}

// When one key is the start of the other, the shorter comes first: "file" before "file2".
bool key_less(const std::vector<NameRun>& a, const std::vector<NameRun>& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), run_less);
}

// list_folder_entries fills this by position in braces, so the field order must match there.
// `position` is the place in the walk and settles ties.
struct SortedEntry {
  bool file = false;
  std::vector<NameRun> key;
  size_t position = 0;
  FolderEntry entry;
};

// The root already ends in a slash; without this case its entries would start with "//".
std::string joined(const std::string& folder, std::string_view name) {
  if (folder == "/") return "/" + std::string(name);
  return folder + "/" + std::string(name);
}

}  // namespace

// The callback returns false to stop early, which still counts as success. The `info` it receives
// points to locals of this loop and must not be kept after the call.
Status visit_visible_entries(const std::string& folder,
                             const std::function<bool(VisibleEntry&)>& visit) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return io_error(ec);
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    // The path is built from the raw bytes so that the system calls find the entry even when its
    // name is not valid UTF-8. The repaired name serves for display and for the name checks.
    std::string raw = it->path().filename().native();
    std::string name = lossy_utf8(raw);
    if (is_hidden_entry_name(name)) continue;
    std::string path = joined(folder, raw);
    struct stat own {};
    // lstat does not follow links, which is how a link is told from its target. An entry that has
    // vanished since it was read is passed over.
    if (::lstat(path.c_str(), &own) != 0) continue;
    bool link = S_ISLNK(own.st_mode);
    struct stat target {};
    bool target_read = link && ::stat(path.c_str(), &target) == 0;
    // A link counts as a folder only if its target can be read and is one, so a broken link is
    // treated as a file.
    bool is_dir = link ? target_read && S_ISDIR(target.st_mode) : S_ISDIR(own.st_mode);
    if (is_dir && is_skipped_folder(name)) continue;
    // Name and path are moved out here, so the skip test has to come before this line.
    VisibleEntry visible{std::move(name), std::move(path), is_dir,
                         link ? (target_read ? &target : nullptr) : &own};
    if (!visit(visible)) break;
  }
  return {};
}

Json folder_entry_json(const FolderEntry& entry) {
  Json json = Json::object();
  json["name"] = entry.name;
  json["path"] = entry.path;
  json["isDir"] = entry.is_dir;
  json["ext"] = entry.ext;
  json["size"] = entry.size;
  json["modifiedMs"] = entry.modified_ms;
  json["kind"] = entry.kind;
  return json;
}

bool is_hidden_entry_name(std::string_view name) {
  // Calling front() on an empty name would be undefined, so this test comes first.
  if (name.empty()) return false;
  if (name.front() == '.' || name.front() == '~') return true;
  return ascii_lower(name) == "desktop.ini";
}

// Emptiness is checked first, so a blank argument gets its own message instead of "not found".
// Callers must go on with the returned path, not with the argument.
Result<std::string> resolve_folder_path(std::string_view argument) {
  std::string cleaned = clean_path_argument(argument);
  if (cleaned.empty()) return AppError::validation("文件夹路径为空");
  if (!is_directory(cleaned)) return AppError::not_found("文件夹不存在或已被移动：" + cleaned);
  return cleaned;
}

Result<FolderListing> list_folder_entries(std::string_view argument) {
  FolderListing listing;
  listing.path = TRY(resolve_folder_path(argument));
  std::vector<SortedEntry> collected;
  TRY_STATUS(visit_visible_entries(listing.path, [&](VisibleEntry& visible) {
    // The test comes before adding, so `truncated` is set only when one more visible entry turns
    // up: exactly the limit is still a full listing. What is kept depends on the order of the
    // walk, because sorting happens later.
    if (collected.size() == kMaxFolderEntries) {
      listing.truncated = true;
      return false;
    }
    // Braces evaluate from left to right, so the key is built from the name before make_entry
    // moves it away. Changing the field order could leave the key empty.
    SortedEntry sorted{
        !visible.is_dir, natural_name_key(visible.name), collected.size(),
        make_entry(std::move(visible.name), visible.path, visible.is_dir, visible.info)};
    collected.push_back(std::move(sorted));
    return true;
  }));

  // std::sort does not keep the order of equal items. Names such as "File" and "file" have equal
  // keys, and the position gives them a definite order.
  std::sort(collected.begin(), collected.end(), [](const SortedEntry& a, const SortedEntry& b) {
    if (a.file != b.file) return !a.file;
    if (key_less(a.key, b.key)) return true;
    if (key_less(b.key, a.key)) return false;
    return a.position < b.position;
  });
  listing.entries.reserve(collected.size());
  for (SortedEntry& sorted : collected) listing.entries.push_back(std::move(sorted.entry));
  return listing;
}

// stat follows links, so a broken link gives nothing here, although a listing shows it.
std::optional<FolderEntry> folder_entry_for_path(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  std::optional<std::string_view> name = path_file_name(path.native());
  if (!name) return std::nullopt;
  return make_entry(lossy_utf8(*name), path.native(), S_ISDIR(info.st_mode), &info);
}

}  // namespace quirlo
