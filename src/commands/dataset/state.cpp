/*
 * Reads the run state of a dataset out of its detail payload and sorts status words into groups
 * for refresh handling. fetchDatasetExecutionState gets and decodes the detail, then passes the
 * payload to parseDatasetExecutionState, which also works on a payload read elsewhere. Status
 * words are trimmed and put in upper case both when read and when tested, so the tests take raw
 * text as well.
 */
#include "commands/dataset/dataset.h"

#include "base/fmt.h"
#include "base/strings.h"

namespace commands {

using base::json::Value;

// ---- dataset run state ----------------------------------------------------

std::string datasetExecutionStatus(const Value& payload) {
  // A blank "status" counts as missing: " " beside a "taskStatus" of "updating" gives "UPDATING".
  // If both are blank the result is empty.
  const std::string status = base::json::GetString(payload.AsObject(), "status");
  if (!base::TrimSpace(status).empty()) return base::ToUpperText(base::TrimSpace(status));
  const std::string taskStatus = base::json::GetString(payload.AsObject(), "taskStatus");
  return base::ToUpperText(base::TrimSpace(taskStatus));
}

datasetExecutionState parseDatasetExecutionState(const Value& payload) {
  datasetExecutionState s;
  s.Status = datasetExecutionStatus(payload);
  // Permission counts as denied only on an explicit boolean false; a missing member or one of
  // another type does not deny it.
  const Value* permission = payload.Find("hasPermission");
  s.PermissionDenied = permission && permission->IsBool() && !permission->AsBool();
  s.dsInfo = payload;
  // Without a "config" or "lastExecution" object the fields below keep their initial values, and
  // this is not an error.
  if (const base::json::Object* config = base::json::GetObject(payload.AsObject(), "config")) {
    s.TaskID = base::json::GetString(*config, "taskId");
    if (const base::json::Object* last = base::json::GetObject(*config, "lastExecution")) {
      s.LastExecutionStart = base::json::GetString(*last, "startTime");
      s.LastExecutionEnd = base::json::GetString(*last, "endTime");
    }
  }
  return s;
}

namespace {
bool statusIn(std::string_view status, std::initializer_list<std::string_view> set) {
  const std::string s = base::ToUpperText(base::TrimSpace(status));
  for (std::string_view member : set)
    if (s == member) return true;
  return false;
}
}  // namespace

// An empty or unknown status is not active.
bool isDatasetRefreshActive(std::string_view status) {
  return statusIn(status, {"WAITING", "CLEARING", "CREATING", "UPDATING", "PROCESSING", "CHANGE_SCHEMA",
                           "CHANGING_KEYS"});
}

// A narrower set than the active one: CLEARING, CREATING, CHANGE_SCHEMA and CHANGING_KEYS are
// active but not joinable. A new status that belongs here has to go into both lists to keep it so.
bool isDatasetRefreshJoinable(std::string_view status) {
  return statusIn(status, {"WAITING", "UPDATING", "PROCESSING"});
}

// A failed request and an answer that does not decode give different messages; each wraps the
// underlying error.
base::Result<datasetExecutionState> fetchDatasetExecutionState(refreshAPIClient& client, std::string_view dsId) {
  auto text = client.Do("GET", "/api/data-source/" + std::string(dsId), "");
  if (!text) return base::Fail(base::Errorf("读取数据集状态失败: %w", text.error()));
  auto decoded = base::json::unwrapJSON(*text);
  if (!decoded) return base::Fail(base::Errorf("解析数据集状态失败: %w", decoded.error()));
  return parseDatasetExecutionState(base::json::payloadOf(*decoded));
}

}  // namespace commands
