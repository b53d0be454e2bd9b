// The sibling's command line for each operation, and what its run means.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "clifetch/client.h"
#include "clifetch/process.h"

namespace clifetch {

// "--header", name=value for each header, names in ascending byte order.
void AppendHeaderArgs(std::vector<std::string>& args, const Headers& headers);

// The client's headers with the per-call ones over them.
Headers MergeHeaders(const Headers& clientHeaders, const Headers& callHeaders);

std::vector<std::string> RequestArgs(std::string_view method, std::string_view path, std::string_view body,
                                     const Headers& headers);
std::vector<std::string> UploadArgs(std::string_view method, std::string_view path, const FormFiles& files,
                                    const FormFields& fields, const Headers& headers);
std::vector<std::string> DownloadArgs(std::string_view method, std::string_view path, std::string_view body,
                                      std::string_view outputPath, const Headers& headers);

// The response text: standard output without its trailing line feeds.
std::string ResponseText(std::string out);

// The error of a failed run of operation `op` ("fetch", "fetch upload",
// "fetch download"): the sibling's structured or plain message when it
// printed one, otherwise the process error, wrapped.
base::Error FailureFromRun(std::string_view op, std::string_view method, std::string_view path,
                           const ProcessResult& run);

}  // namespace clifetch
