/*
 * Chooses, from the catalogue entry, whether a request's text is wrapped unparsed for its handler
 * or parsed here and checked to be an object.
 */
#include "dispatch/request_arguments.h"

#include "dispatch/catalogue.h"
#include "util/json_text.h"

namespace quirlo {

namespace {

// Empty text is excluded even for a text-form command, so it becomes {} in
// parse_request_arguments; an unknown command takes the parsing path too.
bool handed_over_as_text(std::string_view command, size_t size) {
  const CommandSpec* spec = find_command(command);
  return spec != nullptr && spec->request == RequestForm::text && size != 0;
}

}  // namespace

Result<Json> request_arguments(std::string_view command, std::string_view text) {
  if (handed_over_as_text(command, text.size())) return json_text_value(text);
  return parse_request_arguments(text);
}

Result<Json> request_arguments(std::string_view command, JsonTextBytes text) {
  if (handed_over_as_text(command, text.size())) return json_text_value(std::move(text));
  // The view borrows the bytes, which stay alive in the parameter until the parse returns.
  return parse_request_arguments(
      std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
}

Result<Json> parse_request_arguments(std::string_view text) {
  if (text.empty()) return Json::object();
  Result<Json> parsed = parse_json(text);
  if (!parsed.ok()) return AppError::plain("invalid JSON arguments: " + parsed.error().message());
  if (!parsed->is_object()) return AppError::plain("invalid JSON arguments: expected an object");
  return parsed;
}

}  // namespace quirlo
