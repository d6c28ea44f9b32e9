// Zip archives for the exports, in memory or streamed to a file, every entry dated
// 1980-01-01 00:00 so that the same content gives the same bytes. Each entry is compressed and
// written as it is added: only the central directory's records stay until the archive ends.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace quirlo {

class ZipWriter {
 public:
  // `fast_deflate` is the quickest level: for bytes that mostly do not compress (photos), and
  // for the text of a long page, where a better level would take most of the export's time.
  enum class Method { deflate, fast_deflate, store };

  // Into memory; finish_to_memory gives the bytes.
  static Result<ZipWriter> in_memory();
  // Into `path`, written through a temporary sibling of the program's own name, renamed into
  // place when finish_to_file runs: a failed or dropped archive leaves nothing there, a killed
  // one only what the leftover sweep removes.
  static Result<ZipWriter> to_file(const std::filesystem::path& path);

  ZipWriter(ZipWriter&& other) noexcept;
  ZipWriter& operator=(ZipWriter&&) = delete;
  ~ZipWriter();

  // Errors carry the archive writer's text (ErrorKind::Zip), or the system's for the file.
  Status add(std::string_view name, std::string_view bytes, Method method = Method::deflate);
  // The file's bytes are read while the archive is written, a piece at a time.
  Status add_file(std::string_view name, const std::filesystem::path& path,
                  Method method = Method::deflate);

  // The archive's length so far, without the directory that finishing it writes.
  uint64_t size() const { return written_; }

  Result<std::string> finish_to_memory();
  Status finish_to_file();

  // The next piece of an entry's bytes; empty at the end.
  using Reader = std::function<Result<std::string_view>()>;
  struct Deflater;

 private:
  struct Record {
    std::string name;
    uint32_t crc = 0;
    uint64_t compressed = 0;
    uint64_t size = 0;
    uint64_t offset = 0;
    uint16_t method = 0;
  };
  ZipWriter();

  Status add_entry(std::string_view name, Method method, uint64_t size_hint, const Reader& read);
  Status write(std::string_view bytes);
  Status flush();
  Status overwrite(uint64_t at, std::string_view bytes);
  static void put_shared_fields(std::string& out, const Record& record, bool zip64);
  std::string local_header(const Record& record, bool zip64) const;
  Status finish();

  int fd_ = -1;                      // the temporary file of an archive on disk
  std::string memory_;               // the bytes of an archive in memory
  uint64_t written_ = 0;             // the archive's length so far
  std::filesystem::path path_;       // the file an archive on disk is written to
  std::filesystem::path temporary_;  // where it is built first
  std::vector<Record> records_;
  bool failed_ = false;  // a write failed: the archive is incomplete
  std::unique_ptr<Deflater> deflater_;
};

// An archive failure as an export shows it: a validation error with the same message.
AppError as_validation(AppError error);

}  // namespace quirlo
