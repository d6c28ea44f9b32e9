#include "util/time.h"

#include <cstdio>
#include <ctime>

namespace quirlo {
namespace {

std::tm utc_tm(std::time_t secs) {
  std::tm tm{};
  gmtime_r(&secs, &tm);
  return tm;
}

std::string strftime_text(const std::tm& tm, const char* format) {
  char buf[64];
  size_t n = std::strftime(buf, sizeof buf, format, &tm);
  return std::string(buf, n);
}

}  // namespace

SystemTime system_now() {
  return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
}

std::string format_rfc3339(SystemTime t) {
  using namespace std::chrono;
  auto since = t.time_since_epoch();
  auto secs = floor<seconds>(since);
  int64_t nanos = duration_cast<nanoseconds>(since - secs).count();
  std::string out = strftime_text(utc_tm(static_cast<std::time_t>(secs.count())), "%Y-%m-%dT%H:%M:%S");
  if (nanos != 0) {
    char frac[16];
    if (nanos % 1000000 == 0) {
      std::snprintf(frac, sizeof frac, ".%03lld", static_cast<long long>(nanos / 1000000));
    } else if (nanos % 1000 == 0) {
      std::snprintf(frac, sizeof frac, ".%06lld", static_cast<long long>(nanos / 1000));
    } else {
      std::snprintf(frac, sizeof frac, ".%09lld", static_cast<long long>(nanos));
    }
    out += frac;
  }
  return out + "+00:00";
}

std::string now_rfc3339() { return format_rfc3339(system_now()); }

std::string local_file_stamp(SystemTime t) {
  std::time_t secs = std::chrono::system_clock::to_time_t(
      std::chrono::time_point_cast<std::chrono::system_clock::duration>(t));
  std::tm tm{};
  localtime_r(&secs, &tm);
  return strftime_text(tm, "%Y%m%d-%H%M%S");
}

std::string local_file_stamp_now() { return local_file_stamp(system_now()); }

std::string utc_date(SystemTime t) {
  auto secs = std::chrono::floor<std::chrono::seconds>(t.time_since_epoch());
  return strftime_text(utc_tm(static_cast<std::time_t>(secs.count())), "%Y-%m-%d");
}

}  // namespace quirlo
