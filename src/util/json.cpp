/*
 * Turns JSON text into Json values under stricter rules than the library's own parser, writes them
 * back as text, and reads typed fields out of them. Parsing is event driven: the library reports
 * keys, scalars and brackets to a builder, which keeps a stack of open containers and attaches
 * each value to its parent once it is complete. Items of chosen arrays go to a caller's function
 * instead of into the tree. The field readers share one scheme: look the key up, decide what
 * absence or null means, then check type and range, with failures returned as AppError values.
 */
#include "util/json.h"
#include "util/json_stream.h"

#include <algorithm>
#include <optional>
#include <unordered_set>
#include <vector>

#include "util/unicode.h"

namespace quirlo {
namespace {

struct Position {
  size_t line = 1;
  size_t column = 0;
};

Position position_of(std::string_view text, size_t offset) {
  Position p;
  for (size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++p.line;
      p.column = 0;
    } else {
      ++p.column;
    }
  }
  return p;
}

std::string at(std::string message, std::string_view text, size_t offset) {
  Position p = position_of(text, offset);
  return message + " at line " + std::to_string(p.line) + " column " + std::to_string(p.column);
}

// Builds the value like nlohmann's DOM parser, adding the strict rules.
class StrictBuilder : public nlohmann::json_sax<Json> {
 public:
  // Keeps a view of the text and a reference to the streams, so both must outlive the builder.
  StrictBuilder(std::string_view text, const std::vector<JsonItemStream>& streams)
      : text_(text), streams_(streams) {}

