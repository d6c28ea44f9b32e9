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

// Whether the merge gave back the save as it was sent.
bool same_items(const SentBlockItems& merged, const SentBlockItems& sent) {
  if (merged.size() != sent.size()) return false;
  for (size_t at = 0; at < sent.size(); ++at) {
    const SentBlockItem& a = merged[at];
    const SentBlockItem& b = sent[at];
    if (a.id != b.id || a.block_type != b.block_type || a.content != b.content ||
        serialize_block_props(a.props) != serialize_block_props(b.props)) {
      return false;
    }
  }
  return true;
}

}  // namespace

Result<MergedSave> merge_with_stored(const SentBlockItems& sent, const SaveBase& base,
                                     const std::vector<Block>& stored) {
  const std::unordered_set<std::string_view> changed(base.changed.begin(), base.changed.end());
  const std::unordered_set<std::string_view> moved(base.moved.begin(), base.moved.end());
  std::unordered_set<std::string_view> added;
  if (base.added) added.insert(base.added->begin(), base.added->end());
  std::unordered_map<std::string_view, const Block*> stored_by_id;
  for (const Block& block : stored) {
    stored_by_id.emplace(block.id, &block);
    if (changed.contains(block.id) && !added.contains(block.id) &&
        later_than(block.updated_at, base.updated_at)) {
      return AppError::conflict("block " + block.id +
                                " was saved elsewhere since this page was read");
    }
  }

  std::unordered_map<std::string_view, size_t> listed;
  // The blocks the save places itself (added or moved), after the nearest block before them in
  // the save that keeps its stored place; the others stay where they are stored now.
  std::vector<const SentBlockItem*> at_start;
  std::unordered_map<std::string_view, std::vector<const SentBlockItem*>> placed_after;
  std::optional<std::string_view> anchor;
  for (size_t at = 0; at < sent.size(); ++at) {
    const SentBlockItem& item = sent[at];
    listed.emplace(item.id, at);
    const bool is_stored = stored_by_id.contains(item.id);
    const bool is_new =
        !is_stored && (changed.contains(item.id) || trim_white_space(item.id).empty());
    if (is_new && base.added && !added.contains(item.id) && !trim_white_space(item.id).empty()) {
      return AppError::conflict("block " + std::string(item.id) +
                                " was removed elsewhere since this page was read");
    }
    if (is_new || (is_stored && moved.contains(item.id))) {
      (anchor ? placed_after[*anchor] : at_start).push_back(&item);
    } else if (is_stored) {
      anchor = item.id;
    }  // else removed elsewhere, unchanged here: it stays removed
  }

  MergedSave result;
  auto place = [&](const std::vector<const SentBlockItem*>& items) {
    for (const SentBlockItem* item : items) result.items.push_back(*item);
  };
  place(at_start);
  for (const Block& block : stored) {
    auto found = listed.find(block.id);
    if (found == listed.end()) {
      if (changed.contains(block.id)) continue;  // removed by the save
      result.items.push_back(item_of(block));    // added elsewhere
    } else if (moved.contains(block.id)) {
      continue;  // placed above
    } else {
      // A block the save did not change is taken as stored now: as it found it, or newer.
      const SentBlockItem& item = sent[found->second];
      result.items.push_back(changed.contains(block.id) ? item : item_of(block));
    }
    if (auto after = placed_after.find(block.id); after != placed_after.end()) place(after->second);
  }
  for (size_t position = 0; position < result.items.size(); ++position) {
    result.items[position].sort_order = static_cast<int64_t>(position);
  }
  result.merged = !same_items(result.items, sent);
  return result;
}

}  // namespace quirlo
