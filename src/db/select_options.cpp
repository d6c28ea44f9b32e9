/*
 * Turns the options of select-like columns into JSON and back in their given order; one bad
 * element fails the whole read, so a partial list is never returned.
 */
#include "db/select_options.h"

namespace quirlo {

Json select_options_to_json(const std::vector<SelectOption>& options) {
  Json out = Json::array();
  for (const SelectOption& o : options) {
    Json item = Json::object();
    item["id"] = o.id;
    item["label"] = o.label;
    item["color"] = o.color;
    out.push_back(std::move(item));
  }
  return out;
}

std::string serialize_select_options(const std::vector<SelectOption>& options) {
  return to_json_text(select_options_to_json(options));
}

Result<std::vector<SelectOption>> read_select_options(const Json& value) {
  if (!value.is_array()) return invalid_type(value, "a sequence");
  std::vector<SelectOption> out;
  out.reserve(value.size());
  for (const Json& element : value) {
    // Both accepted shapes become one object here, so the array ["a", "Open", "red"] reads as id
    // a, label Open and color red.
    Json record = TRY(record_object(element, "SelectOption", {"id", "label", "color"}));
    // One by one: leaving a braced initializer early through TRY would leak its members.
    SelectOption option;
    option.id = TRY(required_text(record, "id"));
    option.label = TRY(required_text(record, "label"));
    option.color = TRY(required_text(record, "color"));
    out.push_back(std::move(option));
  }
  return out;
}

Result<std::vector<SelectOption>> parse_select_options(std::string_view text) {
  // Text that is not JSON fails here, before its shape is looked at.
  Json value = TRY(parse_json(text));
  return read_select_options(value);
}

}  // namespace quirlo
