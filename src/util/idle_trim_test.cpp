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

// A clock only the test moves: the quiet it measures never passes while the machine stalls.
class TestClock {
 public:
  IdleTrim::Clock::time_point now() const {
    return IdleTrim::Clock::time_point(IdleTrim::Clock::duration(elapsed_.load()));
  }
  void advance(IdleTrim::Clock::duration by) { elapsed_ += by.count(); }

 private:
  std::atomic<IdleTrim::Clock::rep> elapsed_{0};
};

TEST(IdleTrimTest, ReleasesOncePerBurstAfterItsLastNote) {
  TestClock clock;
  std::atomic<int> noted{0};
  std::mutex mutex;
  std::vector<int> noted_at_release;
  {
    IdleTrim trim(
        100ms,
        [&](bool at_once) {
          EXPECT_FALSE(at_once);
          std::lock_guard lock(mutex);
          noted_at_release.push_back(noted);
        },
        [&] { return clock.now(); });
    for (int burst = 1; burst <= 2; ++burst) {
      for (int i = 1; i <= 1000; ++i) {
        trim.note_activity();
        ++noted;
        // The burst lasts longer than the quiet, with no gap in it as long.
        if (i % 100 == 0) clock.advance(50ms);
      }
      clock.advance(50ms);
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

TEST(IdleTrimTest, ReleasesAtOnceWhenAskedInsteadOfAfterTheQuiet) {
  TestClock clock;
  std::atomic<int> releases{0};
  std::atomic<int> after_quiet{0};
  {
    IdleTrim trim(
        1h, [&](bool at_once) { ++(at_once ? releases : after_quiet); },
        [&] { return clock.now(); });
    // A burst waiting for its quiet, then the end of long work; the clock never moves.
    trim.note_activity();
    trim.release_now();
    EXPECT_TRUE(eventually([&] { return releases == 1; }));
    // Without a burst before it as well.
    trim.release_now();
    EXPECT_TRUE(eventually([&] { return releases == 2; }));
  }
  EXPECT_EQ(releases, 2);
  EXPECT_EQ(after_quiet, 0);
}

TEST(IdleTrimTest, NothingNotedNothingReleased) {
  std::atomic<int> releases{0};
  {
    IdleTrim trim(1ms, [&](bool) { ++releases; });
  }
  // Its thread starts with the first note: without one there is nothing that could release.
  EXPECT_EQ(releases, 0);
}

TEST(IdleTrimTest, EndsAtOnceWithAReleaseStillPending) {
  std::atomic<int> releases{0};
  {
    IdleTrim trim(1h, [&](bool) { ++releases; });
    trim.note_activity();
  }
  EXPECT_EQ(releases, 0);
}

}  // namespace
}  // namespace quirlo
