/*
 * Tests the plan half of the field sync: loading the dataset, fetching the source columns, having
 * the server match the fields, then building, encoding, decoding and printing the plan. The tests
 * follow the order in which data moves through these steps, but each starts from its own canned
 * input, so a failure points at one step. The plan file is edited by hand between plan and apply,
 * so its exact text, the members it tolerates and the paths in its error messages are all checked.
 * The command records and the local timestamp format are covered as well.
 */
#include <gtest/gtest.h>

#include <time.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/textform.h"
#include "commands/fields/sync_schema.h"
#include "commands/root.h"
#include "../support/fake_api_client.h"
#include "../support/flag_records.h"
#include "../support/parse_json.h"
#include "../support/scoped_env.h"

namespace commands {
namespace {

using base::json::Object;
using base::json::Value;

using testsupport::ParseJSON;

// A dataset detail response around `detail` (its members as JSON text).
std::string Detail(std::string_view members) { return std::string(R"({"response":{)") + std::string(members) + "}}"; }

// TZ set for one scope; the caller runs tzset() again once it is restored.
struct TZ {
  // Puts the variable back when the scope ends, but the C library keeps the zone it parsed until
  // the next tzset().
  testsupport::ScopedEnv env;
  explicit TZ(const char* tz) {
    env.Set("TZ", tz);
    tzset();
  }
};

TEST(SyncSchemaCommands, RecordsAndFlags) {
  using T = cli::FlagType;
  // Has to outlive the raw command pointers taken from its tree below.
  auto p = NewProgram();
  cli::Command* group = p->root->Find({"dataset", "sync-schema"});
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->shortText, "按源端最新结构同步数据集 schema（plan/apply 两阶段）");
  EXPECT_TRUE(group->aliases.empty());
  // The group does nothing by itself; work starts in plan or apply.
  EXPECT_FALSE(group->Runnable());
  std::vector<std::string> children;
  for (cli::Command* c : group->Children()) children.push_back(c->Name());
  EXPECT_EQ(children, (std::vector<std::string>{"plan", "apply"}));

