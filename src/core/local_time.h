// Local date and time in RFC 3339 form; the UTC time for file names. Any thread.
#pragma once

#include <chrono>
#include <string>

namespace core {

// "2026-03-01T14:05:09.123456+01:00": the fraction only when not zero, with
// 3, 6 or 9 digits (the fewest that show it exactly); the offset always as
// sign, hours, colon, minutes ("+00:00" for UTC, never "Z").
std::string rfc3339_local(std::chrono::system_clock::time_point t);
std::string rfc3339_now();

// "20261217T182000Z": UTC to the second, for names of kept copies.
std::string utc_file_stamp();

}  // namespace core
