// Options of select, status and multi-select columns, and their stored JSON form.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "util/json.h"

namespace quirlo {

struct SelectOption {
  std::string id;
  std::string label;
  std::string color;
  bool operator==(const SelectOption&) const = default;
};

Json select_options_to_json(const std::vector<SelectOption>& options);
// Compact array of {"id","label","color"} objects; "[]" when empty.
std::string serialize_select_options(const std::vector<SelectOption>& options);
// Elements are objects with the three text keys (others ignored) or arrays of three texts.
Result<std::vector<SelectOption>> read_select_options(const Json& value);
Result<std::vector<SelectOption>> parse_select_options(std::string_view text);

}  // namespace quirlo
