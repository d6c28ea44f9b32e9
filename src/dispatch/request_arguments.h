// A call's arguments from its request's text, as every transport takes them.
#pragma once

#include <string_view>

#include "util/error.h"
#include "util/json.h"
#include "util/json_text.h"

namespace quirlo {

// Parsed into one object ({} when the text is empty), or, for a command whose catalogue entry
// asks for the text, the text carried unparsed (a JSON-text value) for its handler to read.
// `command` may name no command.
Result<Json> request_arguments(std::string_view command, std::string_view text);
// The same for a body read into bytes of its own, which a text-form request keeps uncopied.
Result<Json> request_arguments(std::string_view command, JsonTextBytes text);

// The text parsed, refused as "invalid JSON arguments: <reason>" when it is not a JSON object.
Result<Json> parse_request_arguments(std::string_view text);

}  // namespace quirlo
