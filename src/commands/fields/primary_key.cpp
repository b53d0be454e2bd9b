/*
 * Sets or clears a dataset's deduplication key through an asynchronous server task and confirms
 * the outcome. Both handlers go through runPrimaryKeyCommand into runDatasetPrimaryKeyChangeWith,
 * which takes the client, waiter and streams as parameters. That function first has
 * prepareDatasetPrimaryKeyChange read the current key and check the wanted one, then stops early
 * for a dry run or an unchanged key. Otherwise it posts the change, waits for the task and reads
 * the dataset again; success is reported only when the key read back equals the wanted one.
 */
#include "commands/fields/primary_key.h"

#include <algorithm>
#include <climits>
#include <set>

#include "base/fmt.h"
#include "base/strings.h"
#include "commands/dataset/dataset.h"
#include "commands/dataset/dedup_warning.h"
#include "commands/env.h"
#include "commands/fields/lookup.h"
#include "commands/root.h"
#include "commands/validators.h"
#include "output/dryrun.h"

namespace commands {

using base::json::Value;

namespace {

std::string changePath(std::string_view dsId) { return datasetPath(dsId, "/change-table-primary-key"); }

// "[a, b]" in the result lines.
std::string keyListText(const std::vector<std::string>& keys) {
  return "[" + base::Join(keys, ", ") + "]";
}

// "[a b]", the default text form of a list, in the read-back message.
std::string keyListValue(const std::vector<std::string>& keys) {
  return "[" + base::Join(keys, " ") + "]";
}

Value keyArray(const std::vector<std::string>& keys) {
  base::json::Array a;
  for (const std::string& k : keys) a.emplace_back(k);
  return Value(std::move(a));
}

void writeKeyList(base::json::Writer& w, const std::vector<std::string>& keys) {
  w.BeginArray();
  for (const std::string& k : keys) w.String(k);
  w.EndArray();
}

// The trimmed names of the physical columns of "columns"; computed and
// grouping columns, and everything under "virtualColumns", are left out.
std::vector<std::string> physicalColumnNames(const Value& detail) {
  std::vector<std::string> names;
  for (const Value& column : detail["columns"].AsArray()) {
    if (!column.IsObject()) continue;
    // Names are trimmed here and in normalizePrimaryKeyColumns, so surrounding blanks on either
    // side do not upset the exact comparison in prepareDatasetPrimaryKeyChange.
    const std::string_view name = base::TrimSpace(column["name"].AsString());
    if (name.empty()) continue;
    if (fieldSourceClass(column, false) == kPhysicalField) names.emplace_back(name);
  }
  return names;
}

// The framework reads --timeout as a 64-bit number; the waiter takes an int.
int timeoutSeconds(std::int64_t timeout) {
  // Clamping before the cast keeps a huge value huge: with a 32-bit int, 3000000000 becomes
  // 2147483647 instead of wrapping to a negative number.
  return static_cast<int>(std::clamp<std::int64_t>(timeout, INT_MIN, INT_MAX));
}

// The handlers' part: a client, and WaitForTask reporting on standard
// output with the program's clock.
base::Result<void> runPrimaryKeyCommand(Env& env, std::string_view dsId, std::string_view operation,
                                        const std::vector<std::string>& columns, std::int64_t timeout,
                                        bool dryRun) {
  auto client = env.client();
  if (!client) return base::Fail(client.error());
  // The closure holds `env` by reference. That works because the waiter is called only within the
  // call below, while `env` is still alive; it must not be stored beyond that.
  primaryKeyTaskWaiter wait = [&env](clifetch::APIClient& c, std::string_view id, int seconds, int interval,
                                     bool verbose, const taskutil::TaskProgressFunc& progress) {
    return taskutil::WaitForTask(c, id, seconds, interval, verbose, progress, env.out, env.clock);
  };
  return runDatasetPrimaryKeyChangeWith(**client, dsId, operation, columns, timeout, dryRun, env.flags.raw,
                                        env.flags.verbose, wait, env.out, env.err);
}

}  // namespace

// ---- records and registration ---------------------------------------------

std::unique_ptr<cli::Command> newPrimaryKeyCmd() {
  auto cmd = std::make_unique<cli::Command>("primary-key", "管理数据集去重主键");
  cmd->longText =
      "管理数据集的去重主键。\n"
      "\n"
      "主键变更走独立的异步数据重写接口，不属于 dataset update-setting 的一部分。\n"
      "set 和 clear 默认等待任务完成，任务成功后回读数据集，确认主键确实已经写入。";
  return cmd;
}

std::unique_ptr<cli::Command> newPrimaryKeySetCmd(Program& p, std::shared_ptr<primaryKeySetFlags> flags) {
  auto cmd = std::make_unique<cli::Command>("set <ds_id>", "设置或替换数据集去重主键");
  cmd->longText =
      "设置或替换数据集的去重主键。\n"
      "\n"
      "提交前会按数据集的物理字段校验列名；目标主键与当前主键一致时直接返回，不会再启动一次数据重写任务。\n"
      "真实提交会等待任务完成，并回读数据集验证主键。\n"
      "\n"
      "示例:\n"
      "  # 设置单列主键\n"
      "  vexods dataset primary-key set <ds_id> --columns id\n"
      "\n"
      "  # 设置联合主键（逗号分隔）\n"
      "  vexods dataset primary-key set <ds_id> --columns id,tenant_id\n"
      "\n"
      "  # 只输出请求计划，不提交\n"
      "  vexods dataset primary-key set <ds_id> --columns id --dry-run\n"
      "\n"
      "  # 延长等待任务的超时\n"
      "  vexods dataset primary-key set <ds_id> --columns id --timeout 600";
  // The flag set is given plain pointers into `flags`, so the struct has to outlive the parsing.
  // The handler below captures the shared pointer, which keeps the struct alive as long as the
  // handler exists.
  cli::FlagSet& f = cmd->Flags();
  f.StringList("columns", "", {}, "主键物理字段列表（逗号分隔）", &flags->columns).Require();
  f.Int("timeout", "", 300, "等待主键变更任务完成的超时秒数", &flags->timeout);
  f.Bool("dry-run", "", false, "读取并校验当前数据集后输出请求计划，不提交变更", &flags->dryRun);
  cmd->runE = p.Handler([flags](Env& env, cli::Command&, const cli::Args& args) {
    return runPrimaryKeyCommand(env, args.at(0), "set", flags->columns, flags->timeout, flags->dryRun);
  });
  return cmd;
}

std::unique_ptr<cli::Command> newPrimaryKeyClearCmd(Program& p, std::shared_ptr<primaryKeyClearFlags> flags) {
  auto cmd = std::make_unique<cli::Command>("clear <ds_id>", "清空数据集去重主键");
  cmd->longText =
      "清空数据集的去重主键。\n"
      "\n"
      "主键已经为空时直接返回，不会启动数据重写任务；真实提交会等待任务完成，并回读数据集验证主键已清空。\n"
      "\n"
      "示例:\n"
      "  # 清空主键\n"
      "  vexods dataset primary-key clear <ds_id>\n"
      "\n"
      "  # 只输出请求计划，不提交\n"
      "  vexods dataset primary-key clear <ds_id> --dry-run\n"
      "\n"
      "  # 延长等待任务的超时\n"
      "  vexods dataset primary-key clear <ds_id> --timeout 600";
  cli::FlagSet& f = cmd->Flags();
  f.Int("timeout", "", 300, "等待主键清空任务完成的超时秒数", &flags->timeout);
  f.Bool("dry-run", "", false, "读取当前数据集后输出请求计划，不提交变更", &flags->dryRun);
  cmd->runE = p.Handler([flags](Env& env, cli::Command&, const cli::Args& args) {
    // The empty list is a placeholder: for "clear", prepareDatasetPrimaryKeyChange returns before
    // it looks at the columns.
    return runPrimaryKeyCommand(env, args.at(0), "clear", {}, flags->timeout, flags->dryRun);
  });
  return cmd;
}

// Must run after the dataset step, which creates the parent record; without it the whole group is
// silently left out. Each subcommand gets a flag struct of its own, so the two timeouts and
// dry-run switches do not mix.
void registerPrimaryKey(Program& p) {
  cli::Command* dataset = p.root->FindChild("dataset");
  if (!dataset) return;  // the dataset step has not run
  auto group = newPrimaryKeyCmd();
  group->AddCommand(newPrimaryKeySetCmd(p, std::make_shared<primaryKeySetFlags>()));
  group->AddCommand(newPrimaryKeyClearCmd(p, std::make_shared<primaryKeyClearFlags>()));
  dataset->AddCommand(std::move(group));
}

// ---- reading the dataset --------------------------------------------------

std::vector<std::string> stringValues(const Value& array) {
  // Order and repeats are kept, while elements that are not text or are blank are dropped: [" id
  // ", 5, ""] gives ["id"].
  std::vector<std::string> out;
  for (const Value& v : array.AsArray()) {
    if (!v.IsString()) continue;
    const std::string_view s = base::TrimSpace(v.AsString());
    if (!s.empty()) out.emplace_back(s);
  }
  return out;
}

base::Result<Value> readDatasetDetail(clifetch::APIClient& client, std::string_view dsId) {
  return fetchDatasetPayload(client, dsId, "获取数据集详情失败: %w", "解析数据集详情失败: %w");
}

namespace {

base::Result<std::vector<std::string>> primaryKeysOf(const Value& detail, std::string_view dsId) {
  const Value& config = detail["config"];
  // A detail without config is an error rather than an empty key. Read as empty, it would make
  // clear report that there is nothing to do.
  if (!config.IsObject()) return base::Fail(base::Errorf("数据集 %s 无 config 信息", dsId));
  return stringValues(config["primaryKeyColumns"]);
}

}  // namespace

base::Result<std::vector<std::string>> readDatasetPrimaryKeys(clifetch::APIClient& client, std::string_view dsId) {
  auto detail = readDatasetDetail(client, dsId);
  if (!detail) return base::Fail(detail.error());
  return primaryKeysOf(*detail, dsId);
}

// Keeps the first occurrence of each name, in the order given, because the order goes into the
// request and into the comparisons: " id", "tenant_id", "id", "" becomes ["id", "tenant_id"].
base::Result<std::vector<std::string>> normalizePrimaryKeyColumns(const std::vector<std::string>& columns) {
  std::vector<std::string> out;
  std::set<std::string, std::less<>> seen;
  for (const std::string& c : columns) {
    const std::string_view name = base::TrimSpace(c);
    if (name.empty() || !seen.emplace(name).second) continue;
    out.emplace_back(name);
  }
  // An empty result is refused because an empty Desired list means "clear" to the code that
  // follows; a set must not turn into one.
  if (out.empty())
    return base::Fail(base::NewError("--columns 至少需要一个非空物理字段；清空主键请使用 primary-key clear"));
  return out;
}

base::Result<datasetPrimaryKeyState> prepareDatasetPrimaryKeyChange(clifetch::APIClient& client,
                                                                    std::string_view dsId,
                                                                    std::string_view operation,
                                                                    const std::vector<std::string>& columns) {
  // One read serves both purposes: the current key and the physical columns come from the same
  // answer, so they describe the same state of the dataset.
  auto detail = readDatasetDetail(client, dsId);
  if (!detail) return base::Fail(detail.error());
  auto current = primaryKeysOf(*detail, dsId);
  if (!current) return base::Fail(current.error());
  datasetPrimaryKeyState state{std::move(*current), {}};
  // Desired stays empty here, which is the target of a clear.
  if (operation == "clear") return state;
  if (operation != "set") return base::Fail(base::Errorf("未知主键操作: %s", operation));

  auto desired = normalizePrimaryKeyColumns(columns);
  if (!desired) return base::Fail(desired.error());
  std::vector<std::string> physical = physicalColumnNames(*detail);
  // With no physical names to compare against, every wanted column would be reported as missing,
  // so this case gets its own message.
  if (physical.empty()) return base::Fail(base::Errorf("数据集 %s 未返回物理字段，无法校验主键列", dsId));
  std::vector<std::string> missing;
  // All unknown columns are gathered before failing, so the user sees them in one message. The
  // match is exact, including upper and lower case.
  for (const std::string& c : *desired)
    if (std::find(physical.begin(), physical.end(), c) == physical.end()) missing.push_back(c);
  if (!missing.empty()) {
    // Sorting only helps the reader of the message; the physical list is not used afterwards.
    std::sort(physical.begin(), physical.end());
    return base::Fail(base::Errorf("主键列不存在或不是物理字段: %s；可用字段: %s", base::Join(missing, ", "),
                                   base::Join(physical, ", ")));
  }
  state.Desired = std::move(*desired);
  return state;
}

// ---- the change -----------------------------------------------------------

void writeDatasetPrimaryKeyResult(std::ostream& out, bool raw, const datasetPrimaryKeyResult& r) {
  // The raw form mirrors a server answer, {"response": {...}, "result": "ok"}. "taskId" is left
  // out when no task was started, while "before" and "after" are present even as empty arrays.
  if (raw) {
    std::string text;
    base::json::Writer w(text, {});
    w.BeginObject();
    w.Key("response");
    w.BeginObject();
    w.Key("dsId");
    w.String(r.DSID);
    w.Key("operation");
    w.String(r.Operation);
    w.Key("submitted");
    w.Bool(r.Submitted);
    if (!r.TaskID.empty()) {
      w.Key("taskId");
      w.String(r.TaskID);
    }
    w.Key("status");
    w.String(r.Status);
    w.Key("before");
    writeKeyList(w, r.Before);
    w.Key("after");
    writeKeyList(w, r.After);
    w.EndObject();
    w.Key("result");
    w.String("ok");
    w.EndObject();
    out << text << '\n';
    return;
  }
  // Submitted is false only for an unchanged key, so no old and new key are compared and no
  // read-back line is printed.
  if (!r.Submitted) {
    out << base::Format("✓ 数据集 %s 主键未变化，无需执行数据重写\n", r.DSID);
    out << base::Format("  当前主键: %s\n", keyListText(r.After));
    return;
  }
  out << base::Format(r.Operation == "clear" ? "✓ 数据集 %s 主键已清空\n" : "✓ 数据集 %s 主键已设置\n", r.DSID);
  out << base::Format("  原主键:  %s\n", keyListText(r.Before));
  out << base::Format("  新主键:  %s\n", keyListText(r.After));
  out << "  回读验证: 一致\n";
}

base::Result<void> runDatasetPrimaryKeyChangeWith(clifetch::APIClient& client, std::string_view dsId,
                                                  std::string_view operation,
                                                  const std::vector<std::string>& columns, std::int64_t timeout,
                                                  bool dryRun, bool raw, bool verbose,
                                                  const primaryKeyTaskWaiter& wait, std::ostream& out,
                                                  std::ostream& err) {
  auto state = prepareDatasetPrimaryKeyChange(client, dsId, operation, columns);
  if (!state) return base::Fail(state.error());
  // The lists are compared with their order: a current key [a, b] and a wanted key [b, a] differ,
  // so a task is submitted. For a clear, Desired is empty, and the change is a no-op exactly when
  // no key is set.
  const bool noOp = state->Current == state->Desired;
  const Value body(base::json::Object{{"keyColumns", keyArray(state->Desired)}});

  // This branch comes after the reading and checking, so a dry run rejects bad columns just as a
  // real one does, and before the POST, so nothing is changed. An unchanged key gives a plan with
  // noOp true and no requests.
  if (dryRun) {
    base::json::Object target{{"dsId", Value(dsId)},
                              {"before", keyArray(state->Current)},
                              {"after", keyArray(state->Desired)},
                              {"noOp", Value(noOp)}};
    std::vector<output::dryRunRequest> requests;
    if (!noOp) requests.push_back({"POST", changePath(dsId), body});
    const std::string note = noOp ? "当前主键与目标一致；真实执行不会提交数据重写任务"
                                  : "主键变更会创建异步数据重写任务；真实执行默认等待任务完成并回读验证";
    return output::writeDryRunPlan(out, "dataset primary-key " + std::string(operation), Value(std::move(target)),
                                   requests, {note});
  }

  // Starts out as the unchanged outcome, with After equal to Before; the fields that differ are
  // overwritten only after the read-back has matched.
  datasetPrimaryKeyResult result{std::string(dsId), std::string(operation), false, "", "UNCHANGED",
                                 state->Current, state->Current};
  if (noOp) {
    writeDatasetPrimaryKeyResult(out, raw, result);
    return {};
  }

  // For columns id and tenant_id the body is {"keyColumns":["id","tenant_id"]}; a clear sends an
  // empty array. From here on the change is with the server, and a later error return does not
  // take it back.
  auto text = client.Do("POST", changePath(dsId), base::json::WriteCompact(body));
  if (!text) return base::Fail(base::Errorf("提交主键变更失败: %w", text.error()));
  auto decoded = base::json::unwrapJSON(*text);
  if (!decoded) return base::Fail(base::Errorf("解析主键变更响应失败: %w", decoded.error()));
  // The task ID is the only handle on the rewrite. Without it there is nothing to wait for, so an
  // otherwise good answer still counts as a failure.
  const Value& taskIdValue = base::json::payloadOf(*decoded)["taskId"];
  if (!taskIdValue.IsString() || taskIdValue.AsString().empty())
    return base::Fail(base::NewError("主键变更响应缺少 taskId，无法确认是否真正完成"));
  const std::string taskId = taskIdValue.AsString();
  // The ID goes into the task path; the waiter would refuse it the same way.
  if (auto ok = validateURLPathID(taskutil::kTaskIDLabel, taskId); !ok)
    return base::Fail(base::Errorf("等待主键变更任务失败: %w", ok.error()));

  if (!raw) err << "主键变更任务已提交，等待完成...\n";
  // Verbose is switched off under `raw` because the handlers' waiter reports on the same stream
  // that carries the JSON result. The notice above goes to `err`, and is likewise left out for raw
  // output.
  auto info = wait(client, taskId, timeoutSeconds(timeout), 0, verbose && !raw, nullptr);
  if (!info) return base::Fail(base::Errorf("等待主键变更任务失败: %w", info.error()));
  // Only "FINISHED" leads on to the read-back. Failure and cancellation have their own messages,
  // and any other status is an error too, so an unfamiliar one cannot pass as success.
  if (info->Status == "FAILED")
    return base::Fail(base::Errorf("主键变更任务失败: %s", info->ErrorMsg.empty() ? "未知错误" : info->ErrorMsg));
  if (info->Status == "CANCELED") return base::Fail(base::NewError("主键变更任务已取消"));
  if (info->Status != "FINISHED")
    return base::Fail(base::Errorf("主键变更任务 %s 返回未知终态: %s", taskId, info->Status));

  // A finished task is not taken as proof. The key is fetched afresh, and an error here says that
  // the task did finish, so the user knows the change may already be in place.
  auto after = readDatasetPrimaryKeys(client, dsId);
  if (!after) return base::Fail(base::Errorf("主键任务已完成，但回读数据集失败: %w", after.error()));
  // Compared with order, like the no-op test: wanted [a b] and read back [b a] is reported as a
  // mismatch.
  if (*after != state->Desired)
    return base::Fail(base::Errorf("主键任务已完成但回读不一致: 期望 %s，实际 %s", keyListValue(state->Desired),
                                   keyListValue(*after)));

  result.Submitted = true;
  result.TaskID = taskId;
  result.Status = "FINISHED";
  result.After = std::move(*after);
  writeDatasetPrimaryKeyResult(out, raw, result);
  // Comes after the result and goes to `err`, so it does not mix with the result on `out`. A
  // clear, a dry run, an unchanged key and raw output do not get it.
  if (operation == "set" && !raw) printPrimaryKeyDedupWarning(err, state->Desired);
  return {};
}

}  // namespace commands
