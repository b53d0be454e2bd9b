/*
 * Reads a task record through the client and turns it into a TaskInfo: the text is decoded to an
 * object, its payload unwrapped and the fields read from that. A failed request is wrapped in a
 * node that rewrites the message whenever it is asked for and leaves the inner error in the chain.
 * The predicates at the end of each half tell a waiting loop when to stop, and the detail helpers
 * serve the wait code too.
 */
#include "taskutil/task.h"

#include <utility>

#include "base/fmt.h"
#include "base/pathid.h"
#include "clifetch/apierror.h"
#include "clifetch/classify.h"

namespace taskutil {
namespace json = base::json;

namespace {

// Works in one pass, so inserted text is not searched again. An empty `from` would match without
// advancing and loop for ever.
void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  std::string out;
  std::size_t pos = 0;
  for (std::size_t hit; (hit = text.find(from, pos)) != std::string::npos; pos = hit + from.size()) {
    out.append(text, pos, hit - pos);
    out.append(to);
  }
  out.append(text, pos, std::string::npos);
  text = std::move(out);
}

// Leaves out the vertical tab, which std::isspace would accept, and does not depend on the locale.
bool IsSpaceByte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

constexpr std::string_view kIDPlaceholder = "<taskId>";

// End of a match of \s\((?:GET|POST|PUT|DELETE|PATCH)\s\S*<taskId>\S*\) that
// starts at `i`, or npos. The greedy runs make the match end at the last ")"
// of the non-blank run, provided it comes after a "<taskId>".
std::size_t MatchRequestMention(std::string_view s, std::size_t i) {
  if (i + 2 > s.size() || !IsSpaceByte(s[i]) || s[i + 1] != '(') return std::string_view::npos;
  std::size_t j = i + 2;
  std::size_t methodLen = 0;
  // No method here is a prefix of another, so the order is free; a longer word such as "GETS"
  // fails the blank test below.
  for (std::string_view method : {"GET", "POST", "PUT", "DELETE", "PATCH"}) {
    if (s.substr(j, method.size()) == method) {
      methodLen = method.size();
      break;
    }
  }
  j += methodLen;
  if (methodLen == 0 || j >= s.size() || !IsSpaceByte(s[j])) return std::string_view::npos;
  std::size_t runBegin = j + 1, runEnd = runBegin;
  while (runEnd < s.size() && !IsSpaceByte(s[runEnd])) ++runEnd;
  std::string_view run = s.substr(runBegin, runEnd - runBegin);
  // The first placeholder is enough: if any of them ends before the last ")", this one does.
  std::size_t id = run.find(kIDPlaceholder);
  if (id == std::string_view::npos) return std::string_view::npos;
  std::size_t close = run.rfind(')');
  if (close == std::string_view::npos || close < id + kIDPlaceholder.size()) return std::string_view::npos;
  // For " (GET /api/task/<taskId>)" at i = 0, the run begins at 6 and its ")" is at 18, so the
  // match ends at 25, the length of the text.
  return runBegin + close + 1;
}

// Matches start at a blank, an ASCII byte, so copying the rest byte by byte leaves UTF-8
// characters whole.
std::string RemoveRequestMentions(std::string_view s) {
  std::string out;
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t end = MatchRequestMention(s, i);
    if (end == std::string_view::npos) {
      out += s[i++];
    } else {
      i = end;
    }
  }
  return out;
}

// A failed task read. Its text hides the request line and the ID, so that
// messages about different tasks read alike; the bridge's error stays
// reachable behind it.
class TaskRequestErrorNode : public base::ErrorNode {
 public:
  TaskRequestErrorNode(std::string op, std::string taskID, base::Error inner)
      : op_(std::move(op)), taskID_(std::move(taskID)), inner_(std::move(inner)) {}

  std::string Text() const override {
    std::string text = inner_.Text();
    // The exact mention goes first, while the text still holds the real ID as the path does; after
    // the next replacement it would no longer match.
    if (const auto* api = inner_.FindAs<clifetch::APIError>()) {
      if (!api->Method.empty() && !api->Path.empty())
        ReplaceAll(text, " (" + api->Method + " " + api->Path + ")", "");
    }
    // Must come before RemoveRequestMentions, which recognises only mentions with the placeholder:
    // with ID 42, "x (GET /api/task/42?v=1)" becomes "x (GET /api/task/<taskId>?v=1)" and then
    // "x".
    if (!taskID_.empty()) ReplaceAll(text, taskID_, kIDPlaceholder);
    return op_ + ": " + RemoveRequestMentions(text);
  }
  std::shared_ptr<const base::ErrorNode> Unwrap() const override { return inner_.Node(); }

 private:
  std::string op_;
  std::string taskID_;
  base::Error inner_;
};

}  // namespace

namespace detail {

json::Object Payload(const json::Object& decoded) {
  if (const json::Object* response = json::GetObject(decoded, "response")) return *response;
  return decoded;
}

base::Result<json::Object> DecodeObject(std::string_view text) {
  base::Result<json::Value> v = json::Parse(text);
  if (!v) return base::Fail(v.error());
  if (v->IsNull()) return json::Object{};
  if (!v->IsObject()) {
    // Worded as the command helpers word it, since both decode the same records.
    std::string_view kind = v->IsArray() ? "array" : v->IsString() ? "string" : v->IsNumber() ? "number" : "bool";
    return base::Fail(base::NewError(base::Format("cannot unmarshal %s into object", kind)));
  }
  return v->AsObject();
}

// A missing and an empty "errorMessage" count alike: {"errorMessage":"","result":{"error":"x"}}
// gives "x".
std::string TaskErrorMessage(const json::Object& payload) {
  std::string msg = json::GetString(payload, "errorMessage");
  if (!msg.empty()) return msg;
  if (const json::Object* result = json::GetObject(payload, "result")) return json::GetString(*result, "error");
  return {};
}

}  // namespace detail

// The comparison is exact, so "finished" in lower case would keep a wait going.
bool IsEndState(std::string_view status) {
  return status == "FINISHED" || status == "FAILED" || status == "CANCELED";
}

base::Result<TaskInfo> GetTaskStatus(APIClient& client, std::string_view taskID) {
  // The ID is joined to the path as it stands, so it has to pass this check first.
  if (auto ok = base::CheckPathSegment(kTaskIDLabel, taskID); !ok) return base::Fail(ok.error());
  std::string path = "/api/task/";
  path += taskID;
  base::Result<std::string> text = client.Do("GET", path, "");
  if (!text)
    return base::Fail(base::Error(
        std::make_shared<TaskRequestErrorNode>("查询任务失败", std::string(taskID), text.error())));

  base::Result<json::Object> decoded = detail::DecodeObject(*text);
  if (!decoded) return base::Fail(base::Errorf("解析响应失败: %w", decoded.error()));

  TaskInfo info;
  info.ID = std::string(taskID);
  info.RawData = detail::Payload(*decoded);
  info.Status = json::GetString(info.RawData, "status");
  info.TaskType = json::GetString(info.RawData, "taskType");
  info.CreatedOn = json::GetString(info.RawData, "createdOn");
  info.ErrorMsg = detail::TaskErrorMessage(info.RawData);
  return info;
}

bool IsPermanentTaskError(const base::Error& err) {
  if (err.Empty()) return false;
  // The status is tried first; the text, matched with its case, covers errors without one of these
  // codes.
  if (clifetch::HasBusinessStatus(err, {1002, 5001})) return true;
  std::string text = err.Text();
  return text.find("NOT_FOUND") != std::string::npos || text.find("Invalid UUID") != std::string::npos;
}

}  // namespace taskutil
