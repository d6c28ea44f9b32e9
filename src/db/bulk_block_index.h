// Many new blocks in one transaction: the per-row triggers that put each new block into the
// full-text table and queue it for the substring index are set aside, and both are filled in one
// pass over the new rows at the end. Sorted bulk inserts cost a fraction of the per-row ones.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/blocks.h"
#include "db/sqlite.h"

namespace quirlo {

class BulkBlockIndex {
 public:
  // Inside an open transaction. Blocks inserted from now on are indexed by `finish`; updates and
  // deletes keep their own triggers. A transaction rolled back before `finish` brings the
  // triggers back with everything else.
  static Result<BulkBlockIndex> begin(Connection& conn);

  // Indexes the blocks inserted since `begin` as the insert triggers would have, in insertion
  // order, and restores the triggers exactly as the file had them.
  Status finish();

 private:
  BulkBlockIndex(Connection& conn, int64_t first_rowid,
                 std::vector<std::pair<std::string, std::string>> triggers)
      : conn_(&conn), first_rowid_(first_rowid), triggers_(std::move(triggers)) {}

  Connection* conn_;
  int64_t first_rowid_ = 0;
  // Name and stored SQL of each trigger set aside; empty when they were left in place.
  std::vector<std::pair<std::string, std::string>> triggers_;
};

// Inserts the blocks as they are, in order (ids, times and sort orders included).
Status insert_block_rows(Connection& conn, const std::vector<Block>& blocks);

// The 256 MiB page cache a bulk write takes (see LargerPageCache): the pages it changes would
// otherwise spill into the log mid-transaction and be read back again and again. Declare the
// cache before the transaction, so that it outlives the commit.
inline constexpr int64_t kBulkWriteCacheKib = 256 * 1024;

}  // namespace quirlo
