// Image formats a package cannot carry as they are, turned into one it can.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quirlo::export_detail {

// The most pixels a converted image may have: 64 million (256 MB of colour values).
inline constexpr uint64_t kMaxConvertedPixels = 64ull * 1024 * 1024;

// A still WebP image as PNG bytes; nothing for bytes that do not decode or are larger than
// kMaxConvertedPixels.
std::optional<std::string> webp_to_png(std::string_view webp);

}  // namespace quirlo::export_detail
