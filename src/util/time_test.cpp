/*
 * Checks the time texts against one known second, 1700000000, written out by hand. Tables pair
 * inputs with expected results, for formatting with growing fractions and for parsing with
 * accepted and refused forms. The file stamp is checked in a fixed zone, as it depends on local
 * time.
 */
#include "util/time.h"

#include <gtest/gtest.h>

namespace quirlo {
namespace {

TEST(Rfc3339, FractionUsesShortestExactWidth) {
  using namespace std::chrono;
  const SystemTime base{seconds(1700000000)};
  // 120 ms expects ".120": the width is chosen by unit, so zeros within it stay.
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

TEST(Rfc3339, Parsing) {
  using namespace std::chrono;
  const SystemTime base{seconds(1700000000)};  // 2023-11-14T22:13:20Z
  // With +08:00, 06:13:20 on the 15th is 22:13:20 UTC on the 14th. A refused text differs from a
  // valid one in a single detail, such as a missing offset or a trailing space.
  const std::pair<const char*, std::optional<SystemTime>> cases[] = {
      {"2023-11-14T22:13:20+00:00", base},
      {"2023-11-14t22:13:20Z", base},
      {"2023-11-14 22:13:20z", base},
      {"2023-11-15T06:13:20+08:00", base},
      {"2023-11-14T20:43:20-01:30", base},
      {"2023-11-14T22:13:20.5+00:00", base + milliseconds(500)},
      {"2023-11-14T22:13:20.123456789123Z", base + nanoseconds(123456789)},
      {"2024-02-29T00:00:00Z", SystemTime{sys_days{2024y / 2 / 29}.time_since_epoch()}},
      {"2023-02-29T00:00:00Z", std::nullopt},
      {"2023-11-14T24:00:00Z", std::nullopt},
      {"2023-11-14T22:13:20", std::nullopt},
      {"2023-11-14T22:13:20.Z", std::nullopt},
      {"2023-11-14T22:13:20+0000", std::nullopt},
      {"2023-11-14T22:13:20Z ", std::nullopt},
      {"2023-1-14T22:13:20Z", std::nullopt},
      {"0001-01-01T00:00:00Z", std::nullopt},  // outside the clock's range
      {"", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_rfc3339(text), expected) << text;
  // Not a whole number of microseconds, so the round trip goes through the nine-digit form.
  const SystemTime odd = base + nanoseconds(123456700);
  EXPECT_EQ(parse_rfc3339(format_rfc3339(odd)), odd);
}

TEST(FileStamp, LocalTimeForm) {
  // Without a fixed zone the expected text would depend on the machine; the setting lasts for the
  // rest of the process.
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(local_file_stamp(SystemTime{std::chrono::seconds(1700000000)}), "20231114-221320");
}

}  // namespace
}  // namespace quirlo