  bool null() override { return put(Json(nullptr)); }
  bool boolean(bool v) override { return put(Json(v)); }
  bool number_integer(number_integer_t v) override { return put(Json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return put(Json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return put(Json(v)); }
  bool string(string_t& v) override { return put(Json(std::move(v))); }
  // The interface demands this handler, though JSON text has no binary values.
  bool binary(binary_t&) override { return fail("binary values are not JSON"); }

  bool start_object(std::size_t) override { return open(Json::object()); }
  bool start_array(std::size_t) override { return open(Json::array()); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  // The key is copied into the set before it is moved into the frame. It stays there while its
  // value is being read, and streamed_here() compares it with a stream's path.
  bool key(string_t& k) override {
    Frame& frame = stack_.back();
    if (!frame.keys.insert(k).second) return fail("duplicate field `" + k + "`");
    frame.key = std::move(k);
    return true;
  }

  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception&) override {
    // The first error is the one reported.
    if (!error_.empty()) return false;
    size_t offset = position > 0 ? position - 1 : 0;
    // Once the root is complete, whatever follows is trailing text. This comes before the
    // end-of-text test because the offending byte can be the last one: in "[] x" the position is
    // 4, as is the size, and the message names column 4.
    if (finished_) {
      error_ = at("trailing characters", text_, offset + 1);
    } else if (position >= text_.size()) {
      error_ = at("EOF while parsing a value", text_, text_.size());
    } else {
      error_ = at("expected value", text_, offset + 1);
    }
    return false;
  }

  const std::string& error() const { return error_; }
  // Kept apart from error() so that the caller gets the stream's own AppError unchanged.
  const std::optional<AppError>& stream_error() const { return stream_error_; }
  // Moves the root out, so it is good for one call, after a successful parse.
  Json take() { return std::move(root_); }

 private:
  // One open container. `key` names the member whose value comes next or is being built; arrays
  // leave `key` and `keys` empty.
  struct Frame {
    Json value;
    std::string key;
    std::unordered_set<std::string> keys;  // ordered_json looks keys up linearly
  };

  // Returning false from a handler makes the library stop parsing.
  bool fail(std::string message) {
    error_ = std::move(message);
    return false;
  }

  bool open(Json container) {
    // Tested before the push, so kMaxJsonDepth containers may be open at once and the next one
    // fails. The bound also limits how deep recursive code such as sorted_keys() goes on a parsed
    // value.
    if (static_cast<int>(stack_.size()) >= kMaxJsonDepth) return fail("recursion limit exceeded");
    stack_.push_back(Frame{std::move(container), {}, {}});
    return true;
  }

  // The frame is popped first, so that put() finds the parent on top, or an empty stack when this
  // was the root.
  bool close() {
    Json done = std::move(stack_.back().value);
    stack_.pop_back();
    return put(std::move(done));
  }

  // Every finished value passes through here, scalars directly and containers from close(). It
  // becomes the root, a streamed item, an array element or an object member.
  bool put(Json value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      finished_ = true;
      return true;
    }
    Frame& frame = stack_.back();
    if (frame.value.is_array()) {
      if (const JsonItemStream* stream = streamed_here(); stream != nullptr) {
        // A streamed item is not added to the array, which therefore ends up empty in the result.
        // Items go out as they are completed, so a syntax error further on comes after earlier
        // ones were taken.
        Status taken = stream->take(std::move(value));
        if (taken.ok()) return true;
        stream_error_ = taken.error();
        return false;
      }
      frame.value.push_back(std::move(value));
    } else {
      append_new_member(frame.value, std::move(frame.key), std::move(value));  // keys checked
    }
    return true;
  }

  // The stream whose array is the innermost open container, if any.
  const JsonItemStream* streamed_here() const {
    for (const JsonItemStream& stream : streams_) {
      // A path of n keys means n open objects with the array on top. For the path a, b and the
      // text {"a":{"b":[1]}} the stack holds three frames when 1 arrives. An empty path stands for
      // a root array. put() has already checked that the top is an array.
      if (stack_.size() != stream.path.size() + 1) continue;
      bool here = true;
      for (size_t level = 0; here && level < stream.path.size(); ++level)
        here = stack_[level].value.is_object() && stack_[level].key == stream.path[level];
      if (here) return &stream;
    }
    return nullptr;
  }

  std::string_view text_;
  const std::vector<JsonItemStream>& streams_;
  std::vector<Frame> stack_;
  Json root_;
  bool finished_ = false;
  std::string error_;
  std::optional<AppError> stream_error_;
};

const std::vector<JsonItemStream> kNoStreams;

}  // namespace

// No lookup is made: the caller must know that the key is absent, or the object ends up with it
// twice. `object` must already hold an object, as get_ref throws for other types.
void append_new_member(Json& object, std::string key, Json value) {
  auto& members = static_cast<Json::object_t::Container&>(object.get_ref<Json::object_t&>());
  // The members' keys are const, so the vector's own growth would copy every value, whole
  // subtrees included; growing by hand moves them.
  if (members.size() == members.capacity()) {
    Json::object_t::Container grown;
    // Room goes 4, 8, 16 and so on, so the moves stay few compared with the members added.
    grown.reserve(std::max<size_t>(4, members.capacity() * 2));
    for (auto& member : members) grown.emplace_back(member.first, std::move(member.second));
    members.swap(grown);
  }
  members.emplace_back(std::move(key), std::move(value));
}

// With no streams the early NUL check is skipped, as nothing is handed on before the whole text
// has been judged.
Result<Json> parse_json(std::string_view text) { return parse_json_streaming(text, kNoStreams); }

Result<Json> parse_json_streaming(std::string_view text,
                                  const std::vector<JsonItemStream>& streams) {
  // Items handed on are not taken back: a text the reader would cut at a NUL is refused first.
  if (size_t nul = text.find('\0'); nul != std::string_view::npos && !streams.empty())
    return AppError::json(at("trailing characters", text, nul + 1));
  StrictBuilder builder(text, streams);
  bool ok =
      Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json,
                      /*strict=*/true, /*ignore_comments=*/false);
  // Has to come before the general check: a refusing stream also makes `ok` false but leaves
  // error() empty, and its reason would be lost to "invalid JSON".
  if (builder.stream_error()) return *builder.stream_error();
  if (!ok || !builder.error().empty()) {
    return AppError::json(builder.error().empty() ? "invalid JSON" : builder.error());
  }
  // The reader takes a NUL byte for the end of the text; one after the value is text after it.
  if (size_t nul = text.find('\0'); nul != std::string_view::npos)
    return AppError::json(at("trailing characters", text, nul + 1));
  return builder.take();
}

