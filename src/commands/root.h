// The root command `vexods`, its global flags and pre-run hook, the factory
// of bridge clients, and the run of the whole tree.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/error.h"
#include "cli/command.h"
#include "cli/execute.h"
#include "cli/platform.h"
#include "clifetch/client.h"
#include "commands/env.h"

namespace commands {

using EnvHandler = std::function<base::Result<void>(Env&, cli::Command&, const cli::Args&)>;

// The command tree of one process and the state a run writes into it: the
// flags by parsing, the command path by the pre-run hook.
struct Program {
  std::unique_ptr<cli::Command> root;  // rootCmd
  GlobalFlags flags;                   // bound to --raw, --format, --verbose
  std::string currentCommandPath;      // "dataset.list"; empty for the root
  base::Clock* clock = &base::RealClock();
  ClientFactory client;                // empty: getAPIClient with currentCommandPath

  // The handler's context: the command's streams, this program's client
  // factory, clock and flags.
  Env MakeEnv(const cli::Command& cmd);
  // A framework handler that runs `h` with MakeEnv of the running command.
  cli::RunE Handler(EnvHandler h);
};

// Builds a program in start-up order: the package tables, one registration
// step per command source file (the root's own last), then the argument
// validators of the commands that exist.
std::unique_ptr<Program> NewProgram();

// The process's program, built on first use.
Program& ProcessProgram();

// The root record, without flags (its registration step adds them).
std::unique_ptr<cli::Command> newRootCmd(Program& p);

// Registration step of the root's source file: the three persistent flags.
void registerRootFlags(Program& p);

// The root's pre-run hook: usage text off for the rest of the run, and the
// command path kept for getAPIClient.
void rootPersistentPreRun(Program& p, cli::Command& cmd, const cli::Args& args);

// The names of the command and its ancestors below the root, outermost
// first, joined by "." ("dataset.calc-field.add"); empty for the root.
std::string CommandPath(const cli::Command& cmd);

// A bridge client for one handler call, carrying `commandPath` as its
// request metadata; fails with "初始化 CLI 客户端失败: %w".
base::Result<clifetch::Client> getAPIClient(std::string_view commandPath);

// Prepares the tree (group fallbacks) and runs it on `args` (the words after
// the program's name).
cli::ExecuteResult ExecuteC(Program& p, const cli::Args& args, const cli::Platform& platform);
// The same for the process's program on the running system.
cli::ExecuteResult ExecuteC(const cli::Args& args);

}  // namespace commands
