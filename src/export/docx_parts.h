// The fixed parts of a Word package and the size of embedded images.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quirlo::export_detail {

extern const std::string_view kDocxContentTypes;
extern const std::string_view kDocxPackageRels;
extern const std::string_view kDocxStyles;
extern const std::string_view kDocxDeclaration;
extern const std::string_view kDocxRelationshipsStart;
extern const std::string_view kDocxDocumentStart;
extern const std::string_view kDocxDocumentEnd;
extern const std::string_view kHyperlinkType;
extern const std::string_view kImageType;

std::string docx_core_properties(std::string_view escaped_title, std::string_view time);

// Width and height in pixels read from PNG, GIF or JPEG bytes.
struct PixelSize {
  uint32_t width;
  uint32_t height;
};
std::optional<PixelSize> image_pixel_size(std::string_view bytes);

}  // namespace quirlo::export_detail
