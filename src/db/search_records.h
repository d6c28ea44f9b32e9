// Database records in the substring index: each record's cell texts as stored (option ids not
// yet shown as labels), so renaming an option never makes the index stale. A record whose text
// shows a label is found through the option's id, which the query asks for beside the words.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "db/search_options.h"
#include "db/sqlite.h"
#include "util/json.h"

namespace quirlo {

// What search shows of a record: its cell texts in column-id order (strings, each string of an
// array, numbers), option ids shown as their labels, joined with " · ".
std::string record_text(const Json& cells, const OptionLabels& labels);

// Creates the record tables and triggers; a file made before them has all its records queued.
Status init_record_index(Connection& conn);
// Works off up to `limit` queued records (all when negative); true when none is left.
Result<bool> refresh_record_index(Connection& conn, int64_t limit = -1);

// Ids of the records whose shown text may hold every needle (lower-cased, non-empty), with the
// labels as they are now: a superset of those that do. Nullopt when more than `limit` qualify
// or when every needle is in too many labels to ask for their options.
Result<std::optional<std::vector<std::string>>> search_record_candidates(
    Connection& conn, const std::vector<std::string>& needles, size_t limit);

}  // namespace quirlo
