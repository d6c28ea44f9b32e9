// The workspace archive's entries, counted as its restore counts them, and the pages' images
// carried once each.
#include "commands/archive_entries.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

#include "attachments/file_names.h"
#include "markdown/text_encoding.h"
#include "util/base64.h"
#include "util/files.h"
#include "util/unicode.h"

namespace quirlo {
namespace {

namespace fs = std::filesystem;

// "1 GB", "256 MB", as the import's refusals write them.
std::string size_text(uint64_t bytes) {
  if (bytes >= (uint64_t{1} << 30) && bytes % (uint64_t{1} << 30) == 0)
    return std::to_string(bytes >> 30) + " GB";
  if (bytes >= (uint64_t{1} << 20)) return std::to_string(bytes >> 20) + " MB";
  return std::to_string(bytes >> 10) + " KB";
}

// An image held as a data URL that its file gives back exactly: an image type that a file
// ending names and strict Base64, within the size an archive's image file may have.
struct DataImage {
  std::string_view mime;
  std::string extension;
  std::string bytes;
};

std::optional<DataImage> data_image(std::string_view url) {
  constexpr std::string_view kBase64 = ";base64,";
  if (!url.starts_with("data:image/")) return std::nullopt;
  const size_t marker = url.find(kBase64);
  if (marker == std::string_view::npos) return std::nullopt;
  DataImage image;
  image.mime = url.substr(5, marker - 5);
  // "image/svg+xml" is an ".svg" file; the table's own type must come back from the ending.
  std::string_view subtype = image.mime.substr(6);
  if (subtype.starts_with("x-")) subtype.remove_prefix(2);
  image.extension = std::string(subtype.substr(0, subtype.find('+')));
  if (image_mime_by_extension("." + image.extension) != image.mime) return std::nullopt;
  const std::string_view payload = url.substr(marker + kBase64.size());
  if (payload.size() / 4 * 3 > kMaxArchiveImageBytes) return std::nullopt;
  Result<std::string> bytes = decode_base64(payload, Padding::required);
  if (!bytes.ok()) return std::nullopt;
  image.bytes = std::move(bytes).value();
  return image;
}

// A path in a Markdown link: the characters that would end or change it are escaped.
std::string link_path(std::string_view path) {
  static constexpr std::string_view kEscaped = " ()<>[]%#?\\";
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : path) {
    if (kEscaped.find(c) == std::string_view::npos) {
      out += c;
      continue;
    }
    const auto byte = static_cast<unsigned char>(c);
    out += '%';
    out += kHex[byte >> 4];
    out += kHex[byte & 15];
  }
  return out;
}

// Regular files whose bytes can be read; others are left out.
bool is_readable_file(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  ::close(fd);
  return regular;
}

std::string archive_file_name(const fs::path& path) {
  std::string name = lossy_utf8(path.filename().string());
  for (char& c : name) {
    if (c == '\\' || c == '/') c = '_';
  }
  return name;
}

// The folder's files and, `with_subfolders`, those of its sub-folders at any depth.
void list_folder_files(const fs::path& folder, const std::string& prefix, bool with_subfolders,
                       std::vector<AssetFile>& files) {
  if (!quirlo::is_directory(folder)) return;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    if (with_subfolders && !entry.is_symlink(error) && entry.is_directory(error)) {
      list_folder_files(entry.path(), prefix + archive_file_name(entry.path()) + "/", true, files);
      continue;
    }
    if (!is_readable_file(entry.path())) continue;
    std::error_code size_error;
    const uint64_t size = fs::file_size(entry.path(), size_error);
    files.push_back(
        {prefix + archive_file_name(entry.path()), entry.path(), size_error ? 0 : size});
  }
}

}  // namespace

Status BoundedArchive::check_ahead(const ImportBounds& bounds, uint64_t files, uint64_t bytes) {
  // The archive itself is one more file.
  if (files + 1 > bounds.files) return refused(std::to_string(bounds.files) + " 个文件");
  if (bytes > bounds.bytes) return refused(size_text(bounds.bytes));
  return {};
}

Status BoundedArchive::add_text(std::string_view name, std::string_view text, bool a_file) {
  TRY_STATUS(count(name, text.size(), text.size(), a_file));
  // Page text compresses well even at the quickest level, which keeps the archive near what
  // copying the files would take.
  return zip_.add(name, text, ZipWriter::Method::fast_deflate);
}

