// Time texts of the workspace.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace quirlo {

using SystemTime = std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds>;

// RFC 3339 in UTC with "+00:00"; a fraction only when it is not zero: 3 digits for whole
// milliseconds, else 6 for whole microseconds, else 9.
std::string format_rfc3339(SystemTime t);
std::string now_rfc3339();
// Any RFC 3339 date-time ("T", "t" or a space between date and time, an optional fraction,
// "Z" or a numeric offset); nullopt when the text is not one or lies outside the range of
// SystemTime (about the years 1678 to 2262).
std::optional<SystemTime> parse_rfc3339(std::string_view text);

// "%Y%m%d-%H%M%S" in local time, for file-name stamps.
std::string local_file_stamp(SystemTime t);
std::string local_file_stamp_now();
// The time a local_file_stamp names, when the text is exactly one (15 characters).
std::optional<SystemTime> parse_local_file_stamp(std::string_view text);

// "%Y-%m-%d" in UTC.
std::string utc_date(SystemTime t);

SystemTime system_now();

}  // namespace quirlo
