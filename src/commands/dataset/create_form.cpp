/*
 * Creates datasets from fill-in forms through a single import request. The command's handler
 * passes its arguments to a run that checks the name count, the priority and the directory before
 * a client is obtained, then either prints a plan or does the work. The real path goes from
 * directory check to connector account, form names, a column preview per form, the import, and a
 * scan of the answer for failures. The account ID feeds the form list and the previews, and their
 * results fill the import body. Form IDs, dataset names and table entries are matched by position
 * throughout.
 */
#include "commands/dataset/create_form.h"

#include <set>

#include "base/fmt.h"
#include "base/strings.h"
#include "biurl/biurl.h"
#include "commands/dataset/create_result.h"
#include "commands/dataset/dirtree.h"
#include "commands/dataset/form_preview.h"
#include "commands/dataset/links.h"
#include "commands/dataset/priority.h"
#include "commands/root.h"
#include "output/dryrun.h"

namespace commands {

namespace json = base::json;
using json::Array;
using json::Object;
using json::Value;

namespace {

constexpr std::string_view kCommand = "dataset create-form";
constexpr std::string_view kFormImportPath = "/api/thirdparty/data/import";
constexpr std::string_view kFormDisplayType = "VEXO_FORM";
constexpr int kFormListPageSize = 200;

}  // namespace

std::unique_ptr<cli::Command> newDatasetCreateFormCmd(Program& p, std::shared_ptr<datasetCreateFormFlags> flags) {
  auto cmd = std::make_unique<cli::Command>("create-form <fmId> [fmId2 ...]", "从填报表单创建填报数据集");
  cmd->longText =
      "为每个填报表单创建一个填报数据集（VEXO_FORM），放入同一个目标目录，让表单填报的数据可用于 ETL 和卡片。\n"
      "数据集与表单保持关联，可用 vexods dataset refresh 或 vexods dataset schedule 同步最新填报数据。\n"
      "表单 ID 可用 vexocli form list 查询。\n"
      "环境需开通表单填报功能（FORM_DECK），未开通时表单接口返回 HTTP 423。\n"
      "\n"
      "示例:\n"
      "  vexods dataset create-form <fmId> --dir-id <dirId>\n"
      "  vexods dataset create-form <fmId> --ds-names 客户登记 --dir-id <dirId>\n"
      "  vexods dataset create-form <fmId1> <fmId2> --ds-names 客户登记,回访记录 --dir-id <dirId>\n"
      "  vexods dataset create-form <fmId> --dir-id <dirId> --dry-run";
  // The flag set stores raw pointers into `flags`, so that object must live as long as the
  // command. The handler below captures the shared_ptr by value and so keeps it alive.
  cli::FlagSet& f = cmd->Flags();
  f.StringList("ds-names", "", {}, "数据集显示名称（逗号分隔，与 fmId 一一对应；缺省用表单名）", &flags->dsNames);
  f.String("dir-id", "d", "", "目标目录 ID（必填，先与用户确认；vexods dir tree 查看）", &flags->dirId);
  f.String("priority", "", "MEDIUM", "更新任务优先级: LOW/MEDIUM/HIGH", &flags->priority);
  f.Bool("dry-run", "", false, "仅输出请求计划，不执行创建", &flags->dryRun);
  cmd->runE = p.Handler([flags](Env& env, cli::Command&, const cli::Args& args) {
    return runDatasetCreateForm(env, args, *flags);
  });
  return cmd;
}

// Must run after the step that adds `dataset` to the root, because the parent is looked up by name
// and nothing is registered when it is absent.
void registerDatasetCreateForm(Program& p) {
  cli::Command* dataset = p.root->FindChild("dataset");
  if (!dataset) return;  // the dataset step has not run
  dataset->AddCommand(newDatasetCreateFormCmd(p, std::make_shared<datasetCreateFormFlags>()));
}

// ---- the form connector's account and forms ---------------------------------

base::Result<std::string> ensureVexoFormAccount(clifetch::APIClient& client) {
  // A failed or undecodable listing returns an error instead of falling through to creation, so an
  // account is only created after the server answered and listed none with an ID.
  auto text = client.Do("GET", "/api/connector/" + std::string(kVexoFormConnector) + "/accounts", "");
  if (!text) return base::Fail(base::Errorf("获取填报表单账号失败（环境可能未开通表单填报功能）: %w", text.error()));
  auto decoded = json::unwrapJSON(*text);
  if (!decoded) return base::Fail(base::Errorf("解析填报表单账号失败: %w", decoded.error()));
  // Entries with an empty acId are skipped: a list of "", "a7", "b2" yields "a7". A missing
  // "response" array counts as no account and leads to the creation below.
  if (const Array* accounts = json::GetArray(decoded->AsObject(), "response")) {
    for (const Value& a : *accounts)
      if (std::string acId = a["acId"].AsString(); !acId.empty()) return acId;
  }
  auto created = client.Do("POST", "/api/thirdparty/" + std::string(kVexoFormConnector) + "/account", "{}");
  if (!created) return base::Fail(base::Errorf("创建填报表单账号失败: %w", created.error()));
  auto answer = json::unwrapJSON(*created);
  if (!answer) return base::Fail(base::Errorf("解析填报表单账号创建结果失败: %w", answer.error()));
  std::string acId = json::payloadOf(*answer)["acId"].AsString();
  if (acId.empty()) return base::Fail(base::NewError("填报表单账号创建结果中没有 acId"));
  return acId;
}

namespace {

// Walks `forms` and their "subForms" at any depth, element before its
// sub-forms, over an explicit stack. Every fmId met goes into `seen`, the
// wanted ones with their names into `names`. True when a form not in `seen`
// before was met.
bool collectFormNames(const Array& forms, const std::set<std::string>& wanted, std::set<std::string>& seen,
                      std::map<std::string, std::string>& names) {
  bool added = false;
  std::vector<const Value*> stack;
  // Pushing in reverse makes the stack pop in list order. For [A(A1, A2), B] it holds B, A;
  // popping A pushes A2, A1, so the visit order is A, A1, A2, B. The pointers refer into `forms`,
  // which must stay unchanged during the walk.
  for (auto it = forms.rbegin(); it != forms.rend(); ++it) stack.push_back(&*it);
  while (!stack.empty()) {
    const Value& form = *stack.back();
    stack.pop_back();
    if (!form.IsObject()) continue;
    const std::string fmId = form["fmId"].AsString();
    // Forms that nobody asked for also count as new here, since `added` measures whether the page
    // made progress and not whether it held a wanted form.
    if (!fmId.empty() && seen.insert(fmId).second) added = true;
    // The entry is made even when the name is empty, so such a form still counts as found. If an
    // ID occurs twice, the later name replaces the earlier one.
    if (wanted.contains(fmId)) names[fmId] = form["name"].AsString();
    if (const Array* sub = json::GetArray(form.AsObject(), "subForms"))
      for (auto it = sub->rbegin(); it != sub->rend(); ++it) stack.push_back(&*it);
  }
  return added;
}

}  // namespace

base::Result<std::map<std::string, std::string>> resolveFormNames(clifetch::APIClient& client, std::string_view acId,
                                                                  const std::vector<std::string>& fmIds) {
  // A set, so repeated IDs count once. For the arguments f1, f1, f2 the loop stops at two names;
  // comparing with fmIds.size() would wait for a third that can't come.
  const std::set<std::string> wanted(fmIds.begin(), fmIds.end());
  std::set<std::string> seen;
  std::map<std::string, std::string> names;
  for (int page = 1; names.size() < wanted.size(); ++page) {
    const std::string path = "/api/thirdparty/data/table-list?acId=" + base::QueryEscape(acId) +
                             "&cnId=" + base::QueryEscape(kVexoFormConnector) +
                             "&limit=" + std::to_string(kFormListPageSize) + "&page=" + std::to_string(page);
    auto text = client.Do("GET", path, "");
    if (!text) return base::Fail(base::Errorf("获取表单列表失败: %w", text.error()));
    auto decoded = json::unwrapJSON(*text);
    if (!decoded) return base::Fail(base::Errorf("解析表单列表失败: %w", decoded.error()));
    const Object& payload = json::payloadOf(*decoded).AsObject();
    const Array* forms = json::GetArray(payload, "forms");
    // A page that shows no form not seen before ends the paging too, so a
    // server that repeats a page cannot keep the loop going.
    const bool addedForms = forms && collectFormNames(*forms, wanted, seen, names);
    // Tested after the page's names were collected, so forms on the last page are kept. Leaving
    // the loop here is not an error in itself; the check for missing IDs below decides that.
    if (!json::GetBool(payload, "hasMore") || !forms || forms->empty() || !addedForms) break;
  }
  std::vector<std::string> missing;
  // Goes over `fmIds` and not `wanted`, so the message lists the IDs in the order the user typed
  // them.
  for (const std::string& id : fmIds)
    if (!names.contains(id)) missing.push_back(id);
  if (!missing.empty())
    return base::Fail(base::Errorf("以下 fmId 不存在或当前账号不可见: %s\n可执行 vexocli form list 查询有效的 fmId",
                                   base::Join(missing, ", ")));
  return names;
}

std::vector<std::string> formImportFailures(const Value& decoded, const std::vector<std::string>& names) {
  std::vector<std::string> failures;
  // A failure mark on the whole answer doesn't end the scan. The records are still read, so the
  // list can hold the general failure followed by those of single forms.
  if (datasetResponseReportsFailure(decoded)) {
    const std::string msg = datasetResponseErrMsg(decoded);
    failures.push_back(msg.empty() ? std::string("服务端返回失败") : "服务端返回失败: " + msg);
  }
  const Array* records = json::GetArray(decoded.AsObject(), "response");
  if (!records) records = json::GetArray(json::payloadOf(decoded).AsObject(), "dsInfos");
  if (!records) return failures;
  for (std::size_t i = 0; i < records->size(); ++i) {
    const Value& r = (*records)[i];
    if (!r.IsObject()) continue;
    const std::string msg = datasetResponseErrMsg(r);
    // Either sign is enough: a record with an error text but no fail mark is a failure, and so is
    // one marked fail without any text.
    if (!datasetResponseReportsFailure(r) && msg.empty()) continue;
    std::string who = r["name"].AsString();
    // The index counts skipped non-object records too, which keeps it aligned with the requested
    // names. With two names and a nameless third record, i is 2, no name fits, and the label
    // becomes "第 3 个表单".
    if (who.empty() && i < names.size()) who = names[i];
    if (who.empty()) who = base::Format("第 %d 个表单", i + 1);
    failures.push_back(who + ": " + (msg.empty() ? std::string("服务端返回失败") : msg));
  }
  return failures;
}

namespace {

// ---- one run ----------------------------------------------------------------

struct createFormRun {
  // The references borrow the arguments of runDatasetCreateForm, so a run must not outlive that
  // call. `priority` is an owned copy of the normalized value; use it rather than f.priority,
  // which holds the user's raw text.
  Env& env;
  const std::vector<std::string>& fmIds;
  const datasetCreateFormFlags& f;
  std::string priority;

