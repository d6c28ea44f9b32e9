#include "db/interrupt_on_stop.h"

#include <sqlite3.h>

#include "util/stop_request.h"

namespace quirlo {

// Checked every 10,000 steps: within moments of a stop, too rarely to cost.
InterruptOnStop::InterruptOnStop(Connection& conn) : db_(conn.raw()) {
  sqlite3_progress_handler(
      db_, 10000, [](void*) { return process_stop_requested() ? 1 : 0; }, nullptr);
}

InterruptOnStop::~InterruptOnStop() { sqlite3_progress_handler(db_, 0, nullptr, nullptr); }

}  // namespace quirlo
