// Image payload rules shared inside the attachments folder.
#pragma once

#include <string>
#include <string_view>

#include "util/error.h"

namespace quirlo {

// "data:<mime>;base64,<Base64 of the bytes>".
std::string data_url(std::string_view mime, std::string_view bytes);
// The given type, trimmed, when it is an image type; else "image/png".
std::string image_mime_type(std::string_view given);
// Bare Base64 or a whole data URL, white space anywhere ignored, padding exact or absent.
Result<std::string> decode_image_payload(std::string_view payload);

}  // namespace quirlo
