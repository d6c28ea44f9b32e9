/*
 * Converts between SystemTime, a count of nanoseconds from 1970, and text. The RFC 3339 parser
 * moves one position through the text with read_digits and expect, and builds a time only once the
 * whole text has matched and the fields are in range. Formatting splits off the whole seconds,
 * which strftime writes. RFC 3339 output and dates are in UTC, while file stamps use the process's
 * local time zone, so a stamp must be read back under the zone it was written in.
 */
#include "util/time.h"

#include <cstdio>
#include <ctime>
#include <limits>

namespace quirlo {
namespace {

std::tm utc_tm(std::time_t secs) {
  std::tm tm{};
  gmtime_r(&secs, &tm);
  return tm;
}

// strftime returns 0 when the text does not fit, which would give an empty string here; the
// longest format used needs 19 characters for a four-digit year.
std::string strftime_text(const std::tm& tm, const char* format) {
  char buf[64];
  size_t n = std::strftime(buf, sizeof buf, format, &tm);
  return std::string(buf, n);
}

// Reads exactly `width` digits at `pos`, advancing it.
std::optional<int> read_digits(std::string_view text, size_t& pos, size_t width) {
  // `pos` moves only on success, after all the digits have been read.
  if (pos + width > text.size()) return std::nullopt;
  int value = 0;
  for (size_t i = 0; i < width; ++i) {
    char c = text[pos + i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  pos += width;
  return value;
}

// Takes one character when it is among `allowed`, so "Tt " means any one of the three, not the
// sequence.
bool expect(std::string_view text, size_t& pos, std::string_view allowed) {
  if (pos >= text.size() || allowed.find(text[pos]) == std::string_view::npos) return false;
  ++pos;
  return true;
}

}  // namespace

std::optional<SystemTime> parse_rfc3339(std::string_view text) {
  using namespace std::chrono;
  size_t pos = 0;
  auto y = read_digits(text, pos, 4);
  if (!y || !expect(text, pos, "-")) return std::nullopt;
  auto mo = read_digits(text, pos, 2);
  if (!mo || !expect(text, pos, "-")) return std::nullopt;
  auto d = read_digits(text, pos, 2);
  if (!d || !expect(text, pos, "Tt ")) return std::nullopt;
  auto h = read_digits(text, pos, 2);
  if (!h || !expect(text, pos, ":")) return std::nullopt;
  auto mi = read_digits(text, pos, 2);
  if (!mi || !expect(text, pos, ":")) return std::nullopt;
  auto s = read_digits(text, pos, 2);
  if (!s) return std::nullopt;

  int64_t nanos = 0;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    size_t digits = 0;
    // The first digit is worth 100000000 ns, so ".5" gives 500000000. Each digit divides the scale
    // by ten, and after the ninth it is 0.
    int64_t scale = 100000000;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      nanos += (text[pos] - '0') * scale;  // digits past the ninth are dropped
      scale /= 10;
      ++pos;
      ++digits;
    }
    if (digits == 0) return std::nullopt;
  }

  int offset_minutes = 0;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    int sign = text[pos++] == '-' ? -1 : 1;
    auto oh = read_digits(text, pos, 2);
    if (!oh || !expect(text, pos, ":")) return std::nullopt;
    auto om = read_digits(text, pos, 2);
    if (!om || *oh > 23 || *om > 59) return std::nullopt;
    // The offset is how far the written time is ahead of UTC, so it is subtracted below:
    // 20:43:20-01:30 gives -90 and becomes 22:13:20.
    offset_minutes = sign * (*oh * 60 + *om);
  } else if (!expect(text, pos, "Zz")) {
    return std::nullopt;
  }
  if (pos != text.size()) return std::nullopt;

