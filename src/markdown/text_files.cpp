/*
 * Opens text files as text with LF line breaks for an editor, and writes edited text back in a
 * named encoding and line ending. Opening reports the modification time and the SHA-256 of the raw
 * bytes; a save can be given both, so that a file changed in between ends in a conflict instead of
 * being overwritten. A save checks for that conflict, encodes, refuses to destroy undecodable
 * bytes, and only then writes, so each refusal leaves the file as it was. The commands registered
 * at the end wrap these two operations for callers that pass arguments and receive JSON.
 */
#include "markdown/text_files.h"

#include <cstdio>
#include <utility>

#include <sys/stat.h>

#include "db/leftovers.h"
#include "dispatch/dispatcher.h"
#include "markdown/markdown.h"
#include "markdown/text_encoding.h"
#include "markdown/text_paths.h"
#include "util/files.h"
#include "util/unicode.h"

namespace quirlo {
namespace {

// Drops the part below a millisecond: 1 s and 2,999,999 ns give 1002. A time before 1970 becomes
// 0, because the cast to unsigned would turn it into a huge number.
uint64_t milliseconds_of(const struct stat& st) {
  if (st.st_mtim.tv_sec < 0) return 0;
  return static_cast<uint64_t>(st.st_mtim.tv_sec) * 1000 +
         static_cast<uint64_t>(st.st_mtim.tv_nsec) / 1000000;
}

// Counts matches that don't overlap. The needle must not be empty, or the search would never move
// forward.
size_t count_of(std::string_view text, std::string_view needle) {
  size_t count = 0;
  for (size_t at = text.find(needle); at != std::string_view::npos;
       at = text.find(needle, at + needle.size())) {
    ++count;
  }
  return count;
}

std::string megabytes_text(uint64_t size) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(size) / (1024.0 * 1024.0));
  return text;
}

// Expects text whose only breaks are "\n": a "\r\n" already there would become "\r\r\n" under
// CRLF. Any name other than CRLF or CR leaves the text as it is.
std::string apply_line_ending(std::string_view text, std::string_view line_ending) {
  if (line_ending != "CRLF" && line_ending != "CR") return std::string(text);
  std::string_view line_break = line_ending == "CRLF" ? "\r\n" : "\r";
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') {
      out += line_break;
    } else {
      out += c;
    }
  }
  return out;
}

// The editor shows bytes it could not decode as U+FFFD. Writing that text over a file that does
// not decode cleanly would replace those bytes for good, so such a save is refused; a file that
// decodes cleanly holds its U+FFFD as real characters and saves normally.
Status refuse_lossy_overwrite(const std::string& path, std::string_view text,
                              std::string_view encoding) {
  if (text.find(kReplacementCharacter) == std::string_view::npos) return {};
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<uint64_t>(st.st_size) > kMaxTextFileBytes) {
    return {};  // nothing there that the editor could have opened
  }
  Result<std::string> current = read_file(path, kMaxTextFileBytes);
  if (!current.ok()) return {};
  // Both readings must be clean. The bytes D6 D0 are detected as GBK without errors but give two
  // U+FFFD as UTF-8, so saving text that holds U+FFFD over them as UTF-8 is refused.
  if (!decode_text_bytes(*current).had_errors &&
      !decode_text_bytes(*current, encoding).had_errors) {
    return {};
  }
  return AppError::validation(
      "这个文件里有无法解码的字节（编辑器里显示为 "
      "�），直接保存会永久丢失它们；请换一种编码重新打开，"
      "或另存为新文件");
}

// The file another program changed since the editor knew it: another time, or the same time
// with another size or content.
bool changed_on_disk(const std::string& path, uint64_t expected_modified_ms,
                     const ExpectedContent& expected) {
  struct stat st {};
  // A file that is gone counts as unchanged, so the save goes on to write it.
  if (::stat(path.c_str(), &st) != 0) return false;
  // Any difference counts, not just a later time, so an older copy put back in place is noticed
  // too.
  if (milliseconds_of(st) != expected_modified_ms) return true;
  if (expected.size && static_cast<uint64_t>(st.st_size) != *expected.size) return true;
  // The hash is compared only when time and size raise no objection; without one, or for a file
  // over the limit, matching times are enough.
  if (!expected.content_hash || static_cast<uint64_t>(st.st_size) > kMaxTextFileBytes) return false;
  Result<std::string> bytes = read_file(path, kMaxTextFileBytes);
  return bytes.ok() && sha256_hex(*bytes) != *expected.content_hash;
}

}  // namespace

Json to_json(const TextFileContent& file) {
  Json out = Json::object();
  out["filePath"] = file.file_path;
  out["fileName"] = file.file_name;
  out["content"] = file.content;
  out["encoding"] = file.encoding;
  out["encodingStatus"] = file.encoding_status;
  out["lineEnding"] = file.line_ending;
  out["size"] = file.size;
  out["modifiedMs"] = file.modified_ms;
  out["contentHash"] = file.content_hash;
  out["hadErrors"] = file.had_errors;
  return out;
}

Json to_json(const TextFileSaveResult& result) {
  Json out = Json::object();
  out["size"] = result.size;
  out["modifiedMs"] = result.modified_ms;
  out["contentHash"] = result.content_hash;
  return out;
}

// Gives 0 when the file can't be examined.
uint64_t modified_ms(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return milliseconds_of(st);
}

