// One usage event per run, posted in the background to an analytics
// collector unless switched off with VEXOCLI_USAGE_STATS. Failures are
// silent: usage statistics never change the program's output or exit status.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "usagestats/config.h"
#include "usagestats/settings.h"

namespace usagestats {

struct Event {
  std::string name;           // "vexods_command"
  std::string serviceDomain;  // filled by Observe when empty
  std::string profileName;    // profile to consult; VEXOCLI_PROFILE when empty; not sent
  std::string appVersion;
  std::string command;  // the command path joined by blanks
  std::int64_t durationMs = 0;
  bool success = false;
  std::string errorCategory;
  std::string anonymousID;  // set by Observe; sent only inside the client ID
  std::int64_t sessionID = 0;
  std::string trialAccount;  // filled by Observe when empty
  std::string userName;      // filled by Observe when empty
};

// Whether usage statistics are on: VEXOCLI_USAGE_STATS, trimmed and
// lower-cased, switches them off when "0", "no", "off" or "false".
bool EffectiveEnabled();

// "none" without an error, else a coarse category from the error's text.
std::string_view ErrorCategory(const base::Error& err);

// Whole milliseconds of a run's duration, truncated.
std::int64_t DurationMillis(std::chrono::nanoseconds elapsed);

// First 16 bytes of SHA-256(serviceDomain ":" anonymousID), in hex.
std::string ClientID(std::string_view serviceDomain, std::string_view anonymousID);

// The session to send: the event's when above 0, else now in Unix seconds.
std::int64_t SessionIDToSend(const Event& e, std::int64_t nowUnix);

// The JSON document posted for an event.
std::string EventDocument(const Event& e, std::int64_t nowUnix);

// The collector's address with the measurement ID and the secret in its query;
// empty when the address can't be used.
std::string CollectorAddress(const Settings& s);

using Sender = std::function<base::Result<void>(const Settings&, const Event&)>;

// Posts one event; does nothing when a setting, the name or the command is empty.
base::Result<void> SendToGA(const Settings& s, const Event& e);

// Runs `sender` on a thread of its own and waits for it at most `wait`.
void SendBestEffort(const Event& e, const Settings& s, const Sender& sender,
                    std::chrono::milliseconds wait = std::chrono::milliseconds(500));

struct Deps {
  Settings settings;
  std::function<std::int64_t()> nowUnix;  // the clock, in Unix seconds
  Sender sender;
  SaveHooks saveHooks;
  std::chrono::milliseconds wait{500};  // for the whole report, from the call of ObserveWith
};
Deps DefaultDeps();

// Completes the event from the configuration and the environment and reports
// it, or does nothing. Returns within 500 ms, the configuration file's read
// and save included; a post still running then is abandoned.
void Observe(const Event& e);
void ObserveWith(Event e, const Deps& deps);

// Starts loading the HTTP client in the background when an event may be
// posted, so the load overlaps the command's own work. Call at start-up.
void PrepareReport();

// Whether a post (or the loading of the HTTP client) still runs on a
// background thread.
bool BackgroundWorkPending();
// Waits until no background work runs, at most `limit`; true when idle.
bool WaitIdle(std::chrono::milliseconds limit);

// Ends the process with `status` after flushing the standard streams. When
// background work still runs, the process ends without running static
// destructors or exit handlers under it.
[[noreturn]] void ExitProcess(int status);

}  // namespace usagestats
