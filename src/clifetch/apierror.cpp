/*
 * Turns the text that the sibling process leaves on standard error into error values.
 * ExtractStructuredError pulls out marker lines and has ParseStructuredPayload decode their JSON,
 * while CleanCLIStderr shortens plain text to its message. NewFetchFailure joins a message with an
 * optional APIError, storing the full sentence inside it so that Text returns that instead of the
 * summary.
 */
#include "clifetch/apierror.h"

#include <charconv>
#include <vector>

#include "base/fmt.h"
#include "base/json.h"
#include "base/utf8.h"
#include "clifetch/jsonscan.h"

namespace clifetch {
namespace {

namespace json = base::json;

// A member read the way a strict decoder reads it: absent and null leave
// the field alone, another type makes the whole payload unreadable. An
// integer must be written as one (no fraction, no exponent) and fit in 64
// bits, so its text is read rather than the decoded double.
bool ReadInt(const json::Value& obj, std::string_view text, const char* key, std::int64_t& into) {
  const json::Value* v = obj.Find(key);
  if (!v || v->IsNull()) return true;
  if (!v->IsNumber()) return false;
  auto raw = RawMember(text, key);
  if (!raw) return false;
  std::int64_t n = 0;
  auto [end, ec] = std::from_chars(raw->data(), raw->data() + raw->size(), n);
  // Both checks are needed: from_chars stops at the '.' of "12.0" and the 'e' of "1e3" without an
  // error, so only the end position reveals them, while a number beyond 64 bits sets ec. The
  // target is written only after both pass.
  if (ec != std::errc() || end != raw->data() + raw->size()) return false;
  into = n;
  return true;
}

bool ReadText(const json::Value& obj, const char* key, std::string& into) {
  const json::Value* v = obj.Find(key);
  if (!v || v->IsNull()) return true;
  if (!v->IsString()) return false;
  into = v->AsString();
  return true;
}

std::vector<std::string_view> SplitLines(std::string_view s) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (;;) {
    size_t nl = s.find('\n', start);
    // The tail after the last newline is a line too, even when empty: "a\n" yields "a" and "".
    // Rejoining the pieces with newlines thus restores the input. The views point into that input
    // and must not outlive it.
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
  // Status may repeat the number, as in "404 Not Found". Dropping the prefix gives "API 404 Not
  // Found" rather than "API 404 404 Not Found", and a bare "404" adds nothing.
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
  // Parsing and RawMember both work on this repaired copy, so the decoded members and the raw text
  // come from the same bytes.
  std::string text = base::ToValidUTF8(payload);
  // The details are handed on as written, however deep they are.
  auto obj = json::Parse(text, {.maxDepth = 0});
  if (!obj || !obj->IsObject()) return std::nullopt;
  APIError e;
  if (!ReadInt(*obj, text, "statusCode", e.StatusCode) || !ReadText(*obj, "status", e.Status) ||
      !ReadInt(*obj, text, "businessStatus", e.BusinessStatus) || !ReadText(*obj, "message", e.Message) ||
      !ReadText(*obj, "method", e.Method) || !ReadText(*obj, "path", e.Path) ||
      !ReadText(*obj, "source", e.Source))
    return std::nullopt;
  if (obj->Find("details")) {
    if (auto raw = RawMember(text, "details")) e.Details = *raw;
  }
  return e;
}

StructuredSplit ExtractStructuredError(std::string_view stderrText) {
  StructuredSplit split;
  // Without a marker the text is returned byte for byte, with no splitting or rejoining.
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
    // A flag is used instead of testing whether rest is empty, because a leading blank line leaves
    // rest empty but still needs its newline: "\nfoo" must stay "\nfoo".
    if (!first) split.rest += '\n';
    split.rest += line;
    first = false;
  }
  return split;
}

std::string CleanCLIStderr(std::string_view text) {
  // The newline is part of the search, so text that begins with "Usage:" is kept. Trimming comes
  // before the prefix test, so white space ahead of "Error: " does not hide it.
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
  // The text must be set before MakeAPIError, which shares the object as const.
  apiError->SetFullText(std::move(text));
  return MakeAPIError(std::move(*apiError));
}

}  // namespace clifetch
