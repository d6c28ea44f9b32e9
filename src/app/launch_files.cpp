#include "app/launch_files.h"
#include "util/percent_encoding.h"

#include <algorithm>

#include "util/files.h"
#include "util/paths.h"
#include "util/unicode.h"

namespace quirlo {
namespace fs = std::filesystem;

namespace {

bool is_quote(char c) { return c == '"' || c == '\''; }

// Matching outer quote pairs, then stray quotes at the ends, with white space trimmed between.
std::string_view strip_quotes(std::string_view text) {
  text = trim_white_space(text);
  while (text.size() >= 2 && is_quote(text.front()) && text.front() == text.back()) {
    text = trim_white_space(text.substr(1, text.size() - 2));
  }
  for (char quote : {'"', '\''}) {
    while (!text.empty() && text.front() == quote) text.remove_prefix(1);
    while (!text.empty() && text.back() == quote) text.remove_suffix(1);
  }
  return trim_white_space(text);
}

// The entry for one argument, or nothing when it names no regular file.
std::optional<std::string> launch_entry(std::string_view argument,
                                        const std::optional<fs::path>& working_dir) {
  std::string_view text = strip_quotes(argument);
  if (text.empty() || text.front() == '-') return std::nullopt;
  std::string path_text_form = file_url_to_path(text).value_or(normalize_path_text(text));
  // A decoded "%00" would silently name a shorter path than the one given.
  if (path_text_form.empty() || path_text_form.find('\0') != std::string::npos) return std::nullopt;
  fs::path path(path_text_form);
  if (path_text_form.front() != '/' && working_dir) path = *working_dir / path;

  std::error_code ec;
  fs::path canonical = fs::canonical(path, ec);
  if (!ec && quirlo::is_regular_file(canonical)) return path_text(canonical);
  if (quirlo::is_regular_file(path)) return path_text(path);
  return std::nullopt;
}

}  // namespace

std::vector<std::string> launch_file_list(const std::vector<std::string>& arguments,
                                          const std::optional<fs::path>& working_dir) {
  std::vector<std::string> files;
  for (const std::string& argument : arguments) {
    std::optional<std::string> entry = launch_entry(lossy_utf8(argument), working_dir);
    if (!entry) continue;
    bool listed = std::any_of(files.begin(), files.end(),
                              [&](const std::string& file) { return same_path(file, *entry); });
    if (!listed) files.push_back(std::move(*entry));
  }
  return files;
}

}  // namespace quirlo
