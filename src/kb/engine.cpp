#include "kb/engine.h"

namespace quirlo {

void close_kb_connection(KbEngine& engine) {
  std::lock_guard<std::mutex> lock(engine.mutex);
  engine.inner.conn.reset();
}

}  // namespace quirlo
