/*
 * Runs a caller's check in a loop of deadline test, check and sleep, on the clock the options
 * name. A check ends the loop early through Fatal, whose node Poll looks for in the error chain,
 * or through an error the options' predicate accepts. Other errors are counted and the latest
 * kept, to be quoted if time runs out.
 */
#include "pollutil/poll.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "base/fmt.h"
#include "base/textform.h"
#include "clifetch/classify.h"

namespace pollutil {

const base::Error ErrPollTimeout = base::NewError("polling timed out");

namespace {

class FatalNode : public base::ErrorNode {
 public:
  explicit FatalNode(base::Error inner) : inner_(std::move(inner)) {}
  std::string Text() const override { return inner_.Text(); }
  std::shared_ptr<const base::ErrorNode> Unwrap() const override { return inner_.Node(); }
  const base::Error& Inner() const { return inner_; }

 private:
  base::Error inner_;
};

PollOptions WithDefaults(PollOptions o) {
  using namespace std::chrono_literals;
  if (o.Timeout <= Duration::zero()) o.Timeout = 300s;
  if (o.Interval <= Duration::zero()) o.Interval = 1s;
  if (o.MaxInterval <= Duration::zero()) o.MaxInterval = 5s;
  // Tested for 0 alone, unlike the durations, because Poll reads a negative count as no limit.
  if (o.MaxConsecutiveErrors == 0) o.MaxConsecutiveErrors = 5;
  if (o.Clock == nullptr) o.Clock = &base::RealClock();
  return o;
}

base::Error TimeoutError(Duration timeout, const base::Error& last) {
  std::string after = base::DurationText(timeout);
  if (last.Empty()) return base::Errorf("%w after %v", ErrPollTimeout, after);
  return base::Errorf("%w after %v (last error: %v)", ErrPollTimeout, after, last);
}

}  // namespace

base::Error Fatal(base::Error inner) { return base::Error(std::make_shared<FatalNode>(std::move(inner))); }

base::Result<void> Poll(const PollOptions& options, const Check& check) {
  const PollOptions o = WithDefaults(options);
  base::Clock& clock = *o.Clock;
  const auto deadline = clock.Now() + o.Timeout;
  Duration sleep = o.Interval;
  int errorsInRow = 0;
  base::Error lastErr;

  for (;;) {
    // Sleeps are not cut short at the deadline: a 10 s limit with steady 4 s sleeps and quick
    // checks times out at about 12 s.
    if (clock.Now() > deadline) return base::Fail(TimeoutError(o.Timeout, lastErr));

    base::Result<bool> r = check();
    if (!r) {
      const base::Error& err = r.error();
      // Returns the inner error, so the caller does not see the marker node.
      if (const FatalNode* fatal = err.FindAs<FatalNode>()) return base::Fail(fatal->Inner());
      if (o.IsFatal && o.IsFatal(err)) return base::Fail(err);
      ++errorsInRow;
      if (o.MaxConsecutiveErrors >= 0 && errorsInRow >= o.MaxConsecutiveErrors)
        return base::Fail(base::Errorf("%d consecutive polling errors, last: %w", errorsInRow, err));
      lastErr = err;
    } else if (*r) {
      return {};
    } else {
      errorsInRow = 0;  // the last error stays for the time-out text
    }

    // Rounded up so that an interval below a millisecond still sleeps instead of spinning.
    clock.Sleep(std::chrono::ceil<std::chrono::milliseconds>(sleep));
    // From 1 s with a 5 s cap: 1.5, 2.25, 3.375, then 5 s. A first interval above the cap is kept.
    if (sleep < o.MaxInterval) sleep = std::min(o.MaxInterval, sleep * 3 / 2);
  }
}

bool IsAuthError(const base::Error& err) {
  if (err.Empty()) return false;
  if (clifetch::HasHTTPStatus(err, {401, 403})) return true;
  std::string text = err.Text();
  // The words below are lower case; tolower needs the unsigned char, being undefined for other
  // negative values.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const char* word : {"unauthorized", "forbidden", "uidtoken", "认证失败", "auth login"})
    if (text.find(word) != std::string::npos) return true;
  return false;
}

}  // namespace pollutil
