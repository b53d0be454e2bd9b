/*
 * Interprets the server's answers to dataset creations, where a delivered response can still
 * report failure. Batch answers become one result per record, while single answers become a dsId
 * or an error. Both rest on the same two helpers for the fail mark and the error text, so a change
 * to either affects every creation command that uses them.
 */
#include "commands/dataset/create_result.h"

#include "base/fmt.h"
#include "base/strings.h"

namespace commands {

namespace json = base::json;

namespace {

// The returned pointer refers into `decoded` and is valid only as long as that value lives.
const json::Array* recordArray(const json::Value& decoded) {
  if (const json::Value* top = decoded.Find("response"); top && top->IsArray()) return &top->AsArray();
  const json::Value* infos = json::payloadOf(decoded).Find("dsInfos");
  return infos && infos->IsArray() ? &infos->AsArray() : nullptr;
}

std::string firstNonEmpty(std::initializer_list<std::string_view> texts) {
  for (std::string_view t : texts)
    if (!t.empty()) return std::string(t);
  return {};
}

}  // namespace

bool datasetResponseReportsFailure(const json::Value& decoded) {
  const json::Value* result = decoded.Find("result");
  // The case is ignored, so "FAIL" and "fail" both count. A missing or non-string result is not a
  // failure.
  return result && result->IsString() && base::ToLowerASCII(result->AsString()) == "fail";
}

std::string datasetResponseErrMsg(const json::Value& object) {
  const json::Value& err = object["error"];
  if (err.IsObject()) {
    // An error object may carry its text under "message" or "msg", and the first wins if it isn't
    // empty.
    const std::string& message = err["message"].AsString();
    return message.empty() ? err["msg"].AsString() : message;
  }
  return err.AsString();
}

datasetMutationResults parseDatasetMutationResults(const json::Value& decoded,
                                                   const std::vector<std::string>& requestedNames) {
  datasetMutationResults out;
  const json::Array* records = recordArray(decoded);
  if (!records) return out;
  // Set for an empty array too, so callers can tell an answer with no records from one of unknown
  // shape.
  out.recognised = true;
  for (std::size_t i = 0; i < records->size(); ++i) {
    const json::Value& e = (*records)[i];
    if (!e.IsObject()) continue;
    const json::Value& p = json::payloadOf(e);
    datasetMutationResult r;
    r.DSID = p["dsId"].AsString();
    r.TaskID = p["taskId"].AsString();
    r.Name = firstNonEmpty({e["name"].AsString(), p["name"].AsString(),
                            i < requestedNames.size() ? std::string_view(requestedNames[i]) : std::string_view()});
    r.Error = datasetResponseErrMsg(e);
    // All three conditions must hold: a record with a dsId and an error text is still a failure.
    // One marked fail with a dsId but no text keeps an empty Error, so test Success, not Error.
    r.Success = !datasetResponseReportsFailure(e) && r.Error.empty() && !r.DSID.empty();
    if (!r.Success && r.Error.empty() && r.DSID.empty()) r.Error = "响应中缺少 dsId";
    out.results.push_back(std::move(r));
  }
  return out;
}

base::Result<std::string> parseSingleDatasetCreateResponse(const json::Value& decoded) {
  if (!decoded.IsObject()) return base::Fail(base::NewError("响应为空"));
  const std::string msg = datasetResponseErrMsg(decoded);
  if (datasetResponseReportsFailure(decoded))
    return base::Fail(base::NewError(msg.empty() ? std::string("服务端返回失败") : "服务端返回失败: " + msg));
  // Tested after the fail mark, so a dsId in a failed answer is never returned. With a dsId
  // present, error text alone doesn't fail a single creation, unlike in the batch parser.
  if (std::string dsId = json::payloadOf(decoded)["dsId"].AsString(); !dsId.empty()) return dsId;
  return base::Fail(base::NewError(msg.empty() ? std::string("响应中缺少 dsId") : "响应中缺少 dsId: " + msg));
}

base::Error datasetCreateBatchError(const std::vector<std::string>& failureLines) {
  if (failureLines.empty()) return {};
  return base::Errorf("部分数据集未成功创建: %s", base::Join(failureLines, "; "));
}

}  // namespace commands