  // Builds one entry of the import's "tables". `origname` is the form's own name and `rename` the
  // name the dataset gets. The form ID appears twice, as tableId and inside detailUrl: "f1" gives
  // "/form-data/f1".
  Object table(const std::string& fmId, const std::string& origname, const std::string& rename,
               Array columns) const {
    return Object{{"origname", origname},
                  {"rename", rename},
                  {"columns", std::move(columns)},
                  {"primaryKeyColumns", Array{}},
                  {"displayType", kFormDisplayType},
                  {"parentDirId", f.dirId},
                  {"otherInfo", Object{{"tableId", fmId}, {"detailUrl", "/form-data/" + fmId}}}};
  }

  // Shared by the dry run and the real run, so the printed plan has the same shape as the request
  // sent. The schedule is disabled, and its "value" is JSON text held in a string, not a nested
  // object.
  Value importBody(const std::string& acId, Array tables) const {
    return Object{{"acId", acId},
                  {"cnId", kVexoFormConnector},
                  {"cron", Object{{"enableSchedule", false},
                                  {"cronType", "DAILY"},
                                  {"value", R"({"hours":"00","minute":"00"})"}}},
                  {"priority", priority},
                  {"tables", std::move(tables)}};
  }

  base::Result<void> dryRun() const {
    Array tables;
    for (std::size_t i = 0; i < fmIds.size(); ++i) {
      // The form's real name is only known from the server, so without --ds-names a placeholder
      // stands in for it. The name is used for both origname and rename here, and the columns stay
      // empty.
      const std::string name = f.dsNames.empty() ? std::string("<表单名>") : f.dsNames[i];
      tables.push_back(table(fmIds[i], name, name, Array{}));
    }
    Object target{{"fmIds", Array(fmIds.begin(), fmIds.end())}, {"dirId", f.dirId}, {"priority", priority}};
    return output::writeDryRunPlan(env.out, kCommand, Value(std::move(target)),
                                   {{"POST", std::string(kFormImportPath),
                                     importBody("<vexo-form 账号，自动获取/创建>", std::move(tables))}},
                                   {"dry-run 不连接 BI；origname 与 columns 由真实执行时的表单列表/预览接口解析得到"});
  }

