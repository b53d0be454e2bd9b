/*
 * Runs a list of requests through one child process, or through one client call per request when
 * the executable has no batch mode. DoBatch checks the client, consults the process-wide record of
 * such executables, and hands over to RunBatchSubprocess, which writes numbered JSON lines and
 * pairs the replies with the requests by position. A failure of one request is stored in its own
 * BatchResult, whereas a failed run or a malformed reply stream replaces the whole list with an
 * error.
 */
#include "clifetch/batch.h"

#include <atomic>
#include <map>
#include <memory>
#include <optional>

#include "base/fmt.h"
#include "base/json.h"
#include "base/strings.h"
#include "clifetch/apierror.h"
#include "clifetch/env.h"
#include "clifetch/invoke.h"
#include "clifetch/jsonscan.h"
#include "clifetch/process.h"

namespace clifetch {
namespace {

using BinSet = std::map<std::string, bool>;

// Replaced as a whole on every change and never changed once published, so
// readers need no lock.
std::atomic<std::shared_ptr<const BinSet>>& UnsupportedBins() {
  // The slot starts with an empty map and later stores also put a map in it, so load never returns
  // null.
  static std::atomic<std::shared_ptr<const BinSet>> bins{std::make_shared<const BinSet>()};
  return bins;
}

const CancelToken& NeverCancelled() {
  static const CancelToken token;
  return token;
}

std::string JSONText(std::string_view s) { return base::json::WriteCompact(base::json::Value(s)); }

struct WireResponse {
  std::string id;
  bool ok = false;
  std::string body;
  std::string error;
  bool skipped = false;
  std::optional<APIError> apiError;
};

base::Result<WireResponse> ReadWireResponse(std::string_view text) {
  auto parsed = base::json::Parse(text);
  if (!parsed) return base::Fail(parsed.error());
  // A null value is a response with no members (so it fails on its id).
  if (parsed->IsNull()) return WireResponse{};
  if (!parsed->IsObject()) return base::Fail(base::NewError("response is not a JSON object"));
  const base::json::Value& v = *parsed;
  WireResponse r;
  auto wrong = [](std::string_view member) {
    return base::Fail(base::Errorf("member %q has the wrong JSON type", member));
  };
  // Absent and null members keep the default and count as read; only another JSON type returns
  // false.
  auto text_ = [&](std::string_view key, std::string& dst) {
    const base::json::Value* m = v.Find(key);
    if (!m || m->IsNull()) return true;
    if (!m->IsString()) return false;
    dst = m->AsString();
    return true;
  };
  auto flag = [&](std::string_view key, bool& dst) {
    const base::json::Value* m = v.Find(key);
    if (!m || m->IsNull()) return true;
    if (!m->IsBool()) return false;
    dst = m->AsBool();
    return true;
  };
  if (!text_("id", r.id)) return wrong("id");
  // A response without "ok" keeps false and is therefore treated as a failure by WireToResult.
  if (!flag("ok", r.ok)) return wrong("ok");
  if (!text_("body", r.body)) return wrong("body");
  if (!text_("error", r.error)) return wrong("error");
  if (!flag("skipped", r.skipped)) return wrong("skipped");
  if (const base::json::Value* a = v.Find("apiError"); a && !a->IsNull()) {
    if (!a->IsObject()) return wrong("apiError");
    // The raw text is passed on, not the decoded value, because ParseStructuredPayload reads
    // integers and details from the text as written.
    auto raw = RawMember(text, "apiError");
    std::optional<APIError> e = raw ? ParseStructuredPayload(*raw) : std::nullopt;
    if (!e) return wrong("apiError");
    r.apiError = std::move(e);
  }
  return r;
}

BatchResult WireToResult(const BatchRequest& req, WireResponse w) {
  BatchResult out;
  // A true ok settles the result: any error, skipped or apiError member sent along with it is
  // ignored.
  if (w.ok) {
    out.body = std::move(w.body);
    return out;
  }
  out.skipped = w.skipped;
  std::string message = w.error.empty() ? "unknown batch error" : w.error;
  std::string text = base::Format("CLI fetch 失败 (%s %s): %s", base::ToUpperText(req.method), req.path, message);
  if (w.apiError) {
    // Both branches give the same text, but this one keeps the status fields reachable through
    // FindAs<APIError>.
    w.apiError->SetFullText(text);
    out.err = MakeAPIError(std::move(*w.apiError));
  } else {
    out.err = base::NewError(text);
  }
  return out;
}

struct SubprocessOutcome {
  bool unsupported = false;
  base::Result<std::vector<BatchResult>> results;
};

SubprocessOutcome RunBatchSubprocess(Client& client, const std::vector<BatchRequest>& requests,
                                     bool stopOnError) {
  ProcessSpec spec;
  spec.path = client.BinPath();
  spec.args = {"fetch", "--batch"};
  if (stopOnError) spec.args.push_back("--stop-on-error");
  spec.env = ChildEnv(client.ExtraEnv(), client.Metadata());
  spec.stdinData = BatchRequestLines(client.DefaultHeaders(), requests);
  ProcessResult run = RunProcess(spec, &NeverCancelled());

  if (!run.Ok()) {
    std::string cleaned = CleanCLIStderr(run.err);
    // This test must precede the general failures, since it is the only outcome that lets DoBatch
    // fall back. The empty list beside true is just a filler that DoBatch does not read.
    if (BatchFlagUnsupported(cleaned)) return {true, std::vector<BatchResult>{}};
    // What the child said on standard error takes precedence; the error of the run itself is
    // reported only when that text is empty.
    if (!cleaned.empty()) return {false, base::Fail(base::Errorf("CLI fetch --batch 失败: %s", cleaned))};
    return {false, base::Fail(base::Errorf("CLI fetch --batch 失败: %w", run.error))};
  }

  std::vector<BatchResult> results;
  std::string_view out = run.out;
  std::size_t pos = 0;
  // The loop is bounded by the number of requests, not by the output, so exactly one value is
  // consumed for each request and anything after the last one is not read.
  for (std::size_t i = 0; i < requests.size(); ++i) {
    pos = SkipJSONSpace(out, pos);
    if (pos >= out.size())
      return {false, base::Fail(base::Errorf("CLI fetch --batch 协议错误: 期望 %d 个响应，只收到 %d 个",
                                             requests.size(), i))};
    // Value boundaries come from the JSON itself, not from line ends, so a response may span
    // several lines or share one with the next.
    std::size_t end = JSONValueEnd(out, pos);
    auto wire = ReadWireResponse(out.substr(pos, end - pos));
    pos = end;
    if (!wire)
      return {false, base::Fail(base::Errorf("CLI fetch --batch 协议错误: 解析第 %d 个响应失败: %w", i + 1,
                                             wire.error()))};
    // Ids are the positions from 1 that BatchRequestLines wrote, as strings: the response read at
    // i = 2 must carry "3". A mismatch fails the whole batch, because a body could otherwise be
    // credited to the wrong request.
    std::string want = std::to_string(i + 1);
    if (wire->id != want)
      return {false, base::Fail(base::Errorf("CLI fetch --batch 协议错误: 第 %d 个响应 id=%q，期望 %q", i + 1,
                                             wire->id, want))};
    results.push_back(WireToResult(requests[i], std::move(*wire)));
  }
  return {false, std::move(results)};
}

std::vector<BatchResult> RunOneByOne(Client& client, const std::vector<BatchRequest>& requests, bool stopOnError) {
  std::vector<BatchResult> results;
  std::size_t failedAt = 0;  // position from 1 of the first failure under stop-on-error
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const BatchRequest& req = requests[i];
    BatchResult r;
    // Zero means no failure yet, which works because positions start at 1. If the second of four
    // requests fails under stop-on-error, requests 3 and 4 are not sent and both name request 2 in
    // their error.
    if (failedAt != 0) {
      r.skipped = true;
      r.err = base::Errorf("CLI fetch 失败 (%s %s): skipped: aborted after request %s failed (--stop-on-error)",
                           base::ToUpperText(req.method), req.path, std::to_string(failedAt));
      results.push_back(std::move(r));
      continue;
    }
    if (!req.outputPath.empty()) {
      // A successful download leaves the result's body empty, since the response goes to the file.
      auto done = client.DoDownloadWithHeaders(req.method, req.path, req.body, req.outputPath, req.headers);
      if (!done) r.err = done.error();
    } else {
      auto body = client.DoWithHeadersContext(NeverCancelled(), req.method, req.path, req.body, req.headers);
      if (body) {
        r.body = std::move(*body);
      } else {
        r.err = body.error();
      }
    }
    // Skipped entries take the continue above and never reach this line, so failedAt keeps the
    // first failure.
    if (stopOnError && !r.err.Empty()) failedAt = i + 1;
    results.push_back(std::move(r));
  }
  return results;
}

}  // namespace

