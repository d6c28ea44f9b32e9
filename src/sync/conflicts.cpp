/*
 * Settles pages that devices changed apart, working on snapshots in memory. One path duplicates a
 * whole page under random ids; the other edits the given pages in place where they share child
 * ids, deriving the new ids from the old ones. Both go through rename_children, which keeps cells
 * and grouping in step with their columns, and differ in the function that supplies the ids. The
 * newest edit time decides which page keeps a contested id.
 */
#include "sync/conflicts.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>

#include "sync/digest.h"
#include "util/json.h"
#include "util/random.h"

namespace quirlo {

// Times are compared as text, so they order correctly only while all stamps share one format.
// Column definitions do not count towards the result.
std::string latest_edit_time(const PageSnapshot& snapshot) {
  std::string latest = snapshot.page.updated_at;
  for (const BlockRow& block : snapshot.blocks)
    if (block.updated_at > latest) latest = block.updated_at;
  for (const DbRowRow& row : snapshot.db_rows)
    if (row.updated_at > latest) latest = row.updated_at;
  return latest;
}

// "2024-05-01T10:20:30" keeps its first 16 bytes and becomes "2024-05-01 10:20". Where the cut
// would split a character, the whole text stays.
std::string conflict_label(std::string_view device, std::string_view time) {
  std::string t(time);
  // Cut at 16 bytes unless that splits a UTF-8 character.
  if (t.size() > 16 && (static_cast<unsigned char>(t[16]) & 0xC0) != 0x80) t.resize(16);
  for (char& c : t)
    if (c == 'T') c = ' ';
  if (device.empty()) return t;
  return std::string(device) + " " + t;
}

void rename_children(PageSnapshot& page,
                     const std::function<std::optional<std::string>(const std::string&)>& rename) {
  // Columns go first, because the cells and the grouping below are translated through this map of
  // old to new ids.
  std::map<std::string, std::string, std::less<>> new_column_ids;
  for (DbColumnRow& column : page.db_columns) {
    std::optional<std::string> fresh = rename(column.id);
    if (!fresh) continue;
    new_column_ids[column.id] = *fresh;
    column.id = std::move(*fresh);
  }
  for (DbRowRow& row : page.db_rows) {
    if (std::optional<std::string> fresh = rename(row.id)) row.id = std::move(*fresh);
    if (new_column_ids.empty()) continue;
    auto cells = parse_json(row.cells_json);
    // Cells that are not a JSON object have no column keys to translate, so their text stays as it
    // was.
    if (!cells.ok() || !cells->is_object()) continue;
    Json renamed = Json::object();
    for (auto it = cells->begin(); it != cells->end(); ++it) {
      auto found = new_column_ids.find(it.key());
      renamed[found == new_column_ids.end() ? it.key() : found->second] = it.value();
    }
    row.cells_json = to_json_text(sorted_keys(renamed));
  }
  if (page.db_meta && page.db_meta->group_by_col_id) {
    auto found = new_column_ids.find(*page.db_meta->group_by_col_id);
    if (found != new_column_ids.end()) page.db_meta->group_by_col_id = found->second;
  }
  for (BlockRow& block : page.blocks)
    if (std::optional<std::string> fresh = rename(block.id)) block.id = std::move(*fresh);
}

PageSnapshot make_conflict_copy(const PageSnapshot& source, std::string_view label) {
  PageSnapshot copy = source;
  copy.page.id = new_uuid();
  copy.page.title = source.page.title + "（冲突副本 · " + std::string(label) + "）";
  copy.page.is_favorite = 0;
  // Links from rows to other pages are not renamed, so the copy points at the same subpages as its
  // source.
  rename_children(copy, [](const std::string&) { return std::optional(new_uuid()); });
  return copy;
}

std::string moved_child_id(std::string_view page_id, std::string_view child_id) {
  std::string seed = "moved-child";
  // The zero bytes separate the parts: without them, page "ab" with child "c" would hash the same
  // as page "a" with child "bc".
  seed.push_back('\0');
  seed.append(page_id).push_back('\0');
  seed.append(child_id);
  Sha256Digest digest = sha256(seed);
  std::string hex = hex_lower(std::span<const uint8_t>(digest.data(), 16));
  // Half of the digest, 16 bytes or 32 hex digits, is laid out 8-4-4-4-12 like a UUID.
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
         hex.substr(16, 4) + "-" + hex.substr(20, 12);
}

std::vector<size_t> settle_shared_children(const std::vector<PageSnapshot*>& pages) {
  // Child id -> indexes of the pages that hold it.
  std::unordered_map<std::string, std::vector<size_t>> holders;
  for (size_t i = 0; i < pages.size(); ++i) {
    const PageSnapshot& page = *pages[i];
    for (const BlockRow& b : page.blocks) holders[b.id].push_back(i);
    for (const DbColumnRow& c : page.db_columns) holders[c.id].push_back(i);
    for (const DbRowRow& r : page.db_rows) holders[r.id].push_back(i);
  }
  // Filled on first use, since most ids have one holder and need no time. The vector never grows,
  // so the references time_of returns stay valid.
  std::vector<std::optional<std::string>> times(pages.size());
  auto time_of = [&](size_t i) -> const std::string& {
    if (!times[i]) times[i] = latest_edit_time(*pages[i]);
    return *times[i];
  };
  // Renames are gathered before any page is touched, so each choice rests on the old ids. The
  // ordered map makes the answer ascending.
  std::map<size_t, std::set<std::string>> to_rename;
  for (const auto& [child, held_by] : holders) {
    if (held_by.size() < 2) continue;
    auto newer = [&](size_t a, size_t b) {
      // Equal times fall back to the greater page id, so "p2" wins over "p1" whatever order the
      // pages arrive in.
      return std::tie(time_of(a), pages[a]->page.id) > std::tie(time_of(b), pages[b]->page.id);
    };
    size_t keeper = held_by[0];
    for (size_t i : held_by)
      if (newer(i, keeper)) keeper = i;
    for (size_t i : held_by)
      if (i != keeper) to_rename[i].insert(child);
  }
  std::vector<size_t> changed;
  for (const auto& entry : to_rename) {
    // Named outside the structured binding: clang 14 cannot capture a binding in a lambda.
    const size_t index = entry.first;
    const std::set<std::string>& children = entry.second;
    const std::string page_id = pages[index]->page.id;
    rename_children(*pages[index], [&](const std::string& id) -> std::optional<std::string> {
      if (!children.contains(id)) return std::nullopt;
      return moved_child_id(page_id, id);
    });
    changed.push_back(index);
  }
  return changed;
}

bool same_visible_content(const PageSnapshot& a, const PageSnapshot& b) {
  if (a.page.title != b.page.title || a.page.icon != b.page.icon) return false;
  // Passing both ends makes lists of different length unequal. Ids and times are ignored, as they
  // differ between pages made separately.
  return std::equal(a.blocks.begin(), a.blocks.end(), b.blocks.begin(), b.blocks.end(),
                    [](const BlockRow& x, const BlockRow& y) {
                      return x.block_type == y.block_type && x.content == y.content &&
                             x.props_json == y.props_json;
                    });
}

}  // namespace quirlo
