/*
 * Reads saved templates from the database and fills pages from their payloads. The lookups share
 * one SELECT and one row reader; those that return a CustomTemplate also parse the stored JSON.
 * insert_default_page_content takes such a payload, reads the page's own type and writes either
 * columns and rows or blocks, so the page row has to exist beforehand. Inserts stop at the first
 * failure, and no transaction is opened here.
 */
#include <map>

#include "templates/templates.h"
#include "util/random.h"

namespace quirlo {
namespace {

// Replaces a template width below 1.
constexpr int64_t kDefaultColumnWidth = 180;

Result<std::string> stored_page_type(Connection& conn, std::string_view page_id) {
  Statement stmt = TRY(conn.prepare("SELECT page_type FROM pages WHERE id = ?1"));
  stmt.bind(1, page_id);
  if (!TRY(stmt.step())) return AppError::sqlite("Query returned no rows");
  return stmt.text(0);
}

// Without columns the page gets the default database, and the payload's rows and view settings are
// not used.
Status insert_database_content(Connection& conn, std::string_view page_id,
                               const TemplatePayload& payload, const std::string& now) {
  if (payload.columns.empty()) {
    TRY(ensure_default_database(conn, page_id));
    return {};
  }
  // Cells refer to the template's column ids; a repeated id keeps its last column.
  std::map<std::string, std::string> new_ids;
  for (const TemplateColumn& source : payload.columns) {
    // Every column gets a new id, so one template can fill many pages. An empty type becomes
    // "text", and a width of 0 becomes 180.
    DbColumn column{new_uuid(),       std::string(page_id),
                    source.name,      source.col_type.empty() ? "text" : source.col_type,
                    source.options,   source.width >= 1 ? source.width : kDefaultColumnWidth,
                    source.sort_order};
    // If two columns share an id, both are inserted, but the cells under that id go to the second.
    new_ids[source.id] = column.id;
    TRY_STATUS(insert_db_column(conn, page_id, column));
  }
  // Stays empty if the template groups by an id that none of its columns has, so the settings
  // never name an unknown column.
  std::optional<std::string> group_by;
  if (payload.group_by_col_id) {
    auto found = new_ids.find(*payload.group_by_col_id);
    if (found != new_ids.end()) group_by = found->second;
  }
  TRY_STATUS(insert_view_settings(conn, page_id, payload.active_view.value_or("table"), group_by));
  for (const TemplateRow& row : payload.rows) {
    Json cells = Json::object();
    for (auto it = row.cells.begin(); it != row.cells.end(); ++it) {
      auto found = new_ids.find(it.key());
      // Cells whose key belongs to no column are dropped; the others move to the new id with their
      // value unchanged.
      if (found != new_ids.end()) cells[found->second] = it.value();
    }
    TRY_STATUS(insert_new_row(conn, page_id, cells, row.sort_order, now));
  }
  return {};
}

Status insert_document_content(Connection& conn, std::string_view page_id,
                               const TemplatePayload& payload, const std::string& now) {
  // Blocks without a type are skipped. If none remains, the page still gets an empty paragraph.
  bool inserted = false;
  for (const TemplateBlock& block : payload.blocks) {
    if (block.block_type.empty()) continue;
    const std::string plain_text =
        block_plain_text(block.block_type, block.content, block.plain_text, block.props);
    TRY_STATUS(insert_new_block(
        conn, page_id, now,
        {block.block_type, block.content, plain_text, block.props, block.sort_order}));
    inserted = true;
  }
  if (!inserted) return insert_empty_paragraph(conn, page_id, now);
  return {};
}

}  // namespace

namespace {

// The column order must match the indexes in stored_template_row. The trailing space lets callers
// append WHERE or ORDER BY directly.
constexpr const char* kStoredTemplateColumns =
    "SELECT id, title, icon, description, page_type, payload_json, created_at, updated_at "
    "FROM custom_templates ";

// Reads the statement's current row, so step() must have returned true just before.
Result<StoredTemplate> stored_template_row(Statement& stmt) {
  StoredTemplate stored;
  stored.meta.id = TRY(stmt.text(0));
  stored.meta.title = TRY(stmt.text(1));
  stored.meta.icon = TRY(stmt.text(2));
  stored.meta.description = TRY(stmt.text(3));
  stored.meta.page_type = TRY(stmt.text(4));
  stored.payload_json = TRY(stmt.text(5));
  stored.meta.created_at = TRY(stmt.text(6));
  stored.meta.updated_at = TRY(stmt.text(7));
  return stored;
}

// `missing` is returned only when no row matches; errors from the database itself pass through
// unchanged.
Result<StoredTemplate> read_stored_template(Connection& conn, std::string_view template_id,
                                            const AppError& missing) {
  Statement stmt = TRY(conn.prepare(std::string(kStoredTemplateColumns) + "WHERE id = ?1"));
  stmt.bind(1, template_id);
  if (!TRY(stmt.step())) return missing;
  return stored_template_row(stmt);
}

// A payload that cannot be read gives the page its default content instead.
CustomTemplate with_read_payload(StoredTemplate stored) {
  Result<TemplatePayload> payload = parse_template_payload_json(stored.payload_json);
  // stored_template_row does not set the payload, so after a failed parse it keeps its default
  // value.
  if (payload.ok()) stored.meta.payload = std::move(payload).value();
  return std::move(stored.meta);
}

}  // namespace

// Differs from find_custom_template only in the error for a missing id: a database error here, a
// not-found message for the user there.
Result<CustomTemplate> load_custom_template(Connection& conn, std::string_view template_id) {
  return with_read_payload(
      TRY(read_stored_template(conn, template_id, AppError::sqlite("Query returned no rows"))));
}

Result<StoredTemplate> find_stored_template(Connection& conn, std::string_view template_id) {
  return read_stored_template(conn, template_id, AppError::not_found("模板不存在或已被删除"));
}

Result<CustomTemplate> find_custom_template(Connection& conn, std::string_view template_id) {
  return with_read_payload(TRY(find_stored_template(conn, template_id)));
}

// Most recently updated first. Payloads stay unparsed JSON, so a malformed one does not make the
// listing fail.
Result<std::vector<StoredTemplate>> list_stored_templates(Connection& conn) {
  Statement stmt =
      TRY(conn.prepare(std::string(kStoredTemplateColumns) + "ORDER BY updated_at DESC"));
  std::vector<StoredTemplate> templates;
  while (TRY(stmt.step())) templates.push_back(TRY(stored_template_row(stmt)));
  return templates;
}

// The type stored for the page decides, not the template's. Any type other than "database" is
// filled with blocks.
Status insert_default_page_content(Connection& conn, std::string_view page_id,
                                   const TemplatePayload& payload, const std::string& now) {
  if (TRY(stored_page_type(conn, page_id)) == "database") {
    return insert_database_content(conn, page_id, payload, now);
  }
  return insert_document_content(conn, page_id, payload, now);
}

}  // namespace quirlo