std::string BatchRequestLines(const Headers& clientHeaders, const std::vector<BatchRequest>& requests) {
  std::string out;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const BatchRequest& r = requests[i];
    // Strings pass through the JSON writer, which escapes line breaks, so each request occupies
    // one line. A plain request comes out as {"id":"1","method":"GET","path":"/a"}; empty optional
    // members are left out.
    out += "{\"id\":" + JSONText(std::to_string(i + 1));
    out += ",\"method\":" + JSONText(r.method);
    out += ",\"path\":" + JSONText(r.path);
    if (!r.body.empty()) out += ",\"body\":" + JSONText(r.body);
    if (!clientHeaders.empty() || !r.headers.empty()) {
      base::json::Object headers;
      // The client's default headers are merged into each line, since RunBatchSubprocess passes
      // them to the child in no other argument.
      for (const auto& [k, v] : MergeHeaders(clientHeaders, r.headers)) headers[k] = base::json::Value(v);
      out += ",\"headers\":" + base::json::WriteCompact(base::json::Value(std::move(headers)));
    }
    if (!r.outputPath.empty()) out += ",\"output\":" + JSONText(r.outputPath);
    out += "}\n";
  }
  return out;
}

bool BatchFlagUnsupported(std::string_view cleanedStderr) {
  // Only the input is lowered, so a phrase added below has to be written in lower case.
  std::string lower = base::ToLowerText(cleanedStderr);
  return lower.find("unknown flag: --batch") != std::string::npos ||
         lower.find("unknown shorthand flag") != std::string::npos ||
         lower.find("accepts between 2 and 3 arg") != std::string::npos;
}

