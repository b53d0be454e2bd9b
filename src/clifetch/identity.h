// Which BI environment the sibling talks to: explicit environment variables
// first, then the login profiles of the sibling's configuration file.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "clifetch/client.h"

namespace clifetch {

struct EnvironmentIdentity {
  std::string profile;  // "external-oauth2" / "external-oidc" for external sign-ins; may be empty
  std::string baseURL;  // trimmed, trailing "/" removed; empty when unknown
  std::string domain;   // the profile's domain, trimmed; empty for identities from the environment
};

struct ProfileIdentity {
  std::string baseURL;
  std::string domain;
  bool isDefault = false;
};

using EnvLookup = std::function<std::string(std::string_view name)>;

// The identity for a client; never fails, whatever can't be found stays empty.
EnvironmentIdentity GetEnvironmentIdentity(const Client& client);

// The answer of the environment alone, when it decides one.
std::optional<EnvironmentIdentity> ExplicitEnvironmentIdentity(const EnvLookup& env, bool externalModesCount);

// The profile to use when none is named: a flagged default, else "default",
// else the first name in byte order; "default" without profiles.
std::string SelectedProfileName(const std::map<std::string, ProfileIdentity>& profiles);

// A variable as the child would see it: the client's extra entries (last
// first; names compared without case on Windows), else the environment.
std::string EffectiveEnv(const Client& client, std::string_view name);
std::string EffectiveEnvForOS(const Client& client, std::string_view name, std::string_view os);

// The platform's per-user configuration directory ($XDG_CONFIG_HOME, else
// $HOME/.config); none when no absolute one is known.
std::optional<std::string> UserConfigDir();
// The user's home directory ($HOME); none when it isn't an absolute path.
std::optional<std::string> UserHomeDir();

}  // namespace clifetch
