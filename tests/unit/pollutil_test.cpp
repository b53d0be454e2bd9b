/*
 * Runs Poll on a clock that moves only when slept on, so waits of up to an hour finish at once.
 * PollWith ties the parts together: Poll calls a scripted check, sleeps on the recording clock and
 * returns a result, after which a test reads the calls, sleeps and errors left in the two helpers.
 * The settings under test are the interval, its cap, the time-out, the error limit and the
 * fatal-error rule. The last test covers IsAuthError, which sorts errors by text or status without
 * polling.
 */
#include "pollutil/poll.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/fmt.h"
#include "clifetch/apierror.h"

namespace pollutil {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

// Remembers every sleep; sleeping advances the time without waiting.
class RecordingClock : public base::Clock {
 public:
  TimePoint Now() override { return now_; }
  void Sleep(milliseconds d) override {
    // Reading the clock never moves it, so the time between two checks is exactly the sleep asked
    // for.
    now_ += d;
    sleeps.push_back(d.count());
  }
  // Whole milliseconds, in the order in which the sleeps were asked for.
  std::vector<long long> sleeps;

 private:
  TimePoint now_ = TimePoint{} + std::chrono::hours(24);
};

// A check that answers from a script: "done", "wait", or an error text;
// the last entry repeats.
struct ScriptedCheck {
  // The script needs at least one entry, because operator() subtracts one from its size.
  explicit ScriptedCheck(std::vector<std::string> steps) : script(std::move(steps)) {}
  std::vector<std::string> script;
  int calls = 0;
  std::vector<base::Error> errors;  // every error handed out, in order

  base::Result<bool> operator()() {
    // The index stops at the last entry: with two steps, calls 0, 1 and 2 read steps 0, 1 and 1.
    const std::string& step = script[std::min<std::size_t>(calls, script.size() - 1)];
    ++calls;
    if (step == "done") return true;
    if (step == "wait") return false;
    // Stored before it is returned, so a test can check that Poll hands back this very error and
    // not just one with the same text.
    errors.push_back(base::NewError(step));
    return base::Fail(errors.back());
  }
};

// The options are taken by value, so setting the clock leaves the caller's copy alone. The check
// is captured by reference, since its count and errors are read after Poll returns.
base::Result<void> PollWith(PollOptions o, RecordingClock& clock, ScriptedCheck& check) {
  o.Clock = &clock;
  return Poll(o, [&] { return check(); });
}

TEST(Poll, DoneOnFirstCheckDoesNotSleep) {
  RecordingClock clock;
  ScriptedCheck check{{"done"}};
  EXPECT_TRUE(PollWith({}, clock, check).has_value());
  EXPECT_EQ(check.calls, 1);
  EXPECT_TRUE(clock.sleeps.empty());
}

// Each sleep is one and a half times the last: 1000, 1500, 2250, 3375, and then 5062.5 is held at
// the cap of 5000. An interval already above its cap, 10 s against 5 s, is kept and does not grow.
// Zero or negative values select the defaults.
TEST(Poll, SleepGrowsByHalfUpToTheCap) {
  struct Case {
    Duration interval, maxInterval;
    std::vector<long long> want;
  };
  const Case cases[] = {
      {0s, 0s, {1000, 1500, 2250, 3375, 5000, 5000}},  // defaults: 1 s growing to 5 s
      {1s, 5s, {1000, 1500, 2250, 3375, 5000, 5000}},
      {3s, 3s, {3000, 3000, 3000, 3000, 3000, 3000}},
      {10s, 5s, {10000, 10000, 10000, 10000, 10000, 10000}},
      {-1s, -1s, {1000, 1500, 2250, 3375, 5000, 5000}},
  };
  for (const Case& c : cases) {
    RecordingClock clock;
    ScriptedCheck check{{"wait", "wait", "wait", "wait", "wait", "wait", "done"}};
    PollOptions o;
    o.Interval = c.interval;
    o.MaxInterval = c.maxInterval;
    // The longest case sleeps 60 s in all, so the deadline never decides the outcome here.
    o.Timeout = 1h;
    ASSERT_TRUE(PollWith(o, clock, check).has_value());
    EXPECT_EQ(clock.sleeps, c.want) << c.interval.count() << " " << c.maxInterval.count();
  }
}

// Five is the default limit. The fifth error returns before the next sleep, hence five checks but
// four sleeps, and the "done" that follows is never read. The new text wraps the last error, which
// Is still finds.
TEST(Poll, FifthErrorInARowEndsPollingWithoutSleeping) {
  RecordingClock clock;
  ScriptedCheck check{{"e1", "e2", "e3", "e4", "e5", "done"}};
  auto r = PollWith({}, clock, check);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Text(), "5 consecutive polling errors, last: e5");
  EXPECT_TRUE(r.error().Is(check.errors.back()));
  EXPECT_FALSE(r.error().Is(ErrPollTimeout));
  EXPECT_EQ(check.calls, 5);
  EXPECT_EQ(clock.sleeps.size(), 4u);
}