bool IsBatchUnsupported(const std::string& binPath) {
  // Holding the shared pointer keeps this map alive while it is searched, even if another thread
  // publishes a replacement.
  std::shared_ptr<const BinSet> bins = UnsupportedBins().load();
  auto it = bins->find(binPath);
  return it != bins->end() && it->second;
}

void MarkBatchUnsupported(const std::string& binPath) {
  auto& slot = UnsupportedBins();
  auto next = std::make_shared<BinSet>(*slot.load());
  (*next)[binPath] = true;
  slot.store(std::move(next));
}

base::Result<std::vector<BatchResult>> DoBatch(Client& client, const std::vector<BatchRequest>& requests,
                                               bool stopOnError) {
  // An empty list succeeds at once, before the client's readiness is checked.
  if (requests.empty()) return std::vector<BatchResult>{};
  if (auto ok = client.Ready(); !ok) return base::Fail(ok.error());
  if (!IsBatchUnsupported(client.BinPath())) {
    SubprocessOutcome outcome = RunBatchSubprocess(client, requests, stopOnError);
    // Other failures are returned without a fallback, so requests the child may already have
    // carried out are not sent a second time.
    if (!outcome.unsupported) return std::move(outcome.results);
    MarkBatchUnsupported(client.BinPath());
  }
  return RunOneByOne(client, requests, stopOnError);
}

}  // namespace clifetch
