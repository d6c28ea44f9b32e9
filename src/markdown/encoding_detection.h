// Telling the legacy encoding of text that has no byte-order mark and is not UTF-8 or UTF-16:
// ICU's charset detector, checked against decoding without fault. Pure; safe from any thread.
#pragma once

#include <string_view>

#include "markdown/text_encoding.h"

namespace quirlo {

// The reading decode_text_bytes answers for such bytes (its comment says how it is chosen).
DecodedText detect_legacy_encoding(std::string_view bytes);

}  // namespace quirlo
