// Workspace archives read from memory: entries never touch the disk.
#include <unistd.h>
#include <zip.h>

#include <cerrno>

#include <algorithm>
#include <map>
#include <memory>
#include <unordered_set>
#include <vector>

#include "attachments/file_names.h"
#include "db/page_record.h"
#include "importer/import_rules.h"
#include "importer/import_sources.h"
#include "util/files.h"
#include "util/stop_request.h"
#include "util/unicode.h"

namespace quirlo {
namespace {

constexpr int kMaxArchiveDepth = 4;

struct ArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct FileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

AppError zip_error(zip_error_t* error) {
  AppError out(ErrorKind::Zip, zip_error_strerror(error));
  zip_error_fini(error);
  return out;
}

// At most `cap` bytes of the entry, whatever its header declares; the declared size (already
// checked against the budget) sizes the buffer once.
Result<std::string> read_entry(zip_file_t* file, uint64_t cap, uint64_t declared) {
  std::string out;
  out.reserve(static_cast<size_t>(std::min(cap, declared)));
  char buffer[65536];
  while (out.size() < cap) {
    const uint64_t want = std::min<uint64_t>(sizeof buffer, cap - out.size());
    const zip_int64_t n = zip_fread(file, buffer, want);
    if (n < 0) return AppError::io(zip_error_strerror(zip_file_get_error(file)));
    if (n == 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  return out;
}

// Reads up to min(cap, what the budget has left) + 1 bytes and charges what was read, so an
// entry whose header under-declares its size is stopped as soon as it passes the budget.
Result<std::string> read_charged(zip_file_t* file, uint64_t cap, uint64_t declared,
                                 ImportBudget& budget, bool a_file = true) {
  const uint64_t left = budget.bytes_left();
  std::string bytes = TRY(read_entry(file, cap < left ? cap : left + 1, declared));
  TRY_STATUS(a_file ? budget.take(bytes.size()) : budget.charge(bytes.size()));
  return bytes;
}

enum class EntryKind { nested, text, image, asset, record };

// An entry the import reads, as the archive's directory describes it.
struct PlannedEntry {
  zip_uint64_t index = 0;
  std::string path;
  std::string lower;
  EntryKind kind = EntryKind::text;
  uint64_t declared = 0;
  bool image = false;  // an asset that pages may also show as an image
  uint64_t image_cap = kMaxImageBytes;
  // A page's record beside its Markdown is no file of its own: it goes with the page.
  bool a_file = true;
};

// "assets/<name>" and "assets/attachments/<path>", the files a workspace archive carries.
std::optional<std::string> asset_path(std::string_view path) {
  if (!path.starts_with("assets/")) return std::nullopt;
  std::string_view rest = path.substr(7);
  if (!rest.starts_with("attachments/") && rest.find('/') != std::string_view::npos)
    return std::nullopt;
  return std::string(rest);
}

// What the archive's directory says of each entry, in its order.
Result<std::vector<zip_stat_t>> entry_stats(zip_t* archive) {
  std::vector<zip_stat_t> stats(
      static_cast<size_t>(std::max<zip_int64_t>(0, zip_get_num_entries(archive, 0))));
  for (size_t i = 0; i < stats.size(); ++i) {
    zip_stat_init(&stats[i]);
    if (zip_stat_index(archive, i, 0, &stats[i]) != 0 || (stats[i].valid & ZIP_STAT_NAME) == 0)
      return AppError(ErrorKind::Zip, zip_strerror(archive));
  }
  return stats;
}

// The path an entry is read under, or nothing when the import passes it over ("__MACOSX", the
// names a folder import passes over, rejected paths). In a workspace archive of this program
// (one that carries page records) the pages' files and the assets are named after titles and
// names the user chose, so every such name is kept; the "._" companions macOS adds are not.
class EntryPaths {
 public:
  explicit EntryPaths(const std::vector<zip_stat_t>& stats) {
    for (const zip_stat_t& stat : stats) {
      std::optional<std::string> path = titled(stat.name);
      if (path && path->ends_with(kPageRecordEnding))
        recorded_.insert(path->substr(0, path->size() - kPageRecordEnding.size()));
    }
  }
  bool own() const { return !recorded_.empty(); }

  std::optional<std::string> operator()(std::string_view name) const {
    if (std::optional<std::string> path = titled(name); path && carried(*path)) return path;
    if (name.find("__MACOSX") != std::string_view::npos) return std::nullopt;
    std::optional<std::string> path = normalize_import_path(lossy_utf8(name));
    if (!path || has_skipped_import_name(*path)) return std::nullopt;
    return path;
  }

 private:
  static std::optional<std::string> titled(std::string_view name) {
    std::optional<std::string> path = normalize_import_path(lossy_utf8(name), true);
    if (!path) return path;
    const size_t slash = path->rfind('/');
    if (path->substr(slash == std::string::npos ? 0 : slash + 1).starts_with("._"))
      return std::nullopt;
    return path;
  }
  // A page's record, its Markdown or table, or a file of the assets.
  bool carried(const std::string& path) const {
    if (!own()) return false;
    if (path.ends_with(kPageRecordEnding) || path.starts_with("assets/")) return true;
    const size_t dot = path.rfind('.');
    const std::string_view ending = std::string_view(path).substr(dot + 1);
    return dot != std::string::npos && (ending == "md" || ending == "csv") &&
           recorded_.contains(path.substr(0, dot));
  }

  std::unordered_set<std::string> recorded_;  // the pages' paths without their endings
};

// The entries worth reading, in the archive's order; folder entries, names passed over, other
// kinds and images or archives declared over their limits are left out.
Result<std::vector<PlannedEntry>> plan_entries(zip_t* archive, int depth) {
  std::vector<PlannedEntry> planned;
  const std::vector<zip_stat_t> stats = TRY(entry_stats(archive));
  const EntryPaths paths(stats);
  const bool own = paths.own();
  for (size_t i = 0; i < stats.size(); ++i) {
    const zip_stat_t& stat = stats[i];
    const std::string_view name = stat.name;
    if (name.ends_with('/') || name.ends_with('\\')) continue;
    std::optional<std::string> path = paths(name);
    if (!path) continue;
    PlannedEntry entry{static_cast<zip_uint64_t>(i), *path, to_lower(*path)};
    entry.declared = (stat.valid & ZIP_STAT_SIZE) != 0 ? stat.size : 0;
    // The images this program's archive carries for its pages may be as large as a page holds
    // them.
    if (own && depth == 0 && entry.path.starts_with("assets/"))
      entry.image_cap = kMaxArchiveImageBytes;
    if (depth == 0 && asset_path(entry.path)) {
      entry.kind = EntryKind::asset;
      entry.image = image_mime_by_extension(entry.lower) && entry.declared <= entry.image_cap;
    } else if (entry.path.ends_with(kPageRecordEnding)) {
      if (entry.declared > kMaxPageRecordBytes) continue;
      entry.kind = EntryKind::record;
    } else if (entry.lower.ends_with(".zip")) {
      if (entry.declared > kMaxNestedArchiveBytes) continue;
      entry.kind = EntryKind::nested;
    } else if (is_importable_file(entry.lower)) {
      if (entry.declared > kMaxPageTextBytes) return page_text_too_large(entry.path);
      entry.kind = EntryKind::text;
    } else if (image_mime_by_extension(entry.lower)) {
      if (entry.declared > entry.image_cap) continue;
      entry.kind = EntryKind::image;
    } else {
      continue;
    }
    planned.push_back(std::move(entry));
  }
  std::unordered_set<std::string_view> pages;
  for (const PlannedEntry& entry : planned)
    if (entry.kind == EntryKind::text && entry.path.ends_with(".md"))
      pages.insert(std::string_view(entry.path).substr(0, entry.path.size() - 3));
  for (PlannedEntry& entry : planned) {
    if (entry.kind == EntryKind::record)
      entry.a_file = !pages.contains(
          std::string_view(entry.path).substr(0, entry.path.size() - kPageRecordEnding.size()));
  }
  return planned;
}

// An archive and the bytes it reads from, shared by the readers of its images.
struct OpenArchive {
  std::string bytes;
  std::unique_ptr<zip_t, ArchiveCloser> zip;
};

Result<std::shared_ptr<OpenArchive>> open_archive(std::string bytes) {
  auto archive = std::make_shared<OpenArchive>();
  archive->bytes = std::move(bytes);
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source =
      zip_source_buffer_create(archive->bytes.data(), archive->bytes.size(), 0, &error);
  if (source == nullptr) return zip_error(&error);
  archive->zip.reset(zip_open_from_source(source, ZIP_RDONLY, &error));
  if (!archive->zip) {
    zip_source_free(source);
    return zip_error(&error);
  }
  zip_error_fini(&error);
  return archive;
}

// Reads the image entry when a page shows it.
ImportImage archive_image(std::shared_ptr<OpenArchive> archive, const PlannedEntry& entry) {
  return ImportImage(
      [archive = std::move(archive), index = entry.index, declared = entry.declared,
       cap = entry.image_cap,
       mime = *image_mime_by_extension(entry.lower)]() -> std::optional<std::string> {
        std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(archive->zip.get(), index, 0));
        if (!file) return std::nullopt;
        Result<std::string> image = read_entry(file.get(), cap + 1, declared);
        if (!image.ok() || image->size() > cap) return std::nullopt;
        return bytes_to_data_url(mime, *image);
      });
}

// Streams the asset entry into a file when the import writes the workspace's assets.
ArchiveAsset archive_asset(std::shared_ptr<OpenArchive> archive, const PlannedEntry& entry) {
  return ArchiveAsset{
      *asset_path(entry.path),
      [archive = std::move(archive), index = entry.index](int fd, ImportBudget& budget) -> Status {
        std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(archive->zip.get(), index, 0));
        if (!file) return AppError(ErrorKind::Zip, zip_strerror(archive->zip.get()));
        char buffer[65536];
        while (true) {
          if (process_stop_requested()) return AppError::plain(kStoppedText);
          const zip_int64_t n = zip_fread(file.get(), buffer, sizeof buffer);
          if (n < 0) return AppError::io(zip_error_strerror(zip_file_get_error(file.get())));
          if (n == 0) return {};
          TRY_STATUS(budget.charge(static_cast<uint64_t>(n)));
          for (zip_int64_t done = 0; done < n;) {
            const ssize_t wrote = ::write(fd, buffer + done, static_cast<size_t>(n - done));
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote < 0) return io_error(errno);
            done += wrote;
          }
        }
      }};
}

// Each page's record goes with the Markdown entry it was written beside.
void attach_page_records(std::map<std::string, std::string>& records, CollectedImport& out) {
  if (records.empty()) return;
  for (ImportEntry& entry : out.entries) {
    if (!entry.from_archive || !entry.relative_path.ends_with(".md")) continue;
    auto record = records.find(entry.relative_path.substr(0, entry.relative_path.size() - 3));
    if (record == records.end()) continue;
    entry.record = std::move(record->second);
    records.erase(record);
  }
}

}  // namespace

