// Workspace archives read from memory: entries never touch the disk.
#include <zip.h>

#include <memory>

#include "importer/import_rules.h"
#include "importer/import_sources.h"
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

// At most `cap` bytes of the entry, whatever its header declares.
Result<std::string> read_entry(zip_file_t* file, uint64_t cap) {
  std::string out;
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

// Reads up to min(cap, what the budget has left) + 1 bytes and charges what was read.
Result<std::string> read_charged(zip_file_t* file, uint64_t cap, ImportBudget& budget) {
  const uint64_t left = budget.bytes_left();
  std::string bytes = TRY(read_entry(file, cap < left ? cap : left + 1));
  TRY_STATUS(budget.take(bytes.size()));
  return bytes;
}

}  // namespace

Status import_zip_archive(std::string_view bytes, int depth, CollectedImport& out,
                          ImportBudget& budget) {
  if (depth > kMaxArchiveDepth) return {};
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (source == nullptr) return zip_error(&error);
  std::unique_ptr<zip_t, ArchiveCloser> archive(zip_open_from_source(source, ZIP_RDONLY, &error));
  if (!archive) {
    zip_source_free(source);
    return zip_error(&error);
  }
  zip_error_fini(&error);
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive.get(), i, 0, &stat) != 0 || (stat.valid & ZIP_STAT_NAME) == 0)
      return AppError(ErrorKind::Zip, zip_strerror(archive.get()));
    const std::string name = stat.name;
    if (name.ends_with('/') || name.ends_with('\\')) continue;
    if (name.find("__MACOSX") != std::string::npos) continue;
    std::optional<std::string> path = normalize_import_path(lossy_utf8(name));
    if (!path) continue;
    const std::string lower = to_lower(*path);
    const uint64_t declared = (stat.valid & ZIP_STAT_SIZE) != 0 ? stat.size : 0;
    const bool nested = lower.ends_with(".zip");
    std::optional<std::string_view> mime = image_mime_by_extension(lower);
    if (!nested && !is_importable_file(lower) && !mime) continue;
    if ((nested && declared > kMaxNestedArchiveBytes) || (mime && declared > kMaxImageBytes))
      continue;
    std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(archive.get(), i, 0));
    if (!file) return AppError(ErrorKind::Zip, zip_strerror(archive.get()));
    if (nested) {
      const std::string inner = TRY(read_charged(file.get(), kMaxNestedArchiveBytes, budget));
      TRY_STATUS(import_zip_archive(inner, depth + 1, out, budget));
    } else if (is_importable_file(lower)) {
      const std::string text = TRY(read_charged(file.get(), kMaxArchiveTextBytes, budget));
      out.entries.push_back({*path, lossy_utf8(text)});
    } else {
      const std::string image = TRY(read_charged(file.get(), kMaxImageBytes + 1, budget));
      if (image.size() <= kMaxImageBytes) out.images[lower] = bytes_to_data_url(*mime, image);
    }
  }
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
  for (auto& [key, url] : archive.images)
    images[key.starts_with(lower_prefix) ? key.substr(lower_prefix.size()) : key] = std::move(url);
  archive.images = std::move(images);
}

}  // namespace quirlo
