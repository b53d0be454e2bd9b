// Web links into the BI server's pages: the active environment's web base
// address, link joining with one escaped path segment, and the storage path
// of a dataset detail's "dirPath".
#pragma once

#include <string>
#include <string_view>

#include "base/json.h"
#include "clifetch/client.h"

namespace biurl {

// The web base address, trimmed and without trailing "/"; empty when none is
// known. When `client` is the bridge client (clifetch::Client), the base
// address of its environment identity; otherwise (another client, or null)
// VEXOCLI_BASE_URL, else CLIFETCH_BASE_URL, from the environment.
std::string BaseURL(const clifetch::APIClient* client);

// base + "/" + section + "/" + escaped id, then "/" + suffix when the suffix
// is non-empty. The base loses surrounding white space and trailing "/", the
// id its white space; empty when either is empty then.
std::string join(std::string_view base, std::string_view section, std::string_view id, std::string_view suffix);

// One URL path segment: letters, digits and "@-_.~$&+:=" stay, every other
// byte (including "/", "?", the blank and the bytes of non-ASCII text)
// becomes "%XX" with upper-case hex digits.
std::string escapeSegment(std::string_view s);

// The names of a "dirPath" array: each object element's "dirName" string,
// trimmed, empty ones left out, joined by ">"; empty for anything else.
std::string DirPath(const base::json::Value& v);

}  // namespace biurl
