/*
 * Turns untyped JSON into the template structs: a payload with its blocks, columns and rows, or a
 * whole custom template item. Each reader first has record_fields settle the object form, then
 * pulls members through small typed helpers that fill in defaults. The larger readers are built
 * from the smaller ones, so the first error anywhere in the tree is passed up through TRY and no
 * partly filled struct reaches the caller. Nothing here touches the database.
 */
#include <type_traits>

#include "templates/templates.h"

namespace quirlo {
namespace {

// Members that are absent take the type's default; a present member must have the right type.
Result<std::string> text_member(const Json& object, std::string_view key) {
  const Json* value = json_field(object, key);
  // Only an absent member gets the default. An explicit null is still a present value and goes on
  // to the type check.
  if (!value) return std::string();
  return read_json_text(*value);
}

Result<int64_t> integer_member(const Json& object, std::string_view key) {
  const Json* value = json_field(object, key);
  if (!value) return int64_t{0};
  return read_json_i64(*value);
}

// The element type is taken from what `read` returns, so one helper serves blocks, columns and
// rows. The first item that fails ends the whole list.
template <typename Read>
auto list_member(const Json& object, std::string_view key, Read read)
    -> Result<std::vector<std::remove_cvref_t<decltype(read(object).value())>>> {
  std::vector<std::remove_cvref_t<decltype(read(object).value())>> items;
  const Json* value = json_field(object, key);
  if (!value) return items;
  if (!value->is_array()) return invalid_type(*value, "a sequence");
  for (const Json& item : *value) items.push_back(TRY(read(item)));
  return items;
}

Result<TemplateBlock> read_template_block(const Json& value) {
  // The array form of a record is rebuilt as an object in `converted`, which `object` may then
  // refer to, so it has to be declared first and outlive every read below.
  Json converted;
  const Json& object =
      *TRY(record_fields(value, "TemplateBlock",
                         {"blockType", "content", "plainText", "props", "sortOrder"}, converted));
  TemplateBlock block;
  block.block_type = TRY(text_member(object, "blockType"));
  block.content = TRY(text_member(object, "content"));
  block.plain_text = TRY(text_member(object, "plainText"));
  if (const Json* props = json_field(object, "props")) block.props = TRY(read_block_props(*props));
  block.sort_order = TRY(integer_member(object, "sortOrder"));
  return block;
}

Result<TemplateColumn> read_template_column(const Json& value) {
  Json converted;
  // The names are listed in positional order, which the array form depends on: in ["c1", "Name",
  // "title", [], 90, -3] the 90 becomes the width and -3 the sort order.
  const Json& object =
      *TRY(record_fields(value, "TemplateColumn",
                         {"id", "name", "colType", "options", "width", "sortOrder"}, converted));
  TemplateColumn column;
  column.id = TRY(text_member(object, "id"));
  column.name = TRY(text_member(object, "name"));
  column.col_type = TRY(text_member(object, "colType"));
  if (const Json* options = json_field(object, "options")) {
    column.options = TRY(read_select_options(*options));
  }
  column.width = TRY(integer_member(object, "width"));
  column.sort_order = TRY(integer_member(object, "sortOrder"));
  return column;
}

Result<TemplateRow> read_template_row(const Json& value) {
  Json converted;
  const Json& object = *TRY(record_fields(value, "TemplateRow", {"cells", "sortOrder"}, converted));
  TemplateRow row;
  if (const Json* cells = json_field(object, "cells")) {
    // Cells are looked up by column id, so an array is refused even when it is empty. The cell
    // values themselves are kept unchecked.
    if (!cells->is_object()) return invalid_type(*cells, "a map");
    row.cells = *cells;
  }
  row.sort_order = TRY(integer_member(object, "sortOrder"));
  return row;
}

}  // namespace

Result<TemplatePayload> read_template_payload(const Json& value) {
  Json converted;
  const Json& object =
      *TRY(record_fields(value, "TemplatePayload",
                         {"blocks", "columns", "activeView", "groupByColId", "rows"}, converted));
  TemplatePayload payload;
  payload.blocks = TRY(list_member(object, "blocks", read_template_block));
  payload.columns = TRY(list_member(object, "columns", read_template_column));
  // Unlike the lists, these two may be null, which reads the same as leaving them out.
  payload.active_view = TRY(optional_text(object, "activeView"));
  payload.group_by_col_id = TRY(optional_text(object, "groupByColId"));
  payload.rows = TRY(list_member(object, "rows", read_template_row));
  return payload;
}

Result<CustomTemplate> read_custom_template_item(const Json& value) {
  Json converted;
  const Json& object = *TRY(record_fields(
      value, "CustomTemplate",
      {"id", "title", "icon", "description", "pageType", "payload", "createdAt", "updatedAt"},
      converted));
  CustomTemplate item;
  item.id = TRY(text_member(object, "id"));
  item.title = TRY(text_member(object, "title"));
  item.icon = TRY(text_member(object, "icon"));
  item.description = TRY(text_member(object, "description"));
  item.page_type = TRY(text_member(object, "pageType"));
  // Without a payload member the item keeps an empty payload, but a malformed one fails the whole
  // item.
  if (const Json* payload = json_field(object, "payload")) {
    item.payload = TRY(read_template_payload(*payload));
  }
  item.created_at = TRY(text_member(object, "createdAt"));
  item.updated_at = TRY(text_member(object, "updatedAt"));
  return item;
}

Result<TemplatePayload> parse_template_payload_json(std::string_view text) {
  return read_template_payload(TRY(parse_json(text)));
}

}  // namespace quirlo
