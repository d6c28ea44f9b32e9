#include "kb/full_text_fill.h"

#include <unistd.h>

#include <array>
#include <utility>

#include "kb/store.h"

namespace quirlo {
namespace {

// Rows queued beyond this wait, so memory holds a window of them rather than the whole fill.
constexpr size_t kMostQueued = 4096;

// The full-text table's own tables, which hold all it stores.
constexpr std::array<const char*, 5> kShadowTables = {"data", "idx", "content", "docsize",
                                                      "config"};

}  // namespace

Result<std::unique_ptr<KbFullTextFill>> KbFullTextFill::start(const std::filesystem::path& index) {
  std::filesystem::path scratch_path = index;
  scratch_path += "-fill";
  ::unlink(scratch_path.c_str());
  Connection scratch = TRY(Connection::open_file(scratch_path));
  // A scratch file: a fill that stops is made again from the start, so nothing here needs to
  // survive a crash.
  TRY_STATUS(scratch.exec("PRAGMA main.journal_mode = OFF; PRAGMA synchronous = OFF;"));
  TRY_STATUS(kb_create_full_text_table(scratch));
  std::unique_ptr<KbFullTextFill> fill(new KbFullTextFill(index, std::move(scratch)));
  fill->insert_ = TRY(fill->scratch_.prepare(
      "INSERT INTO kb_events_fts (rowid, event_id, title_tokens, heading_tokens, body_tokens) "
      "VALUES (?1, ?2, ?3, ?4, ?5)"));
  TRY_STATUS(fill->scratch_.exec("BEGIN"));
  fill->thread_ = std::thread([raw = fill.get()] { raw->work(); });
  return fill;
}

KbFullTextFill::KbFullTextFill(std::filesystem::path index, Connection scratch)
    : index_(std::move(index)),
      scratch_path_(index_.native() + "-fill"),
      scratch_(std::move(scratch)) {}

KbFullTextFill::~KbFullTextFill() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  queued_.notify_all();
  if (thread_.joinable()) thread_.join();
  insert_.reset();
  scratch_.close();
  ::unlink(scratch_path_.c_str());
}

void KbFullTextFill::add(KbFullTextRow row) {
  std::unique_lock lock(mutex_);
  room_.wait(lock, [&] { return failed_ || queue_.size() < kMostQueued; });
  if (failed_) return;
  queue_.push_back(std::move(row));
  if (queue_.size() == 1) queued_.notify_one();
}

void KbFullTextFill::work() {
  std::vector<KbFullTextRow> rows;
  std::unique_lock lock(mutex_);
  while (true) {
    queued_.wait(lock, [&] { return stopping_ || ending_ || !queue_.empty(); });
    if (stopping_) return;
    if (queue_.empty()) break;
    rows.swap(queue_);
    lock.unlock();
    room_.notify_all();
    Status written = write_rows(rows);
    rows.clear();
    lock.lock();
    if (!written.ok()) {
      failed_ = written.error();
      room_.notify_all();
      return;
    }
  }
  lock.unlock();
  Status committed = scratch_.exec("COMMIT");
  if (!committed.ok()) {
    lock.lock();
    failed_ = committed.error();
  }
}

Status KbFullTextFill::write_rows(std::vector<KbFullTextRow>& rows) {
  for (const KbFullTextRow& row : rows) {
    insert_->reset();
    insert_->bind(1, row.rowid)
        .bind(2, row.event_id)
        .bind(3, row.title_tokens)
        .bind(4, row.heading_tokens)
        .bind(5, row.body_tokens);
    TRY_STATUS(insert_->run());
  }
  return {};
}

Status KbFullTextFill::finish() {
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  queued_.notify_all();
  thread_.join();
  if (failed_) return *failed_;
  insert_.reset();
  scratch_.close();
  return copy_into_index();
}

Status KbFullTextFill::copy_into_index() {
  Connection conn = TRY(Connection::open_file(index_));
  Statement attach = TRY(conn.prepare("ATTACH DATABASE ?1 AS fill"));
  TRY_STATUS(attach.bind(1, scratch_path_.native()).run());
  // Whole tables copied into emptied ones of the same shape, which SQLite does page by page
  // rather than row by row.
  std::string copy = "BEGIN IMMEDIATE;";
  for (const char* table : kShadowTables) {
    const std::string name = std::string("kb_events_fts_") + table;
    copy += "DELETE FROM main." + name + "; INSERT INTO main." + name + " SELECT * FROM fill." +
            name + ";";
  }
  copy += "COMMIT;";
  // Closing the connection rolls back a copy that failed halfway.
  return conn.exec(copy);
}

}  // namespace quirlo
