#include "clifetch/apierror.h"

#include <nlohmann/json.hpp>

#include <limits>
#include <vector>

#include "base/fmt.h"
#include "base/utf8.h"
#include "clifetch/jsonscan.h"

namespace clifetch {
namespace {

using nlohmann::json;

// A member read the way a strict decoder reads it: absent and null leave
// the field alone, another type makes the whole payload unreadable.
bool ReadInt(const json& obj, const char* key, std::int64_t& into) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  if (it->is_number_unsigned()) {
    auto v = it->get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
    into = static_cast<std::int64_t>(v);
    return true;
  }
  if (!it->is_number_integer()) return false;
  into = it->get<std::int64_t>();
  return true;
}

bool ReadText(const json& obj, const char* key, std::string& into) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  into = it->get<std::string>();
  return true;
}

std::vector<std::string_view> SplitLines(std::string_view s) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (;;) {
    size_t nl = s.find('\n', start);
    if (nl == std::string_view::npos) {
      lines.push_back(s.substr(start));
      return lines;
    }
    lines.push_back(s.substr(start, nl - start));
    start = nl + 1;
  }
}

}  // namespace

std::string APIError::Text() const { return text_.empty() ? SummaryText() : text_; }

std::string APIError::SummaryText() const {
  std::string out = base::Format("API %d", StatusCode);
  std::string_view status = Status;
  std::string code = std::to_string(StatusCode);
  if (status.starts_with(code)) status.remove_prefix(code.size());
  status = TrimSpace(status);
  if (!status.empty()) {
    out += ' ';
    out += status;
  }
  if (!Method.empty() && !Path.empty()) out += base::Format(" (%s %s)", Method, Path);
  std::vector<std::string> parts;
  if (BusinessStatus != 0) parts.push_back(base::Format("businessStatus=%d", BusinessStatus));
  if (!Message.empty()) parts.push_back("message=" + Message);
  if (!parts.empty()) {
    out += ": ";
    for (size_t i = 0; i < parts.size(); ++i) {
      if (i) out += ", ";
      out += parts[i];
    }
  }
  return out;
}

base::Error MakeAPIError(APIError e) { return base::Error(std::make_shared<const APIError>(std::move(e))); }

std::optional<APIError> ParseStructuredPayload(std::string_view payload) {
  std::string text = base::ToValidUTF8(payload);
  json obj = json::parse(text, nullptr, false);
  if (obj.is_discarded() || !obj.is_object()) return std::nullopt;
  APIError e;
  if (!ReadInt(obj, "statusCode", e.StatusCode) || !ReadText(obj, "status", e.Status) ||
      !ReadInt(obj, "businessStatus", e.BusinessStatus) || !ReadText(obj, "message", e.Message) ||
      !ReadText(obj, "method", e.Method) || !ReadText(obj, "path", e.Path) ||
      !ReadText(obj, "source", e.Source))
    return std::nullopt;
  if (obj.contains("details")) {
    if (auto raw = RawMember(text, "details")) e.Details = *raw;
  }
  return e;
}

StructuredSplit ExtractStructuredError(std::string_view stderrText) {
  StructuredSplit split;
  if (stderrText.find(kStructuredErrorMarker) == std::string_view::npos) {
    split.rest = std::string(stderrText);
    return split;
  }
  bool first = true;
  for (std::string_view line : SplitLines(stderrText)) {
    std::string_view trimmed = TrimSpace(line);
    if (trimmed.starts_with(kStructuredErrorMarker)) {
      if (auto parsed = ParseStructuredPayload(trimmed.substr(kStructuredErrorMarker.size()))) {
        if (!split.apiError) split.apiError = std::move(parsed);
        continue;
      }
    }
    if (!first) split.rest += '\n';
    split.rest += line;
    first = false;
  }
  return split;
}

std::string CleanCLIStderr(std::string_view text) {
  size_t usage = text.find("\nUsage:");
  if (usage != std::string_view::npos) text = text.substr(0, usage);
  text = TrimSpace(text);
  if (text.starts_with("Error: ")) text.remove_prefix(7);
  return std::string(text);
}

base::Error NewFetchFailure(std::string_view op, std::string_view method, std::string_view path,
                            std::string_view cleaned, std::optional<APIError> apiError) {
  std::string message(cleaned);
  if (message.empty() && apiError) message = apiError->SummaryText();
  std::string text = base::Format("CLI %s 失败 (%s %s): %s", op, method, path, message);
  if (!apiError) return base::NewError(std::move(text));
  apiError->SetFullText(std::move(text));
  return MakeAPIError(std::move(*apiError));
}

}  // namespace clifetch
