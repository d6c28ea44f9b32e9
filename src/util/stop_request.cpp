#include "util/stop_request.h"

#include <atomic>

namespace quirlo {
namespace {

std::atomic<bool> g_stop_requested{false};

}  // namespace

void request_process_stop() { g_stop_requested.store(true, std::memory_order_relaxed); }
bool process_stop_requested() { return g_stop_requested.load(std::memory_order_relaxed); }
void clear_process_stop() { g_stop_requested.store(false, std::memory_order_relaxed); }

}  // namespace quirlo
