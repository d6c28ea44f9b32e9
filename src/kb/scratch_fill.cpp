#include "kb/scratch_fill.h"

#include <sqlite3.h>

#include <system_error>
#include <utility>

#include "db/interrupt_on_stop.h"

namespace quirlo {
namespace {

// Rows reach the thread in batches, so waking it costs little beside writing them; batches
// beyond the most queued wait, so memory holds a window of rows rather than the whole fill.
constexpr size_t kRowsInBatch = 256;
constexpr size_t kMostBatches = 16;
constexpr size_t kRowsInStatement = 32;

// The table's statement for `rows` rows.
std::string insert_rows(const KbScratchTable& table, size_t rows) {
  const size_t values = 1 + (table.real ? 1 : 0) + table.texts;
  std::string sql = table.insert + " VALUES ";
  for (size_t row = 0; row < rows; ++row) {
    sql += row ? ", (" : "(";
    for (size_t value = 0; value < values; ++value) sql += value ? ", ?" : "?";
    sql += ')';
  }
  return sql + table.upsert;
}

}  // namespace

Status kb_bind_in_place(Statement& stmt, int index, std::string_view text) {
  // An empty view may have no data at all, which the engine would take for NULL.
  const char* data = text.data() != nullptr ? text.data() : "";
  const int rc =
      sqlite3_bind_text64(stmt.raw(), index, data, text.size(), SQLITE_STATIC, SQLITE_UTF8);
  if (rc != SQLITE_OK) return AppError::sqlite(sqlite3_errstr(rc));
  return {};
}

std::filesystem::path KbScratchFill::folder(const std::filesystem::path& index) {
  return index.native() + "-fill";
}

Result<std::unique_ptr<KbScratchFill>> KbScratchFill::start(const std::filesystem::path& index,
                                                            KbScratchTable table) {
  const std::filesystem::path path = folder(index) / table.name;
  std::error_code ignored;
  if (!std::filesystem::is_directory(folder(index), ignored)) {
    std::filesystem::remove(folder(index), ignored);
  }
  std::filesystem::create_directory(folder(index), ignored);
  std::filesystem::remove(path, ignored);
  Connection scratch = TRY(Connection::open_file(path));
  // A scratch file: a fill that stops is made again from the start, so nothing here needs to
  // survive a crash.
  TRY_STATUS(scratch.exec(
      "PRAGMA main.journal_mode = OFF; PRAGMA synchronous = OFF; PRAGMA cache_size = -65536;"));
  TRY_STATUS(table.create(scratch));
  std::unique_ptr<KbScratchFill> fill(
      new KbScratchFill(path, std::move(table), std::move(scratch)));
  fill->insert_ = TRY(fill->scratch_.prepare(insert_rows(fill->table_, 1)));
  fill->insert_many_ = TRY(fill->scratch_.prepare(insert_rows(fill->table_, kRowsInStatement)));
  TRY_STATUS(fill->scratch_.exec("BEGIN"));
  fill->thread_ = std::thread([raw = fill.get()] { raw->work(); });
  return fill;
}

KbScratchFill::KbScratchFill(std::filesystem::path path, KbScratchTable table, Connection scratch)
    : path_(std::move(path)), table_(std::move(table)), scratch_(std::move(scratch)) {}

KbScratchFill::~KbScratchFill() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  queued_.notify_all();
  if (thread_.joinable()) thread_.join();
  insert_.reset();
  insert_many_.reset();
  scratch_.close();
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
  // The folder goes with the last of its files.
  std::filesystem::remove(path_.parent_path(), ignored);
}

void KbScratchFill::add(int64_t number, double real,
                        std::initializer_list<std::string_view> texts) {
  Batch::Row& row = filling_.rows.emplace_back(Batch::Row{number, real});
  size_t at = 0;
  for (std::string_view text : texts) {
    row.texts[at++] = {filling_.text.size(), text.size()};
    filling_.text += text;
  }
  if (filling_.rows.size() >= kRowsInBatch) hand_over();
}

void KbScratchFill::hand_over() {
  std::unique_lock lock(mutex_);
  room_.wait(lock, [&] { return failed_ || full_.size() < kMostBatches; });
  if (failed_) {
    filling_.text.clear();
    filling_.rows.clear();
    return;
  }
  if (full_.empty()) queued_.notify_one();
  full_.push_back(std::move(filling_));
  filling_ = Batch{};
  if (!spare_.empty()) {
    filling_ = std::move(spare_.front());
    spare_.pop_front();
  }
}

