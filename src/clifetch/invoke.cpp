/*
 * Translates between requests and the sibling's command line: the argument builders lay out
 * "fetch", method and path, then the options, with headers last. ResponseText and FailureFromRun
 * handle the way back, for a run that succeeded and one that failed.
 */
#include "clifetch/invoke.h"

#include "base/fmt.h"
#include "clifetch/apierror.h"

namespace clifetch {

void AppendHeaderArgs(std::vector<std::string>& args, const Headers& headers) {
  for (const auto& [name, value] : headers) {  // std::map keeps byte order
    args.push_back("--header");
    args.push_back(name + "=" + value);
  }
}

Headers MergeHeaders(const Headers& clientHeaders, const Headers& callHeaders) {
  if (clientHeaders.empty()) return callHeaders;
  Headers merged = clientHeaders;
  // The call's value replaces the client's for the same name. Names compare byte for byte, so X-A
  // and x-a both stay.
  for (const auto& [name, value] : callHeaders) merged[name] = value;
  return merged;
}

std::vector<std::string> RequestArgs(std::string_view method, std::string_view path, std::string_view body,
                                     const Headers& headers) {
  std::vector<std::string> args = {"fetch", std::string(method), std::string(path)};
  // Only the flag goes here; Execute supplies the body itself on the child's stdin. An empty body
  // adds no flag.
  if (!body.empty()) args.push_back("--stdin");
  AppendHeaderArgs(args, headers);
  return args;
}

std::vector<std::string> UploadArgs(std::string_view method, std::string_view path, const FormFiles& files,
                                    const FormFields& fields, const Headers& headers) {
  std::vector<std::string> args = {"fetch", std::string(method), std::string(path)};
  for (const auto& [name, file] : files) {
    args.push_back("--upload");
    args.push_back(name + "=" + file);
  }
  for (const auto& [name, value] : fields) {
    args.push_back("--field");
    args.push_back(name + "=" + value);
  }
  AppendHeaderArgs(args, headers);
  return args;
}

std::vector<std::string> DownloadArgs(std::string_view method, std::string_view path, std::string_view body,
                                      std::string_view outputPath, const Headers& headers) {
  std::vector<std::string> args = {"fetch", std::string(method), std::string(path), "--output",
                                   std::string(outputPath)};
  if (!body.empty()) args.push_back("--stdin");
  AppendHeaderArgs(args, headers);
  return args;
}

// Strips every trailing newline but no other whitespace: "{}\n\n" becomes "{}", while a final
// space stays.
std::string ResponseText(std::string out) {
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

base::Error FailureFromRun(std::string_view op, std::string_view method, std::string_view path,
                           const ProcessResult& run) {
  StructuredSplit split = ExtractStructuredError(run.err);
  std::string cleaned = CleanCLIStderr(split.rest);
  // A structured error is enough even when no other text is left. Only when stderr yields neither
  // does the run's own error get wrapped below.
  if (!cleaned.empty() || split.apiError) return NewFetchFailure(op, method, path, cleaned, std::move(split.apiError));
  return base::Errorf("CLI %s 失败 (%s %s): %w", op, method, path, run.error);
}

}  // namespace clifetch
