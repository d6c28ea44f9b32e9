// What the substring indexes share: the queues of changed ids that triggers fill, and each
// item's lower-cased text stored under its key with its pieces beside it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "db/sqlite.h"

namespace quirlo {

// Where a block stands in the newest-first order of search: later time first, then the later
// row. Kept beside the block's indexed text so that ordering candidates reads no block.
struct BlockOrder {
  std::string updated_at;
  int64_t rowid = 0;
  bool operator==(const BlockOrder&) const = default;
};

// A queue of changed ids that triggers on a watched table fill and each search works off.
struct SearchQueue {
  std::string name;     // names the triggers and the savepoint
  std::string table;    // the table watched, by its id column
  std::string columns;  // the columns whose change queues a row, comma-separated
  std::string pending;  // the queue table
  std::string column;   // the queue's id column
  // The triggers that fill the queue. They queue without a conflict clause of their own, since
  // the statement that fires them may impose its own (an upsert does).
  std::string triggers_sql() const;
  Result<bool> any_queued(Connection& conn) const;
  // Takes up to `limit` ids off the queue (all when negative) and hands each to `reindex`, in
  // one savepoint; true when none is left.
  Result<bool> work_off(Connection& conn, int64_t limit,
                        const std::function<Status(const std::string&)>& reindex) const;
};

// The tables of one kind of indexed text: the queue of changed items, their lower-cased texts
// under integer keys, and the contentless pieces table beside them, which needs a row's old
// pieces to remove it.
struct IndexedTextTables {
  std::string pending;
  std::string text;
  std::string pieces;
  std::string name_column;
  // Where ordered: the table of placed seconds (search_order.h). The text table then also keeps
  // each item's order (columns updated_at and item_rowid).
  std::string seconds;
  bool ordered() const { return !seconds.empty(); }
  // Creates the tables when missing.
  Status create(Connection& conn) const;
};

class IndexedTextStore {
 public:
  static Result<IndexedTextStore> prepare(Connection& conn, const IndexedTextTables& tables);
  // Stores an item's text as it is now, unless it is what is stored; an empty text removes the
  // item. The key is `placed` when given and no other item holds it, else the item's own loose
  // key, else a new one that `next_key` selects. The order is stored too where the tables keep
  // one.
  Status put(const std::string& name, const std::string& lowered, Statement& next_key,
             const std::optional<BlockOrder>& order = std::nullopt,
             std::optional<int64_t> placed = std::nullopt);

 private:
  struct Ordered {
    Statement set_order, holder, note_second;
  };
  IndexedTextStore(Statement stored, Statement remove_pieces, Statement remove_text,
                   Statement add_text, Statement add_pieces, std::optional<Ordered> ordered)
      : stored_(std::move(stored)),
        remove_pieces_(std::move(remove_pieces)),
        remove_text_(std::move(remove_text)),
        add_text_(std::move(add_text)),
        add_pieces_(std::move(add_pieces)),
        ordered_(std::move(ordered)) {}
  // The key an item is to have.
  Result<int64_t> key_for(const std::string& name, std::optional<int64_t> stored,
                          std::optional<int64_t> placed, Statement& next_key);
  Statement stored_, remove_pieces_, remove_text_, add_text_, add_pieces_;
  std::optional<Ordered> ordered_;  // ordered tables only
};

}  // namespace quirlo
