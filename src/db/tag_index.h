// The tags of block texts, kept as blocks change: triggers queue the blocks whose text holds a
// "#" and drop the rows of changed or removed ones, and reading works off the queue first. Each
// tag's pages are kept beside the rows (a count of the page's blocks that hold it, moved by
// triggers on the rows), so listing the workspace's tags costs the answer, not the tagged rows.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "db/sqlite.h"
#include "util/error.h"

namespace quirlo {

// Creates the tables and triggers when missing; a file from before them (or from before the
// per-tag pages) has its blocks that may hold a tag queued once.
Status init_tag_index(Connection& conn);

// What the block insert trigger does, for every block of `first_rowid` or above at once (see
// BulkBlockIndex): their ids were free, so only stale rows of those ids are dropped.
Status queue_tags_of_blocks_from(Connection& conn, int64_t first_rowid);

struct IndexedTag {
  // As first written in its first page (in block order, then each block's reading order).
  std::string tag;
  // Pages outside the trash that hold it, newest first (pages of one time in id order): their
  // ids as JSON strings separated by commas, the inside of an array.
  std::string page_ids_json;
  size_t pages = 0;
};

// Brings the index up to date with the blocks queued since it last was.
Status catch_up_tag_index(Connection& conn);

// Every tag of a live page, merged regardless of letter case (as extract_tags compares them),
// in no particular order. Blocks that hold code or formulas have none. Catches the index up
// first (nothing to write when it is up to date).
Result<std::vector<IndexedTag>> list_indexed_tags(Connection& conn);

}  // namespace quirlo
