/*
 * Checks the three ways a wait on the gate ends: opened during it, opened before it, and timed
 * out. The one-hour limits make a gate that fails to open show up as a hang.
 */
#include "app/launch_gate.h"

#include <gtest/gtest.h>

#include <future>

namespace quirlo {
namespace {

using std::chrono::hours;
using std::chrono::milliseconds;

TEST(LaunchGateTest, OpeningReleasesWorkAlreadyWaiting) {
  LaunchGate gate(hours(1));
  std::promise<void> waiting;
  std::future<void> started = waiting.get_future();
  std::future<void> released = std::async(std::launch::async, [&] {
    waiting.set_value();
    gate.wait();
  });
  // This only proves that the worker is about to wait; open() may still run first, and the test
  // holds in either order.
  started.wait();
  gate.open();
  released.wait();  // a gate that stayed shut would hang here for an hour
}

TEST(LaunchGateTest, AnOpenGateLetsLaterWorkStraightThrough) {
  LaunchGate gate(hours(1));
  gate.open();
  gate.open();
  gate.wait();
}

TEST(LaunchGateTest, WorkStartsAfterTheLongestWaitWhenNothingOpensIt) {
  const auto before = std::chrono::steady_clock::now();
  LaunchGate gate(milliseconds(20));
  gate.wait();
  // `before` is read ahead of the constructor, so the deadline lies at least 20 ms after it.
  EXPECT_GE(std::chrono::steady_clock::now() - before, milliseconds(20));
}

}  // namespace
}  // namespace quirlo
