// Template answers as JSON text. A stored payload is usually exactly what the writer makes of it,
// so its text is copied into the answer instead of being read into a tree and written again;
// reading and writing 200 payloads of 100 blocks took most of the time of listing them.
#include <array>
#include <type_traits>

#include "templates/templates.h"
#include "util/json_text.h"

namespace quirlo {
namespace {

enum class Kind : uint8_t { boolean, unsigned_integer, text, text_list, text_table };

template <class T>
constexpr Kind kind_of() {
  if constexpr (std::is_same_v<T, bool>) return Kind::boolean;
  if constexpr (std::is_same_v<T, uint64_t>) return Kind::unsigned_integer;
  if constexpr (std::is_same_v<T, std::string>) return Kind::text;
  if constexpr (std::is_same_v<T, std::vector<std::string>>) return Kind::text_list;
  return Kind::text_table;
}

struct PropKey {
  std::string_view key;
  Kind kind;
};

// Block properties in the order the writer puts them.
constexpr std::array kPropKeys = {
#define QUIRLO_PROP_KEY(member, key, type) PropKey{key, kind_of<type>()},
    QUIRLO_BLOCK_PROPS(QUIRLO_PROP_KEY)
#undef QUIRLO_PROP_KEY
};

// Walks a payload in the writer's exact form: its members in their order, every one present and
// of its type, nothing else. Any other spelling answers false.
class PayloadScan {
 public:
  explicit PayloadScan(std::string_view text) : text_(text) {}

  bool whole() {
    return word("{\"blocks\":") && list(2, &PayloadScan::block) && word(",\"columns\":") &&
           list(2, &PayloadScan::column) && word(",\"activeView\":") && text_or_null() &&
           word(",\"groupByColId\":") && text_or_null() && word(",\"rows\":") &&
           list(2, &PayloadScan::row) && word("}") && at_ == text_.size();
  }

 private:
  std::string_view rest() const { return text_.substr(at_); }
  char peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }

  bool word(std::string_view expected) {
    if (!rest().starts_with(expected)) return false;
    at_ += expected.size();
    return true;
  }

  // A value in the canonical form, standing `depth` containers deep.
  bool canonical(int depth) {
    const size_t length = sorted_compact_json_prefix(rest(), depth);
    at_ += length;
    return length > 0;
  }

  bool text() { return peek() == '"' && canonical(0); }
  bool text_or_null() { return word("null") || text(); }

  // Integers the reader takes for int64 (or uint64) and the writer spells the same way.
  bool integer(bool allow_negative) {
    const size_t digits = at_ + (allow_negative && peek() == '-' ? 1 : 0);
    if (!canonical(0) || digits >= at_) return false;
    return text_.substr(digits, at_ - digits).find_first_not_of("0123456789") ==
           std::string_view::npos;
  }

  bool list(int depth, bool (PayloadScan::*item)(int)) {
    if (!word("[")) return false;
    if (word("]")) return true;
    do {
      if (!(this->*item)(depth + 1)) return false;
    } while (word(","));
    return word("]");
  }

  bool text_list(int depth) {
    (void)depth;
    return text();
  }

  bool prop_value(Kind kind, int depth) {
    switch (kind) {
      case Kind::boolean:
        return word("true") || word("false");
      case Kind::unsigned_integer:
        return integer(false);
      case Kind::text:
        return text();
      case Kind::text_list:
        return list(depth, &PayloadScan::text_list);
      case Kind::text_table:
        return list(depth, &PayloadScan::text_row);
    }
    return false;
  }

  bool text_row(int depth) { return list(depth, &PayloadScan::text_list); }

  bool props(int depth) {
    if (!word("{")) return false;
    if (word("}")) return true;
    size_t next = 0;
    do {
      while (next < kPropKeys.size() && !rest().starts_with(quoted(kPropKeys[next].key))) ++next;
      if (next == kPropKeys.size()) return false;
      at_ += kPropKeys[next].key.size() + 3;
      if (!prop_value(kPropKeys[next].kind, depth + 1)) return false;
      ++next;
    } while (word(","));
    return word("}");
  }

  // `"key":` without building a string per comparison.
  std::string_view quoted(std::string_view key) {
    quoted_.assign(1, '"');
    quoted_ += key;
    quoted_ += "\":";
    return quoted_;
  }

  bool block(int depth) {
    return word("{\"blockType\":") && text() && word(",\"content\":") && text() &&
           word(",\"plainText\":") && text() && word(",\"props\":") && props(depth) &&
           word(",\"sortOrder\":") && integer(true) && word("}");
  }

  bool option(int depth) {
    (void)depth;
    return word("{\"id\":") && text() && word(",\"label\":") && text() && word(",\"color\":") &&
           text() && word("}");
  }

  bool column(int depth) {
    return word("{\"id\":") && text() && word(",\"name\":") && text() && word(",\"colType\":") &&
           text() && word(",\"options\":") && list(depth, &PayloadScan::option) &&
           word(",\"width\":") && integer(true) && word(",\"sortOrder\":") && integer(true) &&
           word("}");
  }

  bool row(int depth) {
    return word("{\"cells\":") && peek() == '{' && canonical(depth) && word(",\"sortOrder\":") &&
           integer(true) && word("}");
  }

  std::string_view text_;
  size_t at_ = 0;
  std::string quoted_;
};

}  // namespace

std::string template_payload_answer_text(std::string_view stored) {
  if (PayloadScan(stored).whole()) return std::string(stored);
  // A payload that cannot be read answers as an empty one, as page creation treats it.
  Result<TemplatePayload> payload = parse_template_payload_json(stored);
  return serialize_template_payload(payload.ok() ? std::move(payload).value() : TemplatePayload{});
}

}  // namespace quirlo