  cli::Command* plan = group->FindChild("plan");
  EXPECT_EQ(plan->use, "plan <ds_id>");
  EXPECT_EQ(plan->shortText, "对比源端最新结构与数据集当前 schema，生成映射计划文件");
  const testsupport::FlagWant planFlags[] = {
      {"sql", "", T::kString, "", "同时修改查询 SQL（仅 queryType=query 的数据集），按新 SQL 的结果结构做同步"},
      {"out", "", T::kString, "", "计划文件输出路径（默认 sync-schema-plan-<dsId>.json）"},
  };
  testsupport::ExpectFlags(*plan, planFlags);
  cli::Command* apply = group->FindChild("apply");
  EXPECT_EQ(apply->use, "apply <ds_id> --plan <plan.json> --mode <schema-only|reset>");
  EXPECT_EQ(apply->shortText, "校验并提交映射计划，执行 schema 同步");
  const testsupport::FlagWant applyFlags[] = {
      {"plan", "", T::kString, "", "plan 阶段生成的计划文件路径（必填）"},
      {"mode", "", T::kString, "", "更新方式（必填）: schema-only=仅更新数据结构（不覆写数据）；reset=重置数据集（全量覆写）"},
      {"dry-run", "", T::kBool, "", "仅输出请求体，不执行变更"},
      {"force", "", T::kBool, "", "跳过字段保留比例闸门（确认变化确实很大时使用）"},
      {"min-match-ratio", "", T::kFloat64, "0.5", "字段保留比例下限（保留字段数/原字段数），低于此值拒绝执行"},
      {"timeout", "", T::kInt, "300", "等待变更任务完成的超时秒数"},
  };
  testsupport::ExpectFlags(*apply, applyFlags);
  // Both leaves apply the same argument rule: exactly one ID, refused rather than trimmed when it
  // has blanks around it.
  for (cli::Command* leaf : {plan, apply}) {
    EXPECT_EQ(leaf->args(*leaf, {"a", "b"}).error().Text(), "accepts 1 arg(s), received 2");
    EXPECT_EQ(leaf->args(*leaf, {" ds"}).error().Text(), "dsId 不能包含首尾空白字符");
  }
  // Compares the whole set, so a newly supported source type has to be added here too.
  EXPECT_EQ(syncSchemaSourceTypes(), (std::set<std::string, std::less<>>{"VEXO_INDEX", "DIRECT_CONNECT_DATABASE"}));
}

// Trimming and upper-casing follow Unicode, not ASCII: an ideographic space is a blank, so a type
// made of one becomes empty, and the digraph ǆ becomes its capital form.
TEST(SyncSchemaContext, TypesInNormalForm) {
  EXPECT_EQ(normalizeSyncSchemaFieldType(" string\t"), "STRING");
  EXPECT_EQ(normalizeSyncSchemaFieldType("String"), "STRING");
  EXPECT_EQ(normalizeSyncSchemaFieldType("\u3000"), "");
  EXPECT_EQ(normalizeSyncSchemaFieldType("ǆate"), "ǄATE");
}

// A column counts as physical when it has a non-empty fdId and its formula is absent or empty.
// That leaves out c, the entries without an ID, the bare string and the virtual columns.
TEST(SyncSchemaContext, LoadReadsPhysicalFieldsKeysAndTheFormLink) {
  auto program = NewProgram();  // builds the source-type table
  testsupport::FakeAPIClient api;
  api.Reply("GET", "/api/data-source/ds_1",
            Detail(R"("acId":"ac_1","displayType":"VEXO_INDEX","name":"订单",
                      "config":{"sourceType":"VEXO_INDEX","tableQuery":{"queryType":"query","query":"SELECT 1"},
                                "primaryKeyColumns":["id",7,"k"]},
                      "columns":[{"fdId":"f1","name":"id","fdType":" int "},{"fdId":"f2","name":"a","formula":""},
                                 {"fdId":"f3","name":"c","formula":"[a]"},{"name":"no id"},{"fdId":"","name":"empty"},
                                 "x",{"fdId":"f1","name":"id2","fdType":"LONG"}],
                      "virtualColumns":[{"fdId":"v1","name":"v"}])"));
  auto ctx = loadSyncSchemaContext(api, "ds_1");
  ASSERT_TRUE(ctx) << ctx.error().Text();
  EXPECT_EQ(ctx->acID, "ac_1");
  EXPECT_EQ(ctx->dsName, "订单");
  // The number 7 among the keys is skipped, not converted to text.
  EXPECT_EQ(ctx->primaryKeyColumns, (std::vector<std::string>{"id", "k"}));
  // f1 occurs twice and the later entry wins, giving id2 with LONG. f2 has no type and is kept
  // with an empty one.
  EXPECT_EQ(ctx->physicalFields,
            (syncSchemaFieldMap{{"f1", {"f1", "id2", "LONG"}}, {"f2", {"f2", "a", ""}}}));
  EXPECT_FALSE(ctx->vexoFormQuery);

  // The form link is put together from config's tableId and the dataset's own name, with an empty
  // detailUrl. A source type of X does not stop a form dataset from loading.
  api.Reply("GET", "/api/data-source/ds_2",
            Detail(R"("acId":"ac_f","displayType":"VEXO_FORM","name":"报名表","config":{"tableId":"fm_1","sourceType":"X"},
                      "columns":[{"fdId":"f1","name":"a","formula":"[b]"}])"));
  auto form = loadSyncSchemaContext(api, "ds_2");
  ASSERT_TRUE(form) << form.error().Text();
  // The single column has a formula, so a dataset without physical fields still loads.
  EXPECT_TRUE(form->physicalFields.empty());
  EXPECT_EQ(Value(*form->vexoFormQuery), ParseJSON(R"({"detailUrl":"","origTableName":"报名表","tableId":"fm_1"})"));
}

// A result of type fileName with a non-empty value sends the reader to a second request for the
// file; with an empty value the inline columns are used. A file that is not JSON ends in the same
// error as an empty column list.
TEST(SyncSchemaContext, PreviewColumnsFromTheTaskOrItsFile) {
  Object body{{"acId", "ac_1"}};
  struct Case {
    const char* result;    // the task's result response
    const char* file;      // the preview file's answer, when read
    const char* want;      // columns, or "error: ..."
  } cases[] = {
      {R"({"columns":[{"name":"a"},1]})", nullptr, R"([{"name":"a"},1])"},
      {R"({"type":"fileName","value":"","columns":[{"name":"b"}]})", nullptr, R"([{"name":"b"}])"},
      {R"({"type":"fileName","value":"p.json"})", R"({"response":{"columns":[{"name":"c"}]}})", R"([{"name":"c"}])"},
      {R"({"type":"fileName","value":"p.json"})", "not json",
       "error: 预览未返回列信息，请检查数据集查询配置或源端表是否存在"},
      {R"({"columns":[]})", nullptr, "error: 预览未返回列信息，请检查数据集查询配置或源端表是否存在"},
  };
  for (const Case& c : cases) {
    // A new environment for each case keeps canned replies from carrying over into the next one.
    testsupport::HandlerEnv h;
    h.api->Reply("POST", "/api/account/ac_1/preview-table-data-async", R"({"taskId":"t_1"})");
    h.api->Reply("GET", "/api/task/t_1",
                 std::string(R"({"status":"FINISHED","result":{"response":)") + c.result + "}}");
    // Registered just for the cases that should read the file, so an unexpected read finds no
    // canned answer.
    if (c.file) h.api->Reply("POST", "/api/account/readPreviewFile", c.file);
    auto cols = fetchSyncSchemaPreviewColumns(h.env, *h.api, "ac_1", body);
    // The columns come back unfiltered: the 1 beside {"name":"a"} survives this step.
    const std::string got = cols ? base::json::WriteCompact(Value(*cols)) : "error: " + cols.error().Text();
    EXPECT_EQ(got, c.want) << c.result;
  }
}

TEST(SyncSchemaContext, ComparisonSendsNameTypeAndPathOnly) {
  testsupport::FakeAPIClient api;
  api.Reply("POST", "/api/data-source/ds_1/change-query/compare-field",
            R"({"response":{"fieldsMapping":{"x":1},"newFields":[1,{"name":"a"},null]}})");
  // In the body sent, the bare string is skipped, the numeric type 5 becomes empty text, an empty
  // path is left out and extra is dropped.
  auto r = compareFieldsWithServer(api, "ds_1", ParseJSON(R"([{"name":"a","fdType":5,"path":""},"b",{"path":"p","extra":1}])").AsArray());
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(api.calls.back().body, R"({"columns":[{"fdType":"","name":"a"},{"fdType":"","name":"","path":"p"}]})");
  // The reply holds an object where a list belongs, and it is read as no mapping instead of
  // failing the call.
  EXPECT_TRUE(r->fieldsMapping.empty());
  ASSERT_EQ(r->newFields.size(), 1u);

  // Entries that are not objects are discarded, so a list holding just null counts as no newFields
  // at all.
  api.Reply("POST", "/api/data-source/ds_2/change-query/compare-field", R"({"newFields":[null]})");
  auto none = compareFieldsWithServer(api, "ds_2", {});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Text(), "字段比对未返回 newFields");
}

TEST(SyncSchemaPlan, BuiltFromTheServersMatching) {
  syncSchemaContext ctx;
  ctx.acID = "ac_1";
  ctx.dsName = "订单";
  ctx.sourceType = "VEXO_INDEX";
  // An entry with an object as newField is a match; null or a string there leaves the old field
  // undecided. Entries without origField, and those that are not objects, are ignored.
  const Value mapping = ParseJSON(R"([
    {"origField":{"fdId":"f1","name":"id","fdType":"int","isPrimaryKey":true},"newField":{"name":"id","fdType":"INT"}},
    {"origField":{"fdId":"f2","name":"a","fdType":"","isPrimaryKey":"yes"},"newField":{"name":"a","fdType":"STRING"}},
    {"origField":{"fdId":"f3","name":"b","fdType":"INT"},"newField":{"name":"a","fdType":"INT"}},
    {"origField":{"fdId":"f4","name":"gone","fdType":"INT","isPrimaryKey":true},"newField":null},
    {"origField":{"fdId":"f5","name":"g2"},"newField":"x"},
    {"newField":{"name":"z"}},
    "junk"])");
  std::vector<Object> newFields = {ParseJSON(R"({"name":"id","fdType":"INT"})").AsObject(),
                                   ParseJSON(R"({"name":"a","fdType":"STRING"})").AsObject(),
                                   ParseJSON(R"({"name":"","fdType":"INT"})").AsObject(),
                                   ParseJSON(R"({"name":"n","fdType":7})").AsObject()};
  const syncSchemaPlan plan = buildSyncSchemaPlan("ds_1", ctx, mapping.AsArray(), newFields, {});
  // The sixth member flags a changed type and compares the text as it stands, so int to INT
  // counts, while f2's empty old type does not. A primary-key mark of "yes" is not a boolean and
  // reads as false. Two old fields may match the same new column.
  EXPECT_EQ(plan.Matched, (std::vector<syncSchemaMatched>{{"f1", "id", "id", "int", "INT", true, true},
                                                          {"f2", "a", "a", "", "STRING", false, false},
                                                          {"f3", "b", "a", "INT", "INT", false, false}}));
  EXPECT_EQ(plan.UnmappedOrig, (std::vector<syncSchemaUnmapped>{{"f4", "gone", "INT", true, "", false},
                                                                {"f5", "g2", "", false, "", false}}));
  // id and a are taken by matches and the nameless field is skipped, which leaves n, whose numeric
  // type reads as empty.
  EXPECT_EQ(plan.AddedNew, (std::vector<syncSchemaAdded>{{"n", ""}}));
  // The new fields are stored as given, including the nameless one.
  EXPECT_EQ(plan.NewFields, newFields);
}

// Picks values that are awkward to encode: <, > and & in the query, a fraction, a null member, an
// empty object and an empty old type.
syncSchemaPlan SamplePlan() {
  syncSchemaPlan p;
  p.DsID = "ds_1";
  p.GeneratedAt = "2024-05-01T10:20:30+08:00";
  p.AcID = "ac_1";
  p.SourceType = "VEXO_INDEX";
  p.TableQuery = ParseJSON(R"({"queryType":"query","query":"SELECT a FROM t WHERE a < 1 & b > 2","n":1.5})").AsObject();
  p.VexoFormQuery = Object{};
  p.NewFields = {ParseJSON(R"({"name":"a","fdType":"INT","z":null})").AsObject()};
  p.Matched = {{"f1", "a", "a", "", "INT", false, true}};
  return p;
}

TEST(SyncSchemaPlan, FileEncodingAndReadBack) {
  const syncSchemaPlan plan = SamplePlan();
  auto text = encodeSyncSchemaPlan(plan);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            "{\n"
            "  \"dsId\": \"ds_1\",\n"
            "  \"generatedAt\": \"2024-05-01T10:20:30+08:00\",\n"
            "  \"acId\": \"ac_1\",\n"
            "  \"sourceType\": \"VEXO_INDEX\",\n"
            "  \"tableQuery\": {\n"
            "    \"n\": 1.5,\n"
            "    \"query\": \"SELECT a FROM t WHERE a \\u003c 1 \\u0026 b \\u003e 2\",\n"
            "    \"queryType\": \"query\"\n"
            "  },\n"
            "  \"newFields\": [\n"
            "    {\n"
            "      \"fdType\": \"INT\",\n"
            "      \"name\": \"a\",\n"
            "      \"z\": null\n"
            "    }\n"
            "  ],\n"
            "  \"matched\": [\n"
            "    {\n"
            "      \"origFdId\": \"f1\",\n"
            "      \"origName\": \"a\",\n"
            "      \"newFdName\": \"a\",\n"
            "      \"newType\": \"INT\",\n"
            "      \"isPrimaryKey\": true\n"
            "    }\n"
            "  ],\n"
            "  \"unmappedOrig\": null,\n"
            "  \"addedNew\": null\n"
            "}\n");
  auto back = decodeSyncSchemaPlan(*text);
  ASSERT_TRUE(back) << back.error().Text();
  // Omitted members and null lists decode to empty ones, so the form link is the one difference to
  // allow for.
  syncSchemaPlan want = plan;
  want.VexoFormQuery.reset();  // an empty object is left out of the file
  EXPECT_EQ(*back, want);
}

