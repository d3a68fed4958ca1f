/*
 * Turns clock readings into text: a local time with its UTC offset, and a compact UTC stamp. Both
 * go through the reentrant localtime_r and gmtime_r, which fill a tm on the caller's stack, so
 * threads share no result buffer.
 */
#include "core/local_time.h"

#include <cstdio>
#include <ctime>

namespace core {

std::string rfc3339_local(std::chrono::system_clock::time_point t) {
  const auto since = t.time_since_epoch();
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(since);
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs).count();
  // duration_cast rounds toward zero, so a time before the epoch leaves a negative rest. Borrowing
  // one second fixes that: -0.25 s gives secs 0 and nanos -250000000, which become -1 and
  // 750000000.
  if (nanos < 0) {
    nanos += 1'000'000'000;
    secs -= std::chrono::seconds(1);
  }
  const std::time_t tt = static_cast<std::time_t>(secs.count());
  std::tm tm{};
  localtime_r(&tt, &tm);

  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::string out = buf;
  if (nanos != 0) {
    if (nanos % 1'000'000 == 0) {
      std::snprintf(buf, sizeof buf, ".%03lld", static_cast<long long>(nanos / 1'000'000));
    } else if (nanos % 1'000 == 0) {
      std::snprintf(buf, sizeof buf, ".%06lld", static_cast<long long>(nanos / 1'000));
    } else {
      std::snprintf(buf, sizeof buf, ".%09lld", static_cast<long long>(nanos));
    }
    out += buf;
  }
  long off = tm.tm_gmtoff;
  // The sign is split off first so that division and remainder work on a positive number: -12600
  // seconds prints as "-03:30".
  const char sign = off < 0 ? '-' : '+';
  if (off < 0) off = -off;
  std::snprintf(buf, sizeof buf, "%c%02ld:%02ld", sign, off / 3600, (off % 3600) / 60);
  out += buf;
  return out;
}

std::string rfc3339_now() { return rfc3339_local(std::chrono::system_clock::now()); }

std::string utc_file_stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char out[32];
  const std::size_t n = std::strftime(out, sizeof out, "%Y%m%dT%H%M%SZ", &tm);
  return std::string(out, n);
}

}  // namespace core
