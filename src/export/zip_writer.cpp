#include "export/zip_writer.h"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include "util/files.h"

namespace quirlo {
namespace {

// DOS date 0x21 is 1980-01-01; time 0 is midnight. Set directly: the mtime setter goes
// through local time.
constexpr zip_uint16_t kDosTime = 0;
constexpr zip_uint16_t kDosDate = 0x21;

AppError zip_failure(zip_error_t* error) {
  AppError out(ErrorKind::Zip, zip_error_strerror(error));
  zip_error_fini(error);
  return out;
}

AppError archive_failure(zip_t* archive) {
  return AppError(ErrorKind::Zip, zip_error_strerror(zip_get_error(archive)));
}

// The archive writer builds a file in "<its path>.XXXXXX" on close and renames it to its path,
// which is itself the program's temporary name here: what a killed export leaves beside the
// chosen file is one of the program's own temporaries, swept by name.
constexpr size_t kLibraryTemporarySuffix = 7;

}  // namespace

Result<ZipWriter> ZipWriter::in_memory() {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* memory = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (memory == nullptr) return zip_failure(&error);
  zip_t* archive = zip_open_from_source(memory, ZIP_TRUNCATE, &error);
  if (archive == nullptr) {
    zip_source_free(memory);
    return zip_failure(&error);
  }
  // Kept so that its bytes can be read after the archive is closed.
  zip_source_keep(memory);
  zip_error_fini(&error);
  return ZipWriter(archive, memory);
}

Result<ZipWriter> ZipWriter::to_file(const std::filesystem::path& path) {
  int code = 0;
  const std::filesystem::path temporary = temporary_sibling(path, kLibraryTemporarySuffix);
  zip_t* archive = zip_open(temporary.c_str(), ZIP_CREATE | ZIP_EXCL, &code);
  if (archive == nullptr) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    return zip_failure(&error);
  }
  ZipWriter writer(archive, nullptr);
  writer.path_ = path;
  writer.temporary_ = temporary;
  return writer;
}

ZipWriter::ZipWriter(ZipWriter&& other) noexcept
    : archive_(other.archive_),
      memory_(other.memory_),
      path_(std::move(other.path_)),
      temporary_(std::move(other.temporary_)),
      kept_(std::move(other.kept_)) {
  other.archive_ = nullptr;
  other.memory_ = nullptr;
}

ZipWriter::~ZipWriter() {
  if (archive_ != nullptr) zip_discard(archive_);
  if (memory_ != nullptr) zip_source_free(memory_);
}

Status ZipWriter::add_source(std::string_view name, zip_source_t* source, Method method) {
  zip_int64_t index = zip_file_add(archive_, std::string(name).c_str(), source, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    zip_source_free(source);
    return archive_failure(archive_);
  }
  auto at = static_cast<zip_uint64_t>(index);
  const zip_int32_t compression = method == Method::store ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
  const zip_uint32_t level = method == Method::fast_deflate ? 1 : 0;
  if (zip_set_file_compression(archive_, at, compression, level) != 0 ||
      zip_file_set_dostime(archive_, at, kDosTime, kDosDate, 0) != 0)
    return archive_failure(archive_);
  return {};
}

Status ZipWriter::add(std::string_view name, std::string bytes, Method method) {
  const std::string& kept = kept_.emplace_back(std::move(bytes));
  zip_source_t* source = zip_source_buffer(archive_, kept.data(), kept.size(), 0);
  if (source == nullptr) return archive_failure(archive_);
  return add_source(name, source, method);
}

Status ZipWriter::add_file(std::string_view name, const std::filesystem::path& path,
                           Method method) {
  zip_source_t* source = zip_source_file(archive_, path.c_str(), 0, -1);
  if (source == nullptr) return archive_failure(archive_);
  return add_source(name, source, method);
}

Result<std::string> ZipWriter::finish_to_memory() {
  if (zip_close(archive_) != 0) return archive_failure(archive_);
  archive_ = nullptr;
  kept_.clear();
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_source_stat(memory_, &stat) != 0 || zip_source_open(memory_) != 0)
    return AppError(ErrorKind::Zip, zip_error_strerror(zip_source_error(memory_)));
  std::string bytes(stat.size, '\0');
  zip_int64_t read = zip_source_read(memory_, bytes.data(), stat.size);
  zip_source_close(memory_);
  if (read < 0 || static_cast<zip_uint64_t>(read) != stat.size)
    return AppError(ErrorKind::Zip, zip_error_strerror(zip_source_error(memory_)));
  return bytes;
}

Status ZipWriter::finish_to_file() {
  // The writer leaves no file for an archive without entries; an empty archive is only its
  // end record.
  const bool empty = zip_get_num_entries(archive_, 0) == 0;
  if (zip_close(archive_) != 0) return archive_failure(archive_);
  archive_ = nullptr;
  kept_.clear();
  if (empty) return write_file_atomic(path_, std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  Status published;
  int fd = ::open(temporary_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    published = io_error(errno);
  } else {
    if (::fsync(fd) != 0) published = io_error(errno);
    ::close(fd);
  }
  if (published.ok() && ::rename(temporary_.c_str(), path_.c_str()) != 0)
    published = io_error(errno);
  if (!published.ok()) {
    ::unlink(temporary_.c_str());
    return published;
  }
  sync_folder(path_.parent_path());
  return {};
}

}  // namespace quirlo
