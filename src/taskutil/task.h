// Server tasks: long operations answer with a task ID at once and go on in
// the background; their record is read with GET /api/task/<id>.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"
#include "clifetch/client.h"

namespace taskutil {

using clifetch::APIClient;

// The state of one task as its record tells it.
struct TaskInfo {
  std::string ID;         // the ID asked for
  std::string Status;     // "status" when a text
  std::string TaskType;   // "taskType" when a text
  std::string CreatedOn;  // "createdOn" when a text
  std::string ErrorMsg;   // "errorMessage", else the "error" of "result", when non-empty texts
  base::json::Object RawData;  // the whole payload
};

// "FINISHED", "FAILED" and "CANCELED" end a task; any other status, the
// empty one included, means it is still running.
bool IsEndState(std::string_view status);

// The label under which a task ID is checked before it goes into a path.
inline constexpr std::string_view kTaskIDLabel = "taskId";

// Reads one task record. A failed request gives an error reading
// "查询任务失败: ..." with the request's parenthesised method and path left
// out and the ID shown as "<taskId>"; the bridge's error stays reachable.
base::Result<TaskInfo> GetTaskStatus(APIClient& client, std::string_view taskID);

// A failed read that no retry cures: business status 1002 or 5001, or a
// text saying NOT_FOUND or Invalid UUID.
bool IsPermanentTaskError(const base::Error& err);

namespace detail {
// The record's payload: "response" when it is an object, else the whole object.
base::json::Object Payload(const base::json::Object& decoded);
// Decodes a response text that must be a JSON object; the literal null reads
// as an empty object.
base::Result<base::json::Object> DecodeObject(std::string_view text);
// "errorMessage" when a non-empty text, else "error" of the "result" object.
std::string TaskErrorMessage(const base::json::Object& payload);
}  // namespace detail

}  // namespace taskutil
