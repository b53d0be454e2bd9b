/*
 * Turns a request into one run of the sibling program, and the run's output or failure into a
 * result. The request methods merge the client's headers with the call's, have the argument list
 * built and hand a Run to Execute, which makes the child's environment, starts the child and reads
 * its result. Ready comes first on these paths, so a held initialisation error stops a request
 * before a process starts. New finds the executable and lets the options fill in the client.
 */
#include "clifetch/client.h"

#include "base/fmt.h"
#include "clifetch/apierror.h"
#include "clifetch/env.h"
#include "clifetch/invoke.h"
#include "clifetch/process.h"
#include "clifetch/resolve.h"

namespace clifetch {
namespace {

// The address of this one token means "no cancellation": Execute compares addresses, so any other
// token, even one that is never cancelled, is passed on to RunProcess.
const CancelToken& NeverCancelled() {
  static const CancelToken token;
  return token;
}

// The views borrow the caller's strings, which must live until Execute returns; only args is
// owned. Callers fill this by position, so the order of the fields matters.
struct Run {
  std::string_view op;
  std::string_view method;
  std::string_view path;
  std::vector<std::string> args;
  std::string_view stdinData;
  bool download = false;
};

}  // namespace

std::string_view KindName(CLIKind kind) {
  switch (kind) {
    case CLIKind::kVexocli: return "vexocli";
    case CLIKind::kVexocliLite: return "vexocli-lite";
    case CLIKind::kCustom: break;
  }
  return "custom";
}

base::Result<void> Client::Ready() const {
  if (!initErr_.Empty()) return base::Fail(base::Errorf("CLI fetch 初始化失败: %w", initErr_));
  return {};
}

namespace {

base::Result<std::string> Execute(const Client& c, const CancelToken& ctx, Run run) {
  ProcessSpec spec;
  spec.path = c.BinPath();
  spec.args = std::move(run.args);
  spec.env = ChildEnv(c.ExtraEnv(), c.Metadata());
  spec.stdinData = std::string(run.stdinData);
  spec.discardStdout = run.download;
  ProcessResult res = RunProcess(spec, &ctx == &NeverCancelled() ? nullptr : &ctx);
  // Tested before the download case, so a failed download reports its error instead of an empty
  // success.
  if (!res.Ok()) return base::Fail(FailureFromRun(run.op, run.method, run.path, res));
  // A download's body goes to the file named by --output and stdout is discarded, so there is no
  // text to hand back.
  if (run.download) return std::string();
  return ResponseText(std::move(res.out));
}

}  // namespace

base::Result<std::string> Client::Do(std::string_view method, std::string_view path, std::string_view body) {
  return DoWithHeadersContext(NeverCancelled(), method, path, body, {});
}

base::Result<std::string> Client::DoContext(const CancelToken& ctx, std::string_view method, std::string_view path,
                                            std::string_view body) {
  return DoWithHeadersContext(ctx, method, path, body, {});
}

base::Result<std::string> Client::DoWithHeaders(std::string_view method, std::string_view path,
                                                std::string_view body, const Headers& headers) {
  return DoWithHeadersContext(NeverCancelled(), method, path, body, headers);
}

base::Result<std::string> Client::DoWithHeadersContext(const CancelToken& ctx, std::string_view method,
                                                       std::string_view path, std::string_view body,
                                                       const Headers& headers) {
  if (auto ok = Ready(); !ok) return base::Fail(ok.error());
  return Execute(*this, ctx,
                 {"fetch", method, path, RequestArgs(method, path, body, MergeHeaders(headers_, headers)), body});
}

base::Result<std::string> Client::DoMultipart(std::string_view method, std::string_view path,
                                              const FormFiles& files, const FormFields& fields) {
  return DoMultipartWithHeaders(method, path, files, fields, {});
}

base::Result<std::string> Client::DoMultipartWithHeaders(std::string_view method, std::string_view path,
                                                         const FormFiles& files, const FormFields& fields,
                                                         const Headers& headers) {
  if (auto ok = Ready(); !ok) return base::Fail(ok.error());
  // The last field is empty because an upload has no stdin body: files travel as paths among the
  // arguments.
  return Execute(*this, NeverCancelled(),
                 {"fetch upload", method, path, UploadArgs(method, path, files, fields, MergeHeaders(headers_, headers)),
                  {}});
}

base::Result<void> Client::DoDownload(std::string_view method, std::string_view path, std::string_view body,
                                      std::string_view outputPath) {
  return DoDownloadWithHeaders(method, path, body, outputPath, {});
}

base::Result<void> Client::DoDownloadWithHeaders(std::string_view method, std::string_view path,
                                                 std::string_view body, std::string_view outputPath,
                                                 const Headers& headers) {
  if (auto ok = Ready(); !ok) return base::Fail(ok.error());
  auto res = Execute(*this, NeverCancelled(),
                     {"fetch download", method, path,
                      DownloadArgs(method, path, body, outputPath, MergeHeaders(headers_, headers)), body, true});
  if (!res) return base::Fail(res.error());
  return {};
}

base::Result<Client> New(const std::vector<ClientOption>& options) {
  auto bin = ResolveBin(CurrentResolveInputs());
  if (!bin) return base::Fail(bin.error());
  // The client is built from the path and kind found here, not from the path resolved above.
  auto native = ResolveNativeCLIExecutableForPlatform(*bin, HostOS(), HostArch());
  if (!native) return base::Fail(native.error());
  Client c(native->path, native->kind);
  // Options run on the built client in list order, so the later of two that set the same field
  // wins. An empty std::function is skipped because calling it would throw.
  for (const auto& opt : options)
    if (opt) opt(c);
  return c;
}

ClientOption WithRequestMetadataVersion(std::string_view clientName, std::string_view clientVersion,
                                        std::string_view command) {
  // The trimmed copies are captured by value, so the option may outlive the views passed in. The
  // final true makes ApplyEnv replace the request entries, even with empty values.
  RequestMetadata md{std::string(TrimSpace(clientName)), std::string(TrimSpace(clientVersion)),
                     std::string(TrimSpace(command)), true};
  return [md](Client& c) { c.Metadata() = md; };
}

ClientOption WithRequestMetadata(std::string_view clientName, std::string_view command) {
  return WithRequestMetadataVersion(clientName, "", command);
}

}  // namespace clifetch
