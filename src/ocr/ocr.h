// Text recognition in images through the tesseract command.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "dispatch/dispatcher.h"
#include "util/error.h"

namespace quirlo {

struct OcrEngine {
  std::string program = "tesseract";
  std::chrono::milliseconds timeout{60'000};
};

// The lines a recogniser printed, cleaned: spaces between East Asian characters dropped, runs of
// spaces made one, blank lines removed.
std::string clean_recognised_text(std::string_view output);

// The text in the image at `src` (a data URL, an http(s) address or a local file); failures are
// the messages the user reads.
Result<std::string> recognise_image_text(std::string_view src, const OcrEngine& engine = {});

void register_ocr_commands(Dispatcher& dispatcher);

}  // namespace quirlo