  year_month_day date{year{*y}, month{static_cast<unsigned>(*mo)}, day{static_cast<unsigned>(*d)}};
  // Second 60 is a leap second; it counts as the first second of the next minute.
  if (!date.ok() || *h > 23 || *mi > 59 || *s > 60) return std::nullopt;
  // The sum stays in seconds because a year such as 0001 would overflow a nanosecond count before
  // its range could be checked.
  sys_seconds whole =
      sys_days(date) + hours(*h) + minutes(*mi) + seconds(*s) - minutes(offset_minutes);
  // Nanosecond time points span about 292 years either side of 1970.
  constexpr int64_t kLimit = std::numeric_limits<int64_t>::max() / 1000000000 - 1;
  int64_t secs = whole.time_since_epoch().count();
  if (secs < -kLimit || secs > kLimit) return std::nullopt;
  // The limit stops a second short of the largest whole second, so adding up to 999999999 ns
  // cannot overflow.
  return SystemTime(nanoseconds(secs * 1000000000 + nanos));
}

SystemTime system_now() {
  return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
}

std::string format_rfc3339(SystemTime t) {
  using namespace std::chrono;
  auto since = t.time_since_epoch();
  // Rounding down, not toward zero, keeps the fraction between 0 and 999999999 for times before
  // 1970: half a second before it is second -1 plus 500000000 ns, written 23:59:59.500.
  auto secs = floor<seconds>(since);
  int64_t nanos = duration_cast<nanoseconds>(since - secs).count();
  std::string out =
      strftime_text(utc_tm(static_cast<std::time_t>(secs.count())), "%Y-%m-%dT%H:%M:%S");
  if (nanos != 0) {
    char frac[16];
    // The coarser unit is tested first, since whole milliseconds are whole microseconds too and
    // would otherwise get six digits.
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
  // to_time_t takes the clock's own duration, which may be coarser than nanoseconds.
  std::time_t secs = std::chrono::system_clock::to_time_t(
      std::chrono::time_point_cast<std::chrono::system_clock::duration>(t));
  std::tm tm{};
  localtime_r(&secs, &tm);
  return strftime_text(tm, "%Y%m%d-%H%M%S");
}

std::string local_file_stamp_now() { return local_file_stamp(system_now()); }

std::optional<SystemTime> parse_local_file_stamp(std::string_view text) {
  if (text.size() != 15 || text[8] != '-') return std::nullopt;
  // The fixed length checked above keeps each of these positions inside the text.
  auto number = [&](size_t at, size_t digits) -> std::optional<int> {
    int value = 0;
    for (size_t i = at; i < at + digits; ++i) {
      if (text[i] < '0' || text[i] > '9') return std::nullopt;
      value = value * 10 + (text[i] - '0');
    }
    return value;
  };
  const auto year = number(0, 4), month = number(4, 2), day = number(6, 2);
  const auto hour = number(9, 2), minute = number(11, 2), second = number(13, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 ||
      *second > 60)
    return std::nullopt;
  std::tm tm{};
  tm.tm_year = *year - 1900;
  tm.tm_mon = *month - 1;
  tm.tm_mday = *day;
  tm.tm_hour = *hour;
  tm.tm_min = *minute;
  tm.tm_sec = *second;
  // A negative value makes mktime work out for itself whether daylight saving time applied at that
  // local time.
  tm.tm_isdst = -1;
  const std::time_t secs = std::mktime(&tm);
  // The cast rounds toward zero, so a count of seconds within this bound, of either sign, fits in
  // nanoseconds.
  constexpr auto kLatest =
      std::chrono::duration_cast<std::chrono::seconds>(SystemTime::duration::max());
  if (secs == static_cast<std::time_t>(-1) || secs > kLatest.count() || secs < -kLatest.count())
    return std::nullopt;
  return SystemTime(std::chrono::seconds(secs));
}

std::string utc_date(SystemTime t) {
  // Rounding down keeps the last moment before midnight on its own day before 1970 as well.
  auto secs = std::chrono::floor<std::chrono::seconds>(t.time_since_epoch());
  return strftime_text(utc_tm(static_cast<std::time_t>(secs.count())), "%Y-%m-%d");
}

}  // namespace quirlo
