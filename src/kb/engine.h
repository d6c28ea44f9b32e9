// The knowledge base's shared state object: its switches, cached counts and, behind a lock of its
// own, the one connection to the index file "kb_index.db" beside the workspace database.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "db/sqlite.h"
#include "dispatch/state_registry.h"
#include "util/error.h"

namespace quirlo {

class KbGuard;
struct KbTryLock;

struct KbEngineInner {
  std::optional<std::filesystem::path> db_path;
  std::optional<Connection> conn;
  // The file the connection opened, so a writer notices when the path names another one.
  std::optional<std::pair<dev_t, ino_t>> file_identity;
  bool include_folders = true;
  bool show_related_panel = true;
  std::optional<std::string> last_indexed_at;
  std::optional<std::string> last_error;
};

class KbEngine {
 public:
  std::atomic<bool> enabled{false};
  std::atomic<bool> indexing{false};
  std::atomic<bool> sync_running{false};
  std::atomic<bool> sync_pending{false};
  std::atomic<uint64_t> cached_source_count{0};
  std::atomic<uint64_t> cached_event_count{0};
  std::atomic<uint64_t> cached_entity_count{0};

  // Asks for an incremental pass in the background; set once at start-up, before any job runs.
  // Called when an index job had to start a fresh file.
  std::function<void()> request_pass;
  // Tests only: runs at the start of each pass's write phase, with the engine lock held.
  std::function<void()> before_write_phase;

 private:
  friend class KbGuard;
  friend Result<KbGuard> lock_kb(KbEngine& engine);
  friend KbTryLock try_lock_kb(KbEngine& engine);
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  KbEngineInner inner_;
};

template <>
struct StateKeyOf<KbEngine> {
  static constexpr StateKey value = StateKey::kb;
};

// Holds the engine lock; a holder that leaves by an exception poisons it.
class KbGuard {
 public:
  KbGuard(KbGuard&& other) noexcept;
  KbGuard(const KbGuard&) = delete;
  KbGuard& operator=(const KbGuard&) = delete;
  KbGuard& operator=(KbGuard&&) = delete;
  ~KbGuard();

  KbEngineInner& operator*() const { return engine_->inner_; }
  KbEngineInner* operator->() const { return &engine_->inner_; }
  void release();

 private:
  friend Result<KbGuard> lock_kb(KbEngine& engine);
  friend KbTryLock try_lock_kb(KbEngine& engine);
  KbGuard(KbEngine& engine, std::unique_lock<std::mutex> lock);
  KbEngine* engine_;
  std::unique_lock<std::mutex> lock_;
  int exceptions_at_entry_;
};

// Waits for the lock; "Lock poisoned" after a holder failed.
Result<KbGuard> lock_kb(KbEngine& engine);

// One attempt without waiting: the guard when taken; otherwise busy or poisoned.
struct KbTryLock {
  std::optional<KbGuard> guard;
  bool poisoned = false;
};
KbTryLock try_lock_kb(KbEngine& engine);

// Closes the index connection (the engine opens it again on next use). Never fails; a poisoned
// lock changes nothing.
void close_kb_connection(KbEngine& engine);

}  // namespace quirlo
