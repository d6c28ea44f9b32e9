// The tags of block texts, kept as blocks change: triggers queue the blocks whose text holds a
// "#" and drop the rows of changed or removed ones, and reading works off the queue first, so
// listing the workspace's tags costs what is tagged and what changed, not the workspace.
#pragma once

#include <functional>
#include <string>

#include "db/sqlite.h"
#include "util/error.h"

namespace quirlo {

// Creates the tables and triggers when missing; a file from before them has its blocks that
// may hold a tag queued once.
Status init_tag_index(Connection& conn);

// Calls `visit(page_id, tag)` for every tag of a live page, newest page first, then in the
// page's block order and each block's reading order (each block's tags as extract_tags gives
// them). Blocks that hold code or formulas have none.
Status for_each_indexed_tag(
    Connection& conn, const std::function<void(const std::string&, const std::string&)>& visit);

}  // namespace quirlo
