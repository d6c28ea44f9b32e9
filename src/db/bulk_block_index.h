// Many new blocks in one transaction: the per-row insert triggers whose work can be done once
// (the full-text table, the substring and tag queues, the open to-dos, the mirror's notes and
// mark, the sync notes) are set aside, and each is caught up in one pass over the new rows at the
// end. Sorted bulk inserts cost a fraction of the per-row ones.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/blocks.h"
#include "db/sqlite.h"

namespace quirlo {

// Whether `finish` notes the pages of the new blocks for sync, or the caller notes them itself
// (an import whose pages are noted as they are made live).
enum class BlockSyncNotes { noted, by_caller };

class BulkBlockIndex {
 public:
  // Inside an open transaction. Blocks inserted from now on are indexed by `finish`; updates and
  // deletes keep their own triggers. Until `finish`, new blocks take free ids (no replacing
  // insert) and nothing works off the queues and notes; the sync notes come out as the triggers'
  // when nothing else is noted for sync in between (pages are written before `begin`), else in
  // another order. A transaction rolled back before `finish` brings the triggers back with
  // everything else.
  static Result<BulkBlockIndex> begin(Connection& conn,
                                      BlockSyncNotes sync = BlockSyncNotes::noted);

  // Indexes the blocks inserted since `begin` as the insert triggers would have, in insertion
  // order, and restores the triggers exactly as the file had them.
  Status finish();

 private:
  BulkBlockIndex(Connection& conn, int64_t first_rowid, int64_t first_fts_rowid,
                 std::vector<std::pair<size_t, std::string>> triggers, BlockSyncNotes sync)
      : conn_(&conn),
        first_rowid_(first_rowid),
        first_fts_rowid_(first_fts_rowid),
        triggers_(std::move(triggers)),
        sync_(sync) {}

  Connection* conn_;
  int64_t first_rowid_ = 0;
  int64_t first_fts_rowid_ = 0;
  // Place in the set-aside list and stored SQL of each trigger set aside.
  std::vector<std::pair<size_t, std::string>> triggers_;
  BlockSyncNotes sync_;
};

// Inserts the blocks as they are, in order (ids, times and sort orders included).
Status insert_block_rows(Connection& conn, const std::vector<Block>& blocks);

// The 256 MiB page cache a bulk write takes (see LargerPageCache): the pages it changes would
// otherwise spill into the log mid-transaction and be read back again and again. Declare the
// cache before the transaction, so that it outlives the commit.
inline constexpr int64_t kBulkWriteCacheKib = 256 * 1024;

}  // namespace quirlo
