#include "commands/save_merge.h"

#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "util/time.h"
#include "util/unicode.h"

namespace quirlo {
namespace {

// Times are compared as instants; texts that do not read as times, as text.
bool later_than(std::string_view time, std::string_view base) {
  std::optional<SystemTime> a = parse_rfc3339(time);
  std::optional<SystemTime> b = parse_rfc3339(base);
  if (a && b) return *a > *b;
  return time > base;
}

SentBlockItem item_of(const Block& block) {
  return {block.id, block.block_type, block.content, block.plain_text, block.props, 0};
}

// The plain text is left out: the stored one is made from the others.
bool same_item(const SentBlockItem& sent, const Block& block) {
  return sent.block_type == block.block_type && sent.content == block.content &&
         serialize_block_props(sent.props) == serialize_block_props(block.props);
}

}  // namespace

Result<MergedSave> merge_with_stored(const SentBlockItems& sent, const SaveBase& base,
                                     const std::vector<Block>& stored) {
  const std::unordered_set<std::string_view> changed(base.changed.begin(), base.changed.end());
  std::unordered_map<std::string_view, const Block*> stored_by_id;
  for (const Block& block : stored) {
    stored_by_id.emplace(block.id, &block);
    if (changed.contains(block.id) && later_than(block.updated_at, base.updated_at)) {
      return AppError::conflict("block " + block.id +
                                " was saved elsewhere since this page was read");
    }
  }

  MergedSave result;
  // Blocks added elsewhere, by the stored block they follow ("" for the page's start).
  std::unordered_map<std::string_view, std::vector<const Block*>> added_after;
  std::unordered_set<std::string_view> listed;
  for (const SentBlockItem& item : sent) listed.insert(item.id);
  std::string_view previous;
  for (const Block& block : stored) {
    if (!listed.contains(block.id) && !changed.contains(block.id)) {
      added_after[previous].push_back(&block);
      result.merged = true;
    } else if (listed.contains(block.id)) {
      previous = block.id;
    }
  }

  auto take_added_after = [&](std::string_view id) {
    auto found = added_after.find(id);
    if (found == added_after.end()) return;
    for (const Block* block : found->second) result.items.push_back(item_of(*block));
  };
  take_added_after("");
  for (const SentBlockItem& item : sent) {
    auto found = stored_by_id.find(item.id);
    if (changed.contains(item.id) || trim_white_space(item.id).empty()) {
      result.items.push_back(item);
    } else if (found != stored_by_id.end()) {
      // Not the save's block: as stored now, which is how the save found it or newer.
      result.items.push_back(item_of(*found->second));
      result.merged = result.merged || !same_item(item, *found->second);
    } else {
      result.merged = true;  // removed elsewhere
      continue;
    }
    take_added_after(item.id);
  }
  for (size_t position = 0; position < result.items.size(); ++position) {
    result.items[position].sort_order = static_cast<int64_t>(position);
  }
  return result;
}

}  // namespace quirlo
