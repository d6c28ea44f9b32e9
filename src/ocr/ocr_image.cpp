/*
 * Turns an image named by a data URL, a web address or a local path into plain text by handing a
 * temporary copy to an external recogniser. recognise_image_text drives the steps: image_bytes
 * obtains the content, image_extension picks a name ending from its first bytes,
 * write_private_file stores it, run_recogniser starts the program, and clean_recognised_text
 * tidies what was printed. The steps share no state, and the temporary file lasts from the write
 * to the unlink. Failures come back as Result values carrying the message to show.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "ocr/ocr.h"
#include "util/base64.h"
#include "util/files.h"
#include "util/program.h"
#include "util/random.h"
#include "util/unicode.h"
#include "web/web.h"

namespace quirlo {
namespace {

using namespace std::chrono_literals;

constexpr size_t kMaxImageBytes = 26'214'400;
constexpr size_t kMaxRecognisedBytes = static_cast<size_t>(8) << 20;

AppError fail(std::string message) { return AppError::plain(std::move(message)); }

// Covers CJK punctuation and kana, the main ideograph block, and the full-width and half-width
// forms. Hangul syllables lie outside these ranges, so Korean words keep their spaces.
bool is_east_asian(char32_t c) {
  return (c >= 0x3000 && c <= 0x30FF) || (c >= 0x4E00 && c <= 0x9FFF) ||
         (c >= 0xFF00 && c <= 0xFFEF);
}

std::string clean_line(std::u32string_view line) {
  std::u32string out;
  for (size_t i = 0; i < line.size(); ++i) {
    char32_t c = line[i];
    if (c != U' ') {
      out.push_back(c);
      continue;
    }
    if (!out.empty() && out.back() == U' ') continue;
    if (!out.empty() && is_east_asian(out.back())) {
      // Looks past the whole run of spaces. Dropping one leaves out.back() unchanged, so the other
      // spaces of the run meet the same test and go too: "你  好" becomes "你好", while "价格 100" keeps
      // its space because a digit follows.
      size_t next = line.find_first_not_of(U' ', i);
      if (next != std::u32string_view::npos && is_east_asian(line[next])) continue;
    }
    out.push_back(c);
  }
  return std::string(trim_white_space(from_code_points(out)));
}

Result<std::string> download_image(std::string_view url) {
  HttpOutcome outcome = browser_get(url, BrowserFetch{5s, 20s, 5, kMaxImageBytes, {}});
  if (request_failed(outcome)) return fail("下载图片失败：" + request_failure_text(url, outcome));
  return outcome.response().body;
}

// The "data:" prefix is matched in lower case; "DATA:" falls through and is tried as a file name.
// The media type is not examined: whatever follows the first comma must be padded Base64. An empty
// payload passes here and is refused by recognise_image_text.
Result<std::string> image_bytes(std::string_view src) {
  if (src.starts_with("data:")) {
    size_t comma = src.find(',');
    if (comma == std::string_view::npos) return fail("图片数据格式不对");
    Result<std::string> bytes =
        decode_base64(trim_white_space(src.substr(comma + 1)), Padding::required);
    if (!bytes.ok()) return fail("图片数据格式不对");
    return std::move(*bytes);
  }
  if (is_http_url(src)) return download_image(src);
  // Only a regular file: a FIFO or device named here must not hold the call.
  Result<std::string> bytes = read_file(std::filesystem::path(std::string(src)), kMaxImageBytes);
  if (!bytes.ok()) return fail("找不到图片文件");
  return std::move(*bytes);
}

std::string_view image_extension(std::string_view bytes) {
  if (bytes.starts_with("\xFF\xD8")) return "jpg";
  if (bytes.starts_with("GIF8")) return "gif";
  // Thirteen bytes are required, one more than the header, so a bare "RIFF1234WEBP" falls through
  // to "png", the answer for unknown content too.
  if (bytes.size() >= 13 && bytes.substr(8, 4) == "WEBP") return "webp";
  if (bytes.starts_with("BM")) return "bmp";
  return "png";
}

std::filesystem::path temp_folder() {
  const char* dir = std::getenv("TMPDIR");
  return dir != nullptr && *dir != '\0' ? std::filesystem::path(dir)
                                        : std::filesystem::temp_directory_path();
}

// Created exclusively and private: another user cannot plant or read the image.
Status write_private_file(const std::filesystem::path& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fail(std::strerror(errno));
  while (!bytes.empty()) {
    // A write may take just part of the data; the view then shrinks by that amount and the loop
    // goes on with the rest.
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      // Saved first, because close and unlink may overwrite errno.
      int error = errno;
      ::close(fd);
      ::unlink(path.c_str());
      return fail(std::strerror(error));
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  // Some file systems report a failed write at close, so the file counts as stored after this
  // succeeds.
  if (::close(fd) != 0) {
    int error = errno;
    ::unlink(path.c_str());
    return fail(std::strerror(error));
  }
  return {};
}

Result<std::string> run_recogniser(const std::filesystem::path& image, const OcrEngine& engine) {
  // OpenMP threads spin while they wait; on a busy machine one small image then takes minutes.
  Result<ProgramResult> ran =
      run_program({engine.program, image.string(), "stdout", "-l", "chi_sim+chi_tra+eng"},
                  engine.timeout, kMaxRecognisedBytes, {"OMP_THREAD_LIMIT=1"});
  if (!ran.ok()) return fail("无法启动文字识别：" + ran.error().message());
  if (ran->timed_out) return fail("文字识别超时");
  std::string output = lossy_utf8(ran->output);
  // A non-zero exit is a failure when nothing was printed; text that came with a bad exit code is
  // still used. The reason shown is the first non-blank line of the error stream.
  if (ran->exit_code != 0 && trim_white_space(output).empty()) {
    std::string_view errors = ran->errors;
    std::string reason = "未知错误";
    while (!errors.empty()) {
      size_t end = std::min(errors.find('\n'), errors.size());
      std::string line(trim_white_space(lossy_utf8(errors.substr(0, end))));
      if (!line.empty()) {
        reason = line;
        break;
      }
      // Clamped because the last line may lack a newline: end is then the full size, and removing
      // end + 1 bytes would overrun the view.
      errors.remove_prefix(std::min(end + 1, errors.size()));
    }
    return fail("文字识别失败：" + reason);
  }
  std::string text = clean_recognised_text(output);
  if (text.empty()) return fail("图片里没有识别出文字");
  return text;
}

}  // namespace

std::string clean_recognised_text(std::string_view output) {
  std::u32string chars = to_code_points(output);
  std::string joined;
  size_t start = 0;
  // The bound includes size() so that the text after the last newline is handled. For "a\nb" the
  // starts are 0 and 2, then 4 ends the loop.
  while (start <= chars.size()) {
    size_t end = std::min(chars.find(U'\n', start), chars.size());
    std::string line = clean_line(std::u32string_view(chars).substr(start, end - start));
    if (!line.empty()) {
      if (!joined.empty()) joined += '\n';
      joined += line;
    }
    start = end + 1;
  }
  return joined;
}

Result<std::string> recognise_image_text(std::string_view src, const OcrEngine& engine) {
  std::string bytes = TRY(image_bytes(trim_white_space(src)));
  if (bytes.empty()) return fail("图片是空的");
  std::filesystem::path image = temp_folder() / ("quirlo-ocr-" + new_uuid_simple() + "." +
                                                 std::string(image_extension(bytes)));
  TRY_STATUS(write_private_file(image, bytes));
  bytes = std::string();
  // Held in a variable rather than unwrapped with TRY, since an early return on failure would skip
  // the unlink below.
  Result<std::string> text = run_recogniser(image, engine);
  ::unlink(image.c_str());
  return text;
}

void register_ocr_commands(Dispatcher& dispatcher) {
  (void)dispatcher.handle("ocr_image", [](CommandCall& call) -> Result<Json> {
    return Json(TRY(recognise_image_text(TRY(call.args().text("src")))));
  });
}

}  // namespace quirlo
