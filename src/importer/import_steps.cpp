/*
 * Rows gather in memory through queue() and are written by flush(), which takes the workspace lock
 * through conn(), inserts the blocks, runs the callbacks that rely on them and commits through
 * end(). A caller may also write through conn() directly and call end_if_due() between writes to
 * bound how long the lock is held. A failure while inserting leaves the queue and the open step as
 * they are until give_up() drops both.
 */
#include "importer/import_steps.h"

#include <algorithm>
#include <chrono>

#include "importer/import_rules.h"
#include "util/stop_request.h"

namespace quirlo {
namespace {

using Clock = std::chrono::steady_clock;

// About what one hold of the lock takes, so that a command waiting behind it barely notices.
constexpr auto kStepTime = std::chrono::milliseconds(200);

}  // namespace

void hold_import_for_tests() { hold_while_test_file_exists("QUIRLO_TEST_IMPORT_HOLD"); }

Result<Connection*> ImportSteps::conn() {
  if (!open_) {
    if (process_stop_requested()) return AppError::plain(kStoppedText);
    auto open = std::make_unique<Open>(TRY(lock_db(db_)));
    Connection& conn = open->guard->conn;
    open->transaction.emplace(TRY(Transaction::begin(conn)));
    // The pages are noted for sync when they are made live.
    open->index.emplace(TRY(BulkBlockIndex::begin(conn, BlockSyncNotes::by_caller)));
    // Stored only once every part has begun, so an earlier failure unwinds the local object and
    // frees the lock.
    open_ = std::move(open);
  }
  return &open_->guard->conn;
}

Status ImportSteps::end_if_due() {
  if (open_ && Clock::now() - open_->started >= kStepTime) return end();
  return {};
}

Status ImportSteps::end() {
  if (!open_) return {};
  // Taken out of the member first, so a failed finish or commit leaves no step open.
  const std::unique_ptr<Open> open = std::move(open_);
  TRY_STATUS(open->index->finish());
  return open->transaction->commit();
}

void ImportSteps::give_up() {
  open_.reset();
  blocks_.clear();
  then_.clear();
  rows_ = 0;
}

Status ImportSteps::queue(std::vector<Block> blocks, Then then, size_t rows) {
  if (blocks_.empty()) {
    blocks_ = std::move(blocks);
  } else {
    std::move(blocks.begin(), blocks.end(), std::back_inserter(blocks_));
  }
  if (then) then_.push_back(std::move(then));
  rows_ += rows;
  return blocks_.size() + rows_ >= step_blocks_ ? flush() : Status{};
}

Status ImportSteps::flush() {
  if (blocks_.empty() && then_.empty()) return {};
  const Clock::time_point started = Clock::now();
  Connection& conn = *TRY(this->conn());
  TRY_STATUS(insert_block_rows(conn, blocks_));
  for (const Then& then : then_) TRY_STATUS(then(conn));
  const size_t written = blocks_.size() + rows_;
  blocks_.clear();
  then_.clear();
  rows_ = 0;
  TRY_STATUS(end());
  // Smaller flushes say too little about pace. From 2048 written, 0.4 s gives 1024 next and 0.1 s
  // gives 4096.
  if (written >= step_blocks_) {
    // The next step sized to take about kStepTime at the pace of this one.
    const double took =
        std::max(std::chrono::duration<double>(Clock::now() - started).count(), 1e-3);
    const double wanted = std::chrono::duration<double>(kStepTime).count();
    step_blocks_ = std::clamp<size_t>(
        static_cast<size_t>(static_cast<double>(written) * wanted / took), 256, 65536);
  }
  return {};
}

}  // namespace quirlo
