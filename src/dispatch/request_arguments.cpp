#include "dispatch/request_arguments.h"

#include "dispatch/catalogue.h"
#include "util/json_text.h"

namespace quirlo {

Result<Json> request_arguments(std::string_view command, std::string_view text) {
  const CommandSpec* spec = find_command(command);
  if (spec != nullptr && spec->request == RequestForm::text && !text.empty()) {
    return json_text_value(text);
  }
  return parse_request_arguments(text);
}

Result<Json> parse_request_arguments(std::string_view text) {
  if (text.empty()) return Json::object();
  Result<Json> parsed = parse_json(text);
  if (!parsed.ok()) return AppError::plain("invalid JSON arguments: " + parsed.error().message());
  if (!parsed->is_object()) return AppError::plain("invalid JSON arguments: expected an object");
  return parsed;
}

}  // namespace quirlo
