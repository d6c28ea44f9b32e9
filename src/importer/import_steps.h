// An import's writes in short steps: each a transaction of its own under the workspace lock, with
// the blocks it inserts indexed at its end, so that commands go on between them and the log is
// checkpointed as the import goes. The pages it writes are kept out of sight until its last step
// (db/pages_being_written.h). Internal to src/importer.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "db/blocks.h"
#include "db/bulk_block_index.h"
#include "db/database.h"
#include "db/interrupt_on_stop.h"

namespace quirlo {

// For tests of an import cut short: while the file QUIRLO_TEST_IMPORT_HOLD names exists, the
// import waits before each page's blocks (and gives up when the process is asked to end).
void hold_import_for_tests();

class ImportSteps {
 public:
  explicit ImportSteps(Database& db) : db_(db) {}

  // The connection of the step under way, opening one (taking the lock) when none is.
  Result<Connection*> conn();
  // Ends the step under way once it has held the lock for its time.
  Status end_if_due();
  // Commits the step under way, if any, and lets the lock go.
  Status end();
  // Rolls the step under way back and lets the lock go; forgets what is queued.
  void give_up();

  // Blocks to insert, a step's worth at a time, and what to run in the step that inserts the
  // last of them (a page's links, a database's rows: `rows` counts what it writes towards the
  // step's size).
  using Then = std::function<Status(Connection&)>;
  Status queue(std::vector<Block> blocks, Then then = {}, size_t rows = 0);
  // Writes what is queued.
  Status flush();

 private:
  struct Open {
    explicit Open(DbGuard held) : guard(std::move(held)), stop(guard->conn) {}
    DbGuard guard;
    InterruptOnStop stop;
    std::optional<Transaction> transaction;
    std::optional<BulkBlockIndex> index;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  };

  Database& db_;
  std::vector<Block> blocks_;
  std::vector<Then> then_;
  size_t rows_ = 0;             // written by then_
  size_t step_blocks_ = 2048;   // sized by the pace of the steps before
  std::unique_ptr<Open> open_;  // rolled back and let go when the import gives up
};

}  // namespace quirlo
