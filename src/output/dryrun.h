// The dry-run plan: what a command would send, printed instead of sending.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"

namespace output {

struct dryRunRequest {
  std::string method;  // "POST", or "POST multipart" for a file upload
  std::string path;    // with its query, as the bridge would send it
  std::optional<base::json::Value> body;  // written only when present
};

struct dryRunPlan {
  bool dryRun = true;
  std::string command;                      // as "dataset primary-key set"
  std::optional<base::json::Value> target;  // written only when present
  std::vector<dryRunRequest> requests;      // always written, [] when empty
  std::vector<std::string> notes;           // written only when not empty
};

// The plan as JSON: fields in declared order, two-space indentation, "<" ">"
// "&" left unescaped, one final line feed.
std::string dryRunPlanText(const dryRunPlan& plan);

// Writes the plan to `w`; the error is the stream's failure, if any.
base::Result<void> writeDryRunPlan(std::ostream& w, std::string_view command,
                                   const std::optional<base::json::Value>& target,
                                   const std::vector<dryRunRequest>& requests,
                                   const std::vector<std::string>& notes);

}  // namespace output
