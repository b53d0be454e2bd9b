/*
 * Deletes datasets one at a time by POST, for a single ID or for a list. Both handlers refuse to
 * go on without --yes before a client is obtained, and both pass a failed request through the same
 * dependency hint. The single form first looks up what still refers to the dataset and warns; the
 * batch form skips that lookup, offers a dry run, and carries on after a failure so that it can
 * report every outcome.
 */
#include "base/fmt.h"
#include "base/strings.h"
#include "cli/args.h"
#include "clifetch/classify.h"
#include "commands/dataset/housekeeping.h"
#include "commands/dataset/shared.h"
#include "commands/fields/lookup.h"
#include "commands/root.h"
#include "commands/validators.h"
#include "output/dryrun.h"

namespace commands {

using base::json::Value;

namespace {

std::string deletePath(std::string_view dsId) { return "/api/oridel/data-source/" + std::string(dsId); }

base::Error cancelled() { return base::NewError("操作已取消"); }

}  // namespace

// ---- dataset delete ---------------------------------------------------------

std::unique_ptr<cli::Command> newDatasetDeleteCmd(Program& p) {
  auto cmd = std::make_unique<cli::Command>("delete <ds_id>", "删除数据集");
  cmd->Flags().Bool("yes", "", false, "确认删除");
  cmd->runE = p.Handler([](Env& env, cli::Command& c, const cli::Args& args) {
    return runDatasetDelete(env, args.at(0), c.GetBool("yes"));
  });
  return cmd;
}

// Members of the payload that are not objects are skipped, and kinds with a total of zero give no
// entry. A member "card" with "unReadableCnt" 2 and three elements in "readable" gives "card: 5".
std::vector<std::string> datasetAssociationEntries(const Value& payload) {
  std::vector<std::string> entries;
  for (const auto& [kind, v] : payload.AsObject()) {
    if (!v.IsObject()) continue;
    // References the account cannot read arrive as a bare number, the readable ones as a list, so
    // the total needs both.
    std::int64_t count = wholeNumber(v["unReadableCnt"].AsNumber());
    if (const base::json::Array* readable = base::json::GetArray(v.AsObject(), "readable"))
      count += static_cast<std::int64_t>(readable->size());
    if (count > 0) entries.push_back(base::Format("%s: %d", kind, count));
  }
  return entries;
}

// Best effort: a failed request or an undecodable answer returns silently, and the deletion goes
// ahead without a warning.
void warnDatasetAssociations(Env& env, clifetch::APIClient& client, std::string_view dsId) {
  auto text = client.Do("GET", datasetPath(dsId, "/associations"), "");
  if (!text) return;
  auto decoded = base::json::unwrapJSON(*text);
  if (!decoded) return;
  std::vector<std::string> entries = datasetAssociationEntries(base::json::payloadOf(*decoded));
  if (entries.empty()) return;
  env.err << base::Format("⚠ 该数据集仍有关联引用（%s），删除后相关资源中的引用将失效\n", base::Join(entries, ", "));
}

// Other errors come back unchanged. A match on either the status or the wording is enough, and the
// hint then lists one lookup command per ID. The hinted error is built from text alone, so a
// caller that needs the business status must examine the error before this call.
base::Error wrapDatasetDeleteDependencyErr(const base::Error& err, const std::vector<std::string>& dsIds) {
  const std::string text = err.Text();
  if (!clifetch::HasBusinessStatus(err, 6001) && text.find("存在依赖") == std::string::npos &&
      text.find("无法删除") == std::string::npos)
    return err;
  std::string hinted = text + "\n提示: 需先处理下游依赖（卡片/ETL/离线开发任务）后才能删除。查看血缘依赖:";
  for (const std::string& id : dsIds)
    hinted += base::Format("\n  vexocli ds get %s   # 看输出中「血缘关系 → 下游资源」部分", id);
  return base::NewError(std::move(hinted));
}

base::Result<void> runDatasetDelete(Env& env, std::string_view dsId, bool yes) {
  if (!yes) {
    env.err << base::Format("警告: 即将删除数据集 %s，此操作不可逆。使用 --yes 确认。\n", dsId);
    return base::Fail(cancelled());
  }
  auto client = env.client();
  if (!client) return base::Fail(client.error());
  // Must precede the deletion, while the references can still be looked up; it informs and does
  // not stop the command.
  warnDatasetAssociations(env, **client, dsId);
  if (auto deleted = (*client)->Do("POST", deletePath(dsId), ""); !deleted)
    return base::Fail(
        wrapDatasetDeleteDependencyErr(base::Errorf("删除失败: %w", deleted.error()), {std::string(dsId)}));
  env.out << base::Format("✓ 数据集 %s 已删除\n", dsId);
  return {};
}

// ---- dataset batch-delete ---------------------------------------------------

std::unique_ptr<cli::Command> newDatasetBatchDeleteCmd(Program& p, std::shared_ptr<datasetBatchDeleteFlags> flags) {
  auto cmd = std::make_unique<cli::Command>("batch-delete --ids <ds_id1,ds_id2,...>", "批量删除数据集");
  // "--yes false" leaves "false" behind as an argument: refused here rather
  // than ignored while --yes confirms.
  cmd->args = cli::NoArgs();
  cmd->runE = p.Handler([flags](Env& env, cli::Command& c, const cli::Args&) {
    return runDatasetBatchDelete(env, *flags, c.GetBool("yes"));
  });
  return cmd;
}

void bindDatasetBatchDeleteFlags(cli::Command& cmd, datasetBatchDeleteFlags& flags) {
  cli::FlagSet& f = cmd.Flags();
  f.StringList("ids", "", {}, "数据集 ID 列表（逗号分隔）", &flags.ids);
  f.Bool("yes", "", false, "确认删除");
  f.Bool("dry-run", "", false, "仅输出计划和请求体，不执行删除", &flags.dryRun);
}

base::Result<void> runDatasetBatchDelete(Env& env, const datasetBatchDeleteFlags& flags, bool yes) {
  if (flags.ids.empty()) return base::Fail(base::NewError("必须通过 --ids 指定数据集 ID 列表"));
  // Checks the whole list before the first request, so a malformed third ID cannot leave the first
  // two already deleted.
  for (const std::string& id : flags.ids)
    if (auto ok = validateURLPathID("dsId", id); !ok) return ok;

  // Comes before the --yes test and the client, so a plan needs neither confirmation nor a
  // connection. It shows the same paths, in the same order, as the real run.
  if (flags.dryRun) {
    base::json::Array ids(flags.ids.begin(), flags.ids.end());
    std::vector<output::dryRunRequest> requests;
    for (const std::string& id : flags.ids) requests.push_back({"POST", deletePath(id), std::nullopt});
    return output::writeDryRunPlan(env.out, "dataset batch-delete", Value(base::json::Object{{"dsIds", ids}}),
                                   requests, {"dry-run 不会删除数据集，真实执行仍需 --yes"});
  }
  if (!yes) {
    env.err << base::Format("警告: 即将删除 %d 个数据集，此操作不可逆。使用 --yes 确认。\n", flags.ids.size());
    return base::Fail(cancelled());
  }

  auto client = env.client();
  if (!client) return base::Fail(client.error());
  std::vector<std::string> failed;
  for (const std::string& id : flags.ids) {
    // A failure is printed and recorded, and the loop goes on with the remaining IDs; nothing is
    // rolled back.
    if (auto deleted = (*client)->Do("POST", deletePath(id), ""); !deleted) {
      env.err << base::Format("✗ %s: %v\n", id, wrapDatasetDeleteDependencyErr(deleted.error(), {id}));
      failed.push_back(id);
      continue;
    }
    env.out << base::Format("✓ 数据集 %s 已删除\n", id);
  }
  // Each ID adds at most one entry to the failed list, so the unsigned subtraction cannot wrap.
  // With five IDs and two failures it gives 3, and the command still returns an error although
  // three datasets are gone.
  const std::size_t deleted = flags.ids.size() - failed.size();
  if (!failed.empty())
    return base::Fail(base::Errorf(
        "批量删除: 成功 %d 个，失败 %d 个 (%s)，失败原因见上方逐条输出；成功项已真实删除，重试时只传失败的 id", deleted,
        failed.size(), base::Join(failed, ", ")));
  env.out << base::Format("✓ %d 个数据集已删除\n", deleted);
  return {};
}

}  // namespace commands
