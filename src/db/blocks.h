// Block records, block properties and the plain-text rule shared by every block writer.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "util/json.h"
#include "util/mapped_buffer.h"

namespace quirlo {

class JsonScan;

// X(member, JSON key, type) in declaration order, which is also the order of the JSON form.
#define QUIRLO_BLOCK_PROPS(X)                                  \
  X(checked, "checked", bool)                                  \
  X(language, "language", std::string)                         \
  X(callout_icon, "calloutIcon", std::string)                  \
  X(color, "color", std::string)                               \
  X(collapsed, "collapsed", bool)                              \
  X(children_text, "childrenText", std::string)                \
  X(headers, "headers", std::vector<std::string>)              \
  X(rows, "rows", std::vector<std::vector<std::string>>)       \
  X(url, "url", std::string)                                   \
  X(local_src, "localSrc", std::string)                        \
  X(caption, "caption", std::string)                           \
  X(image_width, "imageWidth", std::string)                    \
  X(bookmark_title, "bookmarkTitle", std::string)              \
  X(bookmark_desc, "bookmarkDesc", std::string)                \
  X(bookmark_site, "bookmarkSite", std::string)                \
  X(bookmark_icon, "bookmarkIcon", std::string)                \
  X(embed_provider, "embedProvider", std::string)              \
  X(mermaid_view, "mermaidView", std::string)                  \
  X(word_wrap, "wordWrap", bool)                               \
  X(col_alignments, "colAlignments", std::vector<std::string>) \
  X(file_path, "filePath", std::string)                        \
  X(file_name, "fileName", std::string)                        \
  X(file_size, "fileSize", uint64_t)                           \
  X(mime_type, "mimeType", std::string)                        \
  X(ocr_text, "ocrText", std::string)                          \
  X(ref_page_id, "refPageId", std::string)                     \
  X(ref_block_id, "refBlockId", std::string)                   \
  X(due_at, "dueAt", std::string)

enum class BlockProp : uint8_t {
#define QUIRLO_NAME_PROP(member, key, type) member,
  QUIRLO_BLOCK_PROPS(QUIRLO_NAME_PROP)
#undef QUIRLO_NAME_PROP
};

// The properties a block has. Only present ones take room: most blocks have none, and a slot for
// every property made each block of a long document about a kilobyte.
class BlockProps {
 public:
  // member() reads a property (nullopt when absent); set_member(nullopt) removes it.
#define QUIRLO_ACCESS_PROP(member, key, type)                                        \
  const std::optional<type>& member() const { return get<type>(BlockProp::member); } \
  void set_##member(std::optional<type> value) { set(BlockProp::member, std::move(value)); }
  QUIRLO_BLOCK_PROPS(QUIRLO_ACCESS_PROP)
#undef QUIRLO_ACCESS_PROP

  bool operator==(const BlockProps&) const = default;

 private:
  // Held as optionals so that a present property reads exactly like an absent one.
  using Value = std::variant<std::optional<bool>, std::optional<uint64_t>,
                             std::optional<std::string>, std::optional<std::vector<std::string>>,
                             std::optional<std::vector<std::vector<std::string>>>>;
  struct Entry {
    BlockProp name;
    Value value;
    bool operator==(const Entry&) const = default;
  };

  template <class T>
  const std::optional<T>& get(BlockProp name) const {
    static const std::optional<T> absent;
    for (const Entry& entry : present_) {
      if (entry.name == name) return std::get<std::optional<T>>(entry.value);
    }
    return absent;
  }

  template <class T>
  void set(BlockProp name, std::optional<T> value) {
    auto at = std::find_if(present_.begin(), present_.end(),
                           [name](const Entry& entry) { return entry.name >= name; });
    bool found = at != present_.end() && at->name == name;
    if (!value) {
      if (found) present_.erase(at);
    } else if (found) {
      at->value = std::move(value);
    } else {
      present_.insert(at, Entry{name, std::move(value)});
    }
  }

  std::vector<Entry> present_;  // in declaration order, so equal properties compare equal
};

struct Block {
  std::string id;
  std::string page_id;
  std::string block_type;
  std::string content;
  std::string plain_text;
  BlockProps props;
  int64_t sort_order = 0;
  std::string created_at;
  std::string updated_at;
};

// One item of a save: with texts of its own, or (a SentBlockItem) with views of texts held
// elsewhere: in the request's text, or in the items read the long way. A save of ten thousand
// blocks copied every text into a string of its own.
template <typename Text>
struct BlockItem {
  Text id;
  Text block_type;
  Text content;
  Text plain_text;
  BlockProps props;
  int64_t sort_order = 0;
};
using SaveBlockItem = BlockItem<std::string>;
using SentBlockItem = BlockItem<std::string_view>;

// A save of a long page sends ten thousand items, a few MB.
using SaveBlockItems = LargeVector<SaveBlockItem>;
using SentBlockItems = LargeVector<SentBlockItem>;

// Present properties only, in declaration order.
Json block_props_to_json(const BlockProps& props);
// Compact JSON text stored in props_json ("{}" when empty). Never fails.
std::string serialize_block_props(const BlockProps& props);
// From a parsed value: an object whose known keys must have their types; null leaves a
// property absent; unknown keys are skipped.
Result<BlockProps> read_block_props(const Json& value);
// From stored text (strict reader: duplicates, trailing text and empty text refused).
Result<BlockProps> parse_block_props(std::string_view text);
// Reads stored text, treating anything unreadable as empty properties.
BlockProps parse_block_props_or_empty(std::string_view text);

Json block_to_json(const Block& block);
Json blocks_to_json(const std::vector<Block>& blocks);
// The same as to_json_text(block_to_json(block)), written without the value tree.
void append_block_json_text(std::string& out, const Block& block);
// The same as to_json_text(blocks_to_json(blocks)), written without the value tree.
void append_blocks_json_text(std::string& out, const std::vector<Block>& blocks);
// The same, as a string of its own: the answer of a save of a long page.
std::string blocks_json_text(const std::vector<Block>& blocks);

Result<SaveBlockItem> read_save_block_item(const Json& value);
Result<SaveBlockItems> read_save_block_items(const Json& value);
// Views of `items`, whose properties move into them.
SentBlockItems sent_block_items(SaveBlockItems& items);

// The same straight from the text at the scan's place, for the plain form the interface sends
// (texts with escapes are decoded into `decoded`): false when the scan stopped, and then the text
// is read with read_save_block_items, which gives the same items or the error.
bool scan_save_block_items(JsonScan& scan, SentBlockItems& items, std::deque<std::string>& decoded);

// "code", "math" and "mermaid": content is source text, not HTML.
bool is_raw_text_block_type(std::string_view block_type);

// The plain text stored for a block (and so indexed).
std::string block_plain_text(std::string_view block_type, std::string_view content,
                             std::string_view plain_text, const BlockProps& props);
// The same when it is one of the texts sent (source text, or the plain text as sent), as a view of
// it; none when block_plain_text makes it.
std::optional<std::string_view> sent_block_plain_text(std::string_view block_type,
                                                      std::string_view content,
                                                      std::string_view plain_text);

}  // namespace quirlo
