// The JSON text form of PageSnapshot: an exact writer and a strict, order-free reader.
#include <utility>

#include "db/snapshots.h"
#include "util/json_text.h"

namespace quirlo {
namespace {

// ---- Writing
//
// Written straight into one string: the same bytes as building a Json value and dumping it,
// without a node and a copy per field (sync hashes every page on every run).

void put_page(std::string& out, const PageRow& page) {
  // Each literal carries its own brace or comma and the quoted key, so the member with the opening
  // brace must stay first. The order is part of the output: swapping two lines changes the bytes
  // and with them a hash taken of the page.
  append_json_member(out, "{\"id\":", page.id);
  append_json_member_or_null(out, ",\"parent_id\":", page.parent_id);
  append_json_member(out, ",\"title\":", page.title);
  append_json_member(out, ",\"icon\":", page.icon);
  append_json_member_or_null(out, ",\"cover\":", page.cover);
  append_json_member(out, ",\"page_type\":", page.page_type);
  append_json_member(out, ",\"is_favorite\":", page.is_favorite);
  append_json_member(out, ",\"is_trashed\":", page.is_trashed);
  append_json_member(out, ",\"sort_order\":", page.sort_order);
  append_json_member(out, ",\"created_at\":", page.created_at);
  append_json_member(out, ",\"updated_at\":", page.updated_at);
  out += '}';
}

void put_block(std::string& out, const BlockRow& block) {
  // No page id is written with a block. It belongs to the page of the snapshot it sits in, and
  // apply_page_snapshot supplies that id when storing it.
  append_json_member(out, "{\"id\":", block.id);
  append_json_member(out, ",\"block_type\":", block.block_type);
  append_json_member(out, ",\"content\":", block.content);
  append_json_member(out, ",\"plain_text\":", block.plain_text);
  // Goes out as a text value, JSON inside a string, and is read back with text() without being
  // parsed. The same holds for options_json and cells_json below.
  append_json_member(out, ",\"props_json\":", block.props_json);
  append_json_member(out, ",\"sort_order\":", block.sort_order);
  append_json_member(out, ",\"created_at\":", block.created_at);
  append_json_member(out, ",\"updated_at\":", block.updated_at);
  out += '}';
}

void put_meta(std::string& out, const std::optional<DbMetaRow>& meta) {
  if (!meta) {
    // The caller has already written the key, so a value must follow even when there is no record.
    // nullable_record reads this null back as an empty optional.
    out += "null";
    return;
  }
  append_json_member(out, "{\"active_view\":", meta->active_view);
  append_json_member_or_null(out, ",\"group_by_col_id\":", meta->group_by_col_id);
  out += '}';
}

void put_column(std::string& out, const DbColumnRow& column) {
  append_json_member(out, "{\"id\":", column.id);
  append_json_member(out, ",\"name\":", column.name);
  append_json_member(out, ",\"col_type\":", column.col_type);
  append_json_member(out, ",\"options_json\":", column.options_json);
  append_json_member(out, ",\"width\":", column.width);
  append_json_member(out, ",\"sort_order\":", column.sort_order);
  out += '}';
}

void put_row(std::string& out, const DbRowRow& row) {
  append_json_member(out, "{\"id\":", row.id);
  append_json_member(out, ",\"cells_json\":", row.cells_json);
  append_json_member_or_null(out, ",\"linked_page_id\":", row.linked_page_id);
  append_json_member(out, ",\"sort_order\":", row.sort_order);
  append_json_member(out, ",\"created_at\":", row.created_at);
  append_json_member(out, ",\"updated_at\":", row.updated_at);
  out += '}';
}

// ---- Reading

// Reader errors carry where they were found: "blocks[2].sort_order: invalid type: ...".
AppError located(const std::string& path, AppError error) {
  // The empty path stands for the snapshot itself, whose own errors need no prefix.
  if (path.empty()) return error;
  // Whatever kind the error had, it leaves as a JSON error. This is done once, where the error is
  // found; outer readers pass it on through TRY unchanged, so the path is not repeated.
  return AppError::json(path + ": " + error.message());
}

std::string child_path(const std::string& path, std::string_view key) {
  // "blocks[2]" and "sort_order" give "blocks[2].sort_order", while at the top "page" stays "page"
  // without a leading dot.
  return path.empty() ? std::string(key) : path + "." + std::string(key);
}

// One record, given as an object or as an array of its fields in record order.
class RecordReader {
 public:
  static Result<RecordReader> open(const Json& value, std::string path, std::string_view record,
                                   std::initializer_list<std::string_view> fields) {
    // The order of the field names matters, as it is what gives the elements of a record written
    // as an array their names. Two text fields swapped in the list would trade values without an
    // error.
    auto object = record_object(value, record, fields);
    if (!object.ok()) return located(path, std::move(object).error());
    return RecordReader(std::move(object).value(), std::move(path));
  }

