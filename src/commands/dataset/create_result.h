// How the server's answers to dataset creations and imports are read: one
// outcome per dataset, whether the response wraps its records in a
// "response" array or in a "dsInfos" member, and failures reported inside a
// response that the bridge delivered as a success.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"

namespace commands {

// One dataset's outcome of a creation or an import.
struct datasetMutationResult {
  bool Success = false;
  std::string DSID;    // empty when none was returned
  std::string TaskID;  // the task the creation started (first extraction or import)
  std::string Name;
  std::string Error;   // the server's or the reader's failure text
};

struct datasetMutationResults {
  std::vector<datasetMutationResult> results;
  bool recognised = false;  // false only when no record array was found
};

// Reads the per-dataset records of a decoded response: a top-level
// "response" array, else the "dsInfos" array of the payload. Elements that
// are not objects give no outcome but keep their position for
// `requestedNames`, the names in request order.
datasetMutationResults parseDatasetMutationResults(const base::json::Value& decoded,
                                                   const std::vector<std::string>& requestedNames);

// The dataset ID of a single creation's decoded response; fails with
// "响应为空", "服务端返回失败[: %s]" or "响应中缺少 dsId[: %s]".
base::Result<std::string> parseSingleDatasetCreateResponse(const base::json::Value& decoded);

// Whether the decoded response's top-level "result" is "fail" (any case).
bool datasetResponseReportsFailure(const base::json::Value& decoded);

// The "error" member's text: an object's non-empty "message", else its
// "msg"; a string as it is; otherwise empty.
std::string datasetResponseErrMsg(const base::json::Value& object);

// None for no lines, else "部分数据集未成功创建: %s" with the lines joined by "; ".
base::Error datasetCreateBatchError(const std::vector<std::string>& failureLines);

}  // namespace commands
