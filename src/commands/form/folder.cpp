// The form folder source file: `form folder status` and the step that
// attaches the folder commands.
#include "cli/args.h"
#include "commands/form/folder_feature.h"
#include "commands/form/form.h"
#include "commands/root.h"

namespace commands {

std::unique_ptr<cli::Command> newFormFolderStatusCmd(Program& p) {
  auto cmd = std::make_unique<cli::Command>("status", "查看当前环境表单目录功能是否开启");
  cmd->args = cli::NoArgs();
  cmd->runE = p.Handler([](Env& env, cli::Command&, const cli::Args&) -> base::Result<void> {
    auto client = env.client();
    if (!client) return base::Fail(client.error());
    return formFolderStatusWithClient(env.out, **client, env.flags.raw, env.flags.format);
  });
  return cmd;
}

void registerFormFolders(Program& p) {
  cli::Command* folder = p.root->Find({"form", "folder"});
  if (!folder) return;  // the form step has not run
  folder->AddCommand(newFormFolderStatusCmd(p));
}

}  // namespace commands
