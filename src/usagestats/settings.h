// Where usage events go. The values come from the build configuration and
// may be replaced through the environment; all are empty by default, and an
// empty collector, measurement ID or secret means nothing is posted.
#pragma once

#include <string>

namespace usagestats {

struct Settings {
  std::string collectorURL;   // https://host/mp/collect
  std::string measurementID;
  std::string apiSecret;      // never logged or printed
  std::string hostedServiceHost;  // the maker's hosted BI service; trial accounts only there

  bool CanPost() const { return !collectorURL.empty() && !measurementID.empty() && !apiSecret.empty(); }
};

// Build settings, each overridden by a non-empty VEXODS_USAGE_COLLECTOR_URL,
// VEXODS_USAGE_MEASUREMENT_ID, VEXODS_USAGE_API_SECRET or
// VEXODS_HOSTED_SERVICE_HOST.
Settings CurrentSettings();

}  // namespace usagestats
