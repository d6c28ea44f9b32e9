// A fill's full-text rows, written on a thread of their own into a scratch file beside the index
// and copied into the index whole at the end. The full-text table costs about as much to fill as
// everything else a fill writes, and two connections cannot write one file at once.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "db/sqlite.h"

namespace quirlo {

struct KbFullTextRow {
  int64_t rowid = 0;  // the event's
  std::string event_id, title_tokens, heading_tokens, body_tokens;
};

class KbFullTextFill {
 public:
  // For the index file `index`; its scratch file is "<index>-fill", and one left by a fill that
  // stopped is replaced.
  static Result<std::unique_ptr<KbFullTextFill>> start(const std::filesystem::path& index);
  // Stops the thread and removes the scratch file.
  ~KbFullTextFill();
  KbFullTextFill(const KbFullTextFill&) = delete;
  KbFullTextFill& operator=(const KbFullTextFill&) = delete;

  // Queues a row; waits while many are queued. Dropped once writing has failed (finish() tells).
  void add(KbFullTextRow row);
  // Waits for every row, then replaces what the index's full-text table holds with them in one
  // transaction of a connection of its own, so the index's own connection learns the table
  // changed, as from any other writer. Call while the index's connection holds no transaction.
  Status finish();

 private:
  KbFullTextFill(std::filesystem::path index, Connection scratch);
  void work();
  Status write_rows(std::vector<KbFullTextRow>& rows);
  Status copy_into_index();

  const std::filesystem::path index_, scratch_path_;
  Connection scratch_;
  std::optional<Statement> insert_;
  std::mutex mutex_;
  std::condition_variable queued_, room_;
  std::vector<KbFullTextRow> queue_;
  bool ending_ = false;    // every row is queued
  bool stopping_ = false;  // the fill stopped: nothing more is written
  std::optional<AppError> failed_;
  std::thread thread_;
};

}  // namespace quirlo