  base::Result<void> realRun() {
    auto made = env.client();
    if (!made) return base::Fail(made.error());
    clifetch::APIClient& client = **made;
    // Comes before the account step because that step may create an account on the server; a
    // rejected directory then leaves nothing behind.
    if (auto ok = validateDatasetDirID(env, client, f.dirId); !ok) return ok;
    auto acId = ensureVexoFormAccount(client);
    if (!acId) return base::Fail(acId.error());
    auto formNames = resolveFormNames(client, *acId, fmIds);
    if (!formNames) return base::Fail(formNames.error());

    Array tables;
    std::vector<std::string> renames;
    for (std::size_t i = 0; i < fmIds.size(); ++i) {
      // at() can't throw here, as resolveFormNames succeeds only when every requested ID has an
      // entry.
      const std::string& formName = formNames->at(fmIds[i]);
      env.err << base::Format("正在预览表单结构: %s (%s)...\n", formName, fmIds[i]);
      // One request per form, in argument order. Any preview failure returns before the import is
      // sent, so no dataset is created for the forms already previewed.
      auto columns = fetchFormPreviewColumns(client, *acId, fmIds[i]);
      if (!columns) return base::Fail(columns.error());
      // Kept apart from the tables, which are moved into the request body, because the names are
      // needed again to label failures and to print the result.
      renames.push_back(f.dsNames.empty() ? formName : f.dsNames[i]);
      tables.push_back(table(fmIds[i], formName, renames.back(), std::move(*columns)));
    }

    auto text = client.Do("POST", kFormImportPath, json::WriteCompact(importBody(*acId, std::move(tables))));
    if (!text) return base::Fail(base::Errorf("创建填报数据集失败: %w", text.error()));
    // Printed before decoding, so --raw shows the answer even if it can't be parsed or reports a
    // failure. Those cases still fail the command; only the readable summary is left out.
    if (env.flags.raw) env.out << *text << "\n";
    // The answer can report a failure although the request went through.
    auto decoded = json::unwrapJSON(*text);
    if (!decoded) return base::Fail(base::Errorf("解析创建填报数据集响应失败: %w", decoded.error()));
    if (auto failures = formImportFailures(*decoded, renames); !failures.empty())
      return base::Fail(base::Errorf("创建填报数据集失败: %s", base::Join(failures, "; ")));
    if (env.flags.raw) return {};

    env.out << base::Format("✓ 已从 %d 个填报表单创建填报数据集（目录: %s）\n", fmIds.size(), f.dirId);
    printDatasetDirLocation(env.out, &client, biurl::BaseURL(&client), f.dirId, "");
    for (std::size_t i = 0; i < fmIds.size(); ++i)
      env.out << base::Format("  - %s  ←  表单 %s (%s)\n", renames[i], formNames->at(fmIds[i]), fmIds[i]);
    env.out << base::Format("\n可执行: vexods dataset list --dir-id %s 查看新数据集的 dsId\n", f.dirId);
    env.out << "如需定时同步表单数据: vexods dataset schedule <dsId> --cron-type daily --hour 2 --minute 0\n";
    return {};
  }
};

}  // namespace

base::Result<void> runDatasetCreateForm(Env& env, const std::vector<std::string>& fmIds,
                                        const datasetCreateFormFlags& flags) {
  // Guards the later f.dsNames[i] accesses: two names for three forms would read past the end. An
  // empty list is allowed and means that the form names are used.
  if (!flags.dsNames.empty() && flags.dsNames.size() != fmIds.size())
    return base::Fail(base::Errorf("--ds-names 数量 (%d) 与 fmId 数量 (%d) 不一致", flags.dsNames.size(), fmIds.size()));
  auto priority = normalizeUpdatePriority(flags.priority);
  if (!priority) return base::Fail(priority.error());
  // This and the checks above run before the dry-run branch, so a dry run rejects the same bad
  // arguments as a real one.
  if (auto ok = requireDatasetDirID(kCommand, flags.dirId); !ok) return ok;
  createFormRun run{env, fmIds, flags, *priority};
  return flags.dryRun ? run.dryRun() : run.realRun();
}

}  // namespace commands