// Eight errors occur in ten checks, but the "wait" between them restarts the count, so neither run
// of four reaches five.
TEST(Poll, ErrorCountResetsAfterASuccessfulCheck) {
  RecordingClock clock;
  ScriptedCheck check{{"e", "e", "e", "e", "wait", "e", "e", "e", "e", "done"}};
  PollOptions o;
  o.Timeout = 1h;
  EXPECT_TRUE(PollWith(o, clock, check).has_value());
  EXPECT_EQ(check.calls, 10);
}

TEST(Poll, ErrorLimitHonoursSettings) {
  {  // a negative limit: errors alone never end polling
    RecordingClock clock;
    // Thirty errors are far beyond the default limit of five, so only the negative setting lets
    // the "done" at call 31 be reached.
    ScriptedCheck check{std::vector<std::string>(30, "e")};
    check.script.push_back("done");
    PollOptions o;
    o.MaxConsecutiveErrors = -1;
    o.Timeout = 1h;
    EXPECT_TRUE(PollWith(o, clock, check).has_value());
    EXPECT_EQ(check.calls, 31);
  }
  {
    RecordingClock clock;
    ScriptedCheck check{{"e"}};
    PollOptions o;
    o.MaxConsecutiveErrors = 2;
    auto r = PollWith(o, clock, check);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Text(), "2 consecutive polling errors, last: e");
  }
}

TEST(Poll, FatalErrorsEndPollingAtOnce) {
  {  // IsFatal: the very error comes back on its first occurrence
    RecordingClock clock;
    ScriptedCheck check{{"wait", "stop now", "done"}};
    PollOptions o;
    o.IsFatal = [](const base::Error& e) { return e.Text() == "stop now"; };
    auto r = PollWith(o, clock, check);
    ASSERT_FALSE(r.has_value());
    // Comparing nodes is stricter than comparing texts: a wrapper around the error would have a
    // node of its own.
    EXPECT_EQ(r.error().Node(), check.errors.back().Node());
    EXPECT_EQ(check.calls, 2);
  }
  {  // Fatal(E), even wrapped: E itself, with no mention of polling
    RecordingClock clock;
    base::Error inner = base::NewError("task failed");
    int calls = 0;
    PollOptions o;
    o.Clock = &clock;
    auto r = Poll(o, [&]() -> base::Result<bool> {
      ++calls;
      // The "context: " prefix is lost on purpose: Poll looks through the wrapping for the fatal
      // mark and returns what was inside it.
      return base::Fail(base::Errorf("context: %w", Fatal(inner)));
    });
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Node(), inner.Node());
    EXPECT_EQ(r.error().Text(), "task failed");
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(Fatal(inner).Text(), "task failed");
    EXPECT_TRUE(Fatal(inner).Is(inner));
  }
}