Status import_zip_archive(std::string bytes, int depth, CollectedImport& out,
                          ImportBudget& budget) {
  if (depth > kMaxArchiveDepth) return {};
  std::shared_ptr<OpenArchive> opened = TRY(open_archive(std::move(bytes)));
  zip_t* archive = opened->zip.get();
  const std::vector<PlannedEntry> planned = TRY(plan_entries(archive, depth));
  // What the archive declares is refused before anything is inflated.
  uint64_t declared = 0;
  uint64_t declared_text = 0;
  uint64_t files = 0;
  for (const PlannedEntry& entry : planned) {
    declared += entry.declared;
    if (entry.a_file) ++files;
    if (entry.kind == EntryKind::text || entry.kind == EntryKind::record)
      declared_text += entry.declared;
  }
  TRY_STATUS(budget.check(declared, files));
  TRY_STATUS(budget.check_text(declared_text));
  std::map<std::string, std::string> records;  // by the page's path without ".md"
  for (const PlannedEntry& entry : planned) {
    if (process_stop_requested()) return AppError::plain(kStoppedText);
    if (entry.kind == EntryKind::asset) {
      // Counted as a file and by its declared size above; its bytes as they are written.
      TRY_STATUS(budget.take(0));
      out.assets.push_back(archive_asset(opened, entry));
      if (entry.image) out.images.insert_or_assign(entry.lower, archive_image(opened, entry));
      continue;
    }
    if (entry.kind == EntryKind::image) {
      // Counted as a file and by its declared size above; read only if a page shows it.
      TRY_STATUS(budget.take(0));
      out.images.insert_or_assign(entry.lower, archive_image(opened, entry));
      continue;
    }
    std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(archive, entry.index, 0));
    if (!file) return AppError(ErrorKind::Zip, zip_strerror(archive));
    if (entry.kind == EntryKind::nested) {
      std::string inner =
          TRY(read_charged(file.get(), kMaxNestedArchiveBytes, entry.declared, budget));
      TRY_STATUS(import_zip_archive(std::move(inner), depth + 1, out, budget));
    } else if (entry.kind == EntryKind::record) {
      // A record cut short is no record: the page is then read from its Markdown.
      std::string text = TRY(
          read_charged(file.get(), kMaxPageRecordBytes + 1, entry.declared, budget, entry.a_file));
      if (text.size() <= kMaxPageRecordBytes) {
        TRY_STATUS(budget.hold_text(text.size()));
        records[entry.path.substr(0, entry.path.size() - kPageRecordEnding.size())] =
            std::move(text);
      }
    } else {
      // Read whole up to the page limit: a page is never kept cut short, and an entry whose
      // header under-declares its size is refused once it passes the limit.
      std::string bytes =
          TRY(read_charged(file.get(), kMaxPageTextBytes + 1, entry.declared, budget));
      if (bytes.size() > kMaxPageTextBytes) return page_text_too_large(entry.path);
      std::string text = decode_import_text(bytes, entry.path, out);
      if (text.size() > bytes.size()) TRY_STATUS(budget.charge(text.size() - bytes.size()));
      TRY_STATUS(budget.hold_text(text.size()));
      out.entries.push_back({entry.path, std::move(text), true});
    }
  }
  attach_page_records(records, out);
  return {};
}

void strip_export_wrapper_folder(CollectedImport& archive) {
  if (archive.entries.empty()) return;
  std::string first;
  for (const ImportEntry& entry : archive.entries) {
    const size_t slash = entry.relative_path.find('/');
    if (slash == std::string::npos) return;
    const std::string segment = entry.relative_path.substr(0, slash);
    if (!segment.starts_with("Export-") || (!first.empty() && segment != first)) return;
    first = segment;
  }
  const std::string prefix = first + "/";
  for (ImportEntry& entry : archive.entries) entry.relative_path.erase(0, prefix.size());
  const std::string lower_prefix = to_lower(prefix);
  ImportImageMap images;
  for (auto& [key, image] : archive.images)
    images.insert_or_assign(key.starts_with(lower_prefix) ? key.substr(lower_prefix.size()) : key,
                            std::move(image));
  archive.images = std::move(images);
}

}  // namespace quirlo
