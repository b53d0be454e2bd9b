/*
 * Pins the command-line surface of the field commands: usage line, short text, flags and argument
 * check for each leaf. One table describes the expected commands, and a single loop looks each up
 * in a freshly built program and compares it member by member. No handler runs, so no client is
 * needed. The end of the test covers the calc-field group itself and the set of column keys the
 * server manages.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/command.h"
#include "commands/fields/lookup.h"
#include "commands/root.h"

namespace commands {
namespace {

// There is no entry for a shorthand, since the loop expects none on these flags, nor for whether a
// flag is required; required flags are marked only in their usage text.
struct WantFlag {
  const char* name;
  cli::FlagType type;
  const char* defaultText;
  const char* usage;
};

// The path holds the words typed to reach the command, while use is the full usage line, which may
// name flags as well.
struct WantCommand {
  std::vector<std::string> path;
  const char* use;
  const char* shortText;
  std::vector<WantFlag> flags;
};

TEST(FieldCommands, RecordsFlagsAndValidators) {
  using T = cli::FlagType;
  // Flags must be listed in the order the command returns them, because they are compared by
  // index. The default is the display text, so a string default carries its quotes: "\"DOUBLE\""
  // and not DOUBLE. Types without a shown default, such as the booleans here, use an empty text.
  const WantCommand want[] = {
      {{"dataset", "alias"}, "alias <ds_id> --fd-id <fd_id> --alias <alias>", "更新数据集字段展示名",
       {{"fd-id", T::kString, "", "字段 ID"}, {"alias", T::kString, "", "字段展示名"}}},
      {{"dataset", "calc-field", "add"}, "add <ds_id>", "新建数据集计算字段",
       {{"name", T::kString, "", "字段名（必填）"},
        {"formula", T::kString, "", "计算公式（SQL 表达式，必填）"},
        {"type", T::kString, "\"DOUBLE\"", "字段类型: DOUBLE, INT, LONG, STRING, DATE 等"},
        {"calc-type", T::kString, "", "计算类型: normal, window, aggregation"}}},
      {{"dataset", "calc-field", "batch-add"}, "batch-add <ds_id> --file <vcs.json>", "从 JSON 文件批量新建数据集计算字段",
       {{"file", T::kString, "", "批量计算字段 JSON 文件（数组，每条含 name/formula，可选 alias/fdType/calculationType/annotation）"},
        {"dry-run", T::kBool, "", "仅本地预检并输出创建计划，不提交"},
        {"skip-existing", T::kBool, "", "跳过与数据集现有字段同展示名的条目（失败后重跑同一文件实现幂等重试）"},
        {"fail-fast", T::kBool, "", "首条失败即停止后续创建（默认失败继续并汇总）"}}},
      {{"dataset", "calc-field", "update"}, "update <ds_id> --fd-id <fd_id>", "更新数据集计算字段",
       {{"fd-id", T::kString, "", "字段 ID（必填）"},
        {"name", T::kString, "", "新字段名"},
        {"formula", T::kString, "", "新计算公式"},
        {"type", T::kString, "", "新字段类型"},
        {"calc-type", T::kString, "", "计算类型: normal, window, aggregation"}}},
      {{"dataset", "calc-field", "delete"}, "delete <ds_id> --fd-id <fd_id>", "删除数据集计算字段",
       {{"fd-id", T::kString, "", "字段 ID（必填）"}, {"yes", T::kBool, "", "确认删除"}}},
      {{"dataset", "calc-field", "apply"}, "apply <ds_id>",
       "按文件声明对齐数据集计算字段（不存在则新建，已存在且不同则报告/更新）",
       {{"file", T::kString, "", "计算字段 JSON 文件（格式同 batch-add，必填）"},
        {"update-existing", T::kBool, "", "已存在但与声明不一致的字段，原地更新而非中断（影响绑定该数据集的所有卡片，不可回滚）"},
        {"dry-run", T::kBool, "", "只分类并打印计划，不发写请求"},
        {"fail-fast", T::kBool, "", "首个写失败即停（默认继续并在末尾汇总）"}}},
      {{"dataset", "update-fields"}, "update-fields <ds_id>", "批量更新数据集字段展示名(alias)和注释(annotation)",
       {{"alias", T::kStringArray, "", "字段展示名，格式 <fdId>=<显示名>（可重复；值为空则清除）"},
        {"annotation", T::kStringArray, "", "字段注释，格式 <fdId>=<注释>（可重复；值为空则清除；上限 250 字符）"},
        {"file", T::kString, "", "批量更新 JSON 文件（数组，每条含 fdId 及可选 alias/annotation）"},
        {"dry-run", T::kBool, "", "仅输出请求体，不执行更新"}}},
  };
  auto p = NewProgram();
  for (const WantCommand& w : want) {
    cli::Command* cmd = p->root->Find(w.path);
    // Has to stop the test, since the checks below go through the pointer.
    ASSERT_NE(cmd, nullptr) << w.use;
    EXPECT_EQ(cmd->use, w.use);
    EXPECT_EQ(cmd->shortText, w.shortText);
    EXPECT_TRUE(cmd->aliases.empty()) << w.use;
    EXPECT_TRUE(cmd->example.empty()) << w.use;
    EXPECT_TRUE(cmd->args) << w.use;
    EXPECT_TRUE(cmd->Runnable()) << w.use;
    // The loop indexes the command's flags by the table's size, so unequal lengths must end the
    // test here; otherwise it could read past the end or overlook an extra flag.
    ASSERT_EQ(cmd->Flags().All().size(), w.flags.size()) << w.use;
    for (std::size_t i = 0; i < w.flags.size(); ++i) {
      const cli::Flag& f = *cmd->Flags().All()[i];
      EXPECT_EQ(f.Name(), w.flags[i].name) << w.use;
      EXPECT_EQ(f.Shorthand(), "") << f.Name();
      EXPECT_EQ(f.Type(), w.flags[i].type) << f.Name();
      EXPECT_EQ(f.DefaultText(), w.flags[i].defaultText) << f.Name();
      EXPECT_EQ(f.Usage(), w.flags[i].usage) << f.Name();
    }
    // One dsId, checked before the handler runs.
    EXPECT_EQ(cmd->args(*cmd, {}).error().Text(), "accepts 1 arg(s), received 0");
    // Besides the count, the content of the id is checked by the same validator: "a#b" is a single
    // argument but holds a character that is not allowed.
    EXPECT_EQ(cmd->args(*cmd, {"a#b"}).error().Text(), "dsId 包含非法字符");
  }

  cli::Command* group = p->root->Find({"dataset", "calc-field"});
  std::vector<std::string> children;
  for (cli::Command* c : group->Children()) children.push_back(c->Name());
  // The children are compared as a list, so adding, dropping or reordering a subcommand fails
  // here.
  EXPECT_EQ(children, (std::vector<std::string>{"add", "batch-add", "update", "delete", "apply"}));
  EXPECT_EQ(group->longText, "在数据集上新建、更新或删除计算字段（不需要 ETL）。");
  EXPECT_FALSE(group->Runnable());
  // Compared as a whole set: a key added or removed on either side breaks the match, so a change
  // to the managed keys must be made here too.
  EXPECT_EQ(serverManagedColumnKeys(),
            (fieldKeySet{"fdId", "dsId", "seqNo", "isAggregated", "isVirtual", "calculationType"}));
}

}  // namespace
}  // namespace commands
