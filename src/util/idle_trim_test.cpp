#include "util/idle_trim.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "support/eventually.h"

namespace quirlo {
namespace {

using namespace std::chrono_literals;

using testing::eventually;

TEST(IdleTrimTest, ReleasesOncePerBurstAfterItsLastNote) {
  std::atomic<int> noted{0};
  std::mutex mutex;
  std::vector<int> noted_at_release;
  {
    // Longer than any stall of a busy machine inside one burst of notes.
    IdleTrim trim(1s, [&] {
      std::lock_guard lock(mutex);
      noted_at_release.push_back(noted);
    });
    for (int burst = 1; burst <= 2; ++burst) {
      for (int i = 0; i < 1000; ++i) {
        trim.note_activity();
        ++noted;
      }
      EXPECT_TRUE(eventually([&] {
        std::lock_guard lock(mutex);
        return static_cast<int>(noted_at_release.size()) >= burst;
      }));
    }
  }
  // Each release came after its burst's last note, and a burst brought no second one: the next
  // burst's release is the next in line.
  EXPECT_EQ(noted_at_release, (std::vector<int>{1000, 2000}));
}

TEST(IdleTrimTest, NothingNotedNothingReleased) {
  std::atomic<int> releases{0};
  {
    IdleTrim trim(1ms, [&] { ++releases; });
  }
  // Its thread starts with the first note: without one there is nothing that could release.
  EXPECT_EQ(releases, 0);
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
