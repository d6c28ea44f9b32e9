/*
 * Keeps one process-wide stop flag that long work polls, and a test hold that the flag also ends.
 */
#include "util/stop_request.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace quirlo {
namespace {

// Relaxed order is enough for a lone flag; seeing it set says nothing about other memory.
std::atomic<bool> g_stop_requested{false};

}  // namespace

void request_process_stop() { g_stop_requested.store(true, std::memory_order_relaxed); }
bool process_stop_requested() { return g_stop_requested.load(std::memory_order_relaxed); }
void clear_process_stop() { g_stop_requested.store(false, std::memory_order_relaxed); }

void hold_while_test_file_exists(const char* variable) {
  const char* hold = std::getenv(variable);
  if (hold == nullptr || hold[0] == '\0') return;
  // With an error code, exists() answers false on failure instead of throwing, which ends the
  // wait.
  std::error_code ec;
  while (std::filesystem::exists(hold, ec) && !process_stop_requested())
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

}  // namespace quirlo
