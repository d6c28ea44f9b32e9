/*
 * Decodes WebP bytes to RGBA pixels with libwebp and encodes those as PNG with libpng, all in
 * memory; a failing step gives nullopt.
 */
#include "export/image_convert.h"

#include <png.h>
#include <webp/decode.h>

#include <memory>

namespace quirlo::export_detail {

std::optional<std::string> webp_to_png(std::string_view webp) {
  const auto* data = reinterpret_cast<const uint8_t*>(webp.data());
  int width = 0;
  int height = 0;
  // Only the header is read here, so the cap applies before the pixels get memory. The product is
  // taken in 64 bits, since two ints could overflow.
  if (WebPGetInfo(data, webp.size(), &width, &height) == 0 || width <= 0 || height <= 0 ||
      static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > kMaxConvertedPixels)
    return std::nullopt;
  std::unique_ptr<uint8_t, decltype(&WebPFree)> pixels(
      WebPDecodeRGBA(data, webp.size(), &width, &height), &WebPFree);
  if (!pixels) return std::nullopt;

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGBA;
  // The first call asks for the size, the second writes.
  png_alloc_size_t size = 0;
  if (png_image_write_to_memory(&image, nullptr, &size, 0, pixels.get(), 0, nullptr) == 0)
    return std::nullopt;
  std::string png(size, '\0');
  if (png_image_write_to_memory(&image, png.data(), &size, 0, pixels.get(), 0, nullptr) == 0)
    return std::nullopt;
  // Cuts the buffer to the byte count the writing call reported.
  png.resize(size);
  return png;
}

}  // namespace quirlo::export_detail
