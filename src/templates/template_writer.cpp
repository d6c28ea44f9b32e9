/*
 * Writes templates back out as JSON, cleans the texts a user enters for them, and captures an
 * existing page as a payload. The payload has two writers, one building a Json value and one
 * appending text directly, and both must give the same members in the same order. Whole templates
 * share one member layout, into which either a payload value or ready-made payload text is placed.
 * Capturing a page goes the other way, from database records into the structs that these writers
 * take.
 */
#include "templates/templates.h"
#include "util/json_text.h"
#include "util/unicode.h"

namespace quirlo {
namespace {

constexpr size_t kTemplateTextLimit = 80;
constexpr size_t kTemplateDescriptionLimit = 300;

// Trimmed of White_Space, then cut by code points; the cut is not trimmed again.
std::string trimmed_and_cut(std::string_view text, size_t limit) {
  // Trimming comes first, so leading spaces don't use up the limit. Counting code points keeps the
  // cut from splitting a UTF-8 sequence, though an emoji made of several code points can still be
  // divided. With a limit of 80, a text whose 80th code point is a space keeps that space at its
  // end.
  std::u32string points = to_code_points(trim_white_space(text));
  if (points.size() > limit) points.resize(limit);
  return from_code_points(points);
}

Json template_block_to_json(const TemplateBlock& block) {
  Json out = Json::object();
  append_new_member(out, "blockType", block.block_type);
  append_new_member(out, "content", block.content);
  append_new_member(out, "plainText", block.plain_text);
  append_new_member(out, "props", block_props_to_json(block.props));
  append_new_member(out, "sortOrder", block.sort_order);
  return out;
}

Json template_column_to_json(const TemplateColumn& column) {
  Json out = Json::object();
  append_new_member(out, "id", column.id);
  append_new_member(out, "name", column.name);
  append_new_member(out, "colType", column.col_type);
  append_new_member(out, "options", select_options_to_json(column.options));
  append_new_member(out, "width", column.width);
  append_new_member(out, "sortOrder", column.sort_order);
  return out;
}

Json template_row_to_json(const TemplateRow& row) {
  Json out = Json::object();
  // Sorting the keys makes the output independent of the order in which the cells were filled, so
  // equal rows give equal text.
  append_new_member(out, "cells", sorted_keys(row.cells));
  append_new_member(out, "sortOrder", row.sort_order);
  return out;
}

template <typename Item, typename Write>
Json list_json(const std::vector<Item>& items, Write write) {
  Json out = Json::array();
  for (const Item& item : items) out.push_back(write(item));
  return out;
}

Json optional_text_json(const std::optional<std::string>& text) {
  // An unset value is written as null rather than left out, and optional_text reads that null back
  // as unset.
  return text ? Json(*text) : Json(nullptr);
}

}  // namespace

Json template_payload_to_json(const TemplatePayload& payload) {
  Json out = Json::object();
  append_new_member(out, "blocks", list_json(payload.blocks, template_block_to_json));
  append_new_member(out, "columns", list_json(payload.columns, template_column_to_json));
  append_new_member(out, "activeView", optional_text_json(payload.active_view));
  append_new_member(out, "groupByColId", optional_text_json(payload.group_by_col_id));
  append_new_member(out, "rows", list_json(payload.rows, template_row_to_json));
  return out;
}

namespace {

// The text counterpart of optional_text_json; both must show an unset value as null.
void append_optional_text(std::string& out, const std::optional<std::string>& text) {
  if (text) {
    append_json_string(out, *text);
  } else {
    out += "null";
  }
}

}  // namespace

// template_payload_to_json's text; the blocks, most of a page's payload, are written without
// the value tree.
std::string serialize_template_payload(const TemplatePayload& payload) {
  // The literals below repeat the member names and order of template_block_to_json by hand. A
  // member added, renamed or moved there has to change here as well, or the two writers drift
  // apart.
  std::string out = "{\"blocks\":[";
  for (size_t i = 0; i < payload.blocks.size(); ++i) {
    const TemplateBlock& block = payload.blocks[i];
    // The comma belongs to every block but the first, so an empty list closes as [].
    out += i == 0 ? "{\"blockType\":" : ",{\"blockType\":";
    append_json_string(out, block.block_type);
    out += ",\"content\":";
    append_json_string(out, block.content);
    out += ",\"plainText\":";
    append_json_string(out, block.plain_text);
    out += ",\"props\":";
    out += serialize_block_props(block.props);
    out += ",\"sortOrder\":";
    out += std::to_string(block.sort_order);
    out += '}';
  }
  out += "],\"columns\":";
  // Columns and rows still go through the Json writers, which also gives the cells their sorted
  // keys.
  out += to_json_text(list_json(payload.columns, template_column_to_json));
  out += ",\"activeView\":";
  append_optional_text(out, payload.active_view);
  out += ",\"groupByColId\":";
  append_optional_text(out, payload.group_by_col_id);
  out += ",\"rows\":";
  out += to_json_text(list_json(payload.rows, template_row_to_json));
  out += '}';
  return out;
}

namespace {

// The payload comes in separately and `stored.payload` is not read, so callers can pass a real
// payload or a null placeholder.
Json custom_template_json(const CustomTemplate& stored, Json payload) {
  Json out = Json::object();
  append_new_member(out, "id", stored.id);
  append_new_member(out, "title", stored.title);
  append_new_member(out, "icon", stored.icon);
  append_new_member(out, "description", stored.description);
  append_new_member(out, "pageType", stored.page_type);
  append_new_member(out, "payload", std::move(payload));
  append_new_member(out, "createdAt", stored.created_at);
  append_new_member(out, "updatedAt", stored.updated_at);
  return out;
}

}  // namespace

Json serialize_custom_template(const CustomTemplate& stored) {
  return custom_template_json(stored, template_payload_to_json(stored.payload));
}

std::string custom_template_json_text(const CustomTemplate& stored, std::string_view payload_text) {
  std::string text = to_json_text(custom_template_json(stored, nullptr));
  // Found only as the member itself: a quote inside a written text is always escaped.
  constexpr std::string_view kSlot = "\"payload\":null";
  const size_t at = text.find(kSlot);
  // The slot is 14 bytes long and its last 4 are the null, so the replacement starts 10 bytes
  // after `at`, just past the colon. The member was written with null above, so the search has a
  // match. `payload_text` goes in as it is and must already be valid JSON.
  text.replace(at + kSlot.size() - 4, 4, payload_text);
  return text;
}

std::optional<std::string> clean_template_text(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string cleaned = trimmed_and_cut(*text, kTemplateTextLimit);
  // A text of nothing but white space counts as not given, so callers handle one case instead of
  // two.
  if (cleaned.empty()) return std::nullopt;
  return cleaned;
}

std::string clean_template_description(std::string_view text) {
  // An empty result stays an empty string here, unlike in clean_template_text.
  return trimmed_and_cut(text, kTemplateDescriptionLimit);
}

Result<TemplatePayload> template_payload_from_page(Connection& conn, const Page& page) {
  TemplatePayload payload;
  // The page type alone decides which half of the payload is filled; the other half stays empty.
  if (page.page_type == "database") {
    DatabaseView view = TRY(load_database_view(conn, page.id));
    for (DbColumn& column : view.columns) {
      // The stored column ids are kept, since the row cells and the grouping refer to them. Fresh
      // ids are given only when the payload is written into a new page.
      payload.columns.push_back({std::move(column.id), std::move(column.name),
                                 std::move(column.col_type), std::move(column.options),
                                 column.width, column.sort_order});
    }
    payload.active_view = std::move(view.active_view);
    payload.group_by_col_id = std::move(view.group_by_col_id);
    // Cells and sort order are all that is taken over from a row.
    for (DbRow& row : view.rows) payload.rows.push_back({std::move(row.cells), row.sort_order});
    return payload;
  }
  std::vector<Block> blocks = TRY(list_page_blocks(conn, page.id));
  for (Block& block : blocks) {
    payload.blocks.push_back({std::move(block.block_type), std::move(block.content),
                              std::move(block.plain_text), std::move(block.props),
                              block.sort_order});
  }
  return payload;
}

}  // namespace quirlo
