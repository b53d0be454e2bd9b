// What the first bytes of a CSV file tell before it is counted: the sample,
// encodings whose bytes are not ASCII-compatible, whether the sample is
// provably UTF-8, and the delimiter when exactly one candidate fits.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace datafile {

inline constexpr std::size_t kCSVSampleLimit = 65536;

// The first bytes of the file: all of it when it holds at most `limit`
// bytes; otherwise the first `limit` bytes cut just after their last line
// feed (all `limit` of them when they hold none). Reads at most limit + 1
// bytes.
base::Result<std::string> readCSVSample(const std::string& path, std::size_t limit);

// "UTF-32", "UTF-16", "UTF-16/UTF-32（含 NUL 字节）" or "ISO-2022" when the
// sample's bytes show such an encoding (byte-order marks, NUL bytes, the
// ISO-2022 escapes ESC $ and ESC (); empty otherwise.
std::string sniffNonASCIICompatible(std::string_view sample);

// The candidates ",", TAB, ";", "|" and " ", each tried on the first 10
// records of the sample (its bytes as they are, a byte-order mark left
// out): a candidate fits when every record read has the first record's
// number of fields and that number is 2 or more. The one candidate that
// fits, or none when none or several do.
std::optional<char32_t> sniffCSVDelimiter(std::string_view sample);

// True when the sample (a byte-order mark left out) is well-formed UTF-8
// holding at least one byte of 128 or above; pure ASCII proves nothing.
bool sampleProvablyUTF8(std::string_view sample);

}  // namespace datafile
