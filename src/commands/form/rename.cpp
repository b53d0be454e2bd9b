// `form rename`: only the form's name changes, through the update write, so
// every field stays as it is online.
#include "base/fmt.h"
#include "base/strings.h"
#include "commands/form/edit.h"
#include "commands/root.h"

namespace commands {

std::unique_ptr<cli::Command> newFormRenameCmd(Program& p, std::shared_ptr<formRenameFlags> flags) {
  auto cmd = std::make_unique<cli::Command>("rename <fmId> --name <new_name>", "重命名表单（保留 fmId、字段和已填报数据）");
  // The lambda shares ownership of the flags, which are filled through bindFormRenameFlags before
  // it runs.
  cmd->runE = p.Handler([flags](Env& env, cli::Command&, const cli::Args& args) {
    return runFormRename(env, args.at(0), *flags);
  });
  return cmd;
}

void bindFormRenameFlags(cli::Command& cmd, formRenameFlags& flags) {
  cmd.Flags().String("name", "", "", "新名称", &flags.name);
}

base::Result<void> runFormRename(Env& env, std::string_view fmId, const formRenameFlags& flags) {
  const std::string name(base::TrimSpace(flags.name));
  if (name.empty()) return base::Fail(base::NewError("必须通过 --name 指定非空的新名称"));
  auto client = env.client();
  if (!client) return base::Fail(client.error());
  auto online = fetchFormForEdit(**client, fmId);
  if (!online) return base::Fail(online.error());
  // Compared after trimming, so " A " for a form already called "A" ends here without a write.
  if ((*online)["name"].AsString() == name) {
    env.out << base::Format("✓ 表单 %s 名称已经是 %q，无需修改\n", fmId, name);
    return {};
  }
  // Only Name is set in this spec. The plan is built from it together with the record fetched
  // above, so the fetch has to come first.
  formdsl::FormSpec rename;
  rename.Name = name;
  auto plan = formdsl::BuildUpdatePlan(&rename, *online, false);
  if (!plan) return base::Fail(plan.error());
  // The result of the update is the result of the command; no read-back is done here.
  return formUpdateWithClient(env.out, **client, *plan);
}

}  // namespace commands
