// Zip archives for the exports, in memory or streamed to a file, every entry dated
// 1980-01-01 00:00 so that the same content gives the same bytes.
#pragma once

#include <deque>
#include <filesystem>
#include <string>
#include <string_view>

#include "util/error.h"

typedef struct zip zip_t;
typedef struct zip_source zip_source_t;

namespace quirlo {

class ZipWriter {
 public:
  // `fast_deflate` is the quickest level: for bytes that mostly do not compress (photos), and
  // for the text of a long page, where a better level would take most of the export's time.
  enum class Method { deflate, fast_deflate, store };

  // Into memory; finish_to_memory gives the bytes.
  static Result<ZipWriter> in_memory();
  // Into `path`, written through a temporary sibling of the program's own name when
  // finish_to_file runs: a failed or dropped archive leaves nothing there, a killed one only
  // what the leftover sweep removes.
  static Result<ZipWriter> to_file(const std::filesystem::path& path);

  ZipWriter(ZipWriter&& other) noexcept;
  ZipWriter& operator=(ZipWriter&&) = delete;
  ~ZipWriter();

  // Errors carry the archive writer's text (ErrorKind::Zip).
  Status add(std::string_view name, std::string bytes, Method method = Method::deflate);
  // The file's bytes are read while the archive is written, not before.
  Status add_file(std::string_view name, const std::filesystem::path& path,
                  Method method = Method::deflate);

  Result<std::string> finish_to_memory();
  Status finish_to_file();

 private:
  ZipWriter(zip_t* archive, zip_source_t* memory) : archive_(archive), memory_(memory) {}
  Status add_source(std::string_view name, zip_source_t* source, Method method);

  zip_t* archive_ = nullptr;
  zip_source_t* memory_ = nullptr;   // the buffer an in-memory archive is written to
  std::filesystem::path path_;       // the file an archive on disk is written to
  std::filesystem::path temporary_;  // where it is built first
  std::deque<std::string> kept_;     // entry bytes must live until the archive is written
};

}  // namespace quirlo
