/*
 * Renames a directory in place: finds it by ID, posts the new name together with its present
 * parent, then reads the tree again and checks both. The parent from the first read is used twice,
 * in the request body and as the value the read-back must match. A directory that already has the
 * wanted name ends the run as a success without a write.
 */
#include "base/fmt.h"
#include "base/strings.h"
#include "biurl/biurl.h"
#include "commands/dataset/links.h"
#include "commands/dir/dir.h"
#include "commands/root.h"

namespace commands {

// ---- dir rename -------------------------------------------------------------

std::unique_ptr<cli::Command> newDirRenameCmd(Program& p) {
  auto flags = std::make_shared<dirRenameFlags>();
  auto cmd = std::make_unique<cli::Command>("rename <dir_id> --name <new_name>", "重命名目录");
  cmd->longText =
      "原地重命名目录，目录 ID 和目录内容保持不变。\n"
      "服务端的重命名与移动是同一个接口，parentDirId 为必填（缺省会返回 500 错误）；\n"
      "本命令会先读取目录当前的父目录并一并提交，因此重命名不会移动目录。";
  cmd->Flags().String("name", "", "", "新名称", &flags->name);
  cmd->runE = p.Handler([flags](Env& env, cli::Command&, const cli::Args& args) -> base::Result<void> {
    if (base::TrimSpace(flags->name).empty())
      return base::Fail(base::NewError("必须通过 --name 指定非空的新名称"));
    auto client = env.client();
    if (!client) return base::Fail(client.error());
    // Unlike create, this passes on the trimmed name, so "  Sales " is sent, and later compared,
    // as "Sales".
    return dirRenameWithClient(env, **client, args.at(0), base::TrimSpace(flags->name));
  });
  return cmd;
}

base::Result<void> dirRenameWithClient(Env& env, dirAPIClient& client, std::string_view dirId,
                                       std::string_view newName) {
  auto target = lookupDirTarget(client, dirId, "根目录 %s 不可重命名");
  if (!target) return base::Fail(target.error());
  const std::string& parent = target->parentID;
  // Tested before the name comparison, so a directory without a known parent is refused even when
  // its name would not change.
  if (parent.empty())
    return base::Fail(base::Errorf(
        "无法确定目录 %s 的父目录，重命名接口要求 parentDirId 必填；请先用 vexods dir tree 确认该目录的位置", dirId));
  // The comparison is exact: going from "sales" to "Sales" still sends a request.
  if (target->name == newName) {
    env.out << base::Format("✓ 目录 %s 名称已经是 %q，无需修改\n", dirId, newName);
    return {};
  }

  // Rename and move are one endpoint: the current parent goes along, so the
  // directory stays where it is.
  base::json::Object body{{"dirType", "DATA_SET"}, {"name", newName}, {"parentDirId", parent}};
  auto text = client.Do("POST", "/api/oriput/directory/" + std::string(dirId), base::json::WriteCompact(body));
  if (!text) return base::Fail(base::Errorf("重命名目录失败: %w", text.error()));
  if (auto ok = checkDirAPIBody(*text); !ok) return base::Fail(base::Errorf("重命名目录失败: %w", ok.error()));

  // From here on the server has accepted the request, so the errors say it was submitted: the
  // rename may be in effect, and nothing is undone.
  auto tree = fetchDatasetDirTree(client);
  if (!tree) return base::Fail(base::Errorf("重命名请求已提交，但回读目录树失败: %w", tree.error()));
  auto found = findDatasetDirNode(*tree, dirId);
  if (!found) return base::Fail(base::Errorf("重命名请求已提交，但回读时目录 %s 不存在", dirId));
  if (const std::string& readName = (*found->node)["name"].AsString(); readName != newName)
    return base::Fail(base::Errorf("重命名请求已提交，但回读名称为 %q，期望 %q", readName, newName));
  // The expected parent dates from before the request, so a move made by someone else between the
  // two reads is reported here as well.
  if (found->parentID != parent)
    return base::Fail(base::Errorf("重命名请求已提交，但目录被挪走了：父目录由 %s 变为 %s", parent, found->parentID));

  env.out << base::Format("✓ 目录 %s 已从 %q 重命名为 %q（父目录 %s 未变）\n", dirId, target->name, newName, parent);
  printDatasetDirLocation(env.out, nullptr, biurl::BaseURL(&client), dirId, dirPathInTree(*tree, dirId));
  return {};
}

}  // namespace commands