// Zero and negative time-outs both mean five minutes. Each script ends in "wait", which repeats
// until the deadline passes. Only the newest error is named, so "new" replaces "old", and later
// successful checks do not erase it.
TEST(Poll, TimeOutTextNamesTheDurationAndTheLastError) {
  struct Case {
    Duration timeout;
    std::vector<std::string> script;
    std::string want;
  };
  const Case cases[] = {
      {0s, {"wait"}, "polling timed out after 5m0s"},
      {-5s, {"wait"}, "polling timed out after 5m0s"},
      {60s, {"wait"}, "polling timed out after 1m0s"},
      {2s, {"wait"}, "polling timed out after 2s"},
      {90s, {"wait"}, "polling timed out after 1m30s"},
      {3600s, {"wait"}, "polling timed out after 1h0m0s"},
      {1500ms, {"wait"}, "polling timed out after 1.5s"},
      // the last error stays named after later successful checks
      {10s, {"wait", "boom", "wait"}, "polling timed out after 10s (last error: boom)"},
      {10s, {"old", "new", "wait"}, "polling timed out after 10s (last error: new)"},
  };
  for (const Case& c : cases) {
    RecordingClock clock;
    ScriptedCheck check{c.script};
    PollOptions o;
    o.Timeout = c.timeout;
    o.Interval = o.MaxInterval = 1s;
    auto r = PollWith(o, clock, check);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Text(), c.want);
    EXPECT_TRUE(r.error().Is(ErrPollTimeout));
  }
}

TEST(Poll, NoCheckStartsAfterTheDeadline) {
  RecordingClock clock;
  ScriptedCheck check{{"wait"}};
  PollOptions o;
  o.Timeout = 10s;
  o.Interval = o.MaxInterval = 3s;
  ASSERT_FALSE(PollWith(o, clock, check).has_value());
  EXPECT_EQ(check.calls, 4);  // at 0, 3, 6 and 9 s; the last sleep is not shortened
  // The fourth sleep runs from 9 s to 12 s, past the 10 s limit, and only then does polling give
  // up.
  EXPECT_EQ(clock.sleeps, (std::vector<long long>{3000, 3000, 3000, 3000}));

  RecordingClock exact;  // a check exactly at the deadline still runs
  ScriptedCheck check2{{"wait"}};
  // With 9 s the fourth check falls exactly on the deadline and is still made.
  o.Timeout = 9s;
  ASSERT_FALSE(PollWith(o, exact, check2).has_value());
  EXPECT_EQ(check2.calls, 4);
}

// Only the status differs between errors built here, so differing verdicts in the table below must
// come from the status.
base::Error APIErrorWithStatus(int status) {
  clifetch::APIError e;
  e.StatusCode = status;
  e.Method = "GET";
  e.Path = "/api/task/t1";
  return clifetch::MakeAPIError(e);
}

TEST(IsAuthError, StatusesAndTexts) {
  struct Case {
    base::Error err;
    bool want;
  };
  // Texts match in any letter case, as "UnAuthorized" and "FORBIDDEN" show. A 403 is still
  // recognised inside a wrapping error whose own words say nothing of it, and an empty error is
  // not an auth error.
  const Case cases[] = {
      {base::Error(), false},
      {base::NewError("CLI fetch 失败 (GET /x): UnAuthorized"), true},
      {base::NewError("request FORBIDDEN by policy"), true},
      {base::NewError("missing UidToken"), true},
      {base::NewError("认证失败，请重新登录"), true},
      {base::NewError("please run vexocli Auth Login first"), true},
      {base::NewError("not found"), false},
      {APIErrorWithStatus(403), true},
      {APIErrorWithStatus(401), true},
      {APIErrorWithStatus(404), false},
      {base::Errorf("查询任务失败: %w", APIErrorWithStatus(403)), true},
  };
  for (const Case& c : cases) EXPECT_EQ(IsAuthError(c.err), c.want) << c.err.Text();
}

}  // namespace
}  // namespace pollutil
