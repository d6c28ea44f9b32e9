// Long writes that give up when the program is asked to end.
#pragma once

#include "db/sqlite.h"

namespace quirlo {

// While it lives, a statement running on the connection ends as interrupted once the process is
// asked to stop, so that a long write gives up within moments and its transaction rolls back.
class InterruptOnStop {
 public:
  explicit InterruptOnStop(Connection& conn);
  InterruptOnStop(const InterruptOnStop&) = delete;
  InterruptOnStop& operator=(const InterruptOnStop&) = delete;
  ~InterruptOnStop();

 private:
  sqlite3* db_;
};

}  // namespace quirlo