Status BoundedArchive::add_bytes(std::string_view name, std::string_view bytes) {
  TRY_STATUS(count(name, bytes.size(), 0));
  return zip_.add(name, bytes, ZipWriter::Method::fast_deflate);
}

Status BoundedArchive::add_file(std::string_view name, const fs::path& path, uint64_t size) {
  TRY_STATUS(count(name, size, 0));
  // Assets are mostly photos and documents that are compressed already: the quickest level
  // keeps a large folder from taking many times what copying it takes.
  return zip_.add_file(name, path, ZipWriter::Method::fast_deflate);
}

Status BoundedArchive::check_whole() const {
  // A restore from a file reads the archive itself as well as what its entries hold.
  if (zip_.size() + directory_ + bytes_ > bounds_.bytes) return refused(size_text(bounds_.bytes));
  return {};
}

Status BoundedArchive::count(std::string_view name, uint64_t bytes, uint64_t text, bool a_file) {
  if (a_file) ++files_;
  bytes_ += bytes;
  text_ += text;
  // Each entry's record in the directory, with room for its zip64 sizes.
  directory_ += 46 + 28 + name.size();
  if (files_ > bounds_.files) return refused(std::to_string(bounds_.files) + " 个文件");
  if (text_ > bounds_.text) return refused(size_text(bounds_.text) + " 文本");
  return check_whole();
}

AppError BoundedArchive::refused(std::string_view what) {
  return AppError::validation("整库归档会超过一次导入能读入的 " + std::string(what) +
                              "，无法完整恢复，所以没有导出");
}

std::vector<AssetFile> list_asset_files(const std::optional<fs::path>& assets) {
  std::vector<AssetFile> files;
  if (!assets) return files;
  list_folder_files(*assets, "assets/", false, files);
  list_folder_files(*assets / "attachments", "assets/attachments/", true, files);
  return files;
}

ArchiveImages::ArchiveImages(BoundedArchive& archive, const std::vector<AssetFile>& assets)
    : archive_(archive) {
  for (const AssetFile& file : assets)
    if (file.name.find('/', 7) == std::string::npos) assets_by_size_[file.size].push_back(&file);
}

Result<ArchiveImages::Carried> ArchiveImages::carry(const std::vector<Block>& blocks) {
  Carried carried(blocks.size());
  for (size_t i = 0; i < blocks.size(); ++i) {
    const Block& block = blocks[i];
    if (block.block_type != "image" || !block.props.url()) continue;
    std::optional<DataImage> image = data_image(*block.props.url());
    if (!image) continue;
    carried[i] = workspace_file(image->mime, image->bytes);
    if (carried[i]) continue;
    std::string path =
        std::string(kArchiveImagesFolder) + sha256_hex(image->bytes) + "." + image->extension;
    if (written_.insert(path).second) TRY_STATUS(archive_.add_bytes(path, image->bytes));
    carried[i] = std::move(path);
  }
  return carried;
}

std::optional<std::string> ArchiveImages::workspace_file(std::string_view mime,
                                                         std::string_view bytes) {
  auto same_size = assets_by_size_.find(bytes.size());
  if (same_size == assets_by_size_.end()) return std::nullopt;
  std::string digest;
  for (const AssetFile* file : same_size->second) {
    // Read back as the type its ending names.
    if (image_mime_by_extension(to_lower(file->name)) != mime) continue;
    auto known = asset_digests_.find(file);
    if (known == asset_digests_.end()) {
      Result<std::string> read = read_file(file->path, bytes.size());
      known = asset_digests_.emplace(file, read.ok() ? sha256_hex(*read) : "").first;
    }
    if (digest.empty()) digest = sha256_hex(bytes);
    if (known->second == digest) return file->name;
  }
  return std::nullopt;
}

void ArchiveImages::name_for_markdown(std::vector<Block>& blocks, const Carried& carried,
                                      std::string_view page_path) {
  std::string up;
  for (char c : page_path)
    if (c == '/') up += "../";
  for (size_t i = 0; i < blocks.size(); ++i) {
    BlockProps& props = blocks[i].props;
    if (carried[i] && props.local_src().value_or("").empty())
      props.set_url(up + link_path(*carried[i]));
  }
}

void ArchiveImages::name_for_record(std::vector<Block>& blocks, const Carried& carried) {
  for (size_t i = 0; i < blocks.size(); ++i)
    if (carried[i]) blocks[i].props.set_url(*carried[i]);
}

}  // namespace quirlo
