// The form source file: the `form` and `folder` group records and the step
// that attaches the commands starting from a form script, the read-only
// form commands and the folder group with its tree.
#include "commands/form/form.h"

#include "commands/form/browse.h"
#include "commands/form/create.h"
#include "commands/root.h"

namespace commands {

std::unique_ptr<cli::Command> newFormCmd() {
  auto cmd = std::make_unique<cli::Command>("form", "表单资源管理");
  cmd->longText = "创建和查询 FormDeck 表单资源。首版创建能力仅支持基础控件。";
  return cmd;
}

std::unique_ptr<cli::Command> newFormFolderCmd() { return std::make_unique<cli::Command>("folder", "表单目录"); }

void registerForm(Program& p) {
  cli::Command& form = *p.root->FindChild("form");
  auto createFlags = std::make_shared<formCreateFlags>();
  auto create = newFormCreateCmd(p, createFlags);
  bindFormCreateFlags(*create, *createFlags);
  auto folder = newFormFolderCmd();
  folder->AddCommand(newFormFolderTreeCmd(p));
  form.AddCommand(newFormPreviewCmd(p));
  form.AddCommand(newFormValidateCmd(p));
  form.AddCommand(std::move(create));
  form.AddCommand(newFormListCmd(p));
  form.AddCommand(newFormGetCmd(p));
  form.AddCommand(std::move(folder));
}

}  // namespace commands
