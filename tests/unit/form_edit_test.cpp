// form export, update and rename: the records, the row count, the read-back
// check of an update and the dry-run target.
#include "commands/form/edit.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "../support/parse_json.h"
#include "../support/fake_api_client.h"
#include "../support/flag_records.h"
#include "../support/outcome.h"
#include "cli/command.h"
#include "commands/root.h"

namespace commands {
namespace {

using base::json::Value;
using testsupport::ParseJSON;
using testsupport::FlagWant;

// Finds the commands in a freshly built program and calls their validators directly, so no form is
// read or changed.
TEST(FormEditCommands, Records) {
  auto p = NewProgram();
  struct Want {
    const char* name;
    const char* use;
    const char* shortText;
    std::vector<FlagWant> flags;
    cli::Args refused;
    const char* message;
  } want[] = {
      {"export", "export <fmId>", "导出线上表单为可编辑的 form.js（字段带 fdId 锚点）",
       {{"out", "", cli::FlagType::kString, "", "输出文件路径（缺省输出到 stdout）"}}, {"fm#1"}, "fmId 包含非法字符"},
      {"update", "update <fmId> <form.js>", "原地更新表单结构（保留 fmId/fdId；删除字段会删除该列数据）",
       {{"dry-run", "", cli::FlagType::kBool, "", "仅输出变更计划和请求体，不更新表单"},
        {"allow-remove-fields", "", cli::FlagType::kBool, "", "允许 removeField 删除字段（连同该列已填报数据，不可恢复）"}},
       {"fm_1", "a.js", "b.js"}, "accepts 2 arg(s), received 3"},
      {"rename", "rename <fmId> --name <new_name>", "重命名表单（保留 fmId、字段和已填报数据）",
       {{"name", "", cli::FlagType::kString, "", "新名称"}}, {""}, "fmId 不能为空"},
  };
  for (const Want& w : want) {
    SCOPED_TRACE(w.name);
    cli::Command* cmd = p->root->Find({"form", w.name});
    ASSERT_NE(cmd, nullptr);
    EXPECT_EQ(cmd->use, w.use);
    EXPECT_EQ(cmd->shortText, w.shortText);
    EXPECT_TRUE(cmd->aliases.empty() && cmd->example.empty());
    testsupport::ExpectFlags(*cmd, w.flags);
    ASSERT_TRUE(cmd->args);
    auto refused = cmd->args(*cmd, w.refused);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().Text(), w.message);
  }
  // The update's arguments are checked by count only; its handler checks the fmId.
  EXPECT_TRUE(p->root->Find({"form", "update"})->args(*p->root, {"fm/1", "dir/form.js"}));
  EXPECT_TRUE(p->root->Find({"form", "rename"})->longText.empty());
  const std::string exportHelp = p->root->Find({"form", "export"})->longText;
  // The long help is pinned at its start and end only, so the text between can be reworded without
  // touching this test.
  EXPECT_TRUE(exportHelp.starts_with("把线上表单反编译为可编辑的 form.js，配合 form update 完成结构编辑闭环：\n\n"
                                     "  vexods form export <fmId> --out form.js   # 导出\n"));
  EXPECT_TRUE(exportHelp.ends_with("\n\nCLI 暂不支持编辑的高级控件会导出为 keepField(...) 占位，update 时原样保留。"));
  const std::string updateHelp = p->root->Find({"form", "update"})->longText;
  // Pins the warning that deleting a field deletes its data, together with its indentation and the
  // blank line after it.
  EXPECT_NE(updateHelp.find("\n    （删除会连同该列已填报数据一起删除，不可恢复）\n\n改名字段必须带"), std::string::npos);
  EXPECT_TRUE(updateHelp.ends_with("\n不支持修改字段类型；不支持移动目录。更新前后会校验数据行数一致。"));
}

TEST(FormEditCommands, RowCount) {
  struct Case {
    const char* answer;  // null: the request fails
    // Empty when the count is unknown. A rejected request, an error code, a broken answer and a
    // list without a total all end this way, so a caller can tell "unknown" from zero rows.
    std::optional<std::int64_t> count;
  };
  // Members are tried in the order total, totalCount, count, and one that is not a number is
  // passed over: the string "12" and null both fall through. Fractions are cut toward zero, so
  // 12.9 gives 12 and -3.5 gives -3. 1e30 does not fit in 64 bits and is clamped to the largest
  // value.
  const Case cases[] = {
      {R"({"code":0,"data":{"total":12}})", 12},
      {R"({"code":0,"data":{"total":"12","count":12}})", 12},
      {R"({"code":0,"data":{"total":12.9}})", 12},
      {R"({"code":0,"data":{"total":null,"totalCount":-3.5,"count":1}})", -3},
      {R"({"code":0,"data":{"total":1e30}})", std::numeric_limits<std::int64_t>::max()},
      {R"({"code":0,"data":{"list":[]}})", std::nullopt},
      {R"({"code":0,"data":[1]})", std::nullopt},
      {R"({"code":500,"msg":"x"})", std::nullopt},
      {"<html>", std::nullopt},
      {nullptr, std::nullopt},
  };
  for (const Case& c : cases) {
    testsupport::FakeAPIClient api;
    if (c.answer)
      api.Reply("POST", "/form-deck/api/form/fm_1/data", c.answer);
    else
      api.Fail("POST", "/form-deck/api/form/fm_1/data", base::NewError("boom"));
    EXPECT_EQ(fetchFormRowCount(api, "fm_1"), c.count) << (c.answer ? c.answer : "failure");
    // One request is made whatever the outcome, so a failure is not retried. It asks for a single
    // row, since the count is read from the total and not from the rows.
    ASSERT_EQ(api.calls.size(), 1u);
    EXPECT_EQ(api.calls[0].body, R"({"limit":1,"offset":0})");
  }
}

TEST(FormEditCommands, DefinitionCheckAfterAnUpdate) {
  formdsl::MergePlan plan;
  // Holds one field with an ID, one without the member and one with an empty ID. The last two both
  // count as new fields, whose IDs are not known before the read-back.
  plan.Body = ParseJSON(R"({"definition":[{"fdId":"f1","name":"甲"},{"name":"新"},{"fdId":"","name":"空"}]})");
  struct Case {
    const char* readBack;
    const char* error;  // null: it passes
  };
  // The number of fields is compared first: a definition that is not a list counts as 0 and
  // reports the count, though f1 is missing too. The stray 3 is counted as a field, giving 4.
  // Fields with an ID are then matched by it and must keep their name; new ones are matched by
  // name and must have received an ID. An extra member such as "type" is ignored.
  const Case cases[] = {
      {R"({"definition":[{"fdId":"f1","name":"甲","type":"X"},{"fdId":"f2","name":"新"},{"fdId":"f3","name":"空"}]})",
       nullptr},
      {R"({"definition":[{"fdId":"f1","name":"甲"},{"fdId":"f2","name":"新"},{"fdId":"f3","name":"空"},3]})",
       "字段数量期望 3，回读 4"},
      {R"({"definition":[{"fdId":"f9","name":"甲"},{"fdId":"f2","name":"新"},{"fdId":"f3","name":"空"}]})",
       "字段 \"甲\" (fdId=f1) 在回读结果中不存在"},
      {R"({"definition":[{"fdId":"f1","name":"乙"},{"fdId":"f2","name":"新"},{"fdId":"f3","name":"空"}]})",
       "字段 fdId=f1 名称期望 \"甲\"，回读 \"乙\""},
      {R"({"definition":[{"fdId":"f1","name":"甲"},{"fdId":"f2","name":"旧"},{"fdId":"f3","name":"空"}]})",
       "新增字段 \"新\" 在回读结果中不存在"},
      {R"({"definition":[{"fdId":"f1","name":"甲"},{"fdId":"","name":"新"},{"fdId":"f3","name":"空"}]})",
       "新增字段 \"新\" 回读缺少 fdId"},
      {R"({"definition":{}})", "字段数量期望 3，回读 0"},
  };
  for (const Case& c : cases) {
    auto r = verifyFormDefinition(plan, ParseJSON(c.readBack));
    // The message after << is evaluated only when the expectation fails, so error() is not called
    // on a passing result.
    if (!c.error)
      EXPECT_TRUE(r.has_value()) << r.error().Text();
    else
      EXPECT_EQ(r ? "passed" : r.error().Text(), c.error) << c.readBack;
  }
}

TEST(FormEditCommands, DryRunTarget) {
  formdsl::MergePlan plan;
  plan.FmID = "fm_1";
  plan.Name = "日报";
  plan.OldName = "日报";
  // An empty Added or Removed is written as null, but an empty Kept or Updated as []. With Name
  // equal to OldName there is no renamedFrom. The exact text is compared, so the order of the
  // members is pinned too.
  EXPECT_EQ(base::json::WriteCompact(formUpdatePlanTarget(plan)),
            R"({"added":null,"fmId":"fm_1","kept":[],"name":"日报","removed":null,"updated":[]})");
  plan.Name = "周报";
  plan.Added = {"a"};
  plan.Kept = {"k"};
  plan.Removed = {"r"};
  // Each updated field becomes one string: its name, or "old->new" when the two names differ, then
  // the changes joined by commas in parentheses.
  plan.Updated = {{"f1", "甲", "甲", {"settings.required 更新", "描述更新"}}, {"f2", "乙", "丙", {"改名 \"乙\" -> \"丙\""}}};
  // The second literal needs its own delimiter x, because its text contains )" and would otherwise
  // end there.
  EXPECT_EQ(formUpdatePlanTarget(plan),
            ParseJSON(R"({"added":["a"],"fmId":"fm_1","kept":["k"],"name":"周报","removed":["r"],"renamedFrom":"日报",)"
            R"x("updated":["甲(settings.required 更新,描述更新)","乙->丙(改名 \"乙\" -> \"丙\")"]})x"));
}

TEST(FormEditCommands, ReadForEdit) {
  struct Case {
    const char* answer;
    const char* error;  // null: the form is read
    // False where the message ends in the JSON reader's own detail, of which the table gives only
    // the beginning.
    bool exact;
  };
  // The returned fmId must equal the requested one byte for byte: "FM_1" is refused for "fm_1".
  // That stops an edit from going on with a form other than the one asked for.
  const Case cases[] = {
      {R"({"code":0,"data":{"fmId":"fm_1","name":"a"}})", nullptr, true},
      {R"({"code":0,"data":{"name":"a"}})", "表单详情缺少 fmId", true},
      {R"({"code":0,"data":{"fmId":"FM_1"}})", "回读 fmId 为 \"FM_1\"，期望 \"fm_1\"，停止操作", true},
      {R"({"code":0,"data":null})", "获取表单详情失败: 响应 data 不是对象: null", true},
      {"not json", "表单详情不是合法 JSON: 解析 JSON 失败: ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    testsupport::FakeAPIClient api;
    api.Reply("GET", "/form-deck/api/form/fm_1", c.answer);
    testsupport::ExpectOutcome(fetchFormForEdit(api, "fm_1"), c.error, c.exact);
  }
}

}  // namespace
}  // namespace commands
