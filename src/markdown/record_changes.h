// Which database records this connection changed, so the mirror of a table re-renders only them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "util/error.h"

namespace quirlo {

// A token that stays the same while every change to the records is listed for this connection:
// it moves when another connection commits and is new for a new connection. Empty when the
// list cannot be kept.
std::string record_changes_version(Connection& conn);

struct RecordChanges {
  std::vector<std::string> ids;  // records of the page added, removed or changed
  bool reordered = false;        // a record came, went or moved in the page's order
};
// The changes to the page's records since the last call, which forgets the changes of every page.
Result<RecordChanges> take_record_changes(Connection& conn, std::string_view page_id);

}  // namespace quirlo
