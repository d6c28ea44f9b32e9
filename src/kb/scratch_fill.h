// A fill's full-text rows and entity links, each written on a thread of its own into a scratch
// file beside the index and copied into the index whole at the end. Each costs about as much to
// write as the rest of a fill, and two connections cannot write one file at once.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "db/sqlite.h"

namespace quirlo {

// Binds text that stays alive and unchanged until the statement is reset, without copying it:
// SQLite is built without its small-allocation cache here, so each copy is an allocation.
Status kb_bind_in_place(Statement& stmt, int index, std::string_view text);

struct KbScratchTable {
  std::string name;                           // of the scratch file, in the fill's folder
  std::function<Status(Connection&)> create;  // the table as the index has it
  // The statement up to its rows, whose values are the row's number, its real when `real`, then
  // its `texts`, in that order; `upsert` follows the rows.
  std::string insert;
  bool real = false;
  size_t texts = 0;
  std::string upsert;
  // Made in the scratch file once its rows are in, on its thread (sorting every entry once costs
  // less than keeping the index as rows come: 2.5-3.1 s against 3.5-5.0 for the 762,000 entity
  // links of 10,000 pages), and in the index (still empty) before the copy, so the copy carries
  // it instead of the index building it.
  std::function<Status(Connection&)> index;
  std::vector<std::string> copied;  // the tables that hold what it stores
};

class KbScratchFill {
 public:
  // The fill's folder beside the index file `index`: "<index>-fill".
  static std::filesystem::path folder(const std::filesystem::path& index);
  // Starts writing `table`'s rows; a scratch file left by a fill that stopped is replaced.
  static Result<std::unique_ptr<KbScratchFill>> start(const std::filesystem::path& index,
                                                      KbScratchTable table);
  // Stops the thread and removes the scratch file.
  ~KbScratchFill();
  KbScratchFill(const KbScratchFill&) = delete;
  KbScratchFill& operator=(const KbScratchFill&) = delete;

  // Queues a row: its number, real and texts (at most four), as many as the table takes. Waits
  // while many are queued; dropped once writing has failed (finish() tells).
  void add(int64_t number, double real, std::initializer_list<std::string_view> texts);
  // Waits until every row is written.
  Status finish();
  // Replaces what the index's copied tables hold with what the finished fill wrote, in one
  // transaction of a connection of its own, so the index's own connection learns that they
  // changed as it would from any other writer. Call while that connection holds no transaction.
  Status copy_into_index(const std::filesystem::path& index);

 private:
  // Rows with their texts in one buffer. Batches go back and forth between the threads and keep
  // their memory, so a row costs no allocation: one heap serves every thread, and an allocation
  // freed on another thread than made it takes the heap's lock.
  struct Batch {
    struct Row {
      int64_t number = 0;
      double real = 0;
      std::array<std::pair<size_t, size_t>, 4> texts{};  // offset and size in `text`
    };
    std::string text;
    std::vector<Row> rows;
  };

  KbScratchFill(std::filesystem::path path, KbScratchTable table, Connection scratch);
  void hand_over();
  void work();
  Status write_batch(const Batch& batch);
  Status bind_row(Statement& insert, int first, const Batch& batch, const Batch::Row& row);

  const std::filesystem::path path_;
  const KbScratchTable table_;
  Connection scratch_;
  // One row, and many at once: each run of a statement costs the engine allocations of its own.
  std::optional<Statement> insert_, insert_many_;
  std::mutex mutex_;
  std::condition_variable queued_, room_;
  Batch filling_;                   // rows added, not yet handed to the thread
  std::deque<Batch> full_, spare_;  // handed to the thread; written and handed back
  bool ending_ = false;             // every row is queued
  bool stopping_ = false;           // the fill stopped: nothing more is written
  std::optional<AppError> failed_;
  std::thread thread_;
};

}  // namespace quirlo
