/*
 * Runs `account update` and registers it. The handler collects the overrides from the flags, has a
 * plan built from the server's current data, and then either prints that plan or applies it. The
 * checks belong to building the plan, so a dry run also contacts the server and refuses the same
 * input; it leaves out the connection test, the write and the read-back. Flag values are read by
 * name from the command itself, not from the shared flag variables.
 */
#include "commands/account/update.h"

#include "base/fmt.h"
#include "base/strings.h"
#include "commands/account/shared.h"
#include "commands/root.h"
#include "output/dryrun.h"

namespace commands {

base::Result<void> runAccountUpdate(Env& env, cli::Command& cmd, const cli::Args& args) {
  const std::string& acId = args.at(0);
  auto overrides = collectAccountUpdateOverrides(cmd);
  if (!overrides) return base::Fail(overrides.error());
  const std::string newName = cmd.GetString("name");
  // Without overrides the command is refused even when --name is given, since a rename alone
  // belongs to account rename. The two messages differ by whether a name was given.
  if (overrides->empty()) {
    if (!base::TrimSpace(newName).empty())
      return base::Fail(base::NewError("仅重命名请使用 account rename；update 用于修改连接配置"));
    return base::Fail(base::NewError("未提供任何要修改的字段；仅重命名请使用 account rename"));
  }

  auto client = env.client();
  if (!client) return base::Fail(client.error());
  auto plan = buildAccountUpdatePlan(**client, acId, *overrides, newName);
  if (!plan) return base::Fail(plan.error());
  // Warnings go to env.err before the branch on --dry-run, so both kinds of run show them.
  for (const std::string& w : plan->Warnings) env.err << "警告: " << w << "\n";

  const bool skipTest = cmd.GetBool("skip-test");
  if (cmd.GetBool("dry-run")) {
    accountUpdateDryRun dry = accountUpdateDryRunPlan(*plan, skipTest);
    return output::writeDryRunPlan(env.out, "account update", dry.target, dry.requests, dry.notes);
  }

  // An error here can also come from the read-back, after the write went out; its text then says
  // that the request was submitted.
  if (auto r = applyAccountUpdate(**client, *plan, skipTest); !r) return r;
  // The names are compared, not the flag, so a --name equal to the current name is reported as a
  // change of settings only.
  if (plan->Name == plan->OldName) {
    env.out << base::Format("✓ 账号 %s (%s) 连接配置已原地更新（acId 保持不变，引用数据集不受影响）", plan->AcID,
                            plan->Name)
            << "\n";
  } else {
    env.out << base::Format("✓ 账号 %s 连接配置已原地更新，名称已从 %q 改为 %q（acId 保持不变，引用数据集不受影响）",
                            plan->AcID, plan->OldName, plan->Name)
            << "\n";
  }
  env.out << base::Format("  更新字段: %s", JoinTexts(plan->ChangedKeys, ", ")) << "\n";
  return {};
}

std::unique_ptr<cli::Command> newAccountUpdateCmd(Program& p) {
  auto cmd = std::make_unique<cli::Command>(
      "update <ac_id> [--host <host> --port <port> --database <db> --user <user> --password <pwd> --schema "
      "<schema>] [--name <name>] | [--config <json>]",
      "原地更新数据连接账号的连接配置（保留 acId）");
  cmd->longText =
      "原地更新数据连接账号的连接配置，acId、权限以及引用该账号的数据集均保持不变。\n"
      "\n"
      "只需提供要修改的字段，其余字段沿用服务端当前值。\n"
      "敏感字段（如密码）后端不回读：只要该字段在当前连接模式下生效且必填（常规数据库账号的密码即是如此），"
      "修改配置时就必须重新提供（如 --password）；在条件模式下不生效的字段（如密码托管模式）无需提供，"
      "提供了也会被拒绝。\n"
      "--config 为字段级增量 JSON，以同样的方式合并到现有配置。\n"
      "仅支持基础数据库连接器（MySQL、PostgreSQL、Oracle 等）。\n"
      "\n"
      "默认在更新前先做连接测试，测试失败则不做任何修改（--skip-test 可跳过；后端在保存前仍会认证一次）。\n"
      "命令不会删除或重建账号；后端校验失败时账号保持原样。\n"
      "\n"
      "示例:\n"
      "  # 预览修改主机的更新计划\n"
      "  vexods account update <ac_id> --host 10.0.0.8 --password '<your-password>' --dry-run\n"
      "\n"
      "  # 修改主机\n"
      "  vexods account update <ac_id> --host 10.0.0.8 --password '<your-password>'\n"
      "\n"
      "  # 通过 --config 修改端口\n"
      "  vexods account update <ac_id> --config '{\"port\":\"3307\"}' --password '<your-password>'\n"
      "\n"
      "  # 修改用户并同时改名\n"
      "  vexods account update <ac_id> --user readonly --password '<your-password>' --name \"生产MySQL(只读)\"";
  cli::FlagSet& flags = cmd->Flags();
  flags.String("config", "", "", "连接配置增量 JSON（字段级合并到现有配置）");
  flags.String("host", "", "", "数据库主机地址");
  flags.String("port", "", "", "数据库端口");
  flags.String("database", "", "", "数据库名称");
  flags.String("user", "", "", "用户名");
  flags.String("password", "", "", "密码（常规数据库账号编辑时必须重新提供；密码托管模式无需提供）");
  flags.String("schema", "", "", "Schema 名称");
  flags.String("name", "", "", "同时修改账号显示名称（可选）");
  flags.Bool("dry-run", "", false, "只输出更新计划，不发起写请求");
  flags.Bool("skip-test", "", false, "跳过提交前的连接测试");
  cmd->runE = p.Handler(runAccountUpdate);
  return cmd;
}

void registerAccountUpdate(Program& p) {
  cli::Command* account = p.root->FindChild("account");
  // Without the account command there is nothing to attach to and registration does nothing, so
  // this step must run after the one that adds account.
  if (!account) return;  // the account step has not run
  account->AddCommand(newAccountUpdateCmd(p));
}

}  // namespace commands
