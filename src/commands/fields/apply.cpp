/*
 * Brings a dataset's calculated fields in line with a JSON file. runCalcFieldApply reads the file,
 * indexes the live fields by display name, and sorts each entry into create, update or skip.
 * Reasons to refuse are gathered over all entries before the first write, so one refused entry
 * leaves the dataset untouched. The entries left to write are then put in dependency order, the
 * plan is printed, and one request is sent for each. Failures during that last stage are
 * collected, not rolled back.
 */
#include <algorithm>
#include <set>

#include "base/fmt.h"
#include "base/strings.h"
#include "commands/fields/fields.h"
#include "commands/root.h"
#include "commands/validators.h"

namespace commands {
namespace {

using base::json::Value;

enum class applyAction { kCreate, kUpdate, kSkip };

struct plannedAction {
  batchCalcField entry;
  // Points at an element of the index built by fetchLiveCalcFields, so the index must outlive the
  // plan and stay unmodified.
  const calcFieldLive* live = nullptr;  // absent for a create
  applyAction action = applyAction::kCreate;
  std::vector<std::string> diff;  // for an update
};

std::unique_ptr<cli::Command> newCalcFieldApplyCmd(Program& p) {
  auto flags = std::make_shared<calcFieldApplyFlags>();
  auto cmd = std::make_unique<cli::Command>(
      "apply <ds_id>", "按文件声明对齐数据集计算字段（不存在则新建，已存在且不同则报告/更新）");
  cmd->longText =
      "声明式对齐：把数据集的计算字段调整到 --file 描述的状态。\n"
      "\n"
      "与只会新建的 batch-add 不同，apply 先读取现有字段，再逐条分类:\n"
      "  不存在            新建（POST /column）\n"
      "  已存在且一致      跳过，不发任何请求（幂等重跑的常态）\n"
      "  已存在但不一致    默认整批中止并列出差异；加 --update-existing 则原地更新（保留 fdId，绑定它的卡片不断链）\n"
      "\n"
      "“一致”只比较公式和文件中声明了的属性（fdType、alias、annotation）以及字段名；calculationType 不参与比较，"
      "也从不发给服务端：服务端会根据公式识别 normal、window 或 aggregation，客户端带上过时的值会让公式和类型互相矛盾。\n"
      "匹配键是展示名（alias，没有则 name），与服务端的重名规则一致；数据集上两个字段同展示名时报错，不做猜测。"
      "文件条目与物理列或分组列同展示名时整批拒绝：apply 只管理计算字段。\n"
      "\n"
      "--update-existing 作用于整个数据集：改一个公式会影响绑定该数据集的所有卡片和页面，"
      "数据集列没有版本历史，改错无法回滚，所以默认关闭。\n"
      "一次运行只读一次数据集，每个需要写的字段写一次；没有漂移时只有那一次读取。\n"
      "\n"
      "示例:\n"
      "  vexods dataset calc-field apply <ds_id> --file calc-fields.json --dry-run\n"
      "  vexods dataset calc-field apply <ds_id> --file calc-fields.json\n"
      "  vexods dataset calc-field apply <ds_id> --file calc-fields.json --update-existing";
  cli::FlagSet& f = cmd->Flags();
  f.String("file", "", "", "计算字段 JSON 文件（格式同 batch-add，必填）", &flags->file);
  f.Bool("update-existing", "", false, "已存在但与声明不一致的字段，原地更新而非中断（影响绑定该数据集的所有卡片，不可回滚）",
         &flags->updateExisting);
  f.Bool("dry-run", "", false, "只分类并打印计划，不发写请求", &flags->dryRun);
  f.Bool("fail-fast", "", false, "首个写失败即停（默认继续并在末尾汇总）", &flags->failFast);
  cmd->runE = p.Handler([flags](Env& env, cli::Command&, const cli::Args& args) {
    return runCalcFieldApply(env, args.at(0), *flags);
  });
  return cmd;
}

// DisplayName is the key that file entries are matched on: alias "Revenue" with name "rev" gives
// "Revenue", an empty alias gives "rev". Raw keeps the whole field because the annotation is
// compared from it and an update body is built from it.
calcFieldLive liveFieldOf(const Value& field, bool fromVirtualColumns) {
  const base::json::Object& o = field.AsObject();
  calcFieldLive live;
  live.FdID = base::json::GetString(o, "fdId");
  live.Name = base::json::GetString(o, "name");
  live.Alias = base::json::GetString(o, "alias");
  live.Formula = base::json::GetString(o, "formula");
  live.FdType = base::json::GetString(o, "fdType");
  live.CalcType = base::json::GetString(o, "calculationType");
  live.DisplayName = live.Alias.empty() ? live.Name : live.Alias;
  live.Kind = fieldSourceClass(field, fromVirtualColumns);
  live.Raw = field;
  return live;
}

// Asked only about entries that were written, and skipped ones are not among them, so whatever is
// not an update was a create.
const char* actionWord(applyAction a) { return a == applyAction::kUpdate ? "已更新" : "已创建"; }

}  // namespace

void registerCalcFieldApply(Program& p) {
  cli::Command* group = p.root->Find({"dataset", "calc-field"});
  if (!group) return;  // the dataset step has not run
  group->AddCommand(newCalcFieldApplyCmd(p));
}

// Reads the dataset once and keys its fields by display name, physical columns included, so that a
// clash with one of them can be noticed. It fails rather than return a partial index, since a
// field missing from the index would be taken for one to create.
base::Result<calcFieldLiveIndex> fetchLiveCalcFields(clifetch::APIClient& client, std::string_view dsId) {
  auto text = client.Do("GET", datasetPath(dsId), "");
  if (!text) return base::Fail(base::Errorf("回读数据集 %s 失败: %w", dsId, text.error()));
  auto decoded = base::json::unwrapJSON(*text);
  if (!decoded) return base::Fail(base::Errorf("解析数据集 %s 响应失败: %w", dsId, decoded.error()));
  const Value& payload = base::json::payloadOf(*decoded);

  calcFieldLiveIndex index;
  std::set<std::string, std::less<>> ambiguous;
  bool anyColumn = false;
  for (const char* member : {"columns", "virtualColumns"}) {
    const Value* list = payload.Find(member);
    // An absent or null list is passed over, but any other kind that is not an array is an error:
    // ignoring it would make its fields look missing.
    if (!list || list->IsNull()) continue;
    if (!list->IsArray())
      return base::Fail(base::Errorf("解析数据集 %s 响应失败: %w", dsId,
                                     base::Errorf("cannot unmarshal %s into the field list %q",
                                                  jsonKindName(list->type()), member)));
    const bool fromVirtual = std::string_view(member) == "virtualColumns";
    for (const Value& field : list->AsArray()) {
      if (field.IsNull()) continue;
      if (!field.IsObject())
        return base::Fail(base::Errorf("解析数据集 %s 响应失败: %w", dsId,
                                       base::Errorf("cannot unmarshal %s into a field object of %q",
                                                    jsonKindName(field.type()), member)));
      // Only objects under columns count; a response with nothing but virtualColumns fails the
      // check after the loop.
      if (!fromVirtual) anyColumn = true;
      calcFieldLive live = liveFieldOf(field, fromVirtual);
      std::string name = live.DisplayName;
      // Two fields shown as "Total", even one from each list, make the name ambiguous. The index
      // then keeps the later of them, so its details stand for neither.
      if (index.contains(name)) ambiguous.insert(name);
      index.insert_or_assign(std::move(name), std::move(live));
    }
  }
  // A detail without its columns is not this dataset's field list: every
  // entry would be taken for a new field and created a second time.
  if (!anyColumn)
    return base::Fail(base::Errorf("数据集 %s 的详情中没有字段列表（columns），无法比对计算字段，未做任何改动", dsId));
  // Marking waits until both lists are read, because a third field of the same name would
  // overwrite a mark set earlier. Clearing the ID keeps an arbitrary one of the candidates from
  // being used.
  for (const std::string& name : ambiguous) {
    calcFieldLive& live = index.find(name)->second;
    live.FdID.clear();
    live.Ambiguous = true;
  }
  return index;
}

// Names the members that differ; an empty result means the entry can be skipped. fdType, alias and
// annotation count only when the file sets them, so a live alias the file does not mention is no
// difference, while formula and name are compared every time.
std::vector<std::string> calcFieldNeedsUpdate(const calcFieldLive& live, const batchCalcField& entry) {
  std::vector<std::string> diff;
  // Blanks at the ends are ignored, those inside are not: "sum([a]) " equals "sum([a])", but "sum(
  // [a])" differs.
  if (base::TrimSpace(live.Formula) != base::TrimSpace(entry.Formula)) diff.push_back("formula");
  if (!entry.FdType.empty() && base::ToLowerText(entry.FdType) != base::ToLowerText(live.FdType))
    diff.push_back("fdType");
  if (!entry.Alias.empty() && entry.Alias != live.Alias) diff.push_back("alias");
  if (!entry.Annotation.empty() && entry.Annotation != base::json::GetString(live.Raw.AsObject(), "annotation"))
    diff.push_back("annotation");
  // An update writes the entry's name, so a different one is a rename.
  if (entry.Name != live.Name) diff.push_back("name");
  return diff;
}

base::Result<void> runCalcFieldApply(Env& env, std::string_view dsId, const calcFieldApplyFlags& flags) {
  // The file comes first, so an unreadable one ends the run before a client is created or the
  // dataset is read.
  auto entries = readBatchCalcFieldFile(flags.file);
  if (!entries) return base::Fail(entries.error());
  auto client = env.client();
  if (!client) return base::Fail(client.error());
  auto index = fetchLiveCalcFields(**client, dsId);
  if (!index) return base::Fail(index.error());

  // Classify every entry, and collect every reason to stop before a write.
  std::vector<plannedAction> plan;
  std::vector<std::string> ambiguous;
  std::vector<std::string> notCalculated;
  std::vector<std::string> conflicts;
  std::vector<std::string> badIDs;
  for (const batchCalcField& e : *entries) {
    plannedAction a{e, nullptr, applyAction::kCreate, {}};
    auto it = index->find(e.displayName());
    // Without a live field of this display name the entry stays the create it was set up as.
    if (it != index->end()) {
      const calcFieldLive& live = it->second;
      a.live = &live;
      // Has to come before the kind test: an ambiguous element describes just one of several
      // fields, so its kind and formula prove nothing.
      if (live.Ambiguous) {
        ambiguous.push_back(e.displayName());
        continue;
      }
      if (live.Kind != kCalculatedField) {
        notCalculated.push_back(base::Format("  %s (fdId %s, %s)", e.displayName(), live.FdID, live.Kind));
        continue;
      }
      a.diff = calcFieldNeedsUpdate(live, e);
      if (a.diff.empty()) {
        a.action = applyAction::kSkip;
      } else {
        a.action = applyAction::kUpdate;
        // The ID becomes part of the request path later, so it is checked now, while stopping
        // still leaves the dataset unchanged. The entry stays in the plan; the filled badIDs list
        // is what ends the run.
        if (auto r = validateURLPathID("fdId", live.FdID); !r)
          badIDs.push_back(base::Format("  %s: %v", e.displayName(), r.error()));
        if (!flags.updateExisting)
          conflicts.push_back(base::Format("  %s (fdId %s) 差异: %s\n    线上: %s\n    本次: %s", e.displayName(),
                                           live.FdID, base::Join(a.diff, "、"), live.Formula, e.Formula));
      }
    }
    plan.push_back(std::move(a));
  }
  // The refusal groups are tested one after another and the first non-empty one is reported alone,
  // so an ambiguous name hides any conflicts until it is resolved.
  if (!ambiguous.empty()) {
    std::sort(ambiguous.begin(), ambiguous.end());
    return base::Fail(base::Errorf("数据集上有多个字段的展示名是 %s，无法确定该更新哪一个；请先用 vexods dataset alias 消歧",
                                   base::Join(ambiguous, "、")));
  }
  if (!notCalculated.empty())
    return base::Fail(base::Errorf(
        "以下条目与数据集上的物理列或分组列同展示名，未做任何改动：\n%s\n\n"
        "calc-field apply 只管理计算字段；请给这些条目换一个展示名（name 或 alias）",
        base::Join(notCalculated, "\n")));
  if (!conflicts.empty())
    return base::Fail(base::Errorf(
        "以下计算字段已存在且与 --file 不一致，未做任何改动：\n%s\n\n确认要覆盖就加 --update-existing（原地更新，保留 "
        "fdId）；\n注意这会影响绑定该数据集的所有卡片，且数据集列没有版本历史，改错无法回滚。",
        base::Join(conflicts, "\n")));
  if (!badIDs.empty())
    return base::Fail(base::Errorf("数据集 %s 返回的字段 ID 不能用于更新请求，未做任何改动：\n%s", dsId,
                                   base::Join(badIDs, "\n")));

  // The write order is settled before the plan is shown, so a dry run
  // refuses exactly what the real run would.
  fieldNameSet known;
  // The sort receives all live names and all file names, not just those being written, so skipped
  // entries and physical columns are known to it too.
  for (const auto& [name, live] : *index) known.insert(name);
  for (const batchCalcField& e : *entries) known.insert(e.displayName());
  std::vector<batchCalcField> toWrite;
  std::map<std::string, const plannedAction*, std::less<>> byName;
  int creates = 0, updates = 0, skips = 0;
  for (const plannedAction& a : plan) {
    if (a.action == applyAction::kSkip) {
      ++skips;
      continue;
    }
    (a.action == applyAction::kCreate ? creates : updates)++;
    toWrite.push_back(a.entry);
    // Leads from a sorted entry back to its plan item. The pointers hold because plan no longer
    // grows, and the display names of the entries to write must differ, or one item would replace
    // another.
    byName[a.entry.displayName()] = &a;
  }
  auto ordered = topoSortBatchCalcFields(toWrite, known);
  if (!ordered) return base::Fail(ordered.error());

  env.out << base::Format("计划: 新建 %d, 更新 %d, 跳过(已一致) %d\n", creates, updates, skips);
  // Listed in plan order; the writes further down follow the sorted order, so the two may differ.
  for (const plannedAction& a : plan) {
    if (a.action == applyAction::kCreate) env.out << base::Format("  + %s\n", a.entry.displayName());
    if (a.action == applyAction::kUpdate)
      env.out << base::Format("  ~ %s (%s)\n", a.entry.displayName(), base::Join(a.diff, "、"));
  }
  // Reached only after the read, every refusal check and the sort, so the real run differs from
  // here on only in its writes.
  if (flags.dryRun) {
    env.out << "\n--dry-run: 未发送任何写请求\n";
    return {};
  }

  std::vector<std::string> failures;
  for (const batchCalcField& e : *ordered) {
    // The sort must hand back entries of toWrite with their display names unchanged; at() throws
    // for any other name.
    const plannedAction& a = *byName.at(e.displayName());
    base::Result<std::string> r;
    if (a.action == applyAction::kCreate) {
      r = (*client)->Do("POST", datasetPath(dsId, "/column"), base::json::WriteCompact(calcFieldCreateBody(e, false)));
    } else {
      // An update starts from the live field, so members the file does not declare can be sent
      // back as they were. Alias and annotation are replaced only when declared, matching
      // calcFieldNeedsUpdate, which ignores them otherwise.
      base::json::Object body = editableFieldCopy(a.live->Raw);
      body["name"] = e.Name;
      body["formula"] = e.Formula;
      body["fdType"] = e.FdType;
      if (!e.Alias.empty()) body["alias"] = e.Alias;
      if (!e.Annotation.empty()) body["annotation"] = e.Annotation;
      r = (*client)->Do("POST", datasetColumnPath("/api/oriput/data-source/", dsId, a.live->FdID),
                        base::json::WriteCompact(body));
    }
    if (r) {
      env.out << base::Format("✓ %s %s\n", e.displayName(), actionWord(a.action));
      continue;
    }
    // Fields written earlier stay written. If the second of three writes fails, the third is still
    // tried and the final error counts 1; with failFast the loop stops at the second.
    failures.push_back(base::Format("%s: %v", e.displayName(), r.error()));
    env.err << base::Format("✗ %s\n", failures.back());
    if (flags.failFast) break;
  }
  if (!failures.empty())
    return base::Fail(base::Errorf("%d 个计算字段处理失败:\n  %s", failures.size(), base::Join(failures, "\n  ")));
  // Any failure has returned above, so the planned counts are also the counts of what was done.
  env.out << base::Format("\n对齐完成: 新建 %d, 更新 %d, 跳过 %d\n", creates, updates, skips);
  return {};
}

}  // namespace commands
