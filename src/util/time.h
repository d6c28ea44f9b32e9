// Time texts of the workspace.
#pragma once

#include <chrono>
#include <string>

namespace quirlo {

using SystemTime = std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds>;

// RFC 3339 in UTC with "+00:00"; a fraction only when it is not zero: 3 digits for whole
// milliseconds, else 6 for whole microseconds, else 9.
std::string format_rfc3339(SystemTime t);
std::string now_rfc3339();

// "%Y%m%d-%H%M%S" in local time, for file-name stamps.
std::string local_file_stamp(SystemTime t);
std::string local_file_stamp_now();

// "%Y-%m-%d" in UTC.
std::string utc_date(SystemTime t);

SystemTime system_now();

}  // namespace quirlo
