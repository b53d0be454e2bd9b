/*
 * Moves one dataset, or a list of them, into a target directory with one POST per dataset. Both
 * commands check their flags and then the target directory before the first write, and print the
 * resulting location at the end. The single move stops at its first error, while the batch carries
 * on past failed moves and sums them up in one final error.
 */
#include "base/fmt.h"
#include "base/strings.h"
#include "biurl/biurl.h"
#include "cli/args.h"
#include "commands/dataset/dirtree.h"
#include "commands/dataset/housekeeping.h"
#include "commands/dataset/links.h"
#include "commands/fields/lookup.h"
#include "commands/root.h"
#include "commands/validators.h"

namespace commands {

namespace {

// Shared by both commands, so that a missing --dir-id reads the same in each.
constexpr std::string_view kNoDirID = "必须通过 --dir-id 指定目标目录 ID";

// POST /api/data-source/<dsId>/move into `dirId`.
base::Result<std::string> moveDataset(clifetch::APIClient& client, std::string_view dsId, std::string_view dirId) {
  base::json::Object body{{"parentDirId", dirId}};
  return client.Do("POST", datasetPath(dsId, "/move"), base::json::WriteCompact(body));
}

}  // namespace

// ---- dataset move -----------------------------------------------------------

std::unique_ptr<cli::Command> newDatasetMoveCmd(Program& p, std::shared_ptr<datasetMoveFlags> flags) {
  auto cmd = std::make_unique<cli::Command>("move <ds_id> --dir-id <parent_dir_id>", "移动数据集到指定目录");
  cmd->runE = p.Handler([flags](Env& env, cli::Command&, const cli::Args& args) {
    return runDatasetMove(env, args.at(0), *flags);
  });
  return cmd;
}

void bindDatasetMoveFlags(cli::Command& cmd, datasetMoveFlags& flags) {
  cmd.Flags().String("dir-id", "d", "", "目标目录 ID", &flags.dirId);
}

base::Result<void> runDatasetMove(Env& env, std::string_view dsId, const datasetMoveFlags& flags) {
  // Tested before the client is created, so a forgotten flag fails without any request.
  if (flags.dirId.empty()) return base::Fail(base::NewError(std::string(kNoDirID)));
  auto client = env.client();
  if (!client) return base::Fail(client.error());
  // A rejected directory ends the command here, while the dataset is still where it was.
  if (auto ok = validateDatasetDirID(env, **client, flags.dirId); !ok) return ok;
  if (auto moved = moveDataset(**client, dsId, flags.dirId); !moved)
    return base::Fail(base::Errorf("移动失败: %w", moved.error()));
  env.out << base::Format("✓ 数据集 %s 已移动到目录 %s\n", dsId, flags.dirId);
  // The path is read back after the move, so it shows where the server now has the dataset. A
  // failed read changes only the printed line, not the success of the move.
  printDatasetLocation(env.out, **client, biurl::BaseURL(client->get()), dsId);
  return {};
}

// ---- dataset batch-move -----------------------------------------------------

std::unique_ptr<cli::Command> newDatasetBatchMoveCmd(Program& p, std::shared_ptr<datasetBatchMoveFlags> flags) {
  auto cmd = std::make_unique<cli::Command>("batch-move --ids <ds_id1,ds_id2,...> --dir-id <parent_dir_id>",
                                            "批量移动数据集");
  cmd->args = cli::NoArgs();
  cmd->runE = p.Handler(
      [flags](Env& env, cli::Command&, const cli::Args&) { return runDatasetBatchMove(env, *flags); });
  return cmd;
}

void bindDatasetBatchMoveFlags(cli::Command& cmd, datasetBatchMoveFlags& flags) {
  cli::FlagSet& f = cmd.Flags();
  f.StringList("ids", "", {}, "数据集 ID 列表（逗号分隔）", &flags.ids);
  f.String("dir-id", "d", "", "目标目录 ID", &flags.dirId);
}

base::Result<void> runDatasetBatchMove(Env& env, const datasetBatchMoveFlags& flags) {
  if (flags.ids.empty()) return base::Fail(base::NewError("必须通过 --ids 指定数据集 ID 列表"));
  // The whole list is checked before anything is sent, so a malformed ID at the end can't leave
  // the earlier ones already moved.
  for (const std::string& id : flags.ids)
    if (auto ok = validateURLPathID("dsId", id); !ok) return ok;
  if (flags.dirId.empty()) return base::Fail(base::NewError(std::string(kNoDirID)));
  auto client = env.client();
  if (!client) return base::Fail(client.error());
  if (auto ok = validateDatasetDirID(env, **client, flags.dirId); !ok) return ok;

  // Every ID is tried, duplicates included; the summary names the failed
  // ones so that only they are retried.
  std::vector<std::string> failed;
  for (const std::string& id : flags.ids) {
    if (auto moved = moveDataset(**client, id, flags.dirId); !moved) {
      // Failures go to the error stream as they happen, which keeps the normal output to completed
      // moves.
      env.err << base::Format("✗ %s: %v\n", id, moved.error());
      failed.push_back(id);
      continue;
    }
    env.out << base::Format("✓ 数据集 %s 已移动到目录 %s\n", id, flags.dirId);
  }
  // Counts attempts, not distinct datasets: for the IDs a, a, b with only b failing, this is 3 - 1
  // = 2.
  const std::size_t moved = flags.ids.size() - failed.size();
  // One failure is enough to fail the command, even though the other moves stay in effect; the
  // location lines are then left out.
  if (!failed.empty())
    return base::Fail(base::Errorf(
        "批量移动: 成功 %d 个，失败 %d 个 (%s)，失败原因见上方逐条输出；成功项已真实移动，重试时只传失败的 id", moved,
        failed.size(), base::Join(failed, ", ")));
  env.out << base::Format("✓ %d 个数据集已移动到目录 %s\n", moved, flags.dirId);
  // All datasets share one target, so its location is printed once; the empty known path makes the
  // function look it up in the tree.
  printDatasetDirLocation(env.out, client->get(), biurl::BaseURL(client->get()), flags.dirId, "");
  return {};
}

}  // namespace commands
