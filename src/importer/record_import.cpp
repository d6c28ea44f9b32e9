// A page restored from its record: the blocks and database exactly as they were written, under
// new ids.
#include "importer/record_import.h"

#include <algorithm>

#include "importer/import_rules.h"
#include "util/random.h"
#include "util/unicode.h"

namespace quirlo {
namespace {

bool is_id_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
         c == '_';
}

constexpr std::string_view kPageIdMarker = "data-page-id=";
constexpr std::string_view kBlockAddress = "quirlo://block/";
constexpr std::string_view kBlockAnchor = "#^";

size_t next_marker(std::string_view text, size_t from) {
  return std::min({text.find(kPageIdMarker, from), text.find(kBlockAddress, from),
                   text.find(kBlockAnchor, from)});
}

}  // namespace

Status write_record_database(Connection& conn, const DatabaseView& view, const std::string& page_id,
                             const RestoredIds& ids, std::string_view now) {
  std::unordered_map<std::string, std::string> columns;
  for (DbColumn column : view.columns) {
    column.id = columns[column.id] = new_uuid();
    TRY_STATUS(insert_db_column(conn, page_id, column));
  }
  auto column_id = [&](const std::string& old_id) {
    auto found = columns.find(old_id);
    return found == columns.end() ? old_id : found->second;
  };
  Statement meta =
      TRY(conn.prepare("INSERT OR REPLACE INTO db_meta (page_id, active_view, group_by_col_id) "
                       "VALUES (?1, ?2, ?3)"));
  std::optional<std::string> group;
  if (view.group_by_col_id) group = column_id(*view.group_by_col_id);
  meta.bind(1, page_id).bind(2, view.active_view).bind(3, group);
  TRY_STATUS(meta.run());
  Statement insert = TRY(conn.prepare(
      "INSERT INTO db_rows (id, page_id, cells_json, linked_page_id, sort_order, created_at, "
      "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6)"));
  for (const DbRow& row : view.rows) {
    Json cells = Json::object();
    for (auto it = row.cells.begin(); it != row.cells.end(); ++it)
      cells[column_id(it.key())] = it.value();
    std::optional<std::string> linked;
    if (row.linked_page_id) linked = ids.page(*row.linked_page_id);
    insert.bind(1, new_uuid())
        .bind(2, page_id)
        .bind(3, to_json_text(sorted_keys(cells)))
        .bind(4, linked)
        .bind(5, row.sort_order)
        .bind(6, now);
    TRY_STATUS(insert.run());
    insert.reset();
  }
  return {};
}

void RestoredIds::add_blocks(const PageRecord& record) {
  for (const Block& block : record.blocks) blocks_[block.id] = new_uuid();
}

std::string RestoredIds::rewrite(std::string_view text) const {
  size_t marker = next_marker(text, 0);
  if (marker == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  size_t at = 0;
  // Appends the id that starts at `at`, mapped, and moves past it.
  auto id = [&](const IdMap& ids) {
    size_t end = at;
    while (end < text.size() && is_id_char(text[end])) ++end;
    out += mapped(ids, std::string(text.substr(at, end - at)));
    at = end;
  };
  while (marker != std::string_view::npos) {
    out.append(text.substr(at, marker - at));
    at = marker;
    if (text.substr(at).starts_with(kBlockAnchor)) {
      out.append(kBlockAnchor);
      at += kBlockAnchor.size();
      id(blocks_);
    } else if (text.substr(at).starts_with(kBlockAddress)) {
      out.append(kBlockAddress);
      at += kBlockAddress.size();
      id(pages_);
      if (at < text.size() && text[at] == '/') {
        out += text[at++];
        id(blocks_);
      }
    } else {
      out.append(kPageIdMarker);
      at += kPageIdMarker.size();
      if (at < text.size() && (text[at] == '"' || text[at] == '\'')) {
        out += text[at++];
        id(pages_);
      }
    }
    marker = next_marker(text, at);
  }
  out.append(text.substr(at));
  return out;
}

std::vector<Block> restored_record_blocks(std::vector<Block> blocks, const std::string& page_id,
                                          const RestoredIds& ids, const RestoredAssets& assets,
                                          std::string_view now) {
  auto rewrite_all = [&](const std::vector<std::string>& cells) {
    std::vector<std::string> out = cells;
    for (std::string& cell : out) cell = ids.rewrite(cell);
    return out;
  };
  for (Block& block : blocks) {
    block.id = ids.block(block.id);
    block.page_id = page_id;
    block.created_at = block.updated_at = std::string(now);
    block.content = ids.rewrite(block.content);
    block.plain_text = ids.rewrite(block.plain_text);
    BlockProps& props = block.props;
    if (props.ref_page_id()) props.set_ref_page_id(ids.page(*props.ref_page_id()));
    if (props.ref_block_id()) props.set_ref_block_id(ids.block(*props.ref_block_id()));
    if (props.children_text()) props.set_children_text(ids.rewrite(*props.children_text()));
    if (props.headers()) props.set_headers(rewrite_all(*props.headers()));
    if (props.rows()) {
      std::vector<std::vector<std::string>> rows = *props.rows();
      for (std::vector<std::string>& row : rows) row = rewrite_all(row);
      props.set_rows(std::move(rows));
    }
    if (block.block_type == "file" && props.file_path()) {
      // The file came with the archive and may have been stored under another name.
      auto restored = assets.find(*props.file_path());
      if (restored != assets.end()) props.set_file_path(restored->second);
    }
  }
  return blocks;
}

void restore_record_images(std::vector<Block>& blocks, const ImportImageMap& images) {
  for (Block& block : blocks) {
    if (block.block_type != "image" || !block.props.url()) continue;
    // Named as the archive's directory names it.
    const std::optional<std::string> path = normalize_import_path(*block.props.url());
    if (!path || !path->starts_with("assets/")) continue;
    auto image = images.find(to_lower(*path));
    if (image == images.end()) continue;
    if (std::optional<std::string> url = image->second.data_url()) block.props.set_url(*url);
  }
}

}  // namespace quirlo
