// `form update`: an edited script merged into the online form in place, and
// the write that form rename shares.
#include <map>

#include "base/fmt.h"
#include "base/strings.h"
#include "commands/form/create.h"
#include "commands/form/edit.h"
#include "commands/root.h"
#include "commands/validators.h"
#include "formdsl/runtime.h"
#include "output/dryrun.h"

namespace commands {

using base::json::Array;
using base::json::Object;
using base::json::Value;

namespace {

// Puts fmId into the path as it stands, with no escaping; runFormUpdate passes its argument
// through validateURLPathID before anything is sent.
std::string updatePath(std::string_view fmId) { return std::string(kFormPathPrefix) + std::string(fmId) + "/update"; }

// A list of names; an empty one as null where the plan writes it so.
Value nameList(const std::vector<std::string>& names, bool nullWhenEmpty) {
  // The plan's "added" and "removed" ask for null when empty, while "kept" passes false and then
  // prints []; a reader of the plan sees the two forms side by side.
  if (names.empty() && nullWhenEmpty) return Value();
  Array out;
  for (const std::string& n : names) out.emplace_back(n);
  return Value(std::move(out));
}

// An update that only changes settings has equal names and is reported without the "old -> new"
// part.
bool renamed(const formdsl::FieldChange& c) { return c.NewName != c.OldName; }

// Writes what a real run would send, without sending it. With no changes the request list stays
// empty and a note says that the real run skips the write, so an empty list here is an ordinary
// result.
base::Result<void> writeUpdatePlan(std::ostream& out, const formdsl::MergePlan& plan, bool allowRemoveFields) {
  std::vector<output::dryRunRequest> requests;
  if (plan.HasChanges) requests.push_back({"POST", updatePath(plan.FmID), plan.Body});
  std::vector<std::string> notes = {"merge 语义：未声明的线上字段原样保留，不会被删除", "带 fdId 的字段原地更新，已填报数据保留",
                                    "真实执行后会回读校验结构，并对比更新前后数据行数"};
  if (!plan.Removed.empty() && !allowRemoveFields)
    notes.push_back("计划包含字段删除（连同该列已填报数据）：真实执行必须加 --allow-remove-fields");
  if (!plan.HasChanges) notes.push_back("计划与线上完全一致：真实执行将直接跳过，不发起写请求");
  return output::writeDryRunPlan(out, "form update", formUpdatePlanTarget(plan), requests, notes);
}

}  // namespace

std::unique_ptr<cli::Command> newFormUpdateCmd(Program& p, std::shared_ptr<formUpdateFlags> flags) {
  auto cmd = std::make_unique<cli::Command>("update <fmId> <form.js>",
                                            "原地更新表单结构（保留 fmId/fdId；删除字段会删除该列数据）");
  cmd->longText =
      "按 merge 语义原地更新表单结构，保留 fmId、已有字段的 fdId、数据行与\n"
      "未删除字段的已填报数据；显式删除的字段会连同该列历史数据一起删除。\n"
      "\n"
      "merge 语义（与 create 的\"全量声明\"不同）：\n"
      "  - DSL 声明且匹配到线上字段（按 fdId > keyId > 字段名）→ 原地更新（改名/改配置，fdId 不变，数据保留）\n"
      "  - DSL 声明但线上不存在 → 新增字段\n"
      "  - 线上存在但 DSL 未声明 → 原样保留，绝不隐式删除\n"
      "  - 删除字段必须显式 removeField(\"字段名\")，并加 --allow-remove-fields 确认\n"
      "    （删除会连同该列已填报数据一起删除，不可恢复）\n"
      "\n"
      "改名字段必须带 { fdId: \"...\" } 锚点（form export 生成的 DSL 自带）。\n"
      "不带锚点的新名字按字段名匹配不到线上字段，会被当作【新增一列】，旧字段\n"
      "原样保留——不会丢数据，但也不是改名。执行前务必用 --dry-run 检查 added\n"
      "清单里是否出现了本想改名的字段。\n"
      "不支持修改字段类型；不支持移动目录。更新前后会校验数据行数一致。";
  // The lambda holds its own share of the flags and reads them when the command runs, so it sees
  // values parsed after this function has returned.
  cmd->runE = p.Handler([flags](Env& env, cli::Command&, const cli::Args& args) {
    return runFormUpdate(env, args.at(0), args.at(1), *flags);
  });
  return cmd;
}

void bindFormUpdateFlags(cli::Command& cmd, formUpdateFlags& flags) {
  cli::FlagSet& f = cmd.Flags();
  f.Bool("dry-run", "", false, "仅输出变更计划和请求体，不更新表单", &flags.dryRun);
  f.Bool("allow-remove-fields", "", false, "允许 removeField 删除字段（连同该列已填报数据，不可恢复）",
         &flags.allowRemoveFields);
}

// Does the local work first: a bad ID or a script that does not run or validate fails before a
// client is made. Only then is the online form fetched, because the plan is the difference between
// it and the script. A dry run ends after that read and never reaches formUpdateWithClient.
base::Result<void> runFormUpdate(Env& env, std::string_view fmId, const std::string& scriptPath,
                                 const formUpdateFlags& flags) {
  // The validator table checks only the word count for this command (its label there is empty), so
  // the ID is checked here.
  if (auto ok = validateURLPathID("fmId", fmId); !ok) return ok;
  auto spec = formdsl::ExecuteFile(scriptPath);
  if (!spec) return base::Fail(spec.error());
  if (auto ok = formdsl::ValidateForUpdate(&*spec); !ok) return ok;
  auto client = env.client();
  if (!client) return base::Fail(client.error());
  auto online = fetchFormForEdit(**client, fmId);
  if (!online) return base::Fail(online.error());
  // A dry run shows removals too, with a note that the real run needs the flag.
  auto plan = formdsl::BuildUpdatePlan(&*spec, *online, flags.allowRemoveFields || flags.dryRun);
  if (!plan) return base::Fail(plan.error());
  if (flags.dryRun) return writeUpdatePlan(env.out, *plan, flags.allowRemoveFields);
  return formUpdateWithClient(env.out, **client, *plan);
}

// Describes the plan for the dry run. A field renamed from "A" to "B" with changes x and y becomes
// "A->B(x,y)", and with the name kept "B(x,y)". "renamedFrom" appears only when the form's own
// name changes.
Value formUpdatePlanTarget(const formdsl::MergePlan& plan) {
  Array updated;
  for (const formdsl::FieldChange& c : plan.Updated) {
    const std::string changes = base::Join(c.Changes, ",");
    updated.emplace_back(renamed(c) ? base::Format("%s->%s(%s)", c.OldName, c.NewName, changes)
                                    : base::Format("%s(%s)", c.NewName, changes));
  }
  Object target{{"fmId", Value(plan.FmID)},
                {"name", Value(plan.Name)},
                {"added", nameList(plan.Added, true)},
                {"updated", Value(std::move(updated))},
                {"kept", nameList(plan.Kept, false)},
                {"removed", nameList(plan.Removed, true)}};
  if (plan.OldName != plan.Name) target["renamedFrom"] = Value(plan.OldName);
  return Value(std::move(target));
}

// Carries out a plan: count rows, send one POST, read the form back, compare it with the plan,
// count rows again, then report. Nothing is rolled back, so an error after the answer was accepted
// means that the online form may already be changed; those messages say that the request was
// submitted or the form updated. The success text is printed only after the checks have passed.
base::Result<void> formUpdateWithClient(std::ostream& out, formAPIClient& client, const formdsl::MergePlan& plan) {
  if (!plan.HasChanges) {
    out << base::Format("✓ 表单 %s (%s) 与线上完全一致，无需更新\n", plan.FmID, plan.Name);
    return {};
  }
  // Must be read before the POST, since the old count is gone afterwards. An empty result does not
  // stop the update; it skips the comparison and the row line of the report.
  const std::optional<std::int64_t> rowsBefore = fetchFormRowCount(client, plan.FmID);
  const std::string body = base::json::WriteCompact(plan.Body);
  auto answer = doFormDeckRequest(client, "POST", updatePath(plan.FmID), body);
  if (!answer) return base::Fail(base::Errorf("更新表单失败: %w", answer.error()));
  auto decoded = base::json::unwrapJSON(*answer);
  if (!decoded) return base::Fail(base::Errorf("更新表单响应不是合法 JSON: %w; raw=%s", decoded.error(), *answer));
  // A request that went through can still be refused inside the envelope: a code other than 0
  // fails here, and so does a payload that is not an object.
  if (auto accepted = unwrapFormDeckObjectStrict(*decoded); !accepted)
    return base::Fail(base::Errorf("更新表单失败: %w", accepted.error()));

  // The answer is not taken as proof of the stored state; the form is fetched again by the same
  // function that read it for planning.
  auto readBack = fetchFormForEdit(client, plan.FmID);
  if (!readBack) return base::Fail(base::Errorf("表单更新请求已提交，但回读确认失败: %w", readBack.error()));
  if (const std::string name = (*readBack)["name"].AsString(); name != plan.Name)
    return base::Fail(base::Errorf("表单更新请求已提交，但回读名称为 %q，期望 %q", name, plan.Name));
  if (auto same = verifyFormDefinition(plan, *readBack); !same)
    return base::Fail(base::Errorf("表单更新请求已提交，但回读校验失败: %w", same.error()));
  if (rowsBefore) {
    const std::optional<std::int64_t> rowsAfter = fetchFormRowCount(client, plan.FmID);
    if (rowsAfter && *rowsAfter != *rowsBefore)
      return base::Fail(base::Errorf("表单更新后数据行数从 %d 变为 %d，请立即检查表单数据", *rowsBefore, *rowsAfter));
  }

  // The wording depends on removals: once a column was deleted, the text may promise only the data
  // of the remaining fields.
  const char* tail = plan.Removed.empty() ? "已填报数据保留" : "数据行与未删除字段的数据保留";
  if (plan.Name == plan.OldName)
    out << base::Format("✓ 表单 %s (%s) 已原地更新（fmId 保持不变，%s）\n", plan.FmID, plan.Name, tail);
  else
    out << base::Format("✓ 表单 %s 已从 %q 重命名为 %q（fmId 保持不变，%s）\n", plan.FmID, plan.OldName, plan.Name, tail);
  if (!plan.Added.empty()) out << base::Format("  新增字段: %s\n", base::Join(plan.Added, ", "));
  for (const formdsl::FieldChange& c : plan.Updated) {
    const std::string changes = base::Join(c.Changes, "、");
    out << (renamed(c) ? base::Format("  更新字段: %s -> %s（%s）\n", c.OldName, c.NewName, changes)
                       : base::Format("  更新字段: %s（%s）\n", c.NewName, changes));
  }
  if (!plan.Removed.empty())
    out << base::Format("  删除字段: %s（该列已填报数据已删除）\n", base::Join(plan.Removed, ", "));
  if (rowsBefore) out << base::Format("  数据行数: %d（更新前后一致）\n", *rowsBefore);
  return {};
}

// Compares the definition sent with the one read back by count, fdId and name; other field
// settings are not compared. If {fdId "a", name "X"} and {name "Y"} were sent, then "a"/"X" and
// "b"/"Y" pass, while "Y" without an fdId fails.
base::Result<void> verifyFormDefinition(const formdsl::MergePlan& plan, const Value& readBack) {
  // The maps point into readBack, which must stay unchanged while they are in use. When a key
  // repeats, the later field replaces the earlier one.
  std::map<std::string, const Value*, std::less<>> byFdID, byName;
  const Array& got = readBack["definition"].AsArray();
  for (const Value& w : got) {
    if (!w.IsObject()) continue;
    // A field without a usable fdId is left out of this map but is still found by name, which lets
    // the check for new fields report the missing fdId.
    if (const Value& fdID = w["fdId"]; fdID.IsString() && !fdID.AsString().empty()) byFdID[fdID.AsString()] = &w;
    byName[w["name"].AsString()] = &w;
  }
  const Array& sent = plan.Body["definition"].AsArray();
  // Works only because the body carries the whole definition, kept fields included: with 5 sent
  // and 4 read back, one was lost even if each name looked up later were found.
  if (sent.size() != got.size())
    return base::Fail(base::Errorf("字段数量期望 %d，回读 %d", sent.size(), got.size()));
  for (const Value& w : sent) {
    if (!w.IsObject()) continue;
    const std::string name = w["name"].AsString();
    // A field sent with an fdId existed before, so the fdId is its key and the name is what gets
    // checked. This catches a rename that did not take effect; a search by name would only report
    // the field as missing.
    if (const std::string fdID = w["fdId"].AsString(); !fdID.empty()) {
      auto it = byFdID.find(fdID);
      if (it == byFdID.end()) return base::Fail(base::Errorf("字段 %q (fdId=%s) 在回读结果中不存在", name, fdID));
      if (const std::string back = (*it->second)["name"].AsString(); back != name)
        return base::Fail(base::Errorf("字段 fdId=%s 名称期望 %q，回读 %q", fdID, name, back));
      continue;
    }
    // A new field was sent without an fdId, so its name is the only key, and an fdId in the
    // read-back shows that the service has created it.
    auto it = byName.find(name);
    if (it == byName.end()) return base::Fail(base::Errorf("新增字段 %q 在回读结果中不存在", name));
    if (const Value& fdID = (*it->second)["fdId"]; !fdID.IsString() || fdID.AsString().empty())
      return base::Fail(base::Errorf("新增字段 %q 回读缺少 fdId", name));
  }
  return {};
}

}  // namespace commands
