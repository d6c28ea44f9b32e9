// A page request's body as the desktop shell reads it off WebKit's stream.
#pragma once

#include <gio/gio.h>

#include <cstddef>
#include <cstdint>
#include <optional>

#include "util/error.h"
#include "util/json_text.h"

namespace quirlo {

// The body's bytes, read into a buffer of the size the page announced (a long page's save is
// megabytes: grown as it came, it was taken and copied several times over; WebKit's stream cannot
// tell its own size). Refused when the stream cannot be read or holds more than `limit` bytes.
Result<JsonTextBytes> read_request_body(GInputStream* body, std::optional<uint64_t> announced,
                                        size_t limit);

}  // namespace quirlo
