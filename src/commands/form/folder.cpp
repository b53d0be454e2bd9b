// The form folder source file: `form folder status` and the step that
// attaches the folder commands.
#include "cli/args.h"
#include "commands/form/folder_feature.h"
#include "commands/form/folder_writes.h"
#include "commands/form/move.h"
#include "commands/form/form.h"
#include "commands/root.h"

namespace commands {

// Accepts no positional arguments. Both output switches are handed on, and raw takes precedence
// over format in the function called.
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

// Five commands go under the folder command and one, the form move, beside it. The flags objects
// are shared between each command and its binder, so both calls must get the same one.
void registerFormFolders(Program& p) {
  cli::Command* folder = p.root->Find({"form", "folder"});
  if (!folder) return;  // the form step has not run
  auto createFlags = std::make_shared<formFolderCreateFlags>();
  auto renameFlags = std::make_shared<formFolderRenameFlags>();
  auto folderMoveFlags = std::make_shared<formFolderMoveFlags>();
  auto create = newFormFolderCreateCmd(p, createFlags);
  auto rename = newFormFolderRenameCmd(p, renameFlags);
  auto folderMove = newFormFolderMoveCmd(p, folderMoveFlags);
  auto remove = newFormFolderDeleteCmd(p);
  // The binders dereference the command pointers, so they run before the moves into the tree empty
  // them.
  bindFormFolderCreateFlags(*create, *createFlags);
  bindFormFolderRenameFlags(*rename, *renameFlags);
  bindFormFolderMoveFlags(*folderMove, *folderMoveFlags);
  bindFormFolderDeleteFlags(*remove);
  auto formMoveTo = std::make_shared<formMoveFlags>();
  auto formMove = newFormMoveCmd(p, formMoveTo);
  bindFormMoveFlags(*formMove, *formMoveTo);

  folder->AddCommand(newFormFolderStatusCmd(p));
  folder->AddCommand(std::move(create));
  folder->AddCommand(std::move(rename));
  folder->AddCommand(std::move(folderMove));
  folder->AddCommand(std::move(remove));
  // The lookup went through form to folder, so the parent here is the form command and the result
  // is called as form move, not as form folder move.
  folder->Parent()->AddCommand(std::move(formMove));
}

}  // namespace commands