// One line without spaces, non-ASCII text left as it is. Invalid UTF-8 becomes the replacement
// character; the library's default would throw.
std::string to_json_text(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string to_json_pretty(const Json& value) {
  return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

// Rebuilds the value with the keys of every object, at each depth, in byte order; arrays keep
// their order. {"b":1,"a":{"d":2,"c":3}} becomes {"a":{"c":3,"d":2},"b":1}.
Json sorted_keys(const Json& value) {
  if (value.is_object()) {
    // Pointers to the members' values, so that sorting moves no subtrees; they stay valid because
    // `value` is not changed.
    std::vector<std::pair<std::string, const Json*>> members;
    for (auto it = value.begin(); it != value.end(); ++it)
      members.emplace_back(it.key(), &it.value());
    std::sort(members.begin(), members.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    Json out = Json::object();
    // Json keeps insertion order, so adding the members sorted is what orders the output.
    for (auto& [k, v] : members) out[k] = sorted_keys(*v);
    return out;
  }
  if (value.is_array()) {
    Json out = Json::array();
    for (const Json& item : value) out.push_back(sorted_keys(item));
    return out;
  }
  return value;
}

// Words for error messages. Scalars are shown with their value, while arrays and objects give only
// their kind, which keeps the message short whatever they contain.
std::string describe_json_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<int64_t>()) + "`";
    case Json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<uint64_t>()) + "`";
    case Json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case Json::value_t::string:
      return "string " + value.dump(-1, ' ', false, Json::error_handler_t::replace);
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

// For a 3 where text was wanted: "invalid type: integer `3`, expected a string".
AppError invalid_type(const Json& value, std::string_view expected) {
  return AppError::json("invalid type: " + describe_json_value(value) + ", expected " +
                        std::string(expected));
}

AppError missing_field(std::string_view key) {
  return AppError::json("missing field `" + std::string(key) + "`");
}

Result<std::string> read_json_text(const Json& value) {
  if (!value.is_string()) return invalid_type(value, "a string");
  return value.get<std::string>();
}

Result<bool> read_json_bool(const Json& value) {
  if (!value.is_boolean()) return invalid_type(value, "a boolean");
  return value.get<bool>();
}

// The parser stores non-negative integers as unsigned, and is_number_integer() is true for those
// too, hence the extra test. 9223372036854775808, one above the maximum, is refused instead of
// wrapping to a negative number. Floats are refused even when whole, such as 1.0.
Result<int64_t> read_json_i64(const Json& value) {
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<int64_t>();
  if (value.is_number_unsigned()) {
    uint64_t v = value.get<uint64_t>();
    if (v <= static_cast<uint64_t>(INT64_MAX)) return static_cast<int64_t>(v);
    return AppError::json("invalid value: integer `" + std::to_string(v) + "`, expected i64");
  }
  return invalid_type(value, "i64");
}

// Unsigned is tested first, so the second branch sees signed numbers only: -1 from a text is
// refused, a non-negative one is converted.
Result<uint64_t> read_json_u64(const Json& value) {
  if (value.is_number_unsigned()) return value.get<uint64_t>();
  if (value.is_number_integer()) {
    int64_t v = value.get<int64_t>();
    if (v >= 0) return static_cast<uint64_t>(v);
    return AppError::json("invalid value: integer `" + std::to_string(v) + "`, expected u64");
  }
  return invalid_type(value, "u64");
}

// Accepts a record as an object or as an array of its fields in order. With the fields id and
// name, [7] becomes {"id":7} and the absent name is left for the field readers to judge; three
// elements are an error. An object is returned as a copy, with its keys unchecked.
Result<Json> record_object(const Json& value, std::string_view record,
                           std::initializer_list<std::string_view> fields) {
  std::string expected = "struct " + std::string(record);
  if (value.is_object()) return value;
  if (!value.is_array()) return invalid_type(value, expected);
  if (value.size() > fields.size()) {
    return AppError::json("invalid length " + std::to_string(value.size()) + ", expected " +
                          expected + " with " + std::to_string(fields.size()) + " elements");
  }
  Json out = Json::object();
  size_t i = 0;
  for (std::string_view field : fields) {
    if (i >= value.size()) break;
    out[std::string(field)] = value[i++];
  }
  return out;
}

// Like record_object() but without copying an object. The result points either into `value` or at
// `converted`, so both must outlive its use; `converted` is written only when `value` is not an
// object.
Result<const Json*> record_fields(const Json& value, std::string_view record,
                                  std::initializer_list<std::string_view> fields, Json& converted) {
  if (value.is_object()) return &value;
  converted = TRY(record_object(value, record, fields));
  return &converted;
}

// Null means that the key is absent; a member holding JSON null gives a pointer to that null. The
// pointer is into `object` and must not be used after its members change.
const Json* json_field(const Json& object, std::string_view key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// An explicit null counts as present here, so it is reported as a wrong type and not as a missing
// field.
Result<std::string> required_text(const Json& object, std::string_view key) {
  const Json* v = json_field(object, key);
  if (!v) return missing_field(key);
  return read_json_text(*v);
}

Result<int64_t> required_i64(const Json& object, std::string_view key) {
  const Json* v = json_field(object, key);
  if (!v) return missing_field(key);
  return read_json_i64(*v);
}

// Absent and null both read as empty, but a value of another type is still an error, never
// silently dropped.
Result<std::optional<std::string>> optional_text(const Json& object, std::string_view key) {
  const Json* v = json_field(object, key);
  if (!v || v->is_null()) return std::optional<std::string>();
  return std::optional<std::string>(TRY(read_json_text(*v)));
}

namespace {
// The limit is in code points: with a limit of 3, two Chinese characters take 6 bytes, fail the
// quick test and pass the count. Exceeding it is a validation error, unlike the JSON errors for a
// wrong type.
Status check_line_length(const std::string& text, size_t max_chars, std::string_view label) {
  // Bytes bound the characters from above: most texts need no count.
  if (text.size() <= max_chars || count_code_points(text) <= max_chars) return {};
  return AppError::validation(std::string(label) + "过长：最多 " + std::to_string(max_chars) +
                              " 个字符");
}
}  // namespace

// The length is checked only when there is text; an empty string is returned as such, distinct
// from an absent one.
Result<std::optional<std::string>> optional_line(const Json& object, std::string_view key,
                                                 size_t max_chars, std::string_view label) {
  std::optional<std::string> text = TRY(optional_text(object, key));
  if (text) TRY_STATUS(check_line_length(*text, max_chars, label));
  return text;
}

// Missing and mistyped fields are reported before the length is looked at.
Result<std::string> required_line(const Json& object, std::string_view key, size_t max_chars,
                                  std::string_view label) {
  std::string text = TRY(required_text(object, key));
  TRY_STATUS(check_line_length(text, max_chars, label));
  return text;
}

// The outer Result carries a type error and the inner optional absence, so a given false stays
// distinct from no value.
Result<std::optional<bool>> optional_bool(const Json& object, std::string_view key) {
  const Json* v = json_field(object, key);
  if (!v || v->is_null()) return std::optional<bool>();
  return std::optional<bool>(TRY(read_json_bool(*v)));
}

Result<std::optional<int64_t>> optional_i64(const Json& object, std::string_view key) {
  const Json* v = json_field(object, key);
  if (!v || v->is_null()) return std::optional<int64_t>();
  return std::optional<int64_t>(TRY(read_json_i64(*v)));
}

// A negative number is an error from read_json_u64(), not an absent value.
Result<std::optional<uint64_t>> optional_u64(const Json& object, std::string_view key) {
  const Json* v = json_field(object, key);
  if (!v || v->is_null()) return std::optional<uint64_t>();
  return std::optional<uint64_t>(TRY(read_json_u64(*v)));
}

}  // namespace quirlo
