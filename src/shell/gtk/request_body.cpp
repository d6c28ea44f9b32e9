#include "shell/gtk/request_body.h"

#include <string>

namespace quirlo {

Result<JsonTextBytes> read_request_body(GInputStream* body, std::optional<uint64_t> announced,
                                        size_t limit) {
  JsonTextBytes bytes;
  // Only a hint: a body longer or shorter than announced is still read as it is.
  if (announced && *announced <= limit) bytes.reserve(*announced);
  char buffer[65536];
  GError* error = nullptr;
  gssize count = 0;
  while ((count = g_input_stream_read(body, buffer, sizeof buffer, nullptr, &error)) > 0) {
    bytes.insert(bytes.end(), buffer, buffer + count);
    if (bytes.size() > limit) return AppError::plain("the request is too large");
  }
  if (error != nullptr) {
    std::string text = error->message;
    g_error_free(error);
    return AppError::plain("cannot read the request: " + text);
  }
  return bytes;
}

}  // namespace quirlo
