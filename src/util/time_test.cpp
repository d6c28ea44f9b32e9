#include "util/time.h"

#include <gtest/gtest.h>

namespace quirlo {
namespace {

TEST(Rfc3339, FractionUsesShortestExactWidth) {
  using namespace std::chrono;
  const SystemTime base{seconds(1700000000)};
  const std::pair<nanoseconds, const char*> cases[] = {
      {nanoseconds(0), "2023-11-14T22:13:20+00:00"},
      {milliseconds(5), "2023-11-14T22:13:20.005+00:00"},
      {microseconds(5), "2023-11-14T22:13:20.000005+00:00"},
      {nanoseconds(5), "2023-11-14T22:13:20.000000005+00:00"},
      {nanoseconds(120000000), "2023-11-14T22:13:20.120+00:00"},
      {nanoseconds(123456000), "2023-11-14T22:13:20.123456+00:00"},
  };
  for (const auto& [extra, text] : cases) EXPECT_EQ(format_rfc3339(base + extra), text);
  EXPECT_EQ(utc_date(base), "2023-11-14");
}

TEST(FileStamp, LocalTimeForm) {
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(local_file_stamp(SystemTime{std::chrono::seconds(1700000000)}), "20231114-221320");
}

}  // namespace
}  // namespace quirlo