  Result<std::string> text(std::string_view key) const {
    return at(key, required_text(object_, key));
  }
  Result<std::optional<std::string>> nullable_text(std::string_view key) const {
    return at(key, optional_text(object_, key));
  }
  Result<int64_t> integer(std::string_view key) const {
    return at(key, required_i64(object_, key));
  }

  template <typename T>
  Result<std::vector<T>> list(std::string_view key,
                              Result<T> (*read)(const Json&, std::string)) const {
    const Json* value = json_field(object_, key);
    // A list has to be there, even if empty. Unlike a nullable record, an absent one is an error,
    // and so is null, which fails the array test below.
    if (!value) return located(path_, missing_field(key));
    std::string path = child_path(path_, key);
    if (!value->is_array()) return located(path, invalid_type(*value, "a sequence"));
    std::vector<T> out;
    out.reserve(value->size());
    for (size_t i = 0; i < value->size(); ++i) {
      // The index goes into the path, so errors in the third block start with "blocks[2]". The
      // first bad element ends the read and the elements already built are dropped.
      out.push_back(TRY(read((*value)[i], path + "[" + std::to_string(i) + "]")));
    }
    return out;
  }

  template <typename T>
  Result<T> record(std::string_view key, Result<T> (*read)(const Json&, std::string)) const {
    const Json* value = json_field(object_, key);
    if (!value) return located(path_, missing_field(key));
    // The value is passed on whatever its type; the read function opens it and reports a wrong
    // shape under the child path.
    return read(*value, child_path(path_, key));
  }

  // Absent and null both read as no record.
  template <typename T>
  Result<std::optional<T>> nullable_record(std::string_view key,
                                           Result<T> (*read)(const Json&, std::string)) const {
    const Json* value = json_field(object_, key);
    if (!value || value->is_null()) return std::optional<T>();
    // A record that is present but malformed is still an error and does not turn into an empty
    // optional.
    return std::optional<T>(TRY(read(*value, child_path(path_, key))));
  }

 private:
  RecordReader(Json object, std::string path)
      : object_(std::move(object)), path_(std::move(path)) {}

  // A missing key is reported at its record, a wrong value at the key itself.
  template <typename T>
  Result<T> at(std::string_view key, Result<T> result) const {
    if (result.ok()) return result;
    // The key is looked up again, on failure only, because the error itself is not examined for
    // its cause. In the third block a missing sort_order is reported at "blocks[2]", one of the
    // wrong type at "blocks[2].sort_order".
    bool missing = json_field(object_, key) == nullptr;
    return located(missing ? path_ : child_path(path_, key), std::move(result).error());
  }

