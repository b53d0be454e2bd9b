/*
 * Builds the whole program and inspects the form command subtree without running a handler. Each
 * expected record gives a command's path from the root; the command found there is compared in its
 * usage line, help text and flags, and then its argument validator is called directly with one
 * list it must refuse and one it must take. A second test reads the startup steps by name to pin
 * the order in which the form commands are registered.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../support/flag_records.h"
#include "cli/command.h"
#include "commands/root.h"
#include "commands/startup.h"

namespace commands {
namespace {

using testsupport::FlagWant;

TEST(FormCommands, GroupsRecordsAndValidators) {
  auto p = NewProgram();
  cli::Command* form = p->root->FindChild("form");
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->shortText, "表单资源管理");
  EXPECT_EQ(form->longText, "创建和查询 FormDeck 表单资源。首版创建能力仅支持基础控件。");
  EXPECT_TRUE(form->aliases.empty());
  // A group only holds subcommands, so it must not be runnable, while each command in the table
  // below must be.
  EXPECT_FALSE(form->Runnable());
  cli::Command* folder = form->FindChild("folder");
  ASSERT_NE(folder, nullptr);
  EXPECT_EQ(folder->shortText, "表单目录");
  EXPECT_TRUE(folder->longText.empty());
  EXPECT_FALSE(folder->Runnable());

  struct Want {
    std::vector<std::string> path;
    const char* use;
    const char* shortText;
    std::vector<FlagWant> flags;
    cli::Args refused;  // arguments the validator refuses, with the message
    const char* message;
    // Rows for commands without positional arguments, and for the optional keyword of list, end in
    // {} to replace this default with an empty list. The commands that take one ID keep the
    // default: "form.js" also passes the ID check, as a dot is a legal character there, unlike "/"
    // or "#".
    cli::Args accepted = {"form.js"};
  } want[] = {
      {{"form", "preview"}, "preview <form.js>", "预览表单 DSL 生成的请求体", {}, {}, "accepts 1 arg(s), received 0"},
      {{"form", "validate"}, "validate <form.js>", "校验表单 DSL", {}, {"a", "b"}, "accepts 1 arg(s), received 2"},
      {{"form", "create"}, "create <form.js>", "创建表单",
       {{"dry-run", "", cli::FlagType::kBool, "", "仅输出计划和请求体，不创建表单"}}, {"a", "b"},
       "accepts 1 arg(s), received 2"},
      {{"form", "folder", "status"}, "status", "查看当前环境表单目录功能是否开启", {}, {"x"},
       "unknown command \"x\" for \"vexods form folder status\"", {}},
      {{"form", "list"}, "list [keyword]", "列出表单", {}, {"a", "b"}, "accepts at most 1 arg(s), received 2", {}},
      {{"form", "get"}, "get <fmId>", "获取表单详情", {}, {"a/b"}, "fmId 包含非法字符"},
      {{"form", "folder", "tree"}, "tree", "查看表单目录树（目录功能未开启时为单层：所有表单在根目录）", {}, {"x"},
       "unknown command \"x\" for \"vexods form folder tree\"", {}},
      {{"form", "folder", "create"}, "create --name <名称> [--parent <folderId>]", "创建表单目录（需要环境已开启目录功能）",
       {{"name", "", cli::FlagType::kString, "", "目录名称"},
        {"parent", "", cli::FlagType::kString, "", "父目录 ID（缺省为根目录 0）"}},
       {"x"}, "unknown command \"x\" for \"vexods form folder create\"", {}},
      {{"form", "folder", "rename"}, "rename <folderId> --name <新名称>", "重命名表单目录（保留目录 ID 与内容）",
       {{"name", "", cli::FlagType::kString, "", "新名称"}}, {" f1"}, "folderId 不能包含首尾空白字符"},
      {{"form", "folder", "move"}, "move <folderId> --to <targetFolderId>", "移动表单目录到另一目录下（--to 0 表示根目录）",
       {{"to", "", cli::FlagType::kString, "", "目标目录 ID（0 表示根目录）"}}, {"a", "b"},
       "accepts 1 arg(s), received 2"},
      {{"form", "folder", "delete"}, "delete <folderId>", "删除表单目录（目录必须为空）",
       {{"yes", "", cli::FlagType::kBool, "", "确认删除"}}, {""}, "folderId 不能为空"},
      {{"form", "move"}, "move <fmId>... --to <folderId>", "移动表单到目录（--to 0 表示根目录；需要环境已开启目录功能）",
       {{"to", "", cli::FlagType::kString, "", "目标目录 ID（0 表示根目录）"}}, {"fm1", "fm#2"}, "fmId 包含非法字符",
       {"fm1", "fm2"}},
  };
  for (const Want& w : want) {
    SCOPED_TRACE(w.use);
    cli::Command* cmd = p->root->Find(w.path);
    ASSERT_NE(cmd, nullptr);
    EXPECT_EQ(cmd->use, w.use);
    EXPECT_EQ(cmd->shortText, w.shortText);
    EXPECT_TRUE(cmd->longText.empty());
    EXPECT_TRUE(cmd->example.empty());
    EXPECT_TRUE(cmd->aliases.empty());
    EXPECT_TRUE(cmd->Runnable());
    testsupport::ExpectFlags(*cmd, w.flags);
    // A missing validator must stop the test here, because the next lines call it.
    ASSERT_TRUE(cmd->args);
    EXPECT_TRUE(cmd->args(*cmd, w.accepted));
    auto refused = cmd->args(*cmd, w.refused);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().Text(), w.message);
  }
  // A path is not an ID: it is checked only by its count.
  EXPECT_TRUE(p->root->Find({"form", "create"})->args(*p->root, {"dir/form.js"}));
}

TEST(FormCommands, RegisteredAfterTheDatasetStepsAndBeforeTheRoot) {
  std::vector<std::string> names;
  for (const StartupStep& s : RegistrationSteps()) names.push_back(s.name);
  // A name that is absent yields names.size(). The checks below still catch that: without "form",
  // at("form") + 1 lies past the end and equals no result of at; without "form folders", "form
  // editing" would have to be the last step, which must be "root".
  auto at = [&names](const char* n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
  EXPECT_LT(at("update-fields"), at("form"));
  EXPECT_EQ(at("form") + 1, at("form editing"));
  EXPECT_EQ(at("form editing") + 1, at("form folders"));
  EXPECT_EQ(names.back(), "root");
}

}  // namespace
}  // namespace commands
