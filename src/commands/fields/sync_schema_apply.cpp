// `dataset sync-schema apply`: a completed plan checked, proved fresh,
// submitted, waited for and verified. Everything before the submission
// leaves the dataset untouched; every failure after it says that the change
// may already be in effect and asks for a read-back and a new plan instead
// of a second apply.
#include <climits>
#include <cmath>
#include <set>

#include "base/fmt.h"
#include "base/strings.h"
#include "cli/command.h"
#include "commands/dataset/refresh.h"
#include "commands/fields/lookup.h"
#include "commands/fields/sync_schema.h"
#include "commands/root.h"
#include "output/dryrun.h"
#include "taskutil/wait.h"

namespace commands {
namespace {

using base::json::Array;
using base::json::Object;
using base::json::Value;

// Shared by the dry run and the real submission, so the path shown is the path posted to.
std::string changePath(std::string_view dsId) {
  return "/api/oriput/data-source/" + std::string(dsId) + "/change-query/do-change";
}

// The task poll takes its timeout as an int while the flag is 64-bit. Out-of-range values are
// pinned to the nearest limit instead of being cast: with a 32-bit int, 3000000000 becomes
// 2147483647, where a bare cast would wrap to a negative wait.
int clampSeconds(std::int64_t seconds) {
  return seconds > INT_MAX ? INT_MAX : seconds < INT_MIN ? INT_MIN : static_cast<int>(seconds);
}

// The checks of the flags alone, before the plan file is read.
base::Result<void> checkApplyFlags(const syncSchemaApplyFlags& flags) {
  if (flags.plan.empty()) return base::Fail(base::NewError("必须通过 --plan 指定 plan 阶段生成的计划文件"));
  // The flag's default is an empty string, so a mode left out is refused here too. Later code
  // relies on the mode being one of these two: finishSyncSchemaApply has no branch for a third.
  if (flags.mode != kSyncModeSchemaOnly && flags.mode != kSyncModeReset)
    return base::Fail(base::Errorf(
        "--mode 必选且仅支持 schema-only（仅更新数据结构）或 reset（重置数据集），当前值: %q", flags.mode));
  // The reset's wait would end at once with a time-out, after the change
  // was already sent.
  if (flags.mode == kSyncModeReset && flags.timeout <= 0)
    return base::Fail(base::Errorf(
        "--mode reset 需要 --timeout 大于 0（提交后等待数据集更新完成的秒数），当前值: %d", flags.timeout));
  // NaN would compare false with every ratio and switch the gate off.
  if (std::isnan(flags.minMatchRatio)) return base::Fail(base::NewError("--min-match-ratio 必须是数字，当前值: NaN"));
  return {};
}

// Reading and decoding fail under separate messages, with the cause wrapped in each, so a wrong
// path can be told from a badly edited file.
base::Result<syncSchemaPlan> readPlanFile(const std::string& path) {
  auto text = readLocalFile(path);
  if (!text) return base::Fail(base::Errorf("读取计划文件失败: %w", text.error()));
  auto plan = decodeSyncSchemaPlan(*text);
  if (!plan) return base::Fail(base::Errorf("解析计划文件失败: %w", plan.error()));
  return plan;
}

// A new column can be taken by one old field only; `owners` maps each taken
// column to the old name that took it.
using columnOwners = std::map<std::string, std::string, std::less<>>;

}  // namespace

std::unique_ptr<cli::Command> newSyncSchemaApplyCmd(Program& p) {
  // The flag set keeps raw pointers into this struct, and parsing fills it after this function has
  // returned. The handler's captured shared_ptr keeps it alive until the command runs.
  auto flags = std::make_shared<syncSchemaApplyFlags>();
  auto cmd = std::make_unique<cli::Command>("apply <ds_id> --plan <plan.json> --mode <schema-only|reset>",
                                            "校验并提交映射计划，执行 schema 同步");
  cmd->longText =
      "读取 plan 生成的映射计划文件，做安全校验后提交 schema 变更。\n"
      "\n"
      "--mode 必选（与 BI 网页端\"请确认更新方式\"弹窗对应）：\n"
      "  schema-only  仅更新数据结构：不触发覆写数据操作，未关联字段数据将被删除\n"
      "  reset        重置数据集：触发全量覆写数据，并更新数据结构（直连数据集只能用此模式）\n"
      "\n"
      "安全校验（任一不满足即拒绝执行）：\n"
      "  - 计划中每个未关联旧字段必须已填 newFdName 或显式 confirmDrop\n"
      "  - 主键字段不允许删除\n"
      "  - 字段保留比例低于 --min-match-ratio（默认 0.5，防止误配错误的源表）需 --force\n"
      "  - 提交前重新预览源端结构，与计划不一致（计划过期）则拒绝\n"
      "\n"
      "提交后的严格验收：\n"
      "  - 回读失败、数据集状态异常或最终物理字段集合不一致时返回非零\n"
      "  - 校验新增字段、确认删除字段以及保留/改名字段的 fdId 和类型\n"
      "  - rowCount 是延迟元数据快照，不作为数据完整性门禁\n"
      "\n"
      "示例:\n"
      "  vexods dataset sync-schema apply <dsId> --plan plan.json --mode schema-only --dry-run\n"
      "  vexods dataset sync-schema apply <dsId> --plan plan.json --mode schema-only\n"
      "  vexods dataset sync-schema apply <dsId> --plan plan.json --mode reset";
  cli::FlagSet& f = cmd->Flags();
  f.String("plan", "", "", "plan 阶段生成的计划文件路径（必填）", &flags->plan);
  f.String("mode", "", "", "更新方式（必填）: schema-only=仅更新数据结构（不覆写数据）；reset=重置数据集（全量覆写）",
           &flags->mode)
      .Choices({std::string(kSyncModeSchemaOnly), std::string(kSyncModeReset)});
  f.Bool("dry-run", "", false, "仅输出请求体，不执行变更", &flags->dryRun);
  f.Bool("force", "", false, "跳过字段保留比例闸门（确认变化确实很大时使用）", &flags->force);
  f.Float64("min-match-ratio", "", 0.5, "字段保留比例下限（保留字段数/原字段数），低于此值拒绝执行",
            &flags->minMatchRatio);
  f.Int("timeout", "", 300, "等待变更任务完成的超时秒数", &flags->timeout);
  cmd->runE = p.Handler([flags](Env& env, cli::Command&, const cli::Args& args) {
    return runSyncSchemaApply(env, args.at(0), *flags);
  });
  return cmd;
}

// A filled NewFdName wins over ConfirmDrop, the same precedence validateSyncSchemaPlan and
// buildSyncSchemaChangeBody use; the three must agree or the reported counts would differ from
// what is sent. A record with neither is counted in no group, which can only happen on a plan that
// has not passed validation.
syncSchemaPlanCounts countSyncSchemaPlan(const syncSchemaPlan& plan) {
  syncSchemaPlanCounts c;
  c.matched = static_cast<int>(plan.Matched.size());
  for (const syncSchemaUnmapped& u : plan.UnmappedOrig) {
    if (!u.NewFdName.empty())
      ++c.remapped;
    else if (u.ConfirmDrop)
      ++c.confirmedDrops;
  }
  c.added = static_cast<int>(plan.AddedNew.size());
  return c;
}

base::Result<void> validateSyncSchemaPlan(const syncSchemaPlan& plan, std::string_view mode, bool force,
                                          double minMatchRatio) {
  // This is decided by the mode and the source type alone, so it returns before any record is
  // looked at and is not mixed into the collected problems.
  if (mode == kSyncModeSchemaOnly && plan.SourceType == kDirectConnectSourceType)
    return base::Fail(
        base::NewError("直连数据集的模型结构更新只支持 --mode reset（BI 后端限制：直连只能重置数据集）"));

  // Definitions without a name are skipped, so a record can't map to an empty column name. Types
  // are normalised here so that the comparison below is between normal forms on both sides.
  syncSchemaTypeMap newTypes;  // new column name -> its type in normal form, the first definition's
  for (const Object& f : plan.NewFields)
    if (std::string name = base::json::GetString(f, "name"); !name.empty())
      newTypes.try_emplace(std::move(name), normalizeSyncSchemaFieldType(base::json::GetString(f, "fdType")));

  std::vector<std::string> problems;
  columnOwners owners;
  // A record that names a new column: the column must exist and be free.
  auto takeColumn = [&](const std::string& newName, const std::string& oldName) {
    if (!newTypes.contains(newName)) {
      problems.push_back(base::Format("字段 %s 映射到的新列 %q 不在源端最新列中", oldName, newName));
      return false;
    }
    auto [owner, free] = owners.try_emplace(newName, oldName);
    if (!free) {
      problems.push_back(base::Format("新列 %q 被 %s 和 %s 同时映射，一个新列只能关联一个旧字段", newName,
                                      owner->second, oldName));
      return false;
    }
    return true;
  };
  // Matched records are held to the same rules: the file may have been
  // edited, and a record the server can't honour would only show up after
  // the submission, in the verification.
  for (const syncSchemaMatched& m : plan.Matched) {
    if (m.NewFdName.empty()) {
      problems.push_back(base::Format(
          "已关联字段 %s (fdId=%s) 的 newFdName 为空：matched 中的字段必须映射到源端新列；如需删除该字段，请把它移到 "
          "unmappedOrig 并置 confirmDrop: true",
          m.OrigName, m.OrigFdID));
      continue;
    }
    // Passing takeColumn proves that the column is in newTypes, which is what makes dereferencing
    // the find below valid. Dropping this continue would dereference the end iterator for an
    // unknown column.
    if (!takeColumn(m.NewFdName, m.OrigName)) continue;
    const std::string newType = normalizeSyncSchemaFieldType(m.NewType);
    const std::string& columnType = newTypes.find(m.NewFdName)->second;
    // An empty newType in the plan counts as not stated and is accepted; only a stated type that
    // differs is a problem. " string" against "STRING" is equal after normalisation.
    if (!newType.empty() && newType != columnType)
      problems.push_back(base::Format("字段 %s 的 newType %s 与源端新列 %q 的类型 %s 不一致", m.OrigName, newType,
                                      m.NewFdName, columnType));
  }
  for (const syncSchemaUnmapped& u : plan.UnmappedOrig) {
    // The order of the branches matters: a new name settles the record even if confirmDrop is also
    // set, and the primary-key ban applies only to a record that would really be dropped.
    if (!u.NewFdName.empty()) {
      takeColumn(u.NewFdName, u.OrigName);
    } else if (!u.ConfirmDrop) {
      problems.push_back(base::Format(
          "字段 %s (fdId=%s) 未处理：请填 newFdName（改名映射）或置 confirmDrop: true（确认删除）", u.OrigName,
          u.OrigFdID));
    } else if (u.IsPrimaryKey) {
      problems.push_back(
          base::Format("主键字段 %s 不允许删除，请填 newFdName 映射到新列，或先调整主键配置", u.OrigName));
    }
  }
  // Past this point every unmatched record has either a new name or a confirmed drop, so kept
  // fields plus confirmed drops add up to the total used for the ratio.
  if (!problems.empty()) return base::Fail(base::Errorf("计划校验未通过:\n  %s", base::Join(problems, "\n  ")));

  const std::size_t total = plan.Matched.size() + plan.UnmappedOrig.size();
  // A plan with no old fields has nothing to keep, and returning here avoids dividing zero by
  // zero.
  if (total == 0) return {};
  const syncSchemaPlanCounts counts = countSyncSchemaPlan(plan);
  const int kept = counts.matched + counts.remapped;
  const double ratio = static_cast<double>(kept) / static_cast<double>(total);
  // With 3 matched, 1 remapped and 6 dropped fields, 4 of 10 are kept: 0.4 is below the default
  // 0.5 and is refused without --force. The comparison is strict, so exactly 5 of 10 passes. Added
  // columns play no part in the ratio.
  if (ratio < minMatchRatio && !force)
    return base::Fail(base::Errorf(
        "字段保留比例 %.0f%% 低于阈值 %.0f%%（%d/%d 个旧字段保留），变化过大，疑似源表/SQL 配置错误。\n"
        "确认无误后可加 --force 强制执行",
        ratio * 100, minMatchRatio * 100, kept, total));
  return {};
}

// Turns the plan into the request without contacting the server, so the dry run and the real
// submission use the same body. It expects a plan that passed validateSyncSchemaPlan, since it
// doesn't check the mappings again, except for the form link and the primary key.
base::Result<Object> buildSyncSchemaChangeBody(const syncSchemaPlan& plan, std::string_view mode) {
  Array assoc;
  std::map<std::string, std::string, std::less<>> keyMapping;  // old name -> new name
  for (const syncSchemaMatched& m : plan.Matched) {
    assoc.emplace_back(Object{{"origFdId", m.OrigFdID}, {"origName", m.OrigName}, {"newFdName", m.NewFdName}});
    keyMapping.insert_or_assign(m.OrigName, m.NewFdName);
  }
  for (const syncSchemaUnmapped& u : plan.UnmappedOrig) {
    Object a{{"origFdId", u.OrigFdID}, {"origName", u.OrigName}};
    // A dropped field still gets an assoc entry, only without newFdName; that absence is what asks
    // for its deletion. It also stays out of keyMapping, so a key column that would be dropped is
    // caught below.
    if (!u.NewFdName.empty()) {
      a.emplace("newFdName", u.NewFdName);
      keyMapping.insert_or_assign(u.OrigName, u.NewFdName);
    }
    assoc.emplace_back(std::move(a));
  }

  Object body;
  body.emplace("assoc", std::move(assoc));
  body.emplace("newFields", Array(plan.NewFields.begin(), plan.NewFields.end()));
  body.emplace("acId", plan.AcID);
  body.emplace("onlySynchronizeSchema", mode == kSyncModeSchemaOnly);
  // Just one of the two query members is sent, chosen by the display type. A form-backed plan
  // can't go out without its tableId, while tableQuery is present in the body even when the plan
  // holds none.
  if (plan.DisplayType == kVexoFormDisplayType) {
    if (!plan.VexoFormQuery || base::json::GetString(*plan.VexoFormQuery, "tableId").empty())
      return base::Fail(base::NewError("VEXO_FORM 计划缺少 vexoFormQuery.tableId，无法提交 change-query"));
    body.emplace("vexoFormQuery", *plan.VexoFormQuery);
  } else {
    body.emplace("tableQuery", plan.TableQuery ? Value(*plan.TableQuery) : Value());
  }
  if (!plan.DisplayType.empty()) body.emplace("displayType", plan.DisplayType);
  if (!plan.PrimaryKeyColumns.empty()) {
    Array keys;
    // The plan lists key columns by their old names, but the request needs the new ones: a key of
    // "id" with "id" mapped to "order_id" is sent as "order_id". The key's column order is kept.
    // This lookup goes by name and doesn't depend on the records' isPrimaryKey marks, so it
    // refuses a dropped key column even where that mark is false.
    for (const std::string& column : plan.PrimaryKeyColumns) {
      auto it = keyMapping.find(column);
      if (it == keyMapping.end())
        return base::Fail(base::Errorf(
            "主键列 %q 在映射后不存在（被删除或未映射），不允许提交；请修正计划中该字段的映射", column));
      keys.emplace_back(it->second);
    }
    body.emplace("keyColumns", std::move(keys));
  }
  return body;
}

// Used for failures after the server has answered the submission. The original error stays wrapped
// inside, so the cause is still available to the caller.
base::Error postSubmissionSyncSchemaError(std::string_view dsId, std::string_view reason, const base::Error& err) {
  return base::Errorf(
      "schema 变更已提交，但%s；远端可能已部分或全部生效，请先执行 vexods dataset fields %s 回读，确认现状后再生成新 "
      "plan，不要直接重试 apply: %w",
      reason, dsId, err);
}

// A finished wait alone is not success: the result is printed only once the dataset read back
// agrees with the plan.
base::Result<void> completeSyncSchemaApply(Env& env, clifetch::APIClient& client, const syncSchemaPlan& plan) {
  auto verified = verifySyncSchemaApplyResult(client, plan);
  if (!verified) return base::Fail(postSubmissionSyncSchemaError(plan.DsID, "后置验收失败", verified.error()));
  printSyncSchemaApplyResult(env.out, plan, *verified);
  return {};
}

base::Result<void> finishSyncSchemaApply(Env& env, clifetch::APIClient& client, const syncSchemaPlan& plan,
                                         std::string_view mode, std::string_view taskId,
                                         std::int64_t timeoutSeconds) {
  // The two modes wait on different things: schema-only polls the task named in the response,
  // reset watches the dataset's own status and ignores the task ID. Schema-only without a task ID
  // has nothing to poll and goes straight to the verification, which then decides the outcome.
  if (mode == kSyncModeSchemaOnly && !taskId.empty()) {
    env.err << "等待结构更新任务完成...\n";
    auto done = taskutil::pollTaskResultWithTimeout(client, taskId, clampSeconds(timeoutSeconds), env.flags.verbose,
                                                    env.err, env.clock);
    if (!done) return base::Fail(postSubmissionSyncSchemaError(plan.DsID, "结构更新任务等待失败", done.error()));
  } else if (mode == kSyncModeReset) {
    if (auto done = waitForDsStatusComplete(env, client, plan.DsID, timeoutSeconds); !done)
      return base::Fail(postSubmissionSyncSchemaError(plan.DsID, "数据集更新等待失败", done.error()));
  }
  return completeSyncSchemaApply(env, client, plan);
}

base::Result<void> runSyncSchemaApply(Env& env, std::string_view dsId, const syncSchemaApplyFlags& flags) {
  if (auto ok = checkApplyFlags(flags); !ok) return ok;
  auto plan = readPlanFile(flags.plan);
  if (!plan) return base::Fail(plan.error());
  // Field IDs in the plan belong to one dataset, so a plan made for another must be stopped before
  // its mappings are used with this ID.
  if (plan->DsID != dsId)
    return base::Fail(base::Errorf("计划文件属于数据集 %s，与参数 %s 不一致", plan->DsID, dsId));
  if (auto ok = validateSyncSchemaPlan(*plan, flags.mode, flags.force, flags.minMatchRatio); !ok) return ok;
  auto body = buildSyncSchemaChangeBody(*plan, flags.mode);
  if (!body) return base::Fail(body.error());

  // Leaves before a client is created, so a dry run sends nothing and needs only the plan file.
  // The flag, plan and body checks have already run, but freshness has not been checked.
  if (flags.dryRun) {
    const syncSchemaPlanCounts counts = countSyncSchemaPlan(*plan);
    const Object target{{"dsId", std::string(dsId)},        {"mode", flags.mode},
                        {"matched", counts.matched},        {"remapped", counts.remapped},
                        {"confirmedDrops", counts.confirmedDrops}, {"added", counts.added}};
    return output::writeDryRunPlan(env.out, "dataset sync-schema apply", Value(target),
                                   {{"POST", changePath(dsId), Value(*body)}},
                                   {"schema-only=仅更新数据结构（不覆写数据）；reset=重置数据集（全量覆写）",
                                    "assoc 中无 newFdName 的旧字段将被删除，其下游卡片引用会失效",
                                    "真实执行前会重新预览源端结构校验计划是否过期"});
  }

  auto client = env.client();
  if (!client) return base::Fail(client.error());
  // Runs as the last check before the POST, keeping the time in which the dataset or its source
  // could still change unnoticed short. A stale plan ends here with nothing written.
  if (auto fresh = verifySyncSchemaPlanFreshness(env, **client, *plan); !fresh) return fresh;

  const std::string bodyText = base::json::WriteCompact(Value(*body));
  if (env.flags.verbose) env.err << base::Format("请求体: %s\n", bodyText);
  env.err << base::Format("正在提交 schema 变更 (mode=%s)...\n", flags.mode);
  auto response = (*client)->Do("POST", changePath(dsId), bodyText);
  // A failed request doesn't prove that the change was not received, as the connection may break
  // after the server got it. The message therefore asks for a read-back, not a retry.
  if (!response)
    return base::Fail(base::Errorf(
        "schema 变更提交请求失败，无法确认远端是否已接收；请先执行 vexods dataset fields %s 回读并重新生成 plan，"
        "不要直接重试 apply: %w",
        dsId, response.error()));

  // Stays empty for reset, which doesn't need it, and for a schema-only response that can't be
  // decoded. The latter is not reported as a failure here, because the change has already been
  // submitted; the verification still follows.
  std::string taskId;
  if (flags.mode == kSyncModeSchemaOnly)
    if (auto decoded = base::json::unwrapJSON(*response))
      taskId = base::json::GetString(base::json::payloadOf(*decoded).AsObject(), "taskId");
  return finishSyncSchemaApply(env, **client, *plan, flags.mode, taskId, flags.timeout);
}

}  // namespace commands
