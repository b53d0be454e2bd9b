/*
 * Creates the dir group, attaches its subcommands, and holds the lookup and the error texts that
 * rename and delete share. The group must already hang under the root when registerDir runs, since
 * it is found there by name and used at once.
 */
#include "commands/dir/dir.h"

#include "base/fmt.h"
#include "commands/root.h"

namespace commands {

// ---- the group and its registration ---------------------------------------

std::unique_ptr<cli::Command> newDirCmd() {
  auto group = std::make_unique<cli::Command>("dir", "目录管理");
  group->longText = "管理数据集目录结构，包括查看目录树、创建/重命名/删除目录";
  return group;
}

void registerDir(Program& p) {
  cli::Command& group = *p.root->FindChild("dir");
  group.AddCommand(newDirTreeCmd(p));
  group.AddCommand(newDirCreateCmd(p));
  group.AddCommand(newDirRenameCmd(p));
  group.AddCommand(newDirDeleteCmd(p));
}

// ---- what rename and delete share -----------------------------------------

base::Error dirNotFoundError(std::string_view dirId) {
  return base::Errorf(
      "目录 %s 不在当前账号的数据集(DATA_SET)目录树中，常见原因:\n"
      "  - 目录 ID 拼写错误或目录已被删除\n"
      "  - 当前账号对该目录无权限\n"
      "  - 误用了其他资源树（页面/ETL/工作流等）的目录 ID，各资源树目录 ID 不通用\n"
      "可执行: vexods dir tree 查看有效目录 ID",
      dirId);
}

base::Error dirNotADirectoryError(std::string_view dirId, std::string_view nodeName) {
  return base::Errorf(
      "目标 ID %s 是数据集（%s）而非目录，本命令只处理目录\n"
      "可执行: vexods dir tree 查看目录结构（📁 为目录，📊 为数据集）",
      dirId, nodeName);
}

// Serves both a failed request and a response body that reports an error. The cause stays wrapped,
// and the ID is repeated in the suggested command so it can be run as printed.
base::Error dirDeleteFailed(std::string_view dirId, const base::Error& cause) {
  return base::Errorf(
      "删除目录失败（目录必须为空且有删除权限）: %w\n"
      "目录内如有数据集也会被服务端拒绝，但它们不在 dir tree 里。\n"
      "可执行: vexods dataset list --dir-id %s 查看目录内的数据集",
      cause, dirId);
}

base::Result<dirTarget> lookupDirTarget(dirAPIClient& client, std::string_view dirId, std::string_view rootRefusal) {
  auto tree = fetchDatasetDirTree(client);
  if (!tree) return base::Fail(tree.error());
  auto found = findDatasetDirNode(*tree, dirId);
  if (!found) return base::Fail(dirNotFoundError(dirId));
  // The root is refused before its type is looked at, so its ID gets the caller's own wording,
  // whose single %s takes the ID.
  if (found->isRoot) return base::Fail(base::Errorf(rootRefusal, dirId));
  // Braced initialisers are evaluated left to right; moving parentID out does not touch the node,
  // so the name can still be read after it.
  dirTarget t{*found->node, std::move(found->parentID), (*found->node)["name"].AsString()};
  // As the target-directory check does: only "DIRECTORY" is a directory; a
  // node without a type is taken for a dataset.
  if (t.node["type"].AsString() != "DIRECTORY") return base::Fail(dirNotADirectoryError(dirId, t.name));
  return t;
}

}  // namespace commands
