#include "sync/conflicts.h"

#include <map>

#include "util/json.h"
#include "util/random.h"

namespace quirlo {

std::string latest_edit_time(const PageSnapshot& snapshot) {
  std::string latest = snapshot.page.updated_at;
  for (const BlockRow& block : snapshot.blocks)
    if (block.updated_at > latest) latest = block.updated_at;
  for (const DbRowRow& row : snapshot.db_rows)
    if (row.updated_at > latest) latest = row.updated_at;
  return latest;
}

std::string conflict_label(std::string_view device, std::string_view time) {
  std::string t(time);
  // Cut at 16 bytes unless that splits a UTF-8 character.
  if (t.size() > 16 && (static_cast<unsigned char>(t[16]) & 0xC0) != 0x80) t.resize(16);
  for (char& c : t)
    if (c == 'T') c = ' ';
  if (device.empty()) return t;
  return std::string(device) + " " + t;
}

PageSnapshot make_conflict_copy(const PageSnapshot& source, std::string_view label) {
  PageSnapshot copy = source;
  copy.page.id = new_uuid();
  copy.page.title = source.page.title + "（冲突副本 · " + std::string(label) + "）";
  copy.page.is_favorite = 0;
  std::map<std::string, std::string, std::less<>> new_column_ids;
  for (DbColumnRow& column : copy.db_columns) {
    std::string fresh = new_uuid();
    new_column_ids[column.id] = fresh;
    column.id = std::move(fresh);
  }
  for (DbRowRow& row : copy.db_rows) {
    row.id = new_uuid();
    auto cells = parse_json(row.cells_json);
    if (!cells.ok() || !cells->is_object()) continue;
    Json renamed = Json::object();
    for (auto it = cells->begin(); it != cells->end(); ++it) {
      auto found = new_column_ids.find(it.key());
      renamed[found == new_column_ids.end() ? it.key() : found->second] = it.value();
    }
    row.cells_json = to_json_text(sorted_keys(renamed));
  }
  if (copy.db_meta && copy.db_meta->group_by_col_id) {
    auto found = new_column_ids.find(*copy.db_meta->group_by_col_id);
    if (found != new_column_ids.end()) copy.db_meta->group_by_col_id = found->second;
  }
  for (BlockRow& block : copy.blocks) block.id = new_uuid();
  return copy;
}

}  // namespace quirlo
