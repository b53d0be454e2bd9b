/*
 * Builds the `account` command group and hangs its subcommands on it. The group must already be
 * attached to the root when registration runs, because it is looked up there by name and used at
 * once.
 */
#include "commands/account/account.h"

#include <memory>

#include "commands/account/shared.h"
#include "commands/root.h"

namespace commands {

std::unique_ptr<cli::Command> newAccountCmd() {
  auto account = newCommand("account", "数据连接账号管理",
                            "管理数据连接账号（Account），支持查看、创建、测试连接、重命名、刷新和删除。");
  account->aliases = {"ac"};
  return account;
}

void registerAccountCommands(Program& p) {
  // One flag record serves the factories that take it; the handlers copy the pointer, so the
  // record outlives this call.
  auto vars = std::make_shared<accountFlagVars>();
  cli::Command& account = *p.root->FindChild("account");
  account.AddCommand(newAccountListCmd(p));
  account.AddCommand(newAccountGetCmd(p));
  account.AddCommand(newAccountSchemasCmd(p));
  account.AddCommand(newAccountTablesCmd(p, vars));
  account.AddCommand(newAccountColumnsCmd(p, vars));
  account.AddCommand(newAccountTestCmd(p, vars));
  account.AddCommand(newAccountCreateCmd(p, vars));
  account.AddCommand(newAccountPreviewCmd(p, vars));
  account.AddCommand(newAccountRenameCmd(p, vars));
  account.AddCommand(newAccountRefreshCmd(p));
  account.AddCommand(newAccountDeleteCmd(p));
}

}  // namespace commands
