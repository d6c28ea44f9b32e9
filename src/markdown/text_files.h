// The plain-text editor's files: opened with their encoding and line-ending style detected,
// edited as text with "\n" breaks, and saved back in the same form through a temporary sibling.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/error.h"
#include "util/json.h"

namespace quirlo {

// Larger files are refused before they are read.
inline constexpr uint64_t kMaxTextFileBytes = 20 * 1024 * 1024;

struct TextFileContent {
  std::string file_path;
  std::string file_name;
  std::string content;          // line breaks are "\n"
  std::string encoding;         // one of kEncodingNames
  std::string encoding_status;  // "chosen", "detected" or "guessed" (basis_name)
  std::string line_ending;      // "LF", "CRLF" or "CR"
  uint64_t size = 0;
  uint64_t modified_ms = 0;
  std::string content_hash;  // sha256_hex of the bytes read
  bool had_errors = false;
};

struct TextFileSaveResult {
  uint64_t size = 0;
  uint64_t modified_ms = 0;
  std::string content_hash;  // of the bytes written
};

// The file as the editor last read or wrote it, besides its modification time: another program
// can replace a file and keep that time.
struct ExpectedContent {
  std::optional<uint64_t> size;
  std::optional<std::string> content_hash;  // sha256_hex of its bytes
};

Json to_json(const TextFileContent& file);
Json to_json(const TextFileSaveResult& result);

// The modification time in whole milliseconds since 1970, links followed; 0 when unknown.
uint64_t modified_ms(const std::filesystem::path& path);

// The prevailing line break of the text: "CRLF" wins ties, then "LF".
std::string detect_line_ending(std::string_view text);
// Every "\r\n" and lone "\r" becomes "\n".
std::string normalize_line_breaks(std::string_view text);

Result<TextFileContent> open_text_file(std::string_view path,
                                       const std::optional<std::string>& encoding);
// With an expected modification time, a file whose time, size or content differs from what the
// editor knows is not written over: a conflict error carrying the file's time.
Result<TextFileSaveResult> save_text_file(std::string_view path, std::string_view content,
                                          std::string_view encoding, std::string_view line_ending,
                                          std::optional<uint64_t> expected_modified_ms,
                                          const ExpectedContent& expected_content = {});

}  // namespace quirlo
