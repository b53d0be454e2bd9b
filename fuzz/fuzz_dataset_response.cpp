// The readers of the server's dataset answers: creation and import results
// and the dataset run state, over any response text. They never fail on odd
// members, and what they report holds together.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/strings.h"
#include "commands/dataset/create_result.h"
#include "commands/dataset/dataset.h"
#include "fuzz_common.h"

namespace {

using base::json::Value;

void CheckMutationResults(const Value& decoded) {
  // Three fixed names, one of them empty, meet any number of records, so the parser sees answers
  // with fewer and with more records than names.
  const std::vector<std::string> names = {"n0", "", "n2"};
  commands::datasetMutationResults r = commands::parseDatasetMutationResults(decoded, names);
  fuzz::Check(r.recognised || r.results.empty(), "an unrecognised response has no outcomes");
  std::size_t records = 0;
  // The upper bound is counted here independently of the parser: from "response" when that is an
  // array, otherwise from "dsInfos" in the payload. Fewer outcomes than records are allowed.
  const Value& top = decoded["response"];
  if (top.IsArray()) {
    records = top.AsArray().size();
  } else {
    records = base::json::payloadOf(decoded)["dsInfos"].AsArray().size();
  }
  fuzz::Check(r.results.size() <= records, "at most one outcome per record");
  for (const commands::datasetMutationResult& o : r.results) {
    if (o.Success) {
      fuzz::Check(!o.DSID.empty() && o.Error.empty(), "a success has an ID and no error", o.Error);
    } else {
      // A failure may lack either its error text or its ID, but not both, since the user could
      // then not tell what failed.
      fuzz::Check(!o.Error.empty() || !o.DSID.empty(), "a failure says why or names its dataset");
    }
  }
}

void CheckSingleCreation(const Value& decoded) {
  auto id = commands::parseSingleDatasetCreateResponse(decoded);
  if (id) {
    fuzz::Check(!id->empty(), "a dataset ID is never empty");
    // The two readers of the same answer must agree: once datasetResponseReportsFailure sees a
    // failure, no ID may be returned.
    fuzz::Check(!commands::datasetResponseReportsFailure(decoded), "a reported failure yields no ID");
  } else {
    fuzz::Check(!id.error().Text().empty(), "a failure has a text");
  }
}

void CheckRunState(const Value& decoded) {
  const Value& payload = base::json::payloadOf(decoded);
  commands::datasetExecutionState s = commands::parseDatasetExecutionState(payload);
  fuzz::Check(s.Status == std::string(base::TrimSpace(s.Status)), "the status is trimmed", s.Status);
  // This tests an implication, so a status may be active without being joinable, but not the
  // reverse.
  fuzz::Check(!commands::isDatasetRefreshJoinable(s.Status) || commands::isDatasetRefreshActive(s.Status),
              "a joinable status is active");
  // A denial requires "hasPermission" to be a JSON boolean, so a missing member or the string
  // "false" must not count as one.
  fuzz::Check(!s.PermissionDenied || payload["hasPermission"].IsBool(), "only a JSON false denies permission");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Text that does not decode ends the run without a check; otherwise the three checks read the
  // same decoded value and none changes it.
  auto decoded = base::json::unwrapJSON(text);
  if (!decoded) return 0;
  CheckMutationResults(*decoded);
  CheckSingleCreation(*decoded);
  CheckRunState(*decoded);
  return 0;
}
