/*
 * Tests the apply half of the field sync: the gate a plan must pass, the change body built from
 * it, the staleness checks against the live dataset and the source columns, the waits after
 * submission and the strict read-back. The cases mostly start from the shared Plan() and alter a
 * copy, so an edit there shifts expected ratios, bodies and messages across the tests. Live() is
 * the dataset state that agrees with that plan, and kAfter is the state a successful apply leads
 * to. Replies come from a fake client and waits run on a fake clock, so elapsed time is asserted
 * rather than spent.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "base/json.h"
#include "commands/fields/sync_schema.h"
#include "../support/fake_api_client.h"
#include "../support/parse_json.h"

namespace commands {
namespace {

using base::json::Object;
using base::json::Value;

using testsupport::ParseJSON;

// Success maps to the empty string, so a want of "" in the tables means accepted.
std::string ErrorOf(const base::Result<void>& r) { return r ? "" : r.error().Text(); }

// Three old fields: id (kept, key), amount (kept), old_col (renamed to
// new_col); the source adds note.
syncSchemaPlan Plan() {
  syncSchemaPlan p;
  p.DsID = "ds_1";
  p.AcID = "ac_1";
  p.DisplayType = "VEXO_INDEX";
  p.SourceType = "VEXO_INDEX";
  p.TableQuery = ParseJSON(R"({"queryType":"query","query":"SELECT * FROM t","dbName":"db"})").AsObject();
  p.PrimaryKeyColumns = {"id"};
  // amount is double here but DOUBLE in Live() and kAfter, so the passing cases rely on types
  // being compared without regard to case.
  for (const char* f : {R"({"name":"id","fdType":"INT"})", R"({"name":"amount","fdType":"double"})",
                        R"({"name":"new_col","fdType":"STRING"})", R"({"name":"note","fdType":"STRING"})"})
    p.NewFields.push_back(ParseJSON(f).AsObject());
  // amount has an empty new type, yet the read-back of this plan passes, so an empty type asks for
  // no type check on a kept field.
  p.Matched = {{"f1", "id", "id", "INT", "INT", false, true}, {"f2", "amount", "amount", "DOUBLE", "", false, false}};
  // The last two members hold the decision for an unmatched field: the new column it is renamed
  // to, or true to confirm the drop. Here the rename is chosen, which counts the field as kept.
  p.UnmappedOrig = {{"f3", "old_col", "string", false, "new_col", false}};
  // new_col stays listed as added although old_col is renamed to it, and the report below still
  // counts two added columns.
  p.AddedNew = {{"new_col", "STRING"}, {"note", "STRING"}};
  return p;
}

// The live context the plan was made from.
syncSchemaContext Live() {
  syncSchemaContext c;
  c.acID = "ac_1";
  c.displayType = "VEXO_INDEX";
  c.sourceType = "VEXO_INDEX";
  // The query text differs from the plan's, as it does after plan --sql, and the freshness check
  // has to accept that.
  c.tableQuery = ParseJSON(R"({"queryType":"query","query":"SELECT * FROM old","dbName":"db"})").AsObject();
  c.primaryKeyColumns = {"id"};
  c.physicalFields = {{"f1", {"f1", "id", "INT"}}, {"f2", {"f2", "amount", "DOUBLE"}}, {"f3", {"f3", "old_col", "STRING"}}};
  return c;
}

// The ratio is kept old fields, matched or renamed, over all old fields. One drop gives 3/4 = 75%,
// which passes a minimum of 0.75 and fails 0.8 unless force is set. With no old fields there is no
// ratio to judge, so even a minimum of 2.0 passes.
TEST(SyncSchemaApply, MatchRatioGate) {
  auto withDrops = [](int drops) {
    syncSchemaPlan p = Plan();
    // Each extra field is already confirmed as dropped, so nothing is left undecided and the ratio
    // alone can cause a refusal.
    for (int i = 0; i < drops; ++i)
      p.UnmappedOrig.push_back({"d" + std::to_string(i), "d" + std::to_string(i), "INT", false, "", true});
    return p;
  };
  const std::string gate = "字段保留比例 %s 低于阈值 %s（%s 个旧字段保留），变化过大，疑似源表/SQL 配置错误。\n确认无误后可加 --force 强制执行";
  auto refusal = [&](const char* ratio, const char* min, const char* counts) {
    std::string s = gate;
    // Each pass fills the first placeholder still left, so the parts must come in template order.
    // A filled-in 100% is followed by a space and cannot form a new placeholder.
    for (const char* part : {ratio, min, counts}) s.replace(s.find("%s"), 2, part);
    return s;
  };
  syncSchemaPlan empty;
  struct Case {
    syncSchemaPlan plan;
    double min;
    bool force;
    std::string want;
  } cases[] = {
      {Plan(), 1.0, false, ""},                                // every old field kept
      {Plan(), 1.01, false, refusal("100%", "101%", "3/3")},  // above 1 refuses what has old fields
      {empty, 2.0, false, ""},                                 // no old fields at all
      {withDrops(1), 0.75, false, ""},                         // equal to the minimum passes
      {withDrops(1), 0.8, false, refusal("75%", "80%", "3/4")},
      {withDrops(1), 0.8, true, ""},
      {withDrops(21), 0.5, false, refusal("12%", "50%", "3/24")},  // 12.5 rounds to even
      {withDrops(21), 0, false, ""},                               // 0 turns the gate off
  };
  for (const Case& c : cases)
    EXPECT_EQ(ErrorOf(validateSyncSchemaPlan(c.plan, "reset", c.force, c.min)), c.want) << c.min;
}

TEST(SyncSchemaApply, DirectConnectOnlyResets) {
  syncSchemaPlan p = Plan();
  p.SourceType = "DIRECT_CONNECT_DATABASE";
  p.UnmappedOrig[0].NewFdName = "";  // unresolved too: the ban comes first
  EXPECT_EQ(ErrorOf(validateSyncSchemaPlan(p, "schema-only", false, 0.5)),
            "直连数据集的模型结构更新只支持 --mode reset（BI 后端限制：直连只能重置数据集）");
  p.UnmappedOrig[0].NewFdName = "new_col";
  EXPECT_EQ(ErrorOf(validateSyncSchemaPlan(p, "reset", false, 0.5)), "");
}

// Matched fields come first in assoc, then the unmatched ones. A renamed field carries newFdName,
// while a confirmed drop is sent with its old ID and name alone.
TEST(SyncSchemaApply, ChangeBody) {
  syncSchemaPlan p = Plan();
  // Key columns are translated to their new names in place: old_col goes out as new_col and keeps
  // its position before id.
  p.PrimaryKeyColumns = {"old_col", "id"};
  p.UnmappedOrig.push_back({"f4", "gone", "INT", false, "", true});
  auto body = buildSyncSchemaChangeBody(p, "reset");
  ASSERT_TRUE(body) << body.error().Text();
  EXPECT_EQ(base::json::WriteCompact(Value(*body)),
            R"({"acId":"ac_1","assoc":[{"newFdName":"id","origFdId":"f1","origName":"id"},)"
            R"({"newFdName":"amount","origFdId":"f2","origName":"amount"},)"
            R"({"newFdName":"new_col","origFdId":"f3","origName":"old_col"},{"origFdId":"f4","origName":"gone"}],)"
            R"("displayType":"VEXO_INDEX","keyColumns":["new_col","id"],"newFields":[{"fdType":"INT","name":"id"},)"
            R"({"fdType":"double","name":"amount"},{"fdType":"STRING","name":"new_col"},{"fdType":"STRING","name":"note"}],)"
            R"("onlySynchronizeSchema":false,"tableQuery":{"dbName":"db","query":"SELECT * FROM t","queryType":"query"}})");

  // gone is dropped by this plan, so a key on it has no column after mapping and the body is
  // refused instead of losing part of the key.
  p.PrimaryKeyColumns = {"gone"};
  EXPECT_EQ(buildSyncSchemaChangeBody(p, "reset").error().Text(),
            "主键列 \"gone\" 在映射后不存在（被删除或未映射），不允许提交；请修正计划中该字段的映射");

  syncSchemaPlan form = Plan();
  form.DisplayType = "VEXO_FORM";
  // A form-backed dataset sends its form link in place of tableQuery, even though the plan still
  // holds one, and an empty key list is left out of the body.
  form.PrimaryKeyColumns.clear();
  form.VexoFormQuery = ParseJSON(R"({"tableId":"fm_1"})").AsObject();
  auto formBody = buildSyncSchemaChangeBody(form, "schema-only");
  ASSERT_TRUE(formBody);
  EXPECT_FALSE(base::json::Has(*formBody, "tableQuery"));
  EXPECT_FALSE(base::json::Has(*formBody, "keyColumns"));
  EXPECT_EQ(Value((*formBody)["vexoFormQuery"]), ParseJSON(R"({"tableId":"fm_1"})"));

  syncSchemaPlan bare = Plan();
  // Outside form datasets a missing query reads as null in the body, while an empty display type
  // is omitted.
  bare.TableQuery.reset();
  bare.DisplayType.clear();
  auto bareBody = buildSyncSchemaChangeBody(bare, "schema-only");
  ASSERT_TRUE(bareBody);
  EXPECT_TRUE((*bareBody)["tableQuery"].IsNull());
  EXPECT_FALSE(base::json::Has(*bareBody, "displayType"));
}

// The members of tableQuery are compared one by one. A differing query is accepted when queryType
// is query and the plan's query is not empty; for a table dataset the same difference makes the
// plan stale. Messages run from the plan's value to the live one.
TEST(SyncSchemaFreshness, TargetAgainstTheLiveDataset) {
  const std::string stale = "，计划已过期，请重新执行 plan";
  const std::string fields = "数据集结构自计划生成后又发生变化，请重新执行 plan: ";
  const std::string rewrite = "（只有 queryType=query 的数据集可以用 plan --sql 改写 query）";
  struct Case {
    const char* what;
    // An edit may touch either side, since a stale plan shows as a difference whichever side it is
    // made on.
    std::function<void(syncSchemaContext&, syncSchemaPlan&)> edit;
    std::string want;
  } cases[] = {
      {"unchanged, the query rewritten by --sql", [](auto&, auto&) {}, ""},
      {"a type changed only in case and blanks", [](auto& c, auto&) { c.physicalFields["f1"].FdType = "INT"; }, ""},
      {"the account", [](auto& c, auto&) { c.acID = "ac_2"; }, "数据集账号已从 ac_1 变为 ac_2" + stale},
      {"the source type", [](auto&, auto& p) { p.SourceType = ""; },
       "数据集来源类型已从 \"\" 变为 \"VEXO_INDEX\"" + stale},
      {"the display type", [](auto&, auto& p) { p.DisplayType = "DIRECT_CONNECT"; },
       "数据集展示类型已从 \"DIRECT_CONNECT\" 变为 \"VEXO_INDEX\"" + stale},
      {"the query type", [](auto&, auto& p) { (*p.TableQuery)["queryType"] = "table"; },
       "数据集查询配置 tableQuery.queryType 已从 \"table\" 变为 \"query\"" + stale + rewrite},
      {"another member", [](auto&, auto& p) { p.TableQuery->erase("dbName"); },
       "数据集查询配置 tableQuery.dbName 已从 (无) 变为 \"db\"" + stale + rewrite},
      {"a query emptied", [](auto&, auto& p) { (*p.TableQuery)["query"] = ""; },
       "数据集查询配置 tableQuery.query 已从 \"\" 变为 \"SELECT * FROM old\"" + stale + rewrite},
      {"a table dataset's query", [](auto& c, auto& p) {
         (*c.tableQuery)["queryType"] = "table";
         (*p.TableQuery)["queryType"] = "table";
       },
       "数据集查询配置 tableQuery.query 已从 \"SELECT * FROM t\" 变为 \"SELECT * FROM old\"" + stale + rewrite},
      {"the key", [](auto&, auto& p) { p.PrimaryKeyColumns = {"id", "amount"}; },
       "数据集主键列已从 [id, amount] 变为 [id]" + stale},
      {"a field removed", [](auto& c, auto&) { c.physicalFields.erase("f2"); },
       fields + "物理字段数已变化（计划 3 个，当前 2 个）"},
      {"a field replaced", [](auto& c, auto&) {
         // Replacing f2 by f9 keeps the count at three and the name and type equal, so the field's
         // ID has to reveal the change.
         c.physicalFields.erase("f2");
         c.physicalFields["f9"] = {"f9", "amount", "DOUBLE"};
       },
       fields + "计划中的字段 fdId=f2 已不在数据集中"},
      {"a type", [](auto& c, auto&) { c.physicalFields["f2"].FdType = "INT"; },
       fields + "字段 amount (fdId=f2) 类型已变化（计划 DOUBLE，当前 INT）"},
      {"an incomplete old field", [](auto&, auto& p) { p.UnmappedOrig[0].OrigType = " "; },
       fields + "计划包含信息不完整的原字段: fdId=\"f3\" name=\"old_col\" fdType=\" \""},
  };
  for (const Case& c : cases) {
    syncSchemaContext ctx = Live();
    syncSchemaPlan plan = Plan();
    c.edit(ctx, plan);
    EXPECT_EQ(ErrorOf(verifySyncSchemaTargetContextFreshness(ctx, plan)), c.want) << c.what;
  }

  // A form-backed plan compares its form link and no query.
  syncSchemaContext form = Live();
  form.displayType = "VEXO_FORM";
  form.tableQuery.reset();
  form.vexoFormQuery = ParseJSON(R"({"tableId":"fm_2","detailUrl":"x"})").AsObject();
  // Still holds Plan()'s tableQuery while the live side has none; for a form that difference must
  // not count. Neither does the extra detailUrl on the live side.
  syncSchemaPlan formPlan = Plan();
  formPlan.DisplayType = "VEXO_FORM";
  formPlan.VexoFormQuery = ParseJSON(R"({"tableId":"fm_2"})").AsObject();
  EXPECT_EQ(ErrorOf(verifySyncSchemaTargetContextFreshness(form, formPlan)), "");
  // A tableId that is not a string reads as empty, which leaves the gap in the expected message.
  formPlan.VexoFormQuery = ParseJSON(R"({"tableId":7})").AsObject();
  EXPECT_EQ(ErrorOf(verifySyncSchemaTargetContextFreshness(form, formPlan)),
            "数据集关联 Form 已从  变为 fm_2" + stale);
}

// The preview must hold the same fields as the plan, in any order and with extra members such as
// path ignored. When columns are both missing and extra, as in the case with x and y, the missing
// ones are reported.
TEST(SyncSchemaFreshness, SourceColumnsAgainstTheNewFields) {
  const std::vector<Object> newFields = Plan().NewFields;
  struct Case {
    const char* columns;
    std::string want;
  } cases[] = {
      {R"([{"name":"note","fdType":"string"},{"name":"new_col","fdType":"STRING"},{"name":"amount","fdType":" DOUBLE"},
           {"name":"id","fdType":"INT","path":"x"}])", ""},
      {R"([{"name":"id","fdType":"INT"},"x"])", "源端预览包含无法识别的字段定义"},
      {R"([{"name":"id","fdType":" "}])", "源端预览包含信息不完整的字段: name=\"id\" fdType=\"\""},
      {R"([{"name":"id","fdType":"INT"},{"name":"id","fdType":"INT"}])", "源端预览包含重复字段名 \"id\""},
      {R"([{"name":"id","fdType":"INT"},{"name":"amount","fdType":"DOUBLE"},{"name":"x","fdType":"INT"},{"name":"y","fdType":"INT"}])",
       "源端预览缺少计划字段: new_col, note"},
      {R"([{"name":"id","fdType":"INT"},{"name":"amount","fdType":"DOUBLE"},{"name":"new_col","fdType":"STRING"},
           {"name":"note","fdType":"STRING"},{"name":"z","fdType":"INT"}])", "源端预览出现计划外字段: z"},
      {R"([{"name":"id","fdType":"LONG"},{"name":"amount","fdType":"DOUBLE"},{"name":"new_col","fdType":"STRING"},
           {"name":"note","fdType":"STRING"}])", "字段 id 类型已变化（计划 INT，当前 LONG）"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ErrorOf(verifySyncSchemaSourceFieldsFreshness(ParseJSON(c.columns).AsArray(), newFields)), c.want) << c.columns;

  // A repeated name is an error even though both entries agree on the type.
  std::vector<Object> repeated = newFields;
  repeated.push_back(ParseJSON(R"({"name":"id","fdType":"INT"})").AsObject());
  EXPECT_EQ(expectedSyncSchemaFields(repeated).error().Text(), "计划 newFields 包含重复字段名 \"id\"");
}

// The dataset after a successful apply of Plan().
const char* kAfter = R"({"status":" finished ","columns":[
    {"fdId":"f1","name":"id","fdType":"INT"},{"fdId":"f2","name":"amount","fdType":"DOUBLE"},
    {"fdId":"f3","name":"new_col","fdType":"string"},{"fdId":"f9","name":"note","fdType":"STRING"},
    {"fdId":"c1","name":"note","formula":"[amount]"}]})";

// kAfter has blanks and lower case in its status, and a formula column that shares the name note
// with a physical one. It must still pass: the status is normalized first, and the rule of unique
// names covers physical fields.
TEST(SyncSchemaVerify, StrictReadBack) {
  struct Case {
    const char* what;
    // An unfinished status is reported even when columns is empty or absent, and a taskStatus of
    // FINISHED does not stand in for a missing status.
    std::string detail;
    std::string want;
  } cases[] = {
      {"a clean result", kAfter, ""},
      {"still updating", R"({"status":"updating","columns":[]})",
       "数据集状态未处于可用终态（期望 FINISHED/SUCCESS，实际 \"UPDATING\"）"},
      {"no status", R"({"taskStatus":"FINISHED"})", "数据集状态未处于可用终态（期望 FINISHED/SUCCESS，实际 \"\"）"},
      {"a column that is no object", R"({"status":"SUCCESS","columns":[1]})", "数据集回读包含无法识别的字段定义"},
      {"a field without a type", R"({"status":"SUCCESS","columns":[{"fdId":"f1","name":"id"}]})",
       "数据集回读包含信息不完整的物理字段: fdId=\"f1\" name=\"id\" fdType=\"\""},
      {"a repeated ID", R"({"status":"SUCCESS","columns":[{"fdId":"f1","name":"a","fdType":"X"},{"fdId":"f1","name":"b","fdType":"X"}]})",
       "数据集回读存在重复 fdId=f1（字段 a / b）"},
      {"a repeated name", R"({"status":"SUCCESS","columns":[{"fdId":"f1","name":"a","fdType":"X"},{"fdId":"f2","name":"a","fdType":"X"}]})",
       "数据集回读存在重复物理字段名 \"a\"（fdId=f1 / f2）"},
  };
  for (const Case& c : cases) {
    auto snap = parseSyncSchemaSnapshot(ParseJSON(c.detail));
    EXPECT_EQ(snap ? "" : snap.error().Text(), c.want) << c.what;
  }
}

// Old fields are followed by fdId, not by name. A column new_col under f8 therefore does not
// satisfy the rename of f3, and a drop of f3 is found alive under its new name. Names are
// case-sensitive, so amount is not Amount, while types are normalized before they are compared.
TEST(SyncSchemaVerify, FieldsAgainstThePlan) {
  struct Case {
    const char* what;
    // Most cases bend the plan and leave the read-back alone. The extra-field case shortens both
    // NewFields and AddedNew, so that note is not first reported as a missing addition.
    std::function<void(syncSchemaPlan&)> edit;
    const char* columns;  // replaces the read-back's columns when set
    std::string want;
  } cases[] = {
      {"a drop the server kept under a new name",
       [](auto& p) { p.UnmappedOrig.push_back({"f3", "old_col", "STRING", false, "", true}); }, nullptr,
       "确认删除字段 old_col (fdId=f3) 仍存在，当前名称为 new_col"},
      {"a remap turned into a new field", [](auto&) {},
       R"([{"fdId":"f1","name":"id","fdType":"INT"},{"fdId":"f2","name":"amount","fdType":"DOUBLE"},
           {"fdId":"f8","name":"new_col","fdType":"STRING"},{"fdId":"f9","name":"note","fdType":"STRING"}])",
       "保留/改名字段 old_col 的原 fdId=f3 未保留"},
      {"a kept field renamed", [](auto& p) { p.Matched[1].NewFdName = "Amount"; }, nullptr,
       "保留/改名字段 amount (fdId=f2) 名称不一致（期望 Amount，实际 amount）"},
      {"a kept field's type", [](auto& p) { p.Matched[0].NewType = "long"; }, nullptr,
       "保留/改名字段 id (fdId=f1) 类型不一致（期望 LONG，实际 INT）"},
      {"a field missing from the set", [](auto& p) { p.NewFields.push_back(ParseJSON(R"({"name":"x","fdType":"INT"})").AsObject()); },
       nullptr, "最终物理字段集合缺少字段: x"},
      {"an extra field", [](auto& p) { p.NewFields.pop_back(); p.AddedNew.pop_back(); }, nullptr,
       "最终物理字段集合存在额外字段: note"},
      {"a set member's type", [](auto& p) { p.NewFields[3]["fdType"] = "INT"; }, nullptr,
       "字段 note 类型不一致（期望 INT，实际 STRING）"},
      {"an added column missing", [](auto& p) { p.AddedNew.push_back({"ghost", ""}); }, nullptr, "预期新增字段 ghost 未出现"},
      {"an added column's type", [](auto& p) { p.AddedNew[1].FdType = "int"; }, nullptr,
       "新增字段 note 类型不一致（期望 INT，实际 STRING）"},
  };
  for (const Case& c : cases) {
    syncSchemaPlan plan = Plan();
    c.edit(plan);
    Value detail = ParseJSON(kAfter);
    // Keeps kAfter's finished status, so the case gets past the status check and fails on its
    // columns.
    if (c.columns) detail.MutObject()["columns"] = ParseJSON(c.columns);
    testsupport::FakeAPIClient api;
    api.Reply("GET", "/api/data-source/ds_1", base::json::WriteCompact(detail));
    auto v = verifySyncSchemaApplyResult(api, plan);
    EXPECT_EQ(v ? "" : v.error().Text(), c.want) << c.what;
  }
}

TEST(SyncSchemaVerify, ReportCountsAndTheDownstreamQuery) {
  syncSchemaPlan plan = Plan();
  // f4 is absent from kAfter, so this drop holds, and the report shows one rename and one
  // confirmed drop.
  plan.UnmappedOrig.push_back({"f4", "gone", "INT", false, "", true});
  testsupport::FakeAPIClient api;
  api.Reply("GET", "/api/data-source/ds_1", kAfter);
  auto v = verifySyncSchemaApplyResult(api, plan);
  ASSERT_TRUE(v) << v.error().Text();
  std::ostringstream out;
  printSyncSchemaApplyResult(out, plan, *v);
  EXPECT_EQ(out.str(),
            "✓ 数据集 ds_1 schema 同步并通过严格后置验收\n  matched: 2\n  remapped: 1\n  confirmedDrops: 1\n  added: 2\n"
            "  status: FINISHED\n  可执行: vexods dataset fields ds_1 查看最终字段定义\n"
            "  真实下游查询: vexocli ds preview ds_1 --columns \"new_col,note\" --limit 20\n");
}

// The waits after the submission, on the fake clock.
TEST(SyncSchemaApply, StructureTaskWait) {
  // By the time a wait fails the change has been submitted, so both failures below tell the user
  // to read the dataset back rather than repeat apply.
  const std::string retry =
      "；远端可能已部分或全部生效，请先执行 vexods dataset fields ds_1 回读，确认现状后再生成新 plan，不要直接重试 apply: ";
  {
    testsupport::HandlerEnv h;
    // Given a task ID, the wait polls the task. Two RUNNING answers cost two pauses of 2 seconds,
    // hence the 4 seconds below; the dataset is then read for the verification.
    h.api->Reply("GET", "/api/task/t_c", R"({"status":"RUNNING"})")
        .Reply("GET", "/api/task/t_c", R"({"status":"RUNNING"})")
        .Reply("GET", "/api/task/t_c", R"({"status":"FINISHED"})");
    h.api->Reply("GET", "/api/data-source/ds_1", kAfter);
    EXPECT_EQ(ErrorOf(finishSyncSchemaApply(h.env, *h.api, Plan(), "schema-only", "t_c", 300)), "");
    EXPECT_EQ(h.clock.Slept(), std::chrono::seconds(4));
    EXPECT_EQ(h.err.str(), "等待结构更新任务完成...\n");
  }
  {
    testsupport::HandlerEnv h;
    // One canned reply serves all four polls. The next would fall at 8 seconds, beyond the limit
    // of 7.
    h.api->Reply("GET", "/api/task/t_c", R"({"status":"RUNNING"})");
    EXPECT_EQ(ErrorOf(finishSyncSchemaApply(h.env, *h.api, Plan(), "schema-only", "t_c", 7)),
              "schema 变更已提交，但结构更新任务等待失败" + retry + "任务超时（7秒），请稍后重试");
    EXPECT_EQ(h.api->Paths().size(), 4u);  // at 0, 2, 4 and 6 seconds
  }
  {
    testsupport::HandlerEnv h;
    // Without a task ID the dataset's own status is polled. The SUCCESS reply has no columns and
    // could not pass verification, so the fourth request is a separate read made after the wait
    // has ended.
    h.api->Reply("GET", "/api/data-source/ds_1", R"({"status":"UPDATING"})")
        .Reply("GET", "/api/data-source/ds_1", R"({"status":"UPDATING"})")
        .Reply("GET", "/api/data-source/ds_1", R"({"status":"SUCCESS"})")
        .Reply("GET", "/api/data-source/ds_1", kAfter);
    EXPECT_EQ(ErrorOf(finishSyncSchemaApply(h.env, *h.api, Plan(), "reset", "", 600)), "");
    EXPECT_EQ(h.clock.Slept(), std::chrono::seconds(15));
    EXPECT_EQ(h.api->Paths().size(), 4u);
  }
  {
    testsupport::HandlerEnv h;
    // FAILED ends the wait with the dataset's own error instead of running on to the 60-second
    // timeout.
    h.api->Reply("GET", "/api/data-source/ds_1", R"({"status":"FAILED"})");
    EXPECT_EQ(ErrorOf(finishSyncSchemaApply(h.env, *h.api, Plan(), "reset", "", 60)),
              "schema 变更已提交，但数据集更新等待失败" + retry + "数据集 ds_1 更新失败 (status: FAILED)");
  }
}

}  // namespace
}  // namespace commands
