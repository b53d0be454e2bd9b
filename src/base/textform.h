// Text forms shared by every command: durations as "5m0s", "1m30s", "2s",
// "500ms", "1.5µs", "0s".
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace base {

// Hours, minutes and seconds for a second or more ("1h2m3.5s", "5m0s"),
// else the largest fitting unit of ms, µs and ns; "0s" for zero.
std::string DurationText(std::chrono::nanoseconds d);

}  // namespace base
