// Calling a check again and again until it reports completion, with a growing
// sleep in between, a limit on errors in a row and an overall deadline.
#pragma once

#include <chrono>
#include <functional>

#include "base/clock.h"
#include "base/error.h"

namespace pollutil {

using Duration = std::chrono::nanoseconds;

// Settings of one polling run; a zero (or negative) field takes its default.
struct PollOptions {
  Duration Timeout{0};      // overall deadline from the start; default 300 s
  Duration Interval{0};     // first sleep between two checks; default 1 s
  Duration MaxInterval{0};  // cap of the growing sleep; default 5 s
  // Errors in a row that end polling; 0 means 5, a negative value no limit.
  int MaxConsecutiveErrors = 0;
  // An error for which this holds ends polling at once.
  std::function<bool(const base::Error&)> IsFatal;
  // Time and sleeping; the process's real clock when null.
  base::Clock* Clock = nullptr;
};

// A check's answer: done or not, or an error.
using Check = std::function<base::Result<bool>()>;

// Wrapped by every time-out error of Poll; compare with Is.
extern const base::Error ErrPollTimeout;

// An error a check returns to end polling at once; Poll then returns `inner`.
base::Error Fatal(base::Error inner);

// Runs `check` until it reports done (success), a fatal error, too many
// errors in a row ("%d consecutive polling errors, last: %w") or the
// deadline ("%w after %v" around ErrPollTimeout).
base::Result<void> Poll(const PollOptions& options, const Check& check);

// Authorisation failures, on which every task wait stops at once: HTTP 401
// or 403, or a text naming one.
bool IsAuthError(const base::Error& err);

}  // namespace pollutil
