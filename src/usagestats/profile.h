// Facts about the user's environment for the usage event, read from the
// sibling's login profiles and the external sign-in variables.
#pragma once

#include <string>
#include <string_view>

#include "usagestats/config.h"

namespace usagestats {

// The given name (trimmed) when non-empty; else a profile flagged default;
// else "default" when it exists; else the first name in byte order;
// "default" without profiles.
std::string SelectedProfileName(const ConfigFile& cfg, std::string_view name);

struct ExternalAuth {
  bool configured = false;
  std::string baseURL;  // empty unless the configured mode is complete
};
// An external OIDC or OAuth2 sign-in configured through the environment.
ExternalAuth ExternalAuthBaseURL();
ExternalAuth ExternalOIDCBaseURL();

// The lower-cased host of an address ("https://" assumed); empty when none.
std::string Hostname(std::string_view address);

std::string CurrentServiceDomain(const ConfigFile& cfg, std::string_view profileName);
std::string CurrentTrialAccountMasked(const ConfigFile& cfg, std::string_view profileName,
                                      std::string_view serviceDomain, std::string_view hostedServiceHost);
std::string CurrentUserName(const ConfigFile& cfg, std::string_view profileName);

std::string MaskMainlandMobile(std::string_view loginID);
bool IsMaskedMainlandMobile(std::string_view v);
std::string NormalizeUserName(std::string_view name);

}  // namespace usagestats
