// Text forms shared by every command: durations as "5m0s", "1m30s", "2s",
// "500ms", "1.5µs", "0s"; points in time as "2024-05-01T10:20:30+08:00".
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace base {

// Hours, minutes and seconds for a second or more ("1h2m3.5s", "5m0s"),
// else the largest fitting unit of ms, µs and ns; "0s" for zero.
std::string DurationText(std::chrono::nanoseconds d);

// RFC 3339 in the local time zone, whole seconds, with the zone's offset
// ("Z" when it is zero): "2024-05-01T10:20:30+08:00".
std::string LocalTimeRFC3339(std::chrono::system_clock::time_point t);

}  // namespace base
