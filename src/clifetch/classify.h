// What kind of failure an error is: its HTTP status, the server's business
// status, and a few well-known messages. An APIError anywhere in the wrap
// chain is asked first; otherwise, or when its status field is 0, the
// error's text is searched, so errors passed on as text still classify.
#pragma once

#include <initializer_list>
#include <span>
#include <type_traits>

#include "base/error.h"

namespace clifetch {

bool HasHTTPStatus(const base::Error& err, std::span<const int> codes);
bool HasBusinessStatus(const base::Error& err, std::span<const int> codes);

inline bool HasHTTPStatus(const base::Error& err, std::initializer_list<int> codes) {
  return HasHTTPStatus(err, std::span<const int>(codes.begin(), codes.size()));
}
inline bool HasBusinessStatus(const base::Error& err, std::initializer_list<int> codes) {
  return HasBusinessStatus(err, std::span<const int>(codes.begin(), codes.size()));
}
template <class... C, std::enable_if_t<(std::is_integral_v<C> && ...), int> = 0>
bool HasHTTPStatus(const base::Error& err, C... codes) {
  const int list[] = {0, static_cast<int>(codes)...};
  return HasHTTPStatus(err, std::span<const int>(list + 1, sizeof...(C)));
}
template <class... C, std::enable_if_t<(std::is_integral_v<C> && ...), int> = 0>
bool HasBusinessStatus(const base::Error& err, C... codes) {
  const int list[] = {0, static_cast<int>(codes)...};
  return HasBusinessStatus(err, std::span<const int>(list + 1, sizeof...(C)));
}

// A dataset task is already running (business status 5001 or none).
bool IsDatasetTaskConflict(const base::Error& err);
// Business status 5001 alone, or a conflict: the caller should look again.
bool IsDatasetTaskConflictCandidate(const base::Error& err);
// Business status 1012 with a does-not-exist message.
bool IsResourceNotExist(const base::Error& err);

}  // namespace clifetch
