/*
 * Hands a command's arguments to its handler one at a time, holding each read against the
 * command's declared list. The typed readers pair a JSON reader with a shape and go through
 * read_required or read_optional, which call next for the value and invalid to word a reader's
 * failure. They share position_, which moves one entry per key, and object_, which holds either
 * the request's raw text or the parsed value.
 */
#include "dispatch/arguments.h"

#include <cstdio>
#include <cstdlib>

#include "dispatch/request_arguments.h"
#include "util/json_text.h"

namespace quirlo {
namespace {

// Stops at the first level past the limit, so a hostile value cannot exhaust the stack here.
bool nested_deeper_than(const Json& value, int levels) {
  if (!value.is_structured()) return false;
  // Only arrays and objects use up a level, even empty ones: with levels 1, [1] passes, while
  // [[1]] reaches its inner array at level 0 and is too deep.
  if (levels == 0) return true;
  for (const Json& item : value) {
    if (nested_deeper_than(item, levels - 1)) return true;
  }
  return false;
}

[[noreturn]] void catalogue_violation(std::string_view command, std::string_view key) {
  std::fprintf(stderr, "[Quirlo] command %.*s reads argument %.*s against its catalogue entry\n",
               static_cast<int>(command.size()), command.data(), static_cast<int>(key.size()),
               key.data());
  std::abort();
}

}  // namespace

std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view reason) {
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(command).append("`: ").append(reason);
  return text;
}

Arguments::Arguments(const CommandSpec& command, Json object)
    : command_(command), object_(std::move(object)) {}

// The view points into object_'s own bytes, so it must not be used after next has put the parsed
// value there.
std::optional<std::string_view> Arguments::request_text() const {
  if (!is_json_text_value(object_)) return std::nullopt;
  const Json::binary_t& bytes = object_.get_binary();
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

Result<Json*> Arguments::next(std::string_view key, std::optional<ArgumentShape> shape,
                              bool optional) {
  auto declared = command_.arguments();
  if (position_ >= declared.size()) catalogue_violation(command_.name, key);
  const ArgumentSpec& expected = declared[position_];
  if (expected.key != key || expected.optional != optional || (shape && *shape != expected.shape)) {
    catalogue_violation(command_.name, key);
  }
  // Moves on before the value is looked up, so an absent optional argument uses up its turn too.
  ++position_;
  if (std::optional<std::string_view> text = request_text()) {
    // Parsing ends before the assignment drops the bytes that text points to. A parse failure is
    // returned as it is, not worded as this argument's error.
    object_ = TRY(parse_request_arguments(*text));
  }

  auto found = object_.is_object() ? object_.find(key) : object_.end();
  // A null counts as absent only for an optional argument; a required one passes it on to its
  // reader.
  if (found == object_.end() || (optional && found->is_null())) {
    if (optional) return static_cast<Json*>(nullptr);
    // For key "id" of command "open" the whole text is: invalid args `id` for command `open`:
    // command open missing required key id.
    std::string reason = "command ";
    reason.append(command_.name).append(" missing required key ").append(key);
    return AppError::plain(invalid_args_text(key, command_.name, reason));
  }
  if (nested_deeper_than(*found, kMaxJsonDepth)) {
    // Made a Json error so that invalid puts its message in bare.
    return invalid(key, AppError::json("recursion limit exceeded"));
  }
  return &*found;
}

AppError Arguments::invalid(std::string_view key, const AppError& reason) const {
  // Reader messages go in bare; any other error keeps its prefix.
  const std::string& text = reason.kind() == ErrorKind::Json ? reason.message() : reason.text();
  return AppError::plain(invalid_args_text(key, command_.name, text));
}

Result<std::string> Arguments::text(std::string_view key) {
  return read_required(key, ArgumentShape::text, read_json_text);
}

Result<std::optional<std::string>> Arguments::optional_text(std::string_view key) {
  return read_optional(key, ArgumentShape::text, read_json_text);
}

Result<bool> Arguments::boolean(std::string_view key) {
  return read_required(key, ArgumentShape::boolean, read_json_bool);
}

Result<std::optional<bool>> Arguments::optional_boolean(std::string_view key) {
  return read_optional(key, ArgumentShape::boolean, read_json_bool);
}

Result<std::optional<int64_t>> Arguments::optional_i64(std::string_view key) {
  return read_optional(key, ArgumentShape::number, read_json_i64);
}

Result<std::optional<uint64_t>> Arguments::optional_u64(std::string_view key) {
  return read_optional(key, ArgumentShape::number, read_json_u64);
}

namespace {
Result<std::vector<std::string>> read_text_list(const Json& value) {
  if (!value.is_array()) return invalid_type(value, "a sequence");
  std::vector<std::string> texts;
  texts.reserve(value.size());
  // The first item that is not text fails the whole list.
  for (const Json& item : value) texts.push_back(TRY(read_json_text(item)));
  return texts;
}
}  // namespace

Result<std::vector<std::string>> Arguments::text_list(std::string_view key) {
  return read_required(key, ArgumentShape::text_list, read_text_list);
}

Result<std::optional<std::vector<std::string>>> Arguments::optional_text_list(
    std::string_view key) {
  return read_optional(key, ArgumentShape::text_list, read_text_list);
}

Result<Json> Arguments::value(std::string_view key) {
  Json* found = TRY(next(key, std::nullopt, false));
  // Moved out rather than copied, as position_ has already passed this entry.
  return std::move(*found);
}

Result<std::optional<Json>> Arguments::optional_value(std::string_view key) {
  Json* found = TRY(next(key, std::nullopt, true));
  if (!found) return std::optional<Json>();
  return std::optional<Json>(std::move(*found));
}

}  // namespace quirlo
