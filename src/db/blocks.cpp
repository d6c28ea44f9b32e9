/*
 * Turns block records and their properties into JSON, reads them back, and works out the plain
 * text stored for a block. The property code is generated from one macro list, so the tree writer,
 * the text writer and the reader agree on keys and order. Items of a save come in by one of two
 * routes: a quick scan that yields views of the request text, or a parsed value tree that yields
 * owned strings, which are then viewed through sent_block_items. Both routes read properties with
 * read_block_props. The views in a SentBlockItem own nothing, so the storage behind them must
 * outlive the items.
 */
#include "db/blocks.h"

#include "util/html_text.h"
#include "util/json_scan.h"
#include "util/json_text.h"
#include "util/unicode.h"

namespace quirlo {
namespace {

// Typed readers and writers for the property types.
Result<bool> read_prop(const Json& v, bool*) { return read_json_bool(v); }
// The unnamed pointer selects the overload, since C++ can't overload on the result type alone.
// Callers pass a null pointer of the wanted type and it is never dereferenced.
Result<std::string> read_prop(const Json& v, std::string*) { return read_json_text(v); }
Result<uint64_t> read_prop(const Json& v, uint64_t*) { return read_json_u64(v); }

Result<std::vector<std::string>> read_prop(const Json& v, std::vector<std::string>*) {
  if (!v.is_array()) return invalid_type(v, "a sequence");
  std::vector<std::string> out;
  out.reserve(v.size());
  // An element that isn't a string fails the whole property; no partial list is returned.
  for (const Json& item : v) out.push_back(TRY(read_json_text(item)));
  return out;
}

Result<std::vector<std::vector<std::string>>> read_prop(const Json& v,
                                                        std::vector<std::vector<std::string>>*) {
  if (!v.is_array()) return invalid_type(v, "a sequence");
  std::vector<std::vector<std::string>> out;
  out.reserve(v.size());
  for (const Json& row : v)
    out.push_back(TRY(read_prop(row, static_cast<std::vector<std::string>*>(nullptr))));
  return out;
}

// Returns a reference, not a copy, because block_plain_text takes views of the result. Those views
// stay valid as long as the properties do, or for good when they refer to the static empty string.
const std::string& or_empty(const std::optional<std::string>& v) {
  static const std::string empty;
  return v ? *v : empty;
}

// Joins the trimmed, non-empty candidates with one space.
std::string join_candidates(const std::vector<std::string_view>& candidates) {
  std::string out;
  for (std::string_view c : candidates) {
    std::string_view t = trim_white_space(c);
    if (t.empty()) continue;
    // The space goes in only once something has been written, so {" a ", "", "b"} gives "a b" with
    // no stray space at either end.
    if (!out.empty()) out += ' ';
    out.append(t);
  }
  return out;
}

}  // namespace

Json block_props_to_json(const BlockProps& props) {
  Json out = Json::object();
// The condition tests whether the optional is present, not its value, so a false or a 0 is still
// written.
#define QUIRLO_WRITE_PROP(member, key, type) \
  if (props.member()) out[key] = *props.member();
  QUIRLO_BLOCK_PROPS(QUIRLO_WRITE_PROP)
#undef QUIRLO_WRITE_PROP
  return out;
}

namespace {

void append_prop(std::string& out, bool value) { out += value ? "true" : "false"; }
void append_prop(std::string& out, uint64_t value) { out += std::to_string(value); }
void append_prop(std::string& out, const std::string& value) { append_json_string(out, value); }
void append_prop(std::string& out, const std::vector<std::string>& values) {
  append_json_array(out, values, append_json_string);
}
void append_prop(std::string& out, const std::vector<std::vector<std::string>>& rows) {
  // The lambda names the row type, which settles the overload of append_prop; the bare overloaded
  // name would be ambiguous as an argument.
  append_json_array(out, rows, [](std::string& text, const std::vector<std::string>& row) {
    append_prop(text, row);
  });
}

// block_props_to_json's text, written without the tree: every block written goes through here.
void append_block_props(std::string& out, const BlockProps& props) {
  out += '{';
  // Decides between opening with the key alone and putting a comma before it. With checked false
  // and url "u" the text is {"checked":false,"url":"u"}. Keys are pasted in as literals without
  // escaping, so a key added to the list must not need any.
  bool first = true;
#define QUIRLO_APPEND_PROP(member, key, type)        \
  if (props.member()) {                              \
    out += first ? "\"" key "\":" : ",\"" key "\":"; \
    first = false;                                   \
    append_prop(out, *props.member());               \
  }
  QUIRLO_BLOCK_PROPS(QUIRLO_APPEND_PROP)
#undef QUIRLO_APPEND_PROP
  out += '}';
}

}  // namespace

std::string serialize_block_props(const BlockProps& props) {
  std::string out;
  append_block_props(out, props);
  return out;
}

Result<BlockProps> read_block_props(const Json& value) {
  if (!value.is_object()) return invalid_type(value, "struct BlockProps");
  BlockProps props;
  // The list expands to one comparison per known key, and its continue goes on to the next member
  // of this loop. A key that matches none falls out of the body and is ignored. The setters insert
  // in declaration order, so the order of keys in the input doesn't matter.
  for (auto it = value.begin(); it != value.end(); ++it) {
    const std::string& key = it.key();
    const Json& v = it.value();
#define QUIRLO_READ_PROP(member, json_key, type)                                          \
  if (key == json_key) {                                                                  \
    if (!v.is_null()) props.set_##member(TRY(read_prop(v, static_cast<type*>(nullptr)))); \
    continue;                                                                             \
  }
    QUIRLO_BLOCK_PROPS(QUIRLO_READ_PROP)
#undef QUIRLO_READ_PROP
  }
  return props;
}

Result<BlockProps> parse_block_props(std::string_view text) {
  if (text == "{}") return BlockProps();  // what most blocks store
  Json value = TRY(parse_json(text));
  return read_block_props(value);
}

BlockProps parse_block_props_or_empty(std::string_view text) {
  if (text == "{}") return {};  // most blocks: no need to build a value
  Result<BlockProps> props = parse_block_props(text);
  // The error is dropped here, so a caller can't tell unreadable text from a block without
  // properties. Use parse_block_props where that difference matters.
  return props.ok() ? std::move(props).value() : BlockProps{};
}

// The keys and their order must stay in step with append_block_json_text, which writes the same
// object by hand.
Json block_to_json(const Block& block) {
  Json out = Json::object();
  out["id"] = block.id;
  out["pageId"] = block.page_id;
  out["blockType"] = block.block_type;
  out["content"] = block.content;
  out["plainText"] = block.plain_text;
  out["props"] = block_props_to_json(block.props);
  out["sortOrder"] = block.sort_order;
  out["createdAt"] = block.created_at;
  out["updatedAt"] = block.updated_at;
  return out;
}

Json blocks_to_json(const std::vector<Block>& blocks) {
  Json out = Json::array();
  for (const Block& b : blocks) out.push_back(block_to_json(b));
  return out;
}

void append_block_json_text(std::string& out, const Block& b) {
  // The opening brace is part of this first prefix and the commas belong to the later ones, so a
  // member put ahead of "id" has to take over the brace.
  append_json_member(out, "{\"id\":", b.id);
  append_json_member(out, ",\"pageId\":", b.page_id);
  append_json_member(out, ",\"blockType\":", b.block_type);
  append_json_member(out, ",\"content\":", b.content);
  append_json_member(out, ",\"plainText\":", b.plain_text);
  out += ",\"props\":";
  append_block_props(out, b.props);
  append_json_member(out, ",\"sortOrder\":", b.sort_order);
  append_json_member(out, ",\"createdAt\":", b.created_at);
  append_json_member(out, ",\"updatedAt\":", b.updated_at);
  out += '}';
}

void append_blocks_json_text(std::string& out, const std::vector<Block>& blocks) {
  append_json_array(out, blocks, append_block_json_text);
}

std::string blocks_json_text(const std::vector<Block>& blocks) {
  std::string out;
  // An estimate to avoid repeated growth, starting from the two brackets of an empty array. One
  // block with 10 bytes each of content and plain text reserves 2 + 160 + 20 = 182 bytes. Escapes
  // or large properties may exceed it, and the string then simply grows.
  size_t bytes = 2;
  for (const Block& b : blocks) bytes += 160 + b.content.size() + b.plain_text.size();
  out.reserve(bytes);
  append_blocks_json_text(out, blocks);
  return out;
}

Result<SaveBlockItem> read_save_block_item(const Json& value) {
  if (!value.is_object()) return invalid_type(value, "struct SaveBlockItem");
  SaveBlockItem item;
  // A flag of its own rather than a test for an empty block_type, because an empty string sent as
  // "blockType" counts as present. The other keys are optional and keep the defaults of
  // SaveBlockItem.
  bool has_type = false;
  for (auto it = value.begin(); it != value.end(); ++it) {
    const std::string& key = it.key();
    const Json& v = it.value();
    if (key == "id") {
      item.id = TRY(read_json_text(v));
    } else if (key == "blockType") {
      item.block_type = TRY(read_json_text(v));
      has_type = true;
    } else if (key == "content") {
      item.content = TRY(read_json_text(v));
    } else if (key == "plainText") {
      item.plain_text = TRY(read_json_text(v));
    } else if (key == "props") {
      item.props = TRY(read_block_props(v));
    } else if (key == "sortOrder") {
      item.sort_order = TRY(read_json_i64(v));
    }
  }
  if (!has_type) return missing_field("blockType");
  return item;
}

Result<SaveBlockItems> read_save_block_items(const Json& value) {
  if (!value.is_array()) return invalid_type(value, "a sequence");
  SaveBlockItems items;
  items.reserve(value.size());
  // One bad item fails the whole list, so a caller never gets part of a save.
  for (const Json& v : value) items.push_back(TRY(read_save_block_item(v)));
  return items;
}

namespace {

// One item as read_save_block_item reads it, for the keys the interface sends; any other key,
// a key given twice or a value of another shape stops the scan.
bool scan_save_block_item(JsonScan& scan, SentBlockItem& item, std::deque<std::string>& decoded) {
  // Each key has its own bit, so one unsigned can record all that were seen.
  enum Seen : unsigned { kId = 1, kType = 2, kContent = 4, kPlain = 8, kProps = 16, kOrder = 32 };
  unsigned seen = 0;
  // True the first time a key is asked about, and it sets the key's bit on the way. After kType,
  // seen is 2; first(kId) makes it 3, and a second first(kType) returns false, so the && at the
  // call skips reading the value.
  auto first = [&seen](unsigned key) { return (seen & key) == 0 && (seen |= key, true); };
  if (!scan.begin_object()) return false;
  std::string_view key;
  while (scan.next_member(key)) {
    bool read = false;
    if (key == "id") {
      read = first(kId) && scan.text(item.id, decoded);
    } else if (key == "blockType") {
      read = first(kType) && scan.text(item.block_type, decoded);
    } else if (key == "content") {
      read = first(kContent) && scan.text(item.content, decoded);
    } else if (key == "plainText") {
      read = first(kPlain) && scan.text(item.plain_text, decoded);
    } else if (key == "sortOrder") {
      read = first(kOrder) && scan.integer(item.sort_order);
    } else if (key == "props") {
      // The raw text of the object goes through the same strict parser as stored properties, so
      // this route accepts nothing there that the parser would refuse.
      std::string_view text;
      read = first(kProps) && scan.value_text(text);
      if (read) {
        Result<BlockProps> props = parse_block_props(text);
        read = props.ok();
        if (read) item.props = std::move(props).value();
      }
    }
    // Reached with read still false for an unknown key, a repeated key or a value that didn't fit.
    if (!read) return scan.stop();
  }
  // The loop also ends when the scan stops, so that has to be ruled out first. A missing
  // "blockType" stops the scan too, leaving read_save_block_item to report the error.
  return !scan.stopped() && ((seen & kType) != 0 || scan.stop());
}

}  // namespace

bool scan_save_block_items(JsonScan& scan, SentBlockItems& items,
                           std::deque<std::string>& decoded) {
  items.clear();
  if (!scan.begin_array()) return false;
  while (scan.next_item()) {
    // The item is filled in place, so after a false return the list may hold a half-read item and
    // must not be used. Decoded texts sit in a deque because appending to it doesn't move earlier
    // strings, which keeps the views of them valid.
    if (!scan_save_block_item(scan, items.emplace_back(), decoded)) return false;
  }
  return !scan.stopped();
}

SentBlockItems sent_block_items(SaveBlockItems& items) {
  SentBlockItems sent;
  sent.reserve(items.size());
  for (SaveBlockItem& item : items) {
    // The views point into the strings of `items`, so that list must outlive the result and must
    // not be resized or changed meanwhile. Moving a short string can move its characters as well.
    sent.push_back(SentBlockItem{item.id, item.block_type, item.content, item.plain_text,
                                 std::move(item.props), item.sort_order});
  }
  return sent;
}

bool is_raw_text_block_type(std::string_view t) {
  return t == "code" || t == "math" || t == "mermaid";
}

namespace {

// Trimming serves the test alone: a text such as " keep " is kept with its spaces.
bool keeps_sent_plain_text(std::string_view block_type, std::string_view plain_text) {
  return !is_raw_text_block_type(block_type) && !trim_white_space(plain_text).empty();
}

}  // namespace

std::optional<std::string_view> sent_block_plain_text(std::string_view block_type,
                                                      std::string_view content,
                                                      std::string_view plain_text) {
  // Raw types get an answer here even when both texts are empty, so they never reach the HTML
  // conversion.
  if (is_raw_text_block_type(block_type)) return content.empty() ? plain_text : content;
  if (keeps_sent_plain_text(block_type, plain_text)) return plain_text;
  return std::nullopt;
}

std::string block_plain_text(std::string_view block_type, std::string_view content,
                             std::string_view plain_text, const BlockProps& p) {
  if (std::optional<std::string_view> sent = sent_block_plain_text(block_type, content, plain_text))
    return std::string(*sent);

  if (block_type == "file") return std::string(trim_white_space(or_empty(p.file_name())));
  if (block_type == "bookmark") {
    return join_candidates({or_empty(p.bookmark_title()), or_empty(p.bookmark_desc()),
                            or_empty(p.bookmark_site()), or_empty(p.url())});
  }
  if (block_type == "table") {
    // Owns the converted cells while they are joined. The views are made after the last push_back,
    // since growth of the vector would move the strings and could leave earlier views dangling.
    std::vector<std::string> cells;
    if (p.headers()) {
      for (const auto& h : *p.headers()) cells.push_back(html_to_plain_text(h));
    }
    if (p.rows()) {
      for (const auto& row : *p.rows())
        for (const auto& cell : row) cells.push_back(html_to_plain_text(cell));
    }
    return join_candidates(std::vector<std::string_view>(cells.begin(), cells.end()));
  }
  if (block_type == "image") {
    std::string_view url = trim_white_space(or_empty(p.url()));
    // Drops embedded image data from the plain text. The comparison is case-sensitive, so "DATA:x"
    // is kept.
    if (url.substr(0, 5) == "data:") url = {};
    return join_candidates({or_empty(p.caption()), url, or_empty(p.ocr_text())});
  }
  if (block_type == "embed") {
    return join_candidates(
        {or_empty(p.caption()), or_empty(p.embed_provider()), or_empty(p.url())});
  }
  // Block types without a rule above, unknown ones included, are treated as HTML content.
  return html_to_plain_text(content);
}

}  // namespace quirlo