TEST(SyncSchemaPlan, ReadingIgnoresUnknownMembersAndTakesNullAsEmpty) {
  // Member names match by exact case, so DSID does not overwrite dsId. A note a user adds beside
  // confirmDrop does no harm.
  auto plan = decodeSyncSchemaPlan(
      R"({"dsId":"ds_1","DSID":"x","matched":null,"unmappedOrig":[{"origFdId":"f1","confirmDrop":true,"note":"人"}],
          "addedNew":[],"tableQuery":null,"primaryKeyColumns":null,"newFdName":5})");
  ASSERT_TRUE(plan) << plan.error().Text();
  EXPECT_EQ(plan->DsID, "ds_1");
  EXPECT_TRUE(plan->Matched.empty());
  EXPECT_FALSE(plan->TableQuery);
  EXPECT_EQ(plan->UnmappedOrig, (std::vector<syncSchemaUnmapped>{{"f1", "", "", false, "", true}}));

  // Type errors are gathered into one message, in the plan's member order rather than the text's:
  // tableQuery comes first although it is second here. A whole list may be null, but a null inside
  // a list of strings is an error.
  auto bad = decodeSyncSchemaPlan(R"({"primaryKeyColumns":["a",null,1],"tableQuery":[],"addedNew":[{"fdType":1}]})");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Text(),
            "计划文件结构不符:\n"
            "  tableQuery 的类型应为 object，实际为 array\n"
            "  primaryKeyColumns[1] 的类型应为 string，实际为 null\n"
            "  primaryKeyColumns[2] 的类型应为 string，实际为 number\n"
            "  addedNew[0].fdType 的类型应为 string，实际为 number");
}