  // Held in object form whichever way the record was written, so the lookups above deal with one
  // shape.
  Json object_;
  std::string path_;
};

// Fields are assigned one by one: leaving a braced initializer early through TRY would skip
// destroying the members already built.
Result<PageRow> read_page(const Json& value, std::string path) {
  // A field added to the record has to be added to put_page, to this list, to the assignments
  // below and to the SQL in snapshots.cpp. The other records follow the same pattern with their
  // own writers.
  RecordReader r = TRY(
      RecordReader::open(value, std::move(path), "PageRow",
                         {"id", "parent_id", "title", "icon", "cover", "page_type", "is_favorite",
                          "is_trashed", "sort_order", "created_at", "updated_at"}));
  PageRow page;
  page.id = TRY(r.text("id"));
  page.parent_id = TRY(r.nullable_text("parent_id"));
  page.title = TRY(r.text("title"));
  page.icon = TRY(r.text("icon"));
  page.cover = TRY(r.nullable_text("cover"));
  page.page_type = TRY(r.text("page_type"));
  // The flags are read as integers, the same way read_page_row takes them from the table.
  page.is_favorite = TRY(r.integer("is_favorite"));
  page.is_trashed = TRY(r.integer("is_trashed"));
  page.sort_order = TRY(r.integer("sort_order"));
  page.created_at = TRY(r.text("created_at"));
  page.updated_at = TRY(r.text("updated_at"));
  return page;
}

Result<BlockRow> read_block(const Json& value, std::string path) {
  RecordReader r =
      TRY(RecordReader::open(value, std::move(path), "BlockRow",
                             {"id", "block_type", "content", "plain_text", "props_json",
                              "sort_order", "created_at", "updated_at"}));
  BlockRow block;
  block.id = TRY(r.text("id"));
  block.block_type = TRY(r.text("block_type"));
  block.content = TRY(r.text("content"));
  block.plain_text = TRY(r.text("plain_text"));
  block.props_json = TRY(r.text("props_json"));
  block.sort_order = TRY(r.integer("sort_order"));
  block.created_at = TRY(r.text("created_at"));
  block.updated_at = TRY(r.text("updated_at"));
  return block;
}

Result<DbMetaRow> read_meta(const Json& value, std::string path) {
  // Reached through nullable_record, so an absent or null db_meta never gets this far. Once the
  // record is there, active_view is required.
  RecordReader r = TRY(
      RecordReader::open(value, std::move(path), "DbMetaRow", {"active_view", "group_by_col_id"}));
  DbMetaRow meta;
  meta.active_view = TRY(r.text("active_view"));
  meta.group_by_col_id = TRY(r.nullable_text("group_by_col_id"));
  return meta;
}

Result<DbColumnRow> read_column(const Json& value, std::string path) {
  RecordReader r =
      TRY(RecordReader::open(value, std::move(path), "DbColumnRow",
                             {"id", "name", "col_type", "options_json", "width", "sort_order"}));
  DbColumnRow column;
  column.id = TRY(r.text("id"));
  column.name = TRY(r.text("name"));
  column.col_type = TRY(r.text("col_type"));
  column.options_json = TRY(r.text("options_json"));
  column.width = TRY(r.integer("width"));
  column.sort_order = TRY(r.integer("sort_order"));
  return column;
}

Result<DbRowRow> read_row(const Json& value, std::string path) {
  RecordReader r = TRY(RecordReader::open(
      value, std::move(path), "DbRowRow",
      {"id", "cells_json", "linked_page_id", "sort_order", "created_at", "updated_at"}));
  DbRowRow row;
  row.id = TRY(r.text("id"));
  row.cells_json = TRY(r.text("cells_json"));
  row.linked_page_id = TRY(r.nullable_text("linked_page_id"));
  row.sort_order = TRY(r.integer("sort_order"));
  row.created_at = TRY(r.text("created_at"));
  row.updated_at = TRY(r.text("updated_at"));
  return row;
}

}  // namespace

std::string serialize_page_snapshot(const PageSnapshot& snapshot) {
  std::string out;
  // Only a starting size that saves the first few regrowths; a longer page grows the string as
  // usual.
  out.reserve(512);
  out += "{\"page\":";
  put_page(out, snapshot.page);
  out += ",\"blocks\":";
  append_json_array(out, snapshot.blocks, put_block);
  // The four keys after the page are written whether or not there is anything under them: the
  // lists have to be present for the reader, and put_meta fills in null where there is no record.
  out += ",\"db_meta\":";
  put_meta(out, snapshot.db_meta);
  out += ",\"db_columns\":";
  append_json_array(out, snapshot.db_columns, put_column);
  out += ",\"db_rows\":";
  append_json_array(out, snapshot.db_rows, put_row);
  out += '}';
  return out;
}

Result<PageSnapshot> read_page_snapshot(const Json& value) {
  // With an empty path, errors further down start at the member's name, as in "page.title".
  RecordReader r = TRY(RecordReader::open(value, "", "PageSnapshot",
                                          {"page", "blocks", "db_meta", "db_columns", "db_rows"}));
  PageSnapshot snapshot;
  snapshot.page = TRY(r.record("page", read_page));
  // The lists keep the order they have in the text. Nothing is sorted or checked for repeated ids
  // here, so writing the snapshot again gives its items in that same order.
  snapshot.blocks = TRY(r.list("blocks", read_block));
  snapshot.db_meta = TRY(r.nullable_record("db_meta", read_meta));
  snapshot.db_columns = TRY(r.list("db_columns", read_column));
  snapshot.db_rows = TRY(r.list("db_rows", read_row));
  return snapshot;
}

Result<PageSnapshot> deserialize_page_snapshot(std::string_view text) {
  // A syntax error leaves from here without a path; errors about the shape of the content get
  // theirs in read_page_snapshot.
  Json value = TRY(parse_json(text));
  return read_page_snapshot(value);
}

}  // namespace quirlo
