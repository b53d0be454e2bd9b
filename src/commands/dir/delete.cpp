/*
 * Deletes one directory by ID: looks it up in a freshly read tree, refuses it while it has entries
 * below it, asks for --yes, posts the request, and reports success only when a second read no
 * longer finds the ID. The lookup and the emptiness check come before the confirmation, so a run
 * without --yes already reports an unknown, root or non-empty directory.
 */
#include "base/fmt.h"
#include "commands/dir/dir.h"
#include "commands/root.h"

namespace commands {

namespace {

constexpr std::string_view kPhysicalDeleteNote = "注意: 目录删除是物理删除，不进回收站、不可恢复（与页面删除不同）。";

}  // namespace

// ---- dir delete -------------------------------------------------------------

std::unique_ptr<cli::Command> newDirDeleteCmd(Program& p) {
  auto cmd = std::make_unique<cli::Command>("delete <dir_id>", "删除目录");
  cmd->longText =
      "删除空目录（不含子目录和数据集）。\n"
      "目录删除是物理删除：不经过回收站、不可恢复，与 BI 网页端的删除不同。";
  cmd->Flags().Bool("yes", "", false, "确认删除");
  cmd->runE = p.Handler([](Env& env, cli::Command& c, const cli::Args& args) -> base::Result<void> {
    auto client = env.client();
    if (!client) return base::Fail(client.error());
    return dirDeleteWithClient(env, **client, args.at(0), c.GetBool("yes"));
  });
  return cmd;
}

base::Result<void> dirDeleteWithClient(Env& env, dirAPIClient& client, std::string_view dirId, bool yes) {
  auto target = lookupDirTarget(client, dirId, "根目录 %s 不可删除");
  if (!target) return base::Fail(target.error());
  // An entry of any type blocks the delete, while a missing or empty contents array passes.
  // Datasets in the directory need not show up in this tree, so the server can still refuse;
  // dirDeleteFailed words its hint for that case.
  if (const base::json::Array* contents = base::json::GetArray(target->node.AsObject(), "contents");
      contents && !contents->empty())
    return base::Fail(base::Errorf("目录 %s (%s) 下还有 %d 个子目录，请先清空后再删除\n可执行: vexods dir tree 查看子目录",
                                   dirId, target->name, contents->size()));
  if (!yes) {
    // The child count can be the constant 0 because the check above has turned back every
    // directory with entries.
    env.err << "即将删除目录:\n"
            << base::Format("  dirId:    %s\n", dirId) << base::Format("  名称:     %s\n", target->name)
            << base::Format("  父目录:   %s\n", target->parentID) << base::Format("  子目录数: %d\n", 0)
            << kPhysicalDeleteNote << "\n使用 --yes 确认。\n";
    return base::Fail(base::NewError("操作已取消"));
  }

  auto text = client.Do("POST", "/api/oridel/directory/" + std::string(dirId), "");
  if (!text) return base::Fail(dirDeleteFailed(dirId, text.error()));
  if (auto ok = checkDirAPIBody(*text); !ok) return base::Fail(dirDeleteFailed(dirId, ok.error()));

  auto tree = fetchDatasetDirTree(client);
  if (!tree) return base::Fail(base::Errorf("删除请求已提交，但回读目录树失败: %w", tree.error()));
  if (findDatasetDirNode(*tree, dirId))
    return base::Fail(base::Errorf("删除请求已提交，但回读时目录 %s 仍存在", dirId));
  env.out << base::Format("✓ 目录 %s (%s) 已删除\n", dirId, target->name) << kPhysicalDeleteNote << "\n";
  return {};
}

}  // namespace commands