void KbScratchFill::work() {
  std::unique_lock lock(mutex_);
  while (true) {
    queued_.wait(lock, [&] { return stopping_ || ending_ || !full_.empty(); });
    if (stopping_) return;
    if (full_.empty()) break;
    Batch batch = std::move(full_.front());
    full_.pop_front();
    lock.unlock();
    Status written = write_batch(batch);
    batch.text.clear();
    batch.rows.clear();
    lock.lock();
    spare_.push_back(std::move(batch));
    if (!written.ok()) failed_ = written.error();
    room_.notify_all();
    if (failed_) return;
  }
  lock.unlock();
  Status done;
  if (table_.index) {
    // The rows are committed first, so the page cache can shrink before the sort: SQLite sorts
    // in runs the size of the cache, and runs of 2 MiB merged cost a third of the CPU of one
    // 64 MiB run (0.65 s against 1.85 s for the 762,000 entity links of 10,000 pages).
    done = scratch_.exec("COMMIT; PRAGMA cache_size = -2048; BEGIN");
    // A long sort: it gives up when the program ends, as the copy after it would.
    InterruptOnStop stop_at_end(scratch_);
    if (done.ok()) done = table_.index(scratch_);
  }
  if (done.ok()) done = scratch_.exec("COMMIT");
  if (!done.ok()) {
    lock.lock();
    failed_ = done.error();
  }
}

// The texts stay in the batch while the statement runs: bound in place, without a copy.
Status KbScratchFill::bind_row(Statement& insert, int first, const Batch& batch,
                               const Batch::Row& row) {
  int at = first;
  insert.bind(at++, row.number);
  if (table_.real) insert.bind(at++, row.real);
  for (size_t text = 0; text < table_.texts; ++text) {
    const auto [offset, size] = row.texts[text];
    TRY_STATUS(kb_bind_in_place(insert, at++, std::string_view(batch.text).substr(offset, size)));
  }
  return {};
}

Status KbScratchFill::write_batch(const Batch& batch) {
  const int values = static_cast<int>(1 + (table_.real ? 1 : 0) + table_.texts);
  size_t at = 0;
  for (; at + kRowsInStatement <= batch.rows.size(); at += kRowsInStatement) {
    insert_many_->reset();
    for (size_t row = 0; row < kRowsInStatement; ++row) {
      TRY_STATUS(
          bind_row(*insert_many_, static_cast<int>(row) * values + 1, batch, batch.rows[at + row]));
    }
    TRY_STATUS(insert_many_->run());
  }
  for (; at < batch.rows.size(); ++at) {
    insert_->reset();
    TRY_STATUS(bind_row(*insert_, 1, batch, batch.rows[at]));
    TRY_STATUS(insert_->run());
  }
  return {};
}

Status KbScratchFill::finish() {
  hand_over();
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  queued_.notify_all();
  thread_.join();
  if (failed_) return *failed_;
  insert_.reset();
  insert_many_.reset();
  scratch_.close();
  return {};
}

Status KbScratchFill::copy_into_index(const std::filesystem::path& index) {
  Connection conn = TRY(Connection::open_file(index));
  InterruptOnStop stop_at_end(conn);
  TRY_STATUS(conn.exec("PRAGMA synchronous = NORMAL; PRAGMA wal_autocheckpoint = 0"));
  Statement attach = TRY(conn.prepare("ATTACH DATABASE ?1 AS fill"));
  TRY_STATUS(attach.bind(1, path_.native()).run());
  // Whole tables into emptied ones of the same shape, which SQLite copies record by record
  // without decoding them, each index in order.
  std::string copy;
  for (const std::string& table : table_.copied) {
    copy.append("DELETE FROM main.").append(table).append("; INSERT INTO main.").append(table);
    copy.append(" SELECT * FROM fill.").append(table).append(";");
  }
  TRY_STATUS(conn.exec("BEGIN IMMEDIATE"));
  if (table_.index) TRY_STATUS(table_.index(conn));
  // Closing the connection rolls back a copy that failed halfway.
  return conn.exec(copy + "COMMIT;");
}

}  // namespace quirlo