std::string detect_line_ending(std::string_view text) {
  size_t crlf = count_of(text, "\r\n");
  size_t cr = count_of(text, "\r");
  size_t lf = count_of(text, "\n");
  size_t lone_cr = cr - crlf;
  size_t lone_lf = lf - crlf;
  // Without this, text with no breaks would pass the next test as 0 >= 0 and be called CRLF.
  if (crlf == 0 && lone_cr == 0 && lone_lf == 0) return "LF";
  // CRLF wins ties: "a\r\nb\nc" has one CRLF and one lone LF and is reported as CRLF. Between the
  // lone kinds, a tie goes to LF.
  if (crlf >= lone_lf && crlf >= lone_cr) return "CRLF";
  return lone_cr > lone_lf ? "CR" : "LF";
}

std::string normalize_line_breaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      out += text[i];
      continue;
    }
    out += '\n';
    // Skips the second half of a CRLF so that the pair yields one break: "a\r\r\nb" becomes
    // "a\n\nb".
    if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
  }
  return out;
}

Result<TextFileContent> open_text_file(std::string_view path,
                                       const std::optional<std::string>& encoding) {
  std::string cleaned = clean_path_argument(path);
  if (cleaned.empty()) return AppError::validation("文件路径为空");
  struct stat st {};
  if (::stat(cleaned.c_str(), &st) != 0) {
    return AppError::not_found("文件不存在或已被移动：" + cleaned);
  }
  if (!S_ISREG(st.st_mode)) return AppError::validation("这不是一个文件");
  auto size = static_cast<uint64_t>(st.st_size);
  if (size > kMaxTextFileBytes) {
    return AppError::validation("文件太大（" + megabytes_text(size) +
                                " MB），编辑器最多打开 20 MB 的文件");
  }
  std::string bytes = TRY(read_file(cleaned, kMaxTextFileBytes));
  remove_stale_temporaries_of(cleaned);

  DecodedText decoded;
  // An empty name means detection, like an absent one. The binary check belongs to detection only,
  // so naming an encoding opens a file that would otherwise be turned away as binary.
  if (!encoding || encoding->empty()) {
    if (looks_binary(bytes)) {
      return AppError::validation("BINARY: 这是二进制文件，不能用文本方式打开");
    }
    decoded = decode_text_bytes(bytes);
  } else {
    decoded = decode_text_bytes(bytes, *encoding);
  }

  TextFileContent file;
  file.file_path = lossy_utf8(cleaned);
  std::optional<std::string_view> name = path_file_name(cleaned);
  file.file_name = name ? lossy_utf8(*name) : "";
  // Must look at the decoded text before the next line normalizes it, since afterwards only LF is
  // left to find.
  file.line_ending = detect_line_ending(decoded.text);
  file.content = normalize_line_breaks(decoded.text);
  file.encoding = std::move(decoded.encoding);
  file.encoding_status = basis_name(decoded.basis);
  file.size = size;
  // This time was taken before the read. If another program writes in between, the older time
  // makes a later save that passes it back report a conflict.
  file.modified_ms = milliseconds_of(st);
  file.content_hash = sha256_hex(bytes);
  file.had_errors = decoded.had_errors;
  return file;
}

Result<TextFileSaveResult> save_text_file(std::string_view path, std::string_view content,
                                          std::string_view encoding, std::string_view line_ending,
                                          std::optional<uint64_t> expected_modified_ms,
                                          const ExpectedContent& expected_content) {
  std::string cleaned = clean_path_argument(path);
  if (cleaned.empty()) return AppError::validation("文件路径为空");
  // An absent or zero time turns the whole conflict check off, the hash included.
  if (expected_modified_ms && *expected_modified_ms != 0 &&
      changed_on_disk(cleaned, *expected_modified_ms, expected_content)) {
    // The conflict's message is just the file's current time in decimal milliseconds.
    return AppError::conflict(std::to_string(modified_ms(cleaned)));
  }
  // Normalizing first keeps mixed input from doubling breaks: "a\r\nb" saved as CRLF passes
  // through "a\nb" and comes out with a single "\r\n".
  std::string text = apply_line_ending(normalize_line_breaks(content), line_ending);
  std::string bytes = TRY(encode_text(text, encoding));
  TRY_STATUS(refuse_lossy_overwrite(cleaned, text, encoding));
  // A fresh randomly named sibling per save, renamed over the real file (links followed) with
  // the file's mode kept; a failed rename leaves the old content whole.
  TRY_STATUS(write_file_atomic(cleaned, bytes));
  remove_stale_temporaries_of(cleaned);
  // The time is read again after the write, and the hash covers the encoded bytes, so both can
  // serve as the expected values of the next save.
  return TextFileSaveResult{bytes.size(), modified_ms(cleaned), sha256_hex(bytes)};
}

void register_text_file_commands(Dispatcher& dispatcher, ReindexPaths reindex) {
  (void)dispatcher.handle("open_text_file", [](CommandCall& call) -> Result<Json> {
    std::string path = TRY(call.args().text("path"));
    std::optional<std::string> encoding = TRY(call.args().optional_text("encoding"));
    return to_json(TRY(open_text_file(path, encoding)));
  });
  (void)dispatcher.handle("save_text_file", [reindex](CommandCall& call) -> Result<Json> {
    Arguments& args = call.args();
    std::string path = TRY(args.text("path"));
    std::string content = TRY(args.text("content"));
    std::string encoding = TRY(args.text("encoding"));
    std::string line_ending = TRY(args.text("lineEnding"));
    std::optional<uint64_t> expected = TRY(args.optional_u64("expectedModifiedMs"));
    // No expected size is passed here, so this command detects changes by time and hash alone.
    ExpectedContent expected_content{std::nullopt, TRY(args.optional_text("expectedHash"))};
    TextFileSaveResult saved =
        TRY(save_text_file(path, content, encoding, line_ending, expected, expected_content));
    // Reached only after a successful save, as TRY returns early on failure; the callback may be
    // empty.
    if (reindex) reindex({path});
    return to_json(saved);
  });
}

}  // namespace quirlo
