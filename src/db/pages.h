// Page records and the shared reads over pages and blocks. Callers hold the workspace lock.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/blocks.h"
#include "db/sqlite.h"
#include "util/json.h"
#include "util/json_text.h"

namespace quirlo {

struct Page {
  std::string id;
  std::optional<std::string> parent_id;
  std::string title;
  std::string icon;
  std::optional<std::string> cover;
  std::string page_type;
  bool is_favorite = false;
  bool is_trashed = false;
  int64_t sort_order = 0;
  std::string created_at;
  std::string updated_at;
};

// The eleven page columns in the order page_from_row reads them.
inline constexpr std::string_view kPageColumns =
    "id, parent_id, title, icon, cover, page_type, is_favorite, is_trashed, sort_order, "
    "created_at, updated_at";
// The nine block columns in the order block_from_row reads them.
inline constexpr std::string_view kBlockColumns =
    "id, page_id, block_type, content, plain_text, props_json, sort_order, created_at, updated_at";

Json page_to_json(const Page& page);
Json pages_to_json(const std::vector<Page>& pages);
// How a list of pages is written: as pages_to_json's records, or as rows, the same list in about
// two thirds of the bytes: each page an array of its eleven values in kPageColumns' order, flags
// as 0 or 1, every text in ASCII (other characters as \u escapes, so a browser decodes it as
// one-byte text).
enum class PageListForm { records, rows };
// The rows of a SELECT of kPageColumns written straight as a JSON-text value of the list, without
// page records or a value tree: the page tree of a large workspace is tens of thousands of rows.
// Column errors are page_from_row's. `expected_rows` sizes the text up front.
// `by_place` lists the rows by sort order, then creation time (its stored text's bytes), then as
// they were read: a SELECT without ORDER BY, the table read in its own order.
enum class PageOrder { as_read, by_place };
Result<Json> pages_json_value(Statement& rows, size_t expected_rows = 0,
                              PageListForm form = PageListForm::records,
                              PageOrder order = PageOrder::as_read);

Result<Page> page_from_row(const Statement& row);
Result<Block> block_from_row(const Statement& row);

// Binds ?1 and maps the first row; no row is the database's no-row error.
Result<Page> query_page(Statement& stmt, std::string_view page_id);
// Any page, trashed or not; "Page not found: <id>" when missing.
Result<Page> get_page(Connection& conn, std::string_view page_id);
// Blocks of a page by sort order, then creation time.
Result<std::vector<Block>> list_page_blocks(Connection& conn, std::string_view page_id);
// The same handed over one at a time, so that a long page is never held as blocks.
Status for_each_page_block(Connection& conn, std::string_view page_id,
                           const std::function<void(const Block&)>& take);
// A run of a page's blocks by position: `count` blocks from `from` on (all when unset).
struct BlockRange {
  size_t from = 0;
  std::optional<size_t> count;
};
// The same blocks (those of `range`) appended to `out` as the JSON text of blocks_to_json,
// written row by row: a long page's blocks as values take many times their text in memory.
// Answers how many blocks the page has in all.
Result<size_t> append_page_blocks_json_text(Connection& conn, std::string_view page_id,
                                            JsonTextBytes& out, BlockRange range = {});
// One past the largest sort order among live siblings; 0 when there are none.
Result<int64_t> next_page_sort_order(Connection& conn, const std::optional<std::string>& parent_id);

}  // namespace quirlo
