// The statements a piece of work made a connection run, with their values written in, and the
// rows each gave: the raw engine doing the same reads without the work between them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "db/sqlite.h"

namespace quirlo::bench {

class StatementReplay {
 public:
  // Records what `work` makes the connection run; statements the engine runs for itself (a
  // full-text table's own) are part of the statement that ran them.
  StatementReplay(Connection& conn, const std::function<void()>& work);
  ~StatementReplay();
  StatementReplay(const StatementReplay&) = delete;
  StatementReplay& operator=(const StatementReplay&) = delete;

  // Steps each statement, in the order they began, through the rows it gave, reading every
  // column.
  void run();

 private:
  struct Recorded {
    std::string sql;
    int64_t rows = 0;
    sqlite3_stmt* stmt = nullptr;
  };
  static int on_trace(unsigned kind, void* self, void* stmt, void*);

  sqlite3* db_;
  std::vector<Recorded> recorded_;
  // Statements interleave (a row read for each full-text row): each one's execution under way.
  std::map<void*, size_t> running_;
};

}  // namespace quirlo::bench
