// The sibling's structured errors and the texts of failed requests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/strings.h"

namespace clifetch {

// The marker that opens the sibling's structured error line on standard error.
inline constexpr std::string_view kStructuredErrorMarker = "VEXOCLI_API_ERROR_V1:";

// A structured server error. It is an error node of its own, so it rides in
// a wrap chain and `err.FindAs<APIError>()` finds it at any depth.
class APIError : public base::ErrorNode {
 public:
  std::int64_t StatusCode = 0;    // HTTP status; 0 when none was reported
  std::string Status;             // HTTP status text, as "404 Not Found"
  std::int64_t BusinessStatus = 0;  // the server's own status; 0 when absent
  std::string Message;
  std::string Method;
  std::string Path;
  std::string Details;  // the "details" member as raw JSON text, carried verbatim
  std::string Source;

  // The full error text when set, otherwise the summary.
  std::string Text() const override;
  // "API 404 Not Found (GET /api/x): businessStatus=1012, message=M"
  std::string SummaryText() const;

  // The full error text of a failed request (empty on a bare structured error).
  const std::string& FullText() const { return text_; }
  void SetFullText(std::string text) { text_ = std::move(text); }

 private:
  std::string text_;
};

// Wraps an APIError value into an error.
base::Error MakeAPIError(APIError e);

struct StructuredSplit {
  std::optional<APIError> apiError;  // from the first readable structured line
  std::string rest;                  // every other line, in order
};

// Splits standard error into its structured error (the first readable
// marker line) and the remaining text. Later readable marker lines are
// dropped; unreadable ones stay in the text.
StructuredSplit ExtractStructuredError(std::string_view stderrText);

// Reads the JSON after the marker; nothing when it is not an object of the
// expected member types.
std::optional<APIError> ParseStructuredPayload(std::string_view json);

// Standard error without the sibling's usage text, trimmed, and with one
// leading "Error: " removed.
std::string CleanCLIStderr(std::string_view text);

// The error of a failed request: "CLI <op> 失败 (<method> <path>): <message>",
// the message being the cleaned text or, when that is empty, the summary of
// the structured error. With a structured error, that error (carrying the
// full text) is the result.
base::Error NewFetchFailure(std::string_view op, std::string_view method, std::string_view path,
                            std::string_view cleaned, std::optional<APIError> apiError);

// Trims white space (ASCII and Unicode) from both ends.
using base::TrimSpace;

}  // namespace clifetch
