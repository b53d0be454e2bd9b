/*
 * Assembles the settings from macros the build may define, with the environment taking precedence
 * over each.
 */
#include "usagestats/settings.h"

#include "usagestats/text.h"

#ifndef VEXO_USAGE_COLLECTOR_URL
#define VEXO_USAGE_COLLECTOR_URL ""
#endif
#ifndef VEXO_USAGE_MEASUREMENT_ID
#define VEXO_USAGE_MEASUREMENT_ID ""
#endif
#ifndef VEXO_USAGE_API_SECRET
#define VEXO_USAGE_API_SECRET ""
#endif
#ifndef VEXO_HOSTED_SERVICE_HOST
#define VEXO_HOSTED_SERVICE_HOST ""
#endif

namespace usagestats {
namespace {

// A variable holding only white space counts as unset, so the environment can replace a built-in
// value but can't blank it.
std::string Setting(const char* envName, const char* built) {
  std::string v(TrimSpace(Getenv(envName)));
  return v.empty() ? std::string(built) : v;
}

}  // namespace

Settings CurrentSettings() {
  return Settings{
      Setting("VEXODS_USAGE_COLLECTOR_URL", VEXO_USAGE_COLLECTOR_URL),
      Setting("VEXODS_USAGE_MEASUREMENT_ID", VEXO_USAGE_MEASUREMENT_ID),
      Setting("VEXODS_USAGE_API_SECRET", VEXO_USAGE_API_SECRET),
      Setting("VEXODS_HOSTED_SERVICE_HOST", VEXO_HOSTED_SERVICE_HOST),
  };
}

}  // namespace usagestats
