// The workspace archive's record of a page: written straight as JSON text, read back as values.
#include "db/page_record.h"

#include <algorithm>
#include <cctype>

#include "util/json_stream.h"
#include "util/json_text.h"

namespace quirlo {
namespace {

// Format 1 kept every image inline as a data URL; format 2 may name a file of the archive.
constexpr int64_t kRecordFormat = 2;
// Longer than any address or swatch the cover menu sets.
constexpr size_t kMaxCoverChars = 64 * 1024;
constexpr size_t kMaxBlockTypeChars = 64;

AppError refused(std::string_view what) {
  return AppError::validation("page record: " + std::string(what));
}

Status no_nul(std::string_view text, std::string_view what) {
  if (text.find('\0') == std::string_view::npos) return {};
  return refused(std::string(what) + " holds a NUL character");
}

// Accepts 1 to 64 ASCII letters, digits, underscores or hyphens. The ranges are spelled out so
// that the locale has no say, as it would with isalnum.
bool is_plain_name(std::string_view name) {
  if (name.empty() || name.size() > kMaxBlockTypeChars) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
  });
}

bool starts_with_lower(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

// As the interface draws a cover: an http or https address, an image as data, or a background
// value (a colour, a gradient) that names no other scheme and cannot end its declaration.
bool is_drawable_cover(std::string_view cover) {
  if (cover.size() > kMaxCoverChars) return false;
  // Without the cast, the UTF-8 bytes from 0x80 up would be negative where char is signed, and
  // would be taken for control characters.
  if (std::any_of(cover.begin(), cover.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
    return false;
  if (starts_with_lower(cover, "http://") || starts_with_lower(cover, "https://") ||
      starts_with_lower(cover, "data:image/"))
    return true;
  // This comes after the addresses are accepted, because an image as data has a semicolon of its
  // own, as in "data:image/png;base64,".
  if (cover.find_first_of(";{}<>\\\"'") != std::string_view::npos) return false;
  // Skips the characters a scheme may have and looks at what follows. "javascript:x" stops at the
  // colon and is refused; "linear-gradient(red, blue)" stops at the parenthesis and "#fff" at
  // once, and both pass; "red" runs to the end and passes.
  size_t scheme = 0;
  while (scheme < cover.size() &&
         (std::isalnum(static_cast<unsigned char>(cover[scheme])) || cover[scheme] == '+' ||
          cover[scheme] == '.' || cover[scheme] == '-'))
    ++scheme;
  return scheme == cover.size() || cover[scheme] != ':';
}

// The cover needs no NUL check of its own, since is_drawable_cover refuses every byte below 0x20.
// A page without a cover passes.
Status check_page(const Page& page) {
  TRY_STATUS(no_nul(page.title, "title"));
  TRY_STATUS(no_nul(page.icon, "icon"));
  if (page.page_type != "doc" && page.page_type != "database") return refused("unknown page type");
  if (page.cover && !is_drawable_cover(*page.cover)) return refused("cover not drawable");
  return {};
}

Result<Block> read_block(const Json& value) {
  SaveBlockItem item = TRY(read_save_block_item(value));
  if (!is_plain_name(item.block_type)) return refused("block type not a plain name");
  TRY_STATUS(no_nul(item.content, "block content"));
  TRY_STATUS(no_nul(item.plain_text, "block text"));
  // The values are given by position and must follow the order of Block's members. The second is
  // left empty, as the item has nothing for it.
  return Block{std::move(item.id),
               {},
               std::move(item.block_type),
               std::move(item.content),
               std::move(item.plain_text),
               std::move(item.props),
               item.sort_order};
}

Result<DbColumn> read_column(const Json& value) {
  if (!value.is_object()) return invalid_type(value, "struct DbColumn");
  DbColumn column;
  column.id = TRY(required_text(value, "id"));
  column.name = TRY(required_text(value, "name"));
  column.col_type = TRY(required_text(value, "colType"));
  if (const Json* options = json_field(value, "options"))
    column.options = TRY(read_select_options(*options));
  // A missing width keeps the default that DbColumn sets for itself.
  column.width = TRY(optional_i64(value, "width")).value_or(column.width);
  column.sort_order = TRY(optional_i64(value, "sortOrder")).value_or(0);
  return column;
}

Result<DbRow> read_row(const Json& value) {
  if (!value.is_object()) return invalid_type(value, "struct DbRow");
  DbRow row;
  row.id = TRY(required_text(value, "id"));
  // Cells that are missing or not an object leave the row's default cells and are no error, while
  // a missing id refuses the row.
  if (const Json* cells = json_field(value, "cells"); cells != nullptr && cells->is_object())
    row.cells = *cells;
  row.linked_page_id = TRY(optional_text(value, "linkedPageId"));
  row.sort_order = TRY(optional_i64(value, "sortOrder")).value_or(0);
  return row;
}

// A missing list reads as an empty one, but a value of another kind is an error. The first item
// that fails ends the read, and the items before it are dropped.
template <typename T>
Result<std::vector<T>> read_list(const Json& object, std::string_view key,
                                 Result<T> (*read)(const Json&)) {
  std::vector<T> out;
  const Json* list = json_field(object, key);
  if (list == nullptr) return out;
  if (!list->is_array()) return invalid_type(*list, "a sequence");
  out.reserve(list->size());
  for (const Json& item : *list) out.push_back(TRY(read(item)));
  return out;
}

Result<DatabaseView> read_database(const Json& value) {
  if (!value.is_object()) return invalid_type(value, "struct DatabaseView");
  DatabaseView view;
  view.active_view = TRY(optional_text(value, "activeView")).value_or("table");
  view.group_by_col_id = TRY(optional_text(value, "groupByColId"));
  view.columns = TRY(read_list(value, "columns", read_column));
  view.rows = TRY(read_list(value, "rows", read_row));
  return view;
}

}  // namespace

// Each key is passed with the punctuation before it: the first brings the opening brace, the
// others a comma. The format must therefore stay first, and a new member needs its own leading
// comma. read_page_record looks members up by name, so their order does not matter to it.
Result<std::string> page_record_json_text(Connection& conn, const Page& page,
                                          const std::vector<Block>& blocks) {
  std::string out;
  append_json_member(out, "{\"format\":", kRecordFormat);
  append_json_member(out, ",\"id\":", page.id);
  append_json_member(out, ",\"title\":", page.title);
  append_json_member(out, ",\"icon\":", page.icon);
  append_json_member_or_null(out, ",\"cover\":", page.cover);
  append_json_member(out, ",\"pageType\":", page.page_type);
  out += page.is_favorite ? ",\"isFavorite\":true" : ",\"isFavorite\":false";
  out += ",\"blocks\":";
  append_blocks_json_text(out, blocks);
  // Only a database page gets this member. If its view cannot be read, the whole record fails and
  // no partial text is returned.
  if (page.page_type == "database") {
    out += ",\"database\":";
    out += TRY(database_view_json_text(conn, page.id));
  }
  out += '}';
  return out;
}

// Items with a callback are handed over while the text is being parsed, before the format and the
// page's own fields are checked. A record can thus be refused after the callbacks have taken some
// of its blocks or rows, and the caller must be ready to undo them. An error from a callback is
// returned into the parse as its status.
Result<PageRecord> read_page_record(std::string_view text, const PageRecordItems& items) {
  std::vector<JsonItemStream> streams;
  // A callback that is not set adds no stream, and those items are then read from the parsed value
  // further down.
  if (items.block) {
    streams.push_back(
        {{"blocks"}, [&](Json&& item) -> Status { return items.block(TRY(read_block(item))); }});
  }
  if (items.row) {
    streams.push_back({{"database", "rows"},
                       [&](Json&& item) -> Status { return items.row(TRY(read_row(item))); }});
  }
  const Json value = TRY(parse_json_streaming(text, streams));
  if (!value.is_object()) return invalid_type(value, "struct PageRecord");
  const int64_t format = TRY(required_i64(value, "format"));
  if (format != 1 && format != kRecordFormat)
    return AppError::validation("unknown page record format");
  PageRecord record;
  // True for format 2 and false for format 1; any other number was refused just above.
  record.images_in_archive = format == kRecordFormat;
  record.page.id = TRY(required_text(value, "id"));
  record.page.title = TRY(required_line(value, "title", kMaxTitleChars, "标题"));
  record.page.icon = TRY(required_line(value, "icon", kMaxIconChars, "图标"));
  record.page.cover = TRY(optional_text(value, "cover"));
  record.page.page_type = TRY(required_text(value, "pageType"));
  record.page.is_favorite = TRY(optional_bool(value, "isFavorite")).value_or(false);
  // The page is checked before its lists are read, so an unknown page type or a bad cover ends the
  // read here.
  TRY_STATUS(check_page(record.page));
  record.blocks = TRY(read_list(value, "blocks", read_block));
  if (const Json* database = json_field(value, "database"); database != nullptr)
    record.database = TRY(read_database(*database));
  return record;
}

}  // namespace quirlo
