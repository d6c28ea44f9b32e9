/*
 * Builds a zip archive one entry at a time, in a string or in a temporary file that is renamed at
 * the end. Both ways of adding wrap their source in a reader; add_entry then writes a provisional
 * local header, streams the data behind it and goes back to fill in the checksum and sizes.
 * Archive bytes are appended through write, whose running count supplies the offsets that the
 * central directory needs. A failure while an entry's data is written marks the archive failed,
 * which refuses further entries and finishing. Finishing comes once, after the last entry.
 */
#include "export/zip_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <functional>

#include "util/files.h"

namespace quirlo {
namespace {

// DOS date 0x21 is 1980-01-01; time 0 is midnight.
constexpr uint16_t kDosTime = 0;
constexpr uint16_t kDosDate = 0x21;
constexpr uint16_t kUtf8Names = 0x0800;
constexpr uint16_t kStored = 0;
constexpr uint16_t kDeflated = 8;
// Sizes and offsets from here on are told in the zip64 extra field.
constexpr uint64_t kMax32 = 0xFFFFFFFF;
constexpr uint64_t kMax16 = 0xFFFF;
// A file this large may pass 4 GiB once compressed: its local header makes room for zip64 sizes.
constexpr uint64_t kMayNeedZip64 = 0xFFFF0000;
// The size of a read piece and of the compressor's output buffer; it also keeps lengths well
// within zlib's uInt.
constexpr size_t kChunk = 256 * 1024;
// Bytes of an archive on disk are gathered and written in pieces of about this size.
constexpr size_t kFileBuffer = 1024 * 1024;

// Low byte first, as zip stores its numbers: 0x0403 is written as 03 04.
void put16(std::string& out, uint64_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}
void put32(std::string& out, uint64_t value) {
  put16(out, value & 0xFFFF);
  put16(out, (value >> 16) & 0xFFFF);
}
void put64(std::string& out, uint64_t value) {
  put32(out, value & kMax32);
  put32(out, value >> 32);
}
// 0xFFFFFFFF is the marker for "see the zip64 field", so that value itself already counts as too
// large.
uint64_t clamp32(uint64_t value) { return value >= kMax32 ? kMax32 : value; }

AppError zip_error(const std::string& text) { return AppError(ErrorKind::Zip, text); }

}  // namespace

ZipWriter::ZipWriter() = default;

Result<ZipWriter> ZipWriter::in_memory() { return ZipWriter(); }

Result<ZipWriter> ZipWriter::to_file(const std::filesystem::path& path) {
  ZipWriter writer;
  writer.path_ = path;
  writer.temporary_ = temporary_sibling(path);
  // O_EXCL makes the call fail if the name exists, instead of writing into a file that is already
  // there.
  writer.fd_ = ::open(writer.temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (writer.fd_ < 0) return io_error(errno);
  return writer;
}

ZipWriter::ZipWriter(ZipWriter&& other) noexcept
    : fd_(other.fd_),
      memory_(std::move(other.memory_)),
      written_(other.written_),
      path_(std::move(other.path_)),
      temporary_(std::move(other.temporary_)),
      records_(std::move(other.records_)),
      failed_(other.failed_),
      deflater_(std::move(other.deflater_)) {
  // The destructor closes fd_ and unlinks temporary_, so the moved-from writer must give up both
  // or it would remove the file still being built.
  other.fd_ = -1;
  other.temporary_.clear();
}

ZipWriter::~ZipWriter() {
  // finish_to_file sets fd_ to -1 after closing and clears temporary_ after the rename, so a
  // published archive is left alone here.
  if (fd_ >= 0) ::close(fd_);
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

// An archive on disk keeps its last bytes in memory_ until they pass kFileBuffer.
Status ZipWriter::write(std::string_view bytes) {
  memory_.append(bytes);
  // Counts buffered bytes as well as those on disk. In memory fd_ stays -1, so memory_ is never
  // flushed and holds the whole archive.
  written_ += bytes.size();
  if (fd_ < 0 || memory_.size() < kFileBuffer) return {};
  return flush();
}

Status ZipWriter::flush() {
  for (size_t done = 0; done < memory_.size();) {
    // The system may take fewer bytes than asked, so the loop goes on from what was written.
    ssize_t n = ::write(fd_, memory_.data() + done, memory_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      failed_ = true;
      return io_error(errno);
    }
    done += static_cast<size_t>(n);
  }
  memory_.clear();
  return {};
}

// Replaces bytes already written with the same number of new ones. With 1,500,000 bytes written
// and 200,000 of them buffered, the buffer begins at 1,300,000: a header at 1,400,000 is changed
// in memory, one at 1,200,000 on disk. A header never straddles the two, because it is appended in
// one call and a flush empties the whole buffer. pwrite leaves the file position at the end, where
// the next flush continues.
Status ZipWriter::overwrite(uint64_t at, std::string_view bytes) {
  const uint64_t buffered_from = written_ - memory_.size();
  if (at >= buffered_from) {
    memory_.replace(at - buffered_from, bytes.size(), bytes);
    return {};
  }
  // Only a local header that began before the buffer's last flush.
  if (::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(at)) !=
      static_cast<ssize_t>(bytes.size())) {
    failed_ = true;
    return io_error(errno);
  }
  return {};
}

// What the local and the central header of an entry both tell, from the version it needs to
// its checksum.
void ZipWriter::put_shared_fields(std::string& out, const Record& record, bool zip64) {
  put16(out, zip64 ? 45 : 20);
  put16(out, kUtf8Names);
  put16(out, record.method);
  put16(out, kDosTime);
  put16(out, kDosDate);
  put32(out, record.crc);
}

// Called before the data with zero sizes and again after it with the real ones. Both results must
// have the same length, so zip64 must be the same in both calls.
std::string ZipWriter::local_header(const Record& record, bool zip64) const {
  std::string out;
  put32(out, 0x04034b50);
  put_shared_fields(out, record, zip64);
  put32(out, zip64 ? kMax32 : record.compressed);
  put32(out, zip64 ? kMax32 : record.size);
  put16(out, record.name.size());
  // 20 bytes: a 2-byte id, a 2-byte length and two 8-byte sizes. The extra field puts the
  // uncompressed size first, the reverse of the classic fields above.
  put16(out, zip64 ? 20 : 0);
  out += record.name;
  if (zip64) {
    put16(out, 0x0001);
    put16(out, 16);
    put64(out, record.size);
    put64(out, record.compressed);
  }
  return out;
}

namespace {

// Writes the entry's bytes as they are read, deflated or stored; counts and checks them.
struct EntryData {
  uint32_t crc = 0;
  uint64_t size = 0;
  uint64_t compressed = 0;
};

}  // namespace

// One compressor for every entry of the archive, reset between them: setting one up for each
// small page would cost more than compressing it.
struct ZipWriter::Deflater {
  // zlib's internal state points back to this struct, so it must not move; the writer holds the
  // Deflater by pointer and can itself be moved.
  z_stream stream{};
  int level = 0;  // 0 until set up
  std::string out = std::string(kChunk, '\0');
  ~Deflater() {
    if (level != 0) deflateEnd(&stream);
  }
  Status start(int wanted) {
    if (level == wanted) return deflateReset(&stream) == Z_OK ? Status() : zip_error("Reset");
    if (level != 0) deflateEnd(&stream);
    // Cleared before the new setup, so that if it fails the destructor does not end a stream that
    // was never set up.
    level = 0;
    stream = z_stream{};
    // Negative window bits give raw deflate data without zlib's header and trailer, which is what
    // a zip entry holds.
    if (deflateInit2(&stream, wanted, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
      return zip_error("Malloc failure");
    level = wanted;
    return {};
  }
};

namespace {

// Level 0 stores the bytes.
Result<EntryData> write_entry_data(const ZipWriter::Reader& read, int level,
                                   ZipWriter::Deflater& deflater,
                                   const std::function<Status(std::string_view)>& write) {
  EntryData data;
  data.crc = static_cast<uint32_t>(crc32(0, nullptr, 0));
  if (level != 0) TRY_STATUS(deflater.start(level));
  z_stream& stream = deflater.stream;
  std::string& out = deflater.out;
  for (;;) {
    std::string_view piece = TRY(read());
    data.size += piece.size();
    // A null buffer would restart the checksum.
    if (!piece.empty())
      data.crc = static_cast<uint32_t>(crc32(data.crc, reinterpret_cast<const Bytef*>(piece.data()),
                                             static_cast<uInt>(piece.size())));
    if (level == 0) {
      data.compressed += piece.size();
      if (!piece.empty()) TRY_STATUS(write(piece));
      if (piece.empty()) return data;
      continue;
    }
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
    stream.avail_in = static_cast<uInt>(piece.size());
    // An empty piece is the only end mark, so a reader must not return one before its data is
    // finished.
    const int flush = piece.empty() ? Z_FINISH : Z_NO_FLUSH;
    int code = Z_OK;
    // A full output buffer may mean more is waiting, so deflate is called again even when the
    // output fitted exactly. Once finishing, the loop also runs until the stream reports its end.
    // Leaving it means the piece is used up, and the reader may reuse its buffer.
    do {
      stream.next_out = reinterpret_cast<Bytef*>(out.data());
      stream.avail_out = static_cast<uInt>(out.size());
      code = deflate(&stream, flush);
      if (code == Z_STREAM_ERROR) return zip_error("Compression error");
      size_t produced = out.size() - stream.avail_out;
      data.compressed += produced;
      if (produced > 0) TRY_STATUS(write(std::string_view(out.data(), produced)));
    } while (stream.avail_out == 0 || (flush == Z_FINISH && code != Z_STREAM_END));
    if (piece.empty()) return data;
  }
}

}  // namespace

Status ZipWriter::add_entry(std::string_view name, Method method, uint64_t size_hint,
                            const Reader& read) {
  if (failed_) return zip_error("Write error");
  if (name.size() > kMax16) return zip_error("Invalid argument");
  Record record;
  record.name = std::string(name);
  // Taken before the header is written, so it is the offset where the entry begins.
  record.offset = written_;
  record.method = method == Method::store ? kStored : kDeflated;
  // Decided from the hint, because the header's length is fixed before the data has been read.
  const bool zip64 = size_hint >= kMayNeedZip64;
  TRY_STATUS(write(local_header(record, zip64)));
  const int level = method == Method::store          ? 0
                    : method == Method::fast_deflate ? Z_BEST_SPEED
                                                     : Z_DEFAULT_COMPRESSION;
  if (!deflater_) deflater_ = std::make_unique<Deflater>();
  Result<EntryData> data = write_entry_data(
      read, level, *deflater_, [this](std::string_view bytes) { return write(bytes); });
  // Part of the entry is already in the archive and is not taken back, so the whole archive counts
  // as failed.
  if (!data.ok()) {
    failed_ = true;
    return data.error();
  }
  record.crc = data->crc;
  record.size = data->size;
  record.compressed = data->compressed;
  // The real size can exceed the hint, for example when a file grows while it is read; the header
  // then has no room for zip64 sizes.
  if (!zip64 && (record.size >= kMax32 || record.compressed >= kMax32)) {
    failed_ = true;
    return zip_error("Entry too large");
  }
  TRY_STATUS(overwrite(record.offset, local_header(record, zip64)));
  // Recorded only after its header is complete, so the directory lists finished entries alone.
  records_.push_back(std::move(record));
  return {};
}

Status ZipWriter::add(std::string_view name, std::string_view bytes, Method method) {
  size_t at = 0;
  bool ended = false;
  // 600 KiB come as pieces of 256, 256 and 88 KiB and then an empty one; empty input gives the
  // empty one at once. A further call is an error.
  return add_entry(name, method, bytes.size(), [&]() -> Result<std::string_view> {
    if (at == bytes.size()) {
      if (ended) return zip_error("Read error");
      ended = true;
      return std::string_view();
    }
    std::string_view piece = bytes.substr(at, kChunk);
    at += piece.size();
    return piece;
  });
}

Status ZipWriter::add_file(std::string_view name, const std::filesystem::path& path,
                           Method method) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return io_error(errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0) return io_error(errno);
  std::string buffer(kChunk, '\0');
  // The size is only a hint: reading goes on until read returns 0, which yields the empty piece
  // that ends the entry.
  return add_entry(name, method, static_cast<uint64_t>(info.st_size),
                   [&]() -> Result<std::string_view> {
                     for (;;) {
                       ssize_t n = ::read(fd, buffer.data(), buffer.size());
                       if (n < 0 && errno == EINTR) continue;
                       if (n < 0) return io_error(errno);
                       return std::string_view(buffer.data(), static_cast<size_t>(n));
                     }
                   });
}

// The central directory, with zip64 fields and end records where counts, sizes or offsets pass
// what the classic fields hold.
Status ZipWriter::finish() {
  if (failed_) return zip_error("Write error");
  const uint64_t directory_at = written_;
  for (const Record& record : records_) {
    // Holds just the values that do not fit, in this fixed order. An entry at 5 GiB with small
    // sizes has only its offset here: 8 bytes, or 12 with the field's id and length.
    std::string extra;
    if (record.size >= kMax32) put64(extra, record.size);
    if (record.compressed >= kMax32) put64(extra, record.compressed);
    if (record.offset >= kMax32) put64(extra, record.offset);
    const bool zip64 = !extra.empty();
    std::string out;
    put32(out, 0x02014b50);
    put16(out, 0x0300 | (zip64 ? 45 : 20));  // made on Unix, for its file modes
    put_shared_fields(out, record, zip64);
    put32(out, clamp32(record.compressed));
    put32(out, clamp32(record.size));
    put16(out, record.name.size());
    put16(out, zip64 ? extra.size() + 4 : 0);
    put16(out, 0);  // comment
    put16(out, 0);  // disk
    put16(out, 0);  // internal attributes
    // The upper half holds the Unix mode: a regular file that its owner can write and others can
    // read.
    put32(out, uint64_t{0100644} << 16);
    put32(out, clamp32(record.offset));
    out += record.name;
    if (zip64) {
      put16(out, 0x0001);
      put16(out, extra.size());
      out += extra;
    }
    TRY_STATUS(write(out));
  }
  const uint64_t directory_size = written_ - directory_at;
  const uint64_t count = records_.size();
  std::string end;
  // The limits themselves are the zip64 markers, so an archive of 65,535 entries already needs
  // these records.
  if (count >= kMax16 || directory_at >= kMax32 || directory_size >= kMax32) {
    const uint64_t end64_at = written_;
    put32(end, 0x06064b50);
    // The bytes left in this record after this field: two 2-byte versions, two 4-byte disk numbers
    // and four 8-byte values.
    put64(end, 44);
    put16(end, 0x0300 | 45);
    put16(end, 45);
    put32(end, 0);
    put32(end, 0);
    put64(end, count);
    put64(end, count);
    put64(end, directory_size);
    put64(end, directory_at);
    put32(end, 0x07064b50);
    put32(end, 0);
    // The locator points to the record above, whose offset was taken before any of these bytes
    // were written.
    put64(end, end64_at);
    put32(end, 1);
  }
  put32(end, 0x06054b50);
  put16(end, 0);
  put16(end, 0);
  put16(end, std::min(count, kMax16));
  put16(end, std::min(count, kMax16));
  put32(end, clamp32(directory_size));
  put32(end, clamp32(directory_at));
  put16(end, 0);
  return write(end);
}

// For archives in memory: with one on disk, memory_ would hold only the part not yet flushed.
Result<std::string> ZipWriter::finish_to_memory() {
  TRY_STATUS(finish());
  records_.clear();
  return std::move(memory_);
}

// Each step runs only if those before it succeeded, and the first error is the one returned; the
// file is closed either way. The data is synced before the rename, so that the final name does not
// appear ahead of its contents.
Status ZipWriter::finish_to_file() {
  Status published = finish();
  if (published.ok()) published = flush();
  if (published.ok() && ::fsync(fd_) != 0) published = io_error(errno);
  if (::close(fd_) != 0 && published.ok()) published = io_error(errno);
  fd_ = -1;
  if (published.ok() && ::rename(temporary_.c_str(), path_.c_str()) != 0)
    published = io_error(errno);
  if (!published.ok()) return published;  // the destructor removes the temporary file
  temporary_.clear();
  sync_folder(path_.parent_path());
  return {};
}

AppError as_validation(AppError error) { return AppError::validation(error.message()); }

}  // namespace quirlo
