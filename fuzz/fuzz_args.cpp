// The command line over random argument vectors, in-process: the whole
// command tree with its flags, validators, group fallbacks, help and
// completion, but with every handler replaced by a stub that checks what
// reached it. A fake client stands in for the sibling; no child process is
// started and nothing is written outside the captured streams.
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/pathid.h"
#include "cli/command.h"
#include "commands/root.h"
#include "commands/validators.h"
#include "fuzz_common.h"

namespace {

class FakeClient : public clifetch::APIClient {
 public:
  base::Result<std::string> Do(std::string_view, std::string_view, std::string_view) override {
    return std::string(R"({"response": {}})");
  }
  base::Result<std::string> DoMultipart(std::string_view, std::string_view, const clifetch::FormFiles&,
                                        const clifetch::FormFields&) override {
    return std::string(R"({"response": {}})");
  }
};

// What a validated ID never is.
bool UsableID(std::string_view id) {
  if (id.empty() || id == "." || id == "..") return false;
  if (id.find_first_of("/?&#%") != std::string_view::npos) return false;
  const unsigned char first = static_cast<unsigned char>(id.front());
  const unsigned char last = static_cast<unsigned char>(id.back());
  auto blank = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  return !blank(first) && !blank(last);
}

// The arguments a handler gets satisfy its command's validator entry.
void CheckArgs(const cli::Command& cmd, const cli::Args& args) {
  std::string path = commands::CommandPath(cmd);
  for (char& c : path)
    if (c == '.') c = ' ';
  const commands::ValidatorEntry* entry = commands::FindValidatorEntry(path);
  if (!entry) return;
  const std::size_t n = static_cast<std::size_t>(entry->count);
  const bool labelled = entry->label[0] != '\0';
  switch (entry->kind) {
    case commands::ValidatorEntry::Kind::kExact:
      fuzz::Check(args.size() == n, "exact count", path);
      if (labelled) fuzz::Check(UsableID(args[0]), "the ID argument is usable", args[0]);
      break;
    case commands::ValidatorEntry::Kind::kAtMost:
      fuzz::Check(args.size() <= n, "at most", path);
      break;
    case commands::ValidatorEntry::Kind::kAllIDs:
      fuzz::Check(args.size() >= n, "at least", path);
      for (const auto& a : args) fuzz::Check(UsableID(a), "every ID argument is usable", a);
      break;
  }
}

// What the replaced handlers own. A command's flags may be bound to a
// record that only its handler keeps alive, so the handlers are kept for
// as long as the tree is used.
struct Kept {
  std::vector<cli::Run> run;
  std::vector<cli::RunE> runE;
  std::vector<cli::ArgCompleter> completers;
};

// Replaces every handler and argument completer of the registered tree.
void Stub(cli::Command& cmd, int& ran, Kept& kept) {
  if (cmd.Runnable()) {
    kept.run.push_back(std::move(cmd.run));
    kept.runE.push_back(std::move(cmd.runE));
    cmd.run = nullptr;
    cmd.runE = [&ran](cli::Command& self, const cli::Args& args) -> base::Result<void> {
      CheckArgs(self, args);
      ++ran;
      return {};
    };
  }
  if (cmd.completeArgs) {
    kept.completers.push_back(std::move(cmd.completeArgs));
    cmd.completeArgs = [](cli::Command&, const cli::Args&, std::string_view) {
      return std::vector<std::string>{"ds1\t数据集", "ds2"};
    };
  }
  for (cli::Command* child : cmd.Children()) Stub(*child, ran, kept);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Arguments are separated by NUL bytes, which no real argument holds.
  cli::Args args;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  while (args.size() < 64) {
    std::size_t nul = rest.find('\0');
    args.emplace_back(rest.substr(0, nul));
    if (nul == std::string_view::npos) break;
    rest.remove_prefix(nul + 1);
  }
  if (size == 0) args.clear();

  Kept kept;  // outlives the program, whose flags may point into it
  auto program = commands::NewProgram();
  std::ostringstream out, err;
  program->root->SetOut(&out);
  program->root->SetErr(&err);
  program->client = [] {
    return base::Result<std::shared_ptr<clifetch::APIClient>>(std::make_shared<FakeClient>());
  };
  int ran = 0;
  Stub(*program->root, ran, kept);

  cli::ExecuteResult res = commands::ExecuteC(*program, args, cli::Platform{});
  fuzz::Check(res.command != nullptr, "a command is always found");
  fuzz::Check(!res.startedFromDesktop, "no desktop start");
  if (!res.result) {
    fuzz::Check(ran == 0, "a failed run reached no handler");
    const std::string text = res.result.error().Text();
    fuzz::Check(!text.empty(), "an error has a text");
    fuzz::Check(err.str().find("Error: " + text) != std::string::npos, "the error is printed", err.str());
  }
  fuzz::Check(ran <= 1, "one handler per run");
  // The pre-run hook kept the path of the command that ran.
  if (ran == 1) fuzz::Check(program->currentCommandPath == commands::CommandPath(*res.command), "command path");
  return 0;
}
