/*
 * Completes a usage event with facts from the environment and the profiles, then posts it from a
 * background thread, waiting only for the time left. ObserveWith applies the checks, fills in the
 * blanks, obtains the stored IDs and hands over to SendBestEffort; the default sender, SendToGA,
 * builds the address and document. The gPending count links the background threads to WaitIdle and
 * ExitProcess, which must know whether some are still running.
 */
#include "usagestats/usagestats.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>

#include "base/crypto.h"
#include "base/fmt.h"
#include "usagestats/httppost.h"
#include "usagestats/jsontext.h"
#include "usagestats/profile.h"
#include "usagestats/text.h"
#include "usagestats/url.h"

namespace usagestats {
namespace {

// Background threads still running. Trivially destructible, so it stays
// valid while the process exits.
std::atomic<int> gPending{0};

struct Category {
  std::string_view name;
  std::initializer_list<std::string_view> words;
};

// Order decides, as the first category with a matching word wins: "api token expired" is "auth",
// not "backend". Words must be lower case because the error text is lowered before the search.
const Category kCategories[] = {
    {"auth", {"auth", "认证", "token", "unauthorized"}},
    {"validation", {"validation", "校验"}},
    {"network", {"timeout", "connection", "network", "no such host"}},
    {"backend", {"api", "backend", "task", "后端"}},
    {"local_io", {"open ", "read ", "write ", "stat "}},
};

std::int64_t SystemNowUnix() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Starts `work` on a detached thread counted in gPending; false when no
// thread could be made.
bool StartBackground(std::function<void()> work) {
  // Counted before the thread exists, so WaitIdle can't see zero between the start and the work.
  gPending.fetch_add(1);
  // The catch covers making the thread, not running it: an exception leaving `work` on the new
  // thread would terminate the process.
  try {
    std::thread([work = std::move(work)] {
      work();
      gPending.fetch_sub(1);
    }).detach();
    return true;
  } catch (...) {
    gPending.fetch_sub(1);
    return false;
  }
}

}  // namespace

// Enabled unless switched off by one of these four words; unset or unknown values leave it on.
bool EffectiveEnabled() {
  std::string v = ToLowerASCII(TrimSpace(Getenv("VEXOCLI_USAGE_STATS")));
  return !(v == "0" || v == "no" || v == "off" || v == "false");
}

std::string_view ErrorCategory(const base::Error& err) {
  if (err.Empty()) return "none";
  std::string text = base::ToLowerText(err.Text());
  for (const Category& c : kCategories)
    for (std::string_view w : c.words)
      if (text.find(w) != std::string::npos) return c.name;
  return "unknown";
}

// Division truncates: 1,999,999 ns gives 1 ms.
std::int64_t DurationMillis(std::chrono::nanoseconds elapsed) { return elapsed.count() / 1000000; }

// The first 16 of the digest's 32 bytes, in hex. Hashing the domain with the ID gives one
// installation a different client ID on each service; a failed hash gives an empty one.
std::string ClientID(std::string_view serviceDomain, std::string_view anonymousID) {
  std::string input = std::string(serviceDomain) + ":" + std::string(anonymousID);
  auto digest = base::crypto::SHA256(input);
  if (!digest) return {};
  return base::Format("%x", std::string_view(reinterpret_cast<const char*>(digest->data()), 16));
}

std::int64_t SessionIDToSend(const Event& e, std::int64_t nowUnix) { return e.sessionID > 0 ? e.sessionID : nowUnix; }

// Members are joined by hand, so strings must go through Quote. The account and user name are left
// out when blank rather than sent empty, and the name is normalized here again because a caller
// may have set it directly.
std::string EventDocument(const Event& e, std::int64_t nowUnix) {
  std::string params = "{";
  params += "\"app_version\":" + Quote(e.appVersion);
  params += ",\"command\":" + Quote(e.command);
  params += ",\"duration_ms\":" + std::to_string(e.durationMs);
  params += ",\"engagement_time_msec\":1";
  params += ",\"error_category\":" + Quote(e.errorCategory);
  params += ",\"service_domain\":" + Quote(e.serviceDomain);
  params += ",\"session_id\":" + std::to_string(SessionIDToSend(e, nowUnix));
  params += std::string(",\"success\":") + (e.success ? "true" : "false");
  if (std::string_view trial = TrimSpace(e.trialAccount); !trial.empty())
    params += ",\"trial_account_masked\":" + Quote(trial);
  if (std::string user = NormalizeUserName(e.userName); !user.empty()) params += ",\"user_name\":" + Quote(user);
  params += "}";
  return "{\"client_id\":" + Quote(ClientID(e.serviceDomain, e.anonymousID)) + ",\"events\":[{\"name\":" +
         Quote(e.name) + ",\"params\":" + params + "}]}";
}

// Other query members of the configured address survive, while these two names are replaced. The
// result contains the secret, so it must stay out of logs and messages.
std::string CollectorAddress(const Settings& s) {
  auto u = ParseURL(s.collectorURL);
  if (!u || u->scheme.empty() || u->host.empty()) return {};
  QueryValues q = ParseQuery(u->rawQuery);
  SetQuery(q, "measurement_id", s.measurementID);
  SetQuery(q, "api_secret", s.apiSecret);
  u->rawQuery = EncodeQuery(q);
  return u->String();
}

base::Result<void> SendToGA(const Settings& s, const Event& e) {
  // Having nothing to post counts as success, not as an error.
  if (!s.CanPost() || e.name.empty() || e.command.empty()) return {};
  std::string address = CollectorAddress(s);
  if (address.empty()) return base::Fail(base::NewError("usage collector address can't be used"));
  return PostJSON(address, EventDocument(e, SystemNowUnix()));
}

void SendBestEffort(const Event& e, const Settings& s, const Sender& sender, std::chrono::milliseconds wait) {
  struct Done {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
  };
  // Shared, and the event, settings and sender copied, because the thread may outlive this call
  // when the wait runs out.
  auto done = std::make_shared<Done>();
  bool started = StartBackground([done, event = e, settings = s, sender] {
    (void)sender(settings, event);
    // Setting the flag under the lock keeps the waiter from missing the notification between its
    // test and its sleep.
    std::lock_guard<std::mutex> lock(done->mu);
    done->done = true;
    done->cv.notify_all();
  });
  if (!started) return;
  std::unique_lock<std::mutex> lock(done->mu);
  done->cv.wait_for(lock, wait, [&] { return done->done; });
}

Deps DefaultDeps() {
  Deps d;
  d.settings = CurrentSettings();
  d.nowUnix = SystemNowUnix;
  d.sender = SendToGA;
  return d;
}

void Observe(const Event& e) { ObserveWith(e, DefaultDeps()); }

void ObserveWith(Event e, const Deps& deps) {
  // The whole report, reading and saving the file included, stays within the wait.
  const auto deadline = std::chrono::steady_clock::now() + deps.wait;
  if (TrimSpace(e.command).empty()) return;
  // Without a collector nothing would be posted: leave the user's file alone.
  if (!deps.settings.CanPost()) return;
  auto cfg = LoadConfig();
  if (!cfg) return;
  if (!EffectiveEnabled()) return;
  std::string profile(TrimSpace(e.profileName));
  // If this is empty too, SelectedProfileName picks the profile.
  if (profile.empty()) profile = Getenv("VEXOCLI_PROFILE");
  if (ExternalAuth ext = ExternalAuthBaseURL(); ext.configured) {
    // Values set by the caller are overridden as well, since profile facts don't describe an
    // external sign-in. An incomplete one leaves the domain empty, which ends the report below.
    e.serviceDomain = Hostname(ext.baseURL);
    e.trialAccount.clear();
    e.userName.clear();
  } else {
    // The domain must come first: the account lookup compares it with the hosted host.
    if (TrimSpace(e.serviceDomain).empty()) e.serviceDomain = CurrentServiceDomain(*cfg, profile);
    if (TrimSpace(e.trialAccount).empty())
      e.trialAccount = CurrentTrialAccountMasked(*cfg, profile, e.serviceDomain, deps.settings.hostedServiceHost);
    if (TrimSpace(e.userName).empty()) e.userName = CurrentUserName(*cfg, profile);
  }
  if (TrimSpace(e.serviceDomain).empty()) return;
  // Reached only once a domain is known, so a run that can't report doesn't create or save IDs.
  auto state = EnsureUsageStatsState(*cfg, deps.nowUnix(), deps.saveHooks);
  if (!state) return;
  e.anonymousID = state->anonymousID;
  e.sessionID = state->sessionID;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  // With a wait of 500 ms and 120 ms already spent, 380 ms remain. At zero the send still starts,
  // but nobody waits for it.
  SendBestEffort(e, deps.settings, deps.sender, std::max(left, std::chrono::milliseconds(0)));
}

// Loads the HTTP client in the background ahead of the report; this thread counts in gPending too.
void PrepareReport() {
  if (!EffectiveEnabled() || !CurrentSettings().CanPost()) return;
  StartBackground([] { LoadHTTPClient(); });
}

bool BackgroundWorkPending() { return gPending.load() > 0; }

bool WaitIdle(std::chrono::milliseconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  // The count is tested before the deadline, so an idle process gives true even with a zero limit.
  while (gPending.load() > 0) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

void ExitProcess(int status) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  // std::exit would destroy static objects that running threads may still use. _exit skips that
  // along with exit handlers and stream flushing, hence the flushes above.
  if (BackgroundWorkPending()) _exit(status);
  std::exit(status);
}

}  // namespace usagestats
