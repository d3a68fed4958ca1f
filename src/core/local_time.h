// Local date and time in RFC 3339 form. Any thread.
#pragma once

#include <chrono>
#include <string>

namespace core {

// "2026-03-01T14:05:09.123456+01:00": the fraction only when not zero, with
// 3, 6 or 9 digits (the fewest that show it exactly); the offset always as
// sign, hours, colon, minutes ("+00:00" for UTC, never "Z").
std::string rfc3339_local(std::chrono::system_clock::time_point t);
std::string rfc3339_now();

}  // namespace core
