// The sibling's standard error after a failed request: the structured error
// line, the cleaned message, the error it becomes and how that error is
// classified.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/fmt.h"
#include "base/utf8.h"
#include "clifetch/apierror.h"
#include "clifetch/batch.h"
#include "clifetch/classify.h"
#include "clifetch/invoke.h"
#include "clifetch/process.h"
#include "fuzz_common.h"
#include "pollutil/poll.h"

namespace {

using namespace clifetch;

// Splits at line feeds and keeps a last empty piece: "a\nb\n" gives "a", "b" and "", and an empty
// text gives one empty line. The views point into s, so its text must outlive them.
std::vector<std::string_view> Lines(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    std::size_t nl = s.find('\n', start);
    if (nl == std::string_view::npos) {
      out.push_back(s.substr(start));
      return out;
    }
    out.push_back(s.substr(start, nl - start));
    start = nl + 1;
  }
}

// Runs the classifiers on one error and checks how their answers relate, without knowing the right
// answer for random text. Each implication goes one way: a candidate need not be a conflict, and
// status 1012 alone need not mean a missing resource.
void Classify(const base::Error& err) {
  bool conflict = IsDatasetTaskConflict(err);
  bool candidate = IsDatasetTaskConflictCandidate(err);
  fuzz::Check(!conflict || candidate, "a task conflict is a conflict candidate");
  bool missing = IsResourceNotExist(err);
  fuzz::Check(!missing || HasBusinessStatus(err, 1012), "a missing resource carries business status 1012");
  (void)HasHTTPStatus(err, 401, 403, 404, 423);
  (void)HasBusinessStatus(err, 1002, 5001, 6001);
  (void)HasHTTPStatus(err, std::span<const int>());
  (void)pollutil::IsAuthError(err);
  // Errors made from plain text hold no APIError and skip these checks.
  if (const APIError* api = err.FindAs<APIError>()) {
    // A structured status decides on its own, however deep the error sits.
    base::Error wrapped = base::Errorf("查询任务失败: %w", err);
    // Zero counts as no status, so nothing is asserted then. With 403 the question about 401 must
    // be answered no, even if the message text mentions 401.
    if (api->StatusCode != 0)
      fuzz::Check(HasHTTPStatus(wrapped, 401) == (api->StatusCode == 401), "structured HTTP status decides");
    if (api->BusinessStatus != 0)
      fuzz::Check(HasBusinessStatus(wrapped, 5001) == (api->BusinessStatus == 5001),
                  "structured business status decides");
    fuzz::Check(IsDatasetTaskConflict(wrapped) == conflict, "wrapping keeps the conflict answer");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  StructuredSplit split = ExtractStructuredError(text);
  if (text.find(kStructuredErrorMarker) == std::string_view::npos) {
    fuzz::Check(!split.apiError && split.rest == text, "text without the marker is kept whole");
  } else {
    // The remaining lines are input lines, in their order.
    std::vector<std::string_view> in = Lines(text);
    // Walks both lists once to test for a subsequence. With input lines a, b, c and remaining
    // lines a, c, it matches a, skips b and matches c. Moving on after a match keeps one input
    // line from serving twice.
    std::size_t at = 0;
    std::string_view rest = split.rest;
    // An empty rest must count as no lines. Lines("") would return one empty line, which the input
    // may not contain.
    for (std::string_view line : rest.empty() ? std::vector<std::string_view>{} : Lines(rest)) {
      while (at < in.size() && in[at] != line) ++at;
      fuzz::Check(at < in.size(), "remaining lines come from the input in order", line);
      ++at;
    }
  }
  if (split.apiError) {
    const std::string summary = split.apiError->SummaryText();
    fuzz::Check(summary.starts_with("API "), "summary starts with API", summary);
    fuzz::Check(split.apiError->Text() == summary, "a bare structured error reads as its summary");
  }

  const std::string cleaned = CleanCLIStderr(split.rest);
  fuzz::Check(cleaned.find("\nUsage:") == std::string::npos, "the usage text is cut");
  // Uses the whole text, marker line included, while cleaned above comes only from what the split
  // left over.
  fuzz::Check(CleanCLIStderr(text).size() <= text.size(), "cleaning never adds text");
  (void)BatchFlagUnsupported(cleaned);

  base::Error failure = NewFetchFailure("fetch", "GET", "/api/x", cleaned, split.apiError);
  const std::string failureText = failure.Text();
  fuzz::Check(failureText.starts_with("CLI fetch 失败 (GET /api/x): "), "failure text", failureText);
  // Holds in both directions: a structured error must be findable in the failure, and none may
  // appear when the split found none.
  fuzz::Check((failure.FindAs<APIError>() != nullptr) == split.apiError.has_value(),
              "the structured error is the failure");
  Classify(failure);
  // The raw text as a plain error makes the classifiers work from the message alone.
  Classify(base::NewError(std::string(text)));

  // Describes a process that started, ended by itself and returned 1, with the input as its
  // standard error. FailureFromRun gets the unsplit text and has to do the splitting and cleaning
  // itself.
  ProcessResult run;
  run.started = true;
  run.exited = true;
  run.exitCode = 1;
  run.err = std::string(text);
  run.error = base::NewError("exit status 1");
  base::Error fromRun = FailureFromRun("fetch upload", "POST", "/api/upload", run);
  fuzz::Check(fromRun.Text().starts_with("CLI fetch upload 失败 (POST /api/upload): "), "run failure text",
              fromRun.Text());
  // With no message and no structured error left, the process error is the only cause there is to
  // report.
  if (cleaned.empty() && !split.apiError)
    fuzz::Check(fromRun.Cause().Text() == "exit status 1", "a silent failure wraps the process error");
  Classify(fromRun);

  // The payload reader alone, on the text as the part after the marker.
  if (auto payload = ParseStructuredPayload(text)) {
    (void)payload->SummaryText();
    // Reaches the classifiers with structured errors even when the input has no marker.
    Classify(MakeAPIError(*payload));
  }
  const std::string quoted = base::Quote(text);
  // The length test comes first because a lone quote character would pass as both front and back.
  fuzz::Check(quoted.size() >= 2 && quoted.front() == '"' && quoted.back() == '"', "a quoted text is in quotes");
  fuzz::Check(base::IsValidUTF8(quoted), "a quoted text is valid UTF-8", quoted);
  (void)TrimSpace(text);
  (void)ResponseText(std::string(text));
  return 0;
}
