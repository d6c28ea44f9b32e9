// The knowledge base's shared state object: its switches and, behind a lock of its own, the
// connection to the index file "kb_index.db" beside the workspace database.
#pragma once

#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>

#include "db/sqlite.h"

namespace quirlo {

struct KbEngineInner {
  std::optional<std::filesystem::path> db_path;
  std::optional<Connection> conn;
};

class KbEngine {
 public:
  std::atomic<bool> enabled{false};
  std::atomic<bool> indexing{false};
  std::atomic<bool> sync_running{false};
  std::atomic<bool> sync_pending{false};

  std::mutex mutex;
  KbEngineInner inner;  // guarded by mutex
};

// Closes the index connection (the engine opens it again on next use). Never fails.
void close_kb_connection(KbEngine& engine);

}  // namespace quirlo
