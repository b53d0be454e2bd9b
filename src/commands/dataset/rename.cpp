/*
 * Renames a dataset through a single POST and then prints where to find it. The command shares its
 * flags object with the handler, which bindDatasetRenameFlags must have tied to --name for the
 * typed value to arrive. No location is printed unless the request succeeded.
 */
#include "base/fmt.h"
#include "base/strings.h"
#include "biurl/biurl.h"
#include "commands/dataset/housekeeping.h"
#include "commands/dataset/links.h"
#include "commands/root.h"

namespace commands {

// ---- dataset rename ---------------------------------------------------------

std::unique_ptr<cli::Command> newDatasetRenameCmd(Program& p, std::shared_ptr<datasetRenameFlags> flags) {
  auto cmd = std::make_unique<cli::Command>("rename <ds_id> --name <new_name>", "重命名数据集");
  // The lambda copies the shared pointer, keeping the flags alive until the command runs.
  cmd->runE = p.Handler([flags](Env& env, cli::Command&, const cli::Args& args) {
    return runDatasetRename(env, args.at(0), *flags);
  });
  return cmd;
}

void bindDatasetRenameFlags(cli::Command& cmd, datasetRenameFlags& flags) {
  cmd.Flags().String("name", "", "", "新名称", &flags.name);
}

base::Result<void> runDatasetRename(Env& env, std::string_view dsId, const datasetRenameFlags& flags) {
  // A name of blanks alone would give the dataset an invisible name; the
  // name itself is sent as typed.
  if (base::TrimSpace(flags.name).empty()) return base::Fail(base::NewError("必须通过 --name 指定新名称"));
  // Obtained only after the name check, so a blank name is reported without needing a client.
  auto client = env.client();
  if (!client) return base::Fail(client.error());
  base::json::Object body{{"dsId", dsId}, {"name", flags.name}};
  auto text = (*client)->Do("POST", "/api/data-source/rename", base::json::WriteCompact(body));
  if (!text) return base::Fail(base::Errorf("重命名失败: %w", text.error()));
  // %q puts the name in quotes, making leading or trailing blanks visible, since they are sent
  // untrimmed.
  env.out << base::Format("✓ 数据集 %s 已重命名为 %q\n", dsId, flags.name);
  printDatasetLocation(env.out, **client, biurl::BaseURL(client->get()), dsId);
  return {};
}

}  // namespace commands
