#include "util/idle_trim.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support/eventually.h"

namespace quirlo {
namespace {

using namespace std::chrono_literals;

using testing::eventually;

TEST(IdleTrimTest, ReleasesOncePerBurstAfterItsLastNote) {
  std::atomic<int> releases{0};
  // Longer than any stall of a busy machine inside one burst of notes.
  IdleTrim trim(1s, [&] { ++releases; });
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(releases, 0) << "nothing noted, nothing released";

  for (int burst = 1; burst <= 2; ++burst) {
    for (int i = 0; i < 1000; ++i) trim.note_activity();
    EXPECT_TRUE(eventually([&] { return releases == burst; }));
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(releases, burst) << "one release per burst";
  }
}

TEST(IdleTrimTest, EndsAtOnceWithAReleaseStillPending) {
  std::atomic<int> releases{0};
  {
    IdleTrim trim(1h, [&] { ++releases; });
    trim.note_activity();
  }
  EXPECT_EQ(releases, 0);
}

}  // namespace
}  // namespace quirlo
