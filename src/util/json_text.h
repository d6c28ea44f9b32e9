// JSON that is already text: answers written straight from stored JSON, without a value tree.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/json.h"

namespace quirlo {

// True when the text is exactly what to_json_text(sorted_keys(v)) writes for the object v that
// parse_json reads from it, so the stored text can stand for the value as it is.
bool is_sorted_compact_json_object(std::string_view text);
// The length of the value of that form at the start of the text, 0 when there is none. `depth`
// is how deep the value stands inside the whole document, for the reader's nesting limit.
size_t sorted_compact_json_prefix(std::string_view text, int depth);

// Appends the text as a JSON string, byte for byte as to_json_text writes it.
void append_json_string(std::string& out, std::string_view text);
// Whether the text is ASCII with nothing to escape: written as a JSON string, it stands as it is
// between the quotes.
bool is_plain_json_text(std::string_view text);
// The same string with every character outside ASCII written as a \u escape (a pair of them
// beyond the basic plane): a reader that decodes the text first keeps it as one-byte text.
void append_json_ascii_string(std::string& out, std::string_view text);
// append_json_string, or null when there is no text.
void append_json_string_or_null(std::string& out, const std::optional<std::string>& text);

// One member of an object written straight as text: `key` is the text before the value, with its
// punctuation, such as "{\"id\":" or ",\"title\":"; the value as to_json_text writes it.
void append_json_member(std::string& out, std::string_view key, std::string_view text);
void append_json_member(std::string& out, std::string_view key, int64_t number);
void append_json_member_or_null(std::string& out, std::string_view key,
                                const std::optional<std::string>& text);

// Appends the items as a JSON array, each written by `append_item(out, item)`.
template <typename Items, typename AppendItem>
void append_json_array(std::string& out, const Items& items, AppendItem&& append_item) {
  out += '[';
  bool first = true;
  for (const auto& item : items) {
    if (!first) out += ',';
    first = false;
    append_item(out, item);
  }
  out += ']';
}

// A value that carries compact JSON text, which the transports send as it is. It travels as a
// binary value of its own subtype, so it is never taken for raw bytes.
Json json_text_value(std::string_view text);
// The bytes a JSON-text value holds; one written straight into them becomes the value uncopied.
using JsonTextBytes = Json::binary_t::container_type;
Json json_text_value(JsonTextBytes text);
bool is_json_text_value(const Json& value);
// The text a transport sends for a value: its own text for a JSON-text value.
std::string answer_json_text(const Json& value);

}  // namespace quirlo
