// Inside the plugins subsystem: loading and importing font files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "util/error.h"
#include "util/json.h"

namespace quirlo {

inline constexpr uint64_t kMaxFontBytes = 64u << 20;

// The folders a relative font path is looked up in.
struct FontFolders {
  std::optional<std::filesystem::path> data_dir;
  std::optional<std::filesystem::path> exe_dir;
};

Result<Json::binary_t::container_type> load_custom_font_bytes(std::string_view text,
                                                              const FontFolders& folders);
// Runs the body of load_custom_font_file: a failure of the job itself (an exception) answers
// "字体加载线程错误：" and its description.
Result<Json> font_load_job(const std::function<Result<Json>()>& job);
// The ImportedFont record of the copy in "<data>/fonts".
Result<Json> import_font_to_data_dir(std::string_view text, const FontFolders& folders);

}  // namespace quirlo
