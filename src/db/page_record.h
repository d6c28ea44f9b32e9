// A page as the workspace archive carries it beside its Markdown: everything a restore needs to
// give the page back exactly (its own fields, every block with its properties, a database's
// columns, options, rows and view), under the ids it had. Readers without it still have the
// Markdown and the CSV table.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/blocks.h"
#include "db/database_pages.h"
#include "db/pages.h"

namespace quirlo {

// The record's entry is the page's Markdown path with ".md" replaced by this.
inline constexpr std::string_view kPageRecordEnding = ".quirlo-page.json";

// The record of a live page, read on `conn` (a database page without columns gets its defaults).
Result<std::string> page_record_json_text(Connection& conn, const Page& page);

struct PageRecord {
  Page page;  // parent, trash flag, order and times are not carried
  std::vector<Block> blocks;
  std::optional<DatabaseView> database;
};

// Where a record's blocks and database rows go as they are read, so that a record of a million
// blocks is never held whole; a list without a taker is kept in the record.
struct PageRecordItems {
  std::function<Status(Block&&)> block;
  std::function<Status(DbRow&&)> row;
};

// The record, its fields checked as the page commands check them: a title or icon longer than
// they take, a page type other than "doc" or "database", a cover the interface would not draw,
// a block type that is not a plain name, or a NUL in a page's or block's text refuses it.
Result<PageRecord> read_page_record(std::string_view text, const PageRecordItems& items = {});

}  // namespace quirlo