TEST(SyncSchemaPlan, SummaryOfACompletePlan) {
  syncSchemaPlan plan = SamplePlan();
  plan.DsName = "订单";
  // The flag set here puts the one field in two counts, as linked and as changed in type.
  plan.Matched = {{"f1", "a", "a", "int", "INT", true, false}};
  plan.UnmappedOrig = {{"f2", "k", "STRING", true, "", false}};
  plan.AddedNew = {{"b", ""}};
  std::ostringstream out;
  // The path is printed as the file written and again inside the suggested apply command.
  printSyncSchemaPlanSummary(out, plan, "/tmp/p.json");
  EXPECT_EQ(out.str(),
            "# schema 同步计划: 订单 (ds_1)\n\n"
            "  源端最新列数:   1\n  已自动关联:     1\n  未关联旧字段:   1（需填 newFdName 或 confirmDrop）\n"
            "  源端新增列:     1\n  类型变化字段:   1\n"
            "\n## 未关联旧字段（源端已不存在同名列）\n\n  - k (STRING, fdId=f2) [主键]\n"
            "\n## 源端新增列\n\n  - b ()\n"
            "\n## 类型变化字段\n\n  - a: int → INT\n"
            "\n✓ 计划已写入: /tmp/p.json\n"
            "\n下一步：编辑计划文件中 unmappedOrig 的每一项——\n"
            "  改名的列  → 填 newFdName 为源端新增列中的对应列名（保留 fdId，下游卡片不断）\n"
            "  确认删除  → 置 confirmDrop: true（下游卡片引用该字段会失效）\n"
            "然后执行: vexods dataset sync-schema apply ds_1 --plan /tmp/p.json --mode schema-only|reset\n");
}

TEST(SyncSchemaPlan, GeneratedAtIsLocalRFC3339) {
  using namespace std::chrono;
  // The 900 milliseconds are cut off, not rounded, so the seconds stay at 30 in the results.
  const system_clock::time_point t = sys_days{year{2024} / 5 / 1} + hours{2} + minutes{20} + seconds{30} +
                                     milliseconds{900};
  struct Case {
    // POSIX zone strings count offsets west of UTC, so CST-8 means +08:00. The last zone moves
    // 02:20:30 back by 3:30 to 22:50:30 on the previous day.
    const char* tz;
    const char* want;
  } cases[] = {
      {"UTC0", "2024-05-01T02:20:30Z"},
      {"CST-8", "2024-05-01T10:20:30+08:00"},
      {"<-0330>3:30", "2024-04-30T22:50:30-03:30"},
  };
  for (const Case& c : cases) {
    TZ tz(c.tz);
    EXPECT_EQ(base::LocalTimeRFC3339(t), c.want) << c.tz;
  }
  tzset();  // the process's own zone again
}

}  // namespace
}  // namespace commands
