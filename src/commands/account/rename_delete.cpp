/*
 * Refreshes, renames and deletes one account through the client from env.client(). Refresh and
 * delete send a single request and report it. Rename is guarded on both sides: it reads the
 * account, writes the new name only if it differs, and reads the account again to confirm ID and
 * name. The name is trimmed and measured before the client is asked for, and delete stops before
 * any request unless --yes was given. The builders at the end tie these handlers to their flags.
 */
#include "commands/account/account.h"

#include "base/fmt.h"
#include "base/strings.h"
#include "commands/account/shared.h"
#include "commands/root.h"

namespace commands {

namespace json = base::json;

// ===========================================================================
// account refresh, rename, delete

base::Result<void> runAccountRefresh(Env& env, std::string_view acId) {
  auto client = env.client();
  if (!client) return base::Fail(client.error());
  auto text = (*client)->Do("POST", accountPath(acId) + "/refresh", "");
  if (!text) return base::Fail(base::Errorf("刷新账号失败: %w", text.error()));
  if (env.flags.raw)
    printLine(env.out, *text);
  else
    printLine(env.out, base::Format("✓ 账号 %s 元数据刷新成功", acId));
  return {};
}

base::Result<std::string> normalizeAccountName(std::string_view name) {
  std::string trimmed(base::TrimSpace(name));
  if (trimmed.empty()) return base::Fail(base::NewError("必须通过 --name 指定非空的新名称"));
  // Length is counted in UTF-16 units, not in bytes: a character above U+FFFF, such as U+1F600,
  // counts as two. A name of exactly kMaxAccountNameUnits units passes.
  if (utf16Units(trimmed) > static_cast<std::size_t>(kMaxAccountNameUnits))
    return base::Fail(base::Errorf("账号名称不能超过 %d 个字符", kMaxAccountNameUnits));
  return trimmed;
}

base::Result<json::Value> getAccountForRename(clifetch::APIClient& client, std::string_view path) {
  auto text = client.Do("GET", path, "");
  if (!text) return base::Fail(text.error());
  auto decoded = base::json::unwrapJSON(*text);
  if (!decoded) return base::Fail(base::Errorf("账号详情不是合法 JSON: %w", decoded.error()));
  // The literal null is valid JSON but describes no account, so it gets its own error before the
  // payload is taken.
  if (decoded->IsNull()) return base::Fail(base::NewError("账号详情响应为空"));
  return base::json::payloadOf(*decoded);
}

base::Result<accountRenameResult> renameAccountWithClient(clifetch::APIClient& client, std::string_view acId,
                                                          std::string_view newName) {
  const std::string path = accountPath(acId);
  auto before = getAccountForRename(client, path);
  if (!before) return base::Fail(base::Errorf("重命名前确认账号失败: %w", before.error()));
  // A response with a missing or different ID stops the command here, before anything is written.
  const std::string& readId = (*before)["acId"].AsString();
  if (readId.empty()) return base::Fail(base::NewError("重命名前确认账号失败: 账号详情缺少 acId"));
  if (readId != acId)
    return base::Fail(base::Errorf("重命名前确认账号失败: 回读 acId 为 %q，期望 %q", readId, acId));
  const std::string oldName = (*before)["name"].AsString();
  if (oldName.empty()) return base::Fail(base::NewError("重命名前确认账号失败: 账号详情缺少 name"));
  // The comparison is exact, so newName must already be normalized; runAccountRename sees to that.
  // An equal name ends here with changed set to false and no write.
  if (oldName == newName) return accountRenameResult{oldName, false};

  json::Object body{{"name", newName}};
  auto written = client.Do("POST", base::Format("/api/oriput/account/%s", acId), json::WriteCompact(body));
  if (!written) return base::Fail(base::Errorf("重命名账号失败: %w", written.error()));

  // From here on the write has been accepted, so each error says that the request was submitted: a
  // failure below does not mean that the old name still stands.
  auto after = getAccountForRename(client, path);
  if (!after) return base::Fail(base::Errorf("账号改名请求已提交，但回读确认失败: %w", after.error()));
  const std::string& backId = (*after)["acId"].AsString();
  if (backId.empty()) return base::Fail(base::NewError("账号改名请求已提交，但回读账号详情缺少 acId"));
  if (backId != acId)
    return base::Fail(base::Errorf("账号改名请求已提交，但回读 acId 为 %q，期望保持 %q", backId, acId));
  const std::string& backName = (*after)["name"].AsString();
  if (backName != newName)
    return base::Fail(base::Errorf("账号改名请求已提交，但回读名称为 %q，期望 %q", backName, newName));
  return accountRenameResult{oldName, true};
}

base::Result<void> runAccountRename(Env& env, std::string_view acId, std::string_view newName) {
  auto name = normalizeAccountName(newName);
  if (!name) return base::Fail(name.error());
  auto client = env.client();
  if (!client) return base::Fail(client.error());
  auto renamed = renameAccountWithClient(**client, acId, *name);
  if (!renamed) return base::Fail(renamed.error());
  if (renamed->changed)
    printLine(env.out, base::Format("✓ 账号 %s 已从 %q 重命名为 %q（acId 保持不变）", acId, renamed->oldName, *name));
  else
    printLine(env.out, base::Format("✓ 账号 %s 名称已经是 %q，无需修改", acId, *name));
  return {};
}

base::Result<void> runAccountDelete(Env& env, std::string_view acId, bool yes) {
  // The refusal is returned as an error, so the caller sees a failure and cannot take the account
  // for deleted. No client is created on this path.
  if (!yes) {
    printLine(env.err, base::Format("警告: 即将删除账号 %s，此操作不可逆。使用 --yes 确认。", acId));
    return base::Fail(base::NewError("操作已取消"));
  }
  auto client = env.client();
  if (!client) return base::Fail(client.error());
  auto text = (*client)->Do("POST", base::Format("/api/oridel/account/%s", acId), "");
  if (!text) return base::Fail(base::Errorf("删除账号失败: %w", text.error()));
  printLine(env.out, base::Format("✓ 账号 %s 已删除", acId));
  return {};
}

std::unique_ptr<cli::Command> newAccountRenameCmd(Program& p, const Vars& vars) {
  auto cmd = newCommand("rename <ac_id> --name <new_name>", "重命名数据连接账号",
                        "原地修改数据连接账号的显示名称：acId、连接凭据、权限以及引用该账号的数据集都保持不变。\n"
                        "本命令不会删除或重建账号；服务端无法原地更新时直接返回错误。");
  // The flag writes into vars->renameName, and the handler's copy of the shared pointer keeps that
  // variable alive until the command runs.
  cmd->Flags().String("name", "", "", "新名称", &vars->renameName);
  cmd->runE = p.Handler([vars](Env& env, cli::Command&, const cli::Args& args) {
    return runAccountRename(env, firstArg(args), vars->renameName);
  });
  return cmd;
}

std::unique_ptr<cli::Command> newAccountRefreshCmd(Program& p) {
  auto cmd = newCommand("refresh <ac_id>", "刷新连接账号的元数据缓存");
  cmd->runE = p.Handler(
      [](Env& env, cli::Command&, const cli::Args& args) { return runAccountRefresh(env, firstArg(args)); });
  return cmd;
}

std::unique_ptr<cli::Command> newAccountDeleteCmd(Program& p) {
  auto cmd = newCommand("delete <ac_id>", "删除数据连接账号",
                        "删除数据连接账号。\n警告: 该账号下的所有数据集都将失去数据连接。");
  cmd->Flags().Bool("yes", "", false, "确认删除");
  // --yes is read by name from the running command, so this builder needs no shared flag
  // variables.
  cmd->runE = p.Handler([](Env& env, cli::Command& c, const cli::Args& args) {
    return runAccountDelete(env, firstArg(args), c.GetBool("yes"));
  });
  return cmd;
}

}  // namespace commands
