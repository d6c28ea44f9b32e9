/*
 * Records through SQLite's trace hook which statements a callback runs and how many rows each
 * gives, then prepares copies of them that can be stepped again and again. The hook is set only
 * while the callback runs.
 */
#include "statement_replay.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <stdexcept>
#include <string_view>

namespace quirlo::bench {

StatementReplay::StatementReplay(Connection& conn, const std::function<void()>& work)
    : db_(conn.raw()) {
  sqlite3_trace_v2(db_, SQLITE_TRACE_STMT | SQLITE_TRACE_ROW, &StatementReplay::on_trace, this);
  work();
  // Tracing must end before the copies run, or each replayed statement would be recorded as well,
  // growing the list while run() walks it.
  sqlite3_trace_v2(db_, 0, nullptr, nullptr);
  for (Recorded& r : recorded_) {
    if (sqlite3_prepare_v2(db_, r.sql.c_str(), -1, &r.stmt, nullptr) != SQLITE_OK || !r.stmt) {
      throw std::runtime_error("cannot replay " + r.sql + ": " + sqlite3_errmsg(db_));
    }
  }
}

StatementReplay::~StatementReplay() {
  for (Recorded& r : recorded_) sqlite3_finalize(r.stmt);
}

void StatementReplay::run() {
  for (Recorded& r : recorded_) {
    sqlite3_reset(r.stmt);
    // The count is tested first, so a statement the work left after 3 rows is not stepped to a
    // fourth.
    for (int64_t row = 0; row < r.rows && sqlite3_step(r.stmt) == SQLITE_ROW; ++row) {
      for (int col = 0; col < sqlite3_column_count(r.stmt); ++col) {
        if (sqlite3_column_type(r.stmt, col) == SQLITE_TEXT) {
          benchmark::DoNotOptimize(sqlite3_column_text(r.stmt, col));
        } else {
          benchmark::DoNotOptimize(sqlite3_column_double(r.stmt, col));
        }
      }
    }
    // A statement that gave no rows, such as a write, still has to be executed once.
    if (r.rows == 0) sqlite3_step(r.stmt);
  }
  for (Recorded& r : recorded_) sqlite3_reset(r.stmt);
}

int StatementReplay::on_trace(unsigned kind, void* self, void* stmt, void*) {
  auto& replay = *static_cast<StatementReplay*>(self);
  if (kind == SQLITE_TRACE_ROW) {
    if (auto found = replay.running_.find(stmt); found != replay.running_.end()) {
      ++replay.recorded_[found->second].rows;
    }
    return 0;
  }
  // The engine's own statements are written as comments ("-- ...").
  char* sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(stmt));
  if (sql && !std::string_view(sql).starts_with("--")) {
    // A statement run again gets a new entry, and its later rows count there.
    replay.running_[stmt] = replay.recorded_.size();
    replay.recorded_.push_back({sql, 0, nullptr});
  }
  sqlite3_free(sql);
  return 0;
}

}  // namespace quirlo::bench
