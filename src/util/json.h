// JSON reading and writing shared by every subsystem.
//
// Reading is strict: a key given twice in one object, nesting deeper than 128 levels and any
// text after the value are refused. Numbers keep their kind, so "1.0" is never an integer.
// Record decoding helpers produce the reader messages the page sees inside argument errors.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "util/error.h"
#include "util/mapped_buffer.h"

namespace quirlo {

// Objects keep their members' order. Binary values carry requests and answers as JSON text,
// megabytes for a long page's save or open: their bytes are a large array (see LargeVector).
using Json = nlohmann::basic_json<nlohmann::ordered_map, std::vector, std::string, bool,
                                  std::int64_t, std::uint64_t, double, std::allocator,
                                  nlohmann::adl_serializer, LargeVector<std::uint8_t>>;

}  // namespace quirlo

// The value type's members, its arrays' and its objects' are compiled once, in json_instance.cpp,
// rather than in every file that uses them.
extern template class nlohmann::basic_json<
    nlohmann::ordered_map, std::vector, std::string, bool, std::int64_t, std::uint64_t, double,
    std::allocator, nlohmann::adl_serializer, quirlo::LargeVector<std::uint8_t>>;
extern template class std::vector<quirlo::Json>;
extern template struct nlohmann::ordered_map<std::string, quirlo::Json>;

namespace quirlo {

inline constexpr int kMaxJsonDepth = 128;

// Adds a member the caller knows is not in the object yet. Assigning through ordered_json looks
// each key up linearly, which makes building a large object quadratic.
void append_new_member(Json& object, std::string key, Json value);

// Parses one JSON value; the error is AppError::json with a reader message.
Result<Json> parse_json(std::string_view text);

// Compact text, no white space; invalid UTF-8 inside strings is replaced, never fatal.
std::string to_json_text(const Json& value);
// Two-space indentation, one member per line.
std::string to_json_pretty(const Json& value);
// A copy whose objects (at every level) have their members in ascending byte order of the keys.
Json sorted_keys(const Json& value);

// Reader messages for values of the wrong shape.
std::string describe_json_value(const Json& value);  // "null", "string \"x\"", "map", ...
AppError invalid_type(const Json& value, std::string_view expected);
AppError missing_field(std::string_view key);

Result<std::string> read_json_text(const Json& value);
Result<bool> read_json_bool(const Json& value);
Result<int64_t> read_json_i64(const Json& value);
Result<uint64_t> read_json_u64(const Json& value);

// A record may arrive as an object or as an array of its fields in declaration order; both
// come back as an object. Anything else is refused naming "struct <record>".
Result<Json> record_object(const Json& value, std::string_view record,
                           std::initializer_list<std::string_view> fields);
// The same without copying a value that already is an object: the answer points at it, or at
// `converted` where an array had to become one.
Result<const Json*> record_fields(const Json& value, std::string_view record,
                                  std::initializer_list<std::string_view> fields, Json& converted);

// Field access on a record object: missing is nullptr.
const Json* json_field(const Json& object, std::string_view key);
// Required field of a given kind ("missing field" when absent).
Result<std::string> required_text(const Json& object, std::string_view key);
Result<int64_t> required_i64(const Json& object, std::string_view key);
// Optional field: absent or null gives nullopt.
Result<std::optional<std::string>> optional_text(const Json& object, std::string_view key);
// A one-line field (a title, an icon, a name) of at most max_chars characters; a longer one is
// refused as "<label>过长：最多 <max_chars> 个字符".
constexpr size_t kMaxTitleChars = 1000;
constexpr size_t kMaxIconChars = 100;
Result<std::optional<std::string>> optional_line(const Json& object, std::string_view key,
                                                 size_t max_chars, std::string_view label);
Result<std::string> required_line(const Json& object, std::string_view key, size_t max_chars,
                                  std::string_view label);
Result<std::optional<bool>> optional_bool(const Json& object, std::string_view key);
Result<std::optional<int64_t>> optional_i64(const Json& object, std::string_view key);
Result<std::optional<uint64_t>> optional_u64(const Json& object, std::string_view key);

}  // namespace quirlo
