/*
 * Creates a directory in three stages: check the parent, post the new directory, then read the
 * tree again and compare it with what was asked for. The read-back decides the outcome, so a
 * directory that the server created under another name or parent still ends in an error. Those
 * failures carry the new ID, because the directory exists by then and nothing here removes it.
 * With --raw the run ends after the body check, printing the response without a read-back.
 */
#include "base/fmt.h"
#include "base/strings.h"
#include "biurl/biurl.h"
#include "commands/dataset/links.h"
#include "commands/dataset/shared.h"
#include "commands/dir/dir.h"
#include "commands/root.h"
#include "commands/validators.h"
#include "output/prettyjson.h"

namespace commands {

using base::json::Value;

// ---- dir create -------------------------------------------------------------

std::unique_ptr<cli::Command> newDirCreateCmd(Program& p) {
  // Shared ownership is needed because the flag set writes into this object and the handler reads
  // it, both after this function has returned.
  auto flags = std::make_shared<dirCreateFlags>();
  auto cmd = std::make_unique<cli::Command>("create --name <name> --parent <parent_dir_id>", "创建目录");
  cli::FlagSet& f = cmd->Flags();
  f.String("name", "", "", "目录名称", &flags->name);
  f.String("parent", "", "", "父目录 ID", &flags->parent);
  cmd->runE = p.Handler([flags](Env& env, cli::Command&, const cli::Args&) -> base::Result<void> {
    // Trimming serves this test only: a name of blanks is refused, while " a " passes and goes on
    // with its spaces.
    if (base::TrimSpace(flags->name).empty()) return base::Fail(base::NewError("必须通过 --name 指定目录名称"));
    if (auto ok = validateURLPathID("parentDirId", flags->parent); !ok)
      return base::Fail(base::Errorf("必须通过 --parent 指定有效的父目录 ID: %w", ok.error()));
    auto client = env.client();
    if (!client) return base::Fail(client.error());
    return dirCreateWithClient(env, **client, flags->name, flags->parent);
  });
  return cmd;
}

base::Result<void> dirCreateWithClient(Env& env, dirAPIClient& client, std::string_view name,
                                       std::string_view parentId) {
  if (auto ok = validateDatasetDirID(env, client, parentId); !ok) return ok;
  // The name goes out exactly as typed; the read-back shows whether the
  // server kept it.
  base::json::Object body{{"dirType", "DATA_SET"}, {"name", name}, {"parentDirId", parentId}};
  auto text = client.Do("POST", "/api/directory", base::json::WriteCompact(body));
  if (!text) return base::Fail(base::Errorf("创建目录失败: %w", text.error()));
  if (auto ok = checkDirAPIBody(*text); !ok) return base::Fail(base::Errorf("创建目录失败: %w", ok.error()));
  if (env.flags.raw) return printText(env, *text);

  // The body check has decoded it once already, so this cannot fail.
  const Value decoded = base::json::unwrapJSON(*text).value_or(Value());
  const Value& payload = base::json::payloadOf(decoded);
  std::string id;
  // The first non-empty member wins: a payload with id "a1" and directoryId "b2" but no dirId
  // gives "a1".
  for (const char* member : {"dirId", "id", "directoryId"}) {
    id = payload[member].AsString();
    if (!id.empty()) break;
  }
  if (id.empty()) return base::Fail(base::Errorf("创建目录响应缺少目录 ID: %s", output::prettyJSON(payload)));

  auto tree = fetchDatasetDirTree(client);
  if (!tree) return base::Fail(base::Errorf("目录已创建 (id: %s)，但回读目录树失败: %w", id, tree.error()));
  auto found = findDatasetDirNode(*tree, id);
  if (!found)
    return base::Fail(
        base::Errorf("目录已创建 (id: %s)，但回读时它不在数据集目录树中；请用 vexods dir tree 确认", id));
  // Compared byte for byte with the name that was sent, so even a trailing space dropped by the
  // server is reported as a mismatch.
  if (const std::string& readName = (*found->node)["name"].AsString(); readName != name)
    return base::Fail(base::Errorf(
        "目录已创建 (id: %s)，但回读名称为 %q，期望 %q（服务端可能做了截断或规范化）；如不需要请用 vexods dir delete "
        "%s --yes 清理",
        id, readName, name, id));
  if (found->parentID != parentId)
    return base::Fail(base::Errorf(
        "目录已创建 (id: %s)，但回读父目录为 %s，期望 %s；如不需要请用 vexods dir delete %s --yes 清理", id,
        found->parentID, parentId, id));

  env.out << base::Format("✓ 目录 %q 创建成功 (id: %s, 父目录: %s)\n", name, id, parentId);
  printDatasetDirLocation(env.out, nullptr, biurl::BaseURL(&client), id, dirPathInTree(*tree, id));
  return {};
}

}  // namespace commands
