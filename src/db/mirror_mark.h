// The mark the Markdown mirror leaves when the program stops with its folder in agreement with
// the workspace, so that the next launch need not check every page. Triggers stored in the file
// drop it on any change to what the mirror writes, whoever makes it (this build, an older one,
// the sqlite3 shell), so a mark that is there still holds for the database.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/sqlite.h"
#include "util/error.h"

namespace quirlo {

struct MirrorMark {
  std::string folder;      // the mirror folder it holds for
  int64_t written_ns = 0;  // nothing in the folder changed before this time
  bool operator==(const MirrorMark&) const = default;
};

// The table and its triggers; part of the schema.
Status init_mirror_mark(Connection& conn);
Result<std::optional<MirrorMark>> read_mirror_mark(Connection& conn);
Status write_mirror_mark(Connection& conn, const MirrorMark& mark);
Status drop_mirror_mark(Connection& conn);
// What the block insert trigger does when any block of `first_rowid` or above is there (see
// BulkBlockIndex).
Status drop_mirror_mark_if_blocks_from(Connection& conn, int64_t first_rowid);

}  // namespace quirlo
