// Page templates: the seven built-in templates and the content of custom templates, written into
// a page that is being created. Callers hold the workspace lock and an open transaction, which
// they roll back when a writer fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/blocks.h"
#include "db/database_pages.h"
#include "db/pages.h"
#include "db/select_options.h"
#include "db/sqlite.h"
#include "util/json.h"

namespace quirlo {

// The stored content of a custom template. A document fills `blocks`; a database page fills the
// columns, the view and the rows, whose cells are keyed by the ids of `columns`.
struct TemplateBlock {
  std::string block_type;
  std::string content;
  std::string plain_text;
  BlockProps props;
  int64_t sort_order = 0;
};

struct TemplateColumn {
  std::string id;
  std::string name;
  std::string col_type;
  std::vector<SelectOption> options;
  int64_t width = 0;
  int64_t sort_order = 0;
};

struct TemplateRow {
  Json cells = Json::object();
  int64_t sort_order = 0;
};

struct TemplatePayload {
  std::vector<TemplateBlock> blocks;
  std::vector<TemplateColumn> columns;
  std::optional<std::string> active_view;
  std::optional<std::string> group_by_col_id;
  std::vector<TemplateRow> rows;
};

// Absent members take their defaults; null is accepted only for the view and the grouping.
Result<TemplatePayload> read_template_payload(const Json& value);
Result<TemplatePayload> parse_template_payload_json(std::string_view text);

// Compact, members in their fixed order, every member written; cells (and objects inside them)
// with their keys in ascending byte order.
Json template_payload_to_json(const TemplatePayload& payload);
std::string serialize_template_payload(const TemplatePayload& payload);

// The page's content as it is stored now: its columns, view and rows for a database page (row
// ids, links and times left out), else its blocks.
Result<TemplatePayload> template_payload_from_page(Connection& conn, const Page& page);

struct CustomTemplate {
  std::string id;
  std::string title;
  std::string icon;
  std::string description;
  std::string page_type;
  TemplatePayload payload;  // empty when the stored text cannot be read
  std::string created_at;
  std::string updated_at;
};

// A stored template with its payload as the stored text, not read (`meta.payload` is empty).
struct StoredTemplate {
  CustomTemplate meta;
  std::string payload_json;
};

// The stored template; a missing one is the database's "Query returned no rows", which page
// creation answers as it always has.
Result<CustomTemplate> load_custom_template(Connection& conn, std::string_view template_id);
// The same, with a missing template as "Not found: 模板不存在或已被删除".
Result<CustomTemplate> find_custom_template(Connection& conn, std::string_view template_id);
Result<StoredTemplate> find_stored_template(Connection& conn, std::string_view template_id);
// Every stored template, the last changed first.
Result<std::vector<StoredTemplate>> list_stored_templates(Connection& conn);

Json serialize_custom_template(const CustomTemplate& stored);
// The payload as serialize_custom_template writes it for the stored text: the text itself when
// it is already in the writer's form, else what the reader and the writer make of it (an empty
// payload for text that cannot be read).
std::string template_payload_answer_text(std::string_view stored);
// serialize_custom_template's text for `stored` with the payload given as JSON text.
std::string custom_template_json_text(const CustomTemplate& stored, std::string_view payload_text);
// An imported item: every member optional, none null; an array of the values is accepted too.
Result<CustomTemplate> read_custom_template_item(const Json& value);

// Titles and icons: trimmed of White_Space and cut to 80 code points; nothing left is none.
std::optional<std::string> clean_template_text(const std::optional<std::string>& text);
// Trimmed and cut to 300 code points.
std::string clean_template_description(std::string_view text);

// Fills a new page from a custom template's payload, following the page's stored type rather
// than the payload. Every block, column and row gets a fresh id.
Status insert_default_page_content(Connection& conn, std::string_view page_id,
                                   const TemplatePayload& payload, const std::string& now);

// What a built-in template gives a new page before any title or icon of the user.
struct BuiltinTemplate {
  std::string_view id;
  std::string_view page_type;
  std::string_view title;
  std::string_view icon;
};

// nullptr for an id outside the catalogue.
const BuiltinTemplate* find_builtin_template(std::string_view template_id);

// Writes the built-in template's blocks, or its columns, view and sample rows; an id outside
// the catalogue gets one empty paragraph.
Status apply_builtin_template(Connection& conn, std::string_view page_id,
                              std::string_view template_id, const std::string& now);

// Row writers for the first content of a new page, shared with page duplication. Each row gets
// a fresh id; created_at and updated_at are both `now`.
struct NewBlock {
  std::string_view block_type;
  std::string_view content;
  std::string_view plain_text;  // stored as given
  const BlockProps& props;
  int64_t sort_order = 0;
};
Status insert_new_block(Connection& conn, std::string_view page_id, const std::string& now,
                        const NewBlock& block);
Status insert_empty_paragraph(Connection& conn, std::string_view page_id, const std::string& now);
Status insert_view_settings(Connection& conn, std::string_view page_id,
                            std::string_view active_view,
                            const std::optional<std::string>& group_by_col_id);
// Not linked to a page; cells written with their keys in ascending byte order.
Status insert_new_row(Connection& conn, std::string_view page_id, const Json& cells,
                      int64_t sort_order, const std::string& now);

}  // namespace quirlo
