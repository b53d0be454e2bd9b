/*
 * Renders a plan of requests as indented JSON and writes it to a stream; nothing here sends them.
 * writeDryRunPlan copies its arguments into a plan, dryRunPlanText builds the whole text in
 * memory, and the text then goes out in one write.
 */
#include "output/dryrun.h"

#include <cerrno>
#include <cstring>

namespace output {
namespace {

// A member that is written only when it holds a value.
void writeOptional(base::json::Writer& w, std::string_view key, const std::optional<base::json::Value>& value) {
  // Only an absent value drops the key; a JSON null that is present is still written.
  if (!value) return;
  w.Key(key);
  w.Write(*value);
}

}  // namespace

std::string dryRunPlanText(const dryRunPlan& plan) {
  std::string out;
  base::json::Writer w(out, {.indent = true, .escapeHTML = false});
  w.BeginObject();
  w.Key("dryRun");
  w.Bool(plan.dryRun);
  w.Key("command");
  w.String(plan.command);
  writeOptional(w, "target", plan.target);
  w.Key("requests");
  w.BeginArray();
  for (const auto& r : plan.requests) {
    w.BeginObject();
    w.Key("method");
    w.String(r.method);
    w.Key("path");
    w.String(r.path);
    writeOptional(w, "body", r.body);
    w.EndObject();
  }
  w.EndArray();
  // Empty notes are left out altogether, while `requests` above appears even as an empty array.
  if (!plan.notes.empty()) {
    w.Key("notes");
    w.BeginArray();
    for (const auto& n : plan.notes) w.String(n);
    w.EndArray();
  }
  w.EndObject();
  out += '\n';
  return out;
}

base::Result<void> writeDryRunPlan(std::ostream& w, std::string_view command,
                                   const std::optional<base::json::Value>& target,
                                   const std::vector<dryRunRequest>& requests,
                                   const std::vector<std::string>& notes) {
  dryRunPlan plan;
  plan.command = std::string(command);
  plan.target = target;
  plan.requests = requests;
  plan.notes = notes;
  const std::string text = dryRunPlanText(plan);
  // Cleared so that an error left by some earlier call is not reported as the cause of this write.
  errno = 0;
  w.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Buffered output may fail only when flushed, so the stream is tested afterwards. A stream need
  // not set errno, hence the fallback text.
  w.flush();
  if (!w) {
    const int e = errno;
    return base::Fail(base::NewError(std::string("write: ") + (e ? std::strerror(e) : "output stream failed")));
  }
  return {};
}

}  // namespace output
