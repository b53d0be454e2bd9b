#include "climain/main.h"

#include <sstream>
#include <vector>

#include "commands/root.h"

namespace climain {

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

void ReportUsage(std::string_view, std::string_view, const base::Result<void>&, base::Clock::TimePoint,
                 base::Clock&) {
  // The usage event is posted here once its delivery exists.
}

int Main(const char* version, int argc, char** argv) {
  base::Clock& clock = base::RealClock();
  const base::Clock::TimePoint start = clock.Now();
  cli::Args args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);

  cli::ExecuteResult run = commands::ExecuteC(args);
  if (run.startedFromDesktop) return 1;

  ReportUsage(version, usageStatsCommandPath(run.command), run.result, start, clock);
  return run.result ? 0 : 1;
}

}  // namespace climain
