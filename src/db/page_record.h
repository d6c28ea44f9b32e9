// A page as the workspace archive carries it beside its Markdown: everything a restore needs to
// give the page back exactly (its own fields, every block with its properties, a database's
// columns, options, rows and view), under the ids it had. Readers without it still have the
// Markdown and the CSV table.
#pragma once

#include <cstdint>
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

// An image a page holds as a data URL is carried once, as a file of this folder that the page's
// Markdown and its record both name ("assets/images/<SHA-256 of the bytes>.png"), or as the
// workspace's own image file of the same bytes ("assets/<name>"). Images larger than this stay
// in the record as they are.
inline constexpr std::string_view kArchiveImagesFolder = "assets/images/";
inline constexpr uint64_t kMaxArchiveImageBytes = uint64_t{64} * 1024 * 1024;

// What one import reads at most: bytes (the archive's own and what its entries inflate to),
// files, and texts held at once (Markdown, tables and records), which are all read before any
// page is written. The workspace archive is never written past them, so that it always restores.
struct ImportBounds {
  uint64_t bytes = uint64_t{1} << 30;
  uint64_t files = 100000;
  uint64_t text = uint64_t{256} * 1024 * 1024;
};

// The record of a live page and its blocks as read on `conn` (a database page without columns
// gets its defaults).
Result<std::string> page_record_json_text(Connection& conn, const Page& page,
                                          const std::vector<Block>& blocks);

struct PageRecord {
  Page page;  // parent, trash flag, order and times are not carried
  std::vector<Block> blocks;
  std::optional<DatabaseView> database;
  // Image sources may name files of the archive (written since images were carried apart).
  bool images_in_archive = false;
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
