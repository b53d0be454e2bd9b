/*
 * Runs one command line and reports its outcome as a usage event. Main notes the start time,
 * prepares the report, executes the command and passes the result to ReportUsage, then turns that
 * same result into the exit code.
 */
#include "climain/main.h"

#include <sstream>
#include <vector>

#include "commands/root.h"
#include "usagestats/usagestats.h"

namespace climain {

// Drops the program's own name: "vexods repo list" becomes "repo list". The root command alone
// keeps its name, and no command at all counts as "vexods".
std::string usageStatsCommandPath(const cli::Command* cmd) {
  if (!cmd) return "vexods";
  std::istringstream in(cmd->CommandPath());
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  if (words.size() <= 1) return cmd->Name();
  std::string out;
  for (std::size_t i = 1; i < words.size(); ++i) out += (i > 1 ? " " : "") + words[i];
  return out;
}

void ReportUsage(std::string_view version, std::string_view commandPath, const base::Result<void>& outcome,
                 base::Clock::TimePoint start, base::Clock& clock) {
  usagestats::Event e;
  e.name = "vexods_command";
  e.appVersion = std::string(version);
  e.command = std::string(commandPath);
  e.durationMs = usagestats::DurationMillis(clock.Now() - start);
  e.success = outcome.has_value();
  // A successful run passes an empty error, since outcome.error() may only be read on failure.
  e.errorCategory = std::string(usagestats::ErrorCategory(outcome ? base::Error() : outcome.error()));
  usagestats::Observe(e);
}

int Main(const char* version, int argc, char** argv) {
  base::Clock& clock = base::RealClock();
  const base::Clock::TimePoint start = clock.Now();
  usagestats::PrepareReport();
  cli::Args args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);

  cli::ExecuteResult run = commands::ExecuteC(args);
  // A desktop start exits with 1 and sends no usage event.
  if (run.startedFromDesktop) return 1;

  ReportUsage(version, usageStatsCommandPath(run.command), run.result, start, clock);
  return run.result ? 0 : 1;
}

}  // namespace climain
