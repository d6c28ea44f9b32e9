// A page with all its stored content as one value, and its exact JSON text form. The text is
// the body of page versions and what sync hashes, so the same snapshot must always give the
// same bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/database_pages.h"
#include "db/sqlite.h"
#include "util/json.h"

namespace quirlo {

// Rows as stored; child rows carry no page id (they belong to `page.id`).
struct PageRow {
  std::string id;
  std::optional<std::string> parent_id;
  std::string title;
  std::string icon;
  std::optional<std::string> cover;
  std::string page_type;
  int64_t is_favorite = 0;  // the stored flag, kept as an integer
  int64_t is_trashed = 0;
  int64_t sort_order = 0;
  std::string created_at;
  std::string updated_at;
  bool operator==(const PageRow&) const = default;
};

struct BlockRow {
  std::string id;
  std::string block_type;
  std::string content;
  std::string plain_text;
  std::string props_json;  // carried as text, never parsed here
  int64_t sort_order = 0;
  std::string created_at;
  std::string updated_at;
  bool operator==(const BlockRow&) const = default;
};

// DbMetaRow is declared with the database pages.

struct DbColumnRow {
  std::string id;
  std::string name;
  std::string col_type;
  std::string options_json;
  int64_t width = 0;
  int64_t sort_order = 0;
  bool operator==(const DbColumnRow&) const = default;
};

struct DbRowRow {
  std::string id;
  std::string cells_json;
  std::optional<std::string> linked_page_id;
  int64_t sort_order = 0;
  std::string created_at;
  std::string updated_at;
  bool operator==(const DbRowRow&) const = default;
};

struct PageSnapshot {
  PageRow page;
  std::vector<BlockRow> blocks;
  std::optional<DbMetaRow> db_meta;
  std::vector<DbColumnRow> db_columns;
  std::vector<DbRowRow> db_rows;
  bool operator==(const PageSnapshot&) const = default;
};

// Nothing when no page has that id. Child lists are ordered by sort order, then id.
Result<std::optional<PageSnapshot>> load_page_snapshot(Connection& conn, std::string_view page_id);

// load_page_snapshot for page after page, its statements prepared once: for a pass that holds
// only a few pages at a time.
class PageSnapshotReader {
 public:
  static Result<PageSnapshotReader> prepare(Connection& conn);
  Result<std::optional<PageSnapshot>> load(std::string_view page_id);

 private:
  PageSnapshotReader() = default;
  Statement page_, blocks_, meta_, columns_, rows_;
};
// Every page's snapshot, ordered by page id: five table scans instead of five queries a page.
Result<std::vector<PageSnapshot>> load_all_page_snapshots(Connection& conn);
// Writes the page and replaces all its content with the snapshot's, values unchanged. Opens no
// transaction: callers run it inside theirs and roll back when it fails.
Status apply_page_snapshot(Connection& conn, const PageSnapshot& snapshot);

// Compact JSON, snake_case keys in record order, every key written.
std::string serialize_page_snapshot(const PageSnapshot& snapshot);
// Keys in any order, unknown keys skipped, duplicates refused, missing nullable keys read as
// null, integers strict; records may also be arrays of their fields. Errors name the key.
Result<PageSnapshot> deserialize_page_snapshot(std::string_view text);
// The same for a snapshot already parsed as part of a larger document.
Result<PageSnapshot> read_page_snapshot(const Json& value);

}  // namespace quirlo
