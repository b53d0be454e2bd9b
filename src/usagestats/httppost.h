// An HTTP(S) POST over libcurl, which is loaded on first use only, so runs
// that send nothing never pay for loading it.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace usagestats {

// Loads libcurl now (on the calling thread); false when it isn't available.
bool LoadHTTPClient();

// Posts `body` as application/json through the environment's proxy settings,
// with 3-second connection, handshake and request time-outs and 30-second
// keep-alive probes; reads at most 1024 bytes of the answer and discards them.
// The HTTP status is not looked at.
base::Result<void> PostJSON(const std::string& url, std::string_view body);

}  // namespace usagestats
