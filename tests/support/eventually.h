// Waiting for a state in tests: poll until it holds. The deadline only guards against a hang, so
// a busy machine makes a test slower, never red.
#pragma once

#include <chrono>
#include <thread>

namespace quirlo::testing {

inline constexpr std::chrono::seconds kHangGuard{60};

template <typename Condition>
bool eventually(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

}  // namespace quirlo::testing
