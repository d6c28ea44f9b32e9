/*
 * Single-row inserts shared by the built-in and the custom templates, for blocks, view settings
 * and database rows. Blocks and rows get a fresh UUID here, while the caller supplies page, sort
 * order and time.
 */
#include "templates/templates.h"
#include "util/random.h"

namespace quirlo {

Status insert_new_block(Connection& conn, std::string_view page_id, const std::string& now,
                        const NewBlock& block) {
  // Kept prepared: compiling the insert compiles every trigger on blocks.
  CachedStatement stmt = TRY(conn.prepare_cached(
      "INSERT INTO blocks (id, page_id, block_type, content, plain_text, props_json, sort_order, "
      "created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8)"));
  // ?8 is bound once but used twice, so a new block has equal creation and update times.
  stmt->bind(1, new_uuid())
      .bind(2, page_id)
      .bind(3, block.block_type)
      .bind(4, block.content)
      .bind(5, block.plain_text)
      .bind(6, serialize_block_props(block.props))
      .bind(7, block.sort_order)
      .bind(8, now);
  return stmt->run();
}

Status insert_empty_paragraph(Connection& conn, std::string_view page_id, const std::string& now) {
  const BlockProps none;
  return insert_new_block(conn, page_id, now, {"paragraph", "", "", none, 0});
}

// Without a group_by_col_id the view names no grouping column; custom templates pass none when
// theirs matches no column.
Status insert_view_settings(Connection& conn, std::string_view page_id,
                            std::string_view active_view,
                            const std::optional<std::string>& group_by_col_id) {
  Statement stmt = TRY(conn.prepare(
      "INSERT INTO db_meta (page_id, active_view, group_by_col_id) VALUES (?1, ?2, ?3)"));
  stmt.bind(1, page_id).bind(2, active_view).bind(3, group_by_col_id);
  return stmt.run();
}

// `cells` must already be keyed by the ids of this page's columns, as nothing is translated here.
// A new row links to no page.
Status insert_new_row(Connection& conn, std::string_view page_id, const Json& cells,
                      int64_t sort_order, const std::string& now) {
  Statement stmt = TRY(conn.prepare(
      "INSERT INTO db_rows (id, page_id, cells_json, linked_page_id, sort_order, created_at, "
      "updated_at) VALUES (?1, ?2, ?3, NULL, ?4, ?5, ?5)"));
  stmt.bind(1, new_uuid())
      .bind(2, page_id)
      .bind(3, to_json_text(sorted_keys(cells)))
      .bind(4, sort_order)
      .bind(5, now);
  return stmt.run();
}

}  // namespace quirlo
