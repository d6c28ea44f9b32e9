// Reads a command's arguments one by one, in the order its catalogue entry declares them, with the
// texts the page sees when one is missing or of the wrong shape.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "dispatch/catalogue.h"
#include "util/error.h"
#include "util/json.h"

namespace quirlo {

// "invalid args `<key>` for command `<command>`: <reason>"
std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view reason);

// A handler reads the keys of its catalogue entry in order, stopping at the first failure, whose
// error it returns as the call's answer. Reading a key against the entry (another key, another
// order, another shape) is a programming error and ends the process.
class Arguments {
 public:
  // An object that is not a JSON object holds no keys. A JSON-text value is the request's text,
  // parsed when the first key is read.
  Arguments(const CommandSpec& command, Json object);

  // The request's text while it is unparsed: a handler may read it straight into its records,
  // and read its keys the usual way where that fails (which gives the same values or the error).
  std::optional<std::string_view> request_text() const;

  Result<std::string> text(std::string_view key);
  Result<std::optional<std::string>> optional_text(std::string_view key);
  Result<bool> boolean(std::string_view key);
  Result<std::optional<bool>> optional_boolean(std::string_view key);
  Result<std::optional<int64_t>> optional_i64(std::string_view key);
  Result<std::optional<uint64_t>> optional_u64(std::string_view key);
  Result<std::vector<std::string>> text_list(std::string_view key);
  Result<std::optional<std::vector<std::string>>> optional_text_list(std::string_view key);

  // The value itself, for records and lists that the handler reads later or passes on.
  Result<Json> value(std::string_view key);
  Result<std::optional<Json>> optional_value(std::string_view key);

  // Reads the value with `read` (const Json& -> Result<T>); its failure becomes this argument's
  // error, so record readers need not know the command.
  template <typename Read>
  auto decode(std::string_view key, Read&& read) {
    return read_required(key, std::nullopt, std::forward<Read>(read));
  }
  template <typename Read>
  auto optional_decode(std::string_view key, Read&& read) {
    return read_optional(key, std::nullopt, std::forward<Read>(read));
  }

 private:
  template <typename Read>
  using Decoded = std::remove_cvref_t<
      decltype(std::declval<std::invoke_result_t<Read, const Json&>>().value())>;

  template <typename Read>
  Result<Decoded<Read>> read_required(std::string_view key, std::optional<ArgumentShape> shape,
                                      Read&& read) {
    Json* value = TRY(next(key, shape, false));
    auto result = std::forward<Read>(read)(std::as_const(*value));
    if (!result.ok()) return invalid(key, result.error());
    return std::move(result).value();
  }

  template <typename Read>
  Result<std::optional<Decoded<Read>>> read_optional(std::string_view key,
                                                     std::optional<ArgumentShape> shape,
                                                     Read&& read) {
    Json* value = TRY(next(key, shape, true));
    if (!value) return std::optional<Decoded<Read>>();
    auto result = std::forward<Read>(read)(std::as_const(*value));
    if (!result.ok()) return invalid(key, result.error());
    return std::optional<Decoded<Read>>(std::move(result).value());
  }

  // The next argument of the catalogue entry, which must be `key`, read as `shape` (any shape
  // when nullopt) with the entry's optionality. nullptr when an optional one is absent or null;
  // a required one that is absent fails here.
  Result<Json*> next(std::string_view key, std::optional<ArgumentShape> shape, bool optional);
  AppError invalid(std::string_view key, const AppError& reason) const;

  const CommandSpec& command_;
  Json object_;
  size_t position_ = 0;
};

}  // namespace quirlo
