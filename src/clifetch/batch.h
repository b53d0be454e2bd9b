// Several requests through one run of the sibling: JSON lines in on standard
// input, one response value per request back on standard output. A sibling
// without batch mode is remembered per executable for the rest of the
// process, and the requests then run one by one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "clifetch/client.h"

namespace clifetch {

struct BatchRequest {
  std::string method;
  std::string path;
  std::string body;  // empty for none
  Headers headers;
  std::string outputPath;  // when set, the response body goes to this file
};

struct BatchResult {
  std::string body;      // the response text; empty on failure and for downloads
  bool skipped = false;  // not run because an earlier request failed (stop-on-error)
  base::Error err;       // empty on success
};

// One result per request, in request order. The error is only for a failure
// of the batch run as a whole, which gives no results.
base::Result<std::vector<BatchResult>> DoBatch(Client& client, const std::vector<BatchRequest>& requests,
                                               bool stopOnError);

// The request lines written to the sibling's standard input.
std::string BatchRequestLines(const Headers& clientHeaders, const std::vector<BatchRequest>& requests);

// Whether the sibling's cleaned standard error says it has no batch mode.
bool BatchFlagUnsupported(std::string_view cleanedStderr);

// The process-wide memory of executables without batch mode.
bool IsBatchUnsupported(const std::string& binPath);
void MarkBatchUnsupported(const std::string& binPath);

}  // namespace clifetch
