#include <optional>

#include "base/fmt.h"
#include "base/strings.h"
#include "biurl/biurl.h"
#include "commands/dataset/create_result.h"
#include "commands/dataset/dirtree.h"
#include "commands/dataset/guard.h"
#include "commands/dataset/housekeeping.h"
#include "commands/dataset/links.h"
#include "commands/dataset/shared.h"
#include "commands/fields/lookup.h"
#include "commands/root.h"

namespace commands {

using base::json::Value;

namespace {

// A save-as answer the bridge delivered as a success may still carry the
// server's refusal: a top-level "result" of "fail" (any case), with the
// reason in "error" (an object's "message" or "msg", or a string).
std::optional<base::Error> saveAsRefusal(const Value& decoded) {
  if (!datasetResponseReportsFailure(decoded)) return std::nullopt;
  std::string reason = datasetResponseErrMsg(decoded);
  return reason.empty() ? base::NewError("另存为失败: 服务端返回失败")
                        : base::Errorf("另存为失败: 服务端返回失败: %s", reason);
}

}  // namespace

// ---- dataset save-as --------------------------------------------------------

std::unique_ptr<cli::Command> newDatasetSaveAsCmd(Program& p, std::shared_ptr<datasetSaveAsFlags> flags) {
  auto cmd = std::make_unique<cli::Command>("save-as <ds_id> --name <new_name> [--dir-id <parent_dir_id>]",
                                            "另存为数据集");
  cmd->longText =
      "将数据集另存为一个新数据集。\n"
      "不指定 --dir-id 时使用源数据集所在目录，与 BI 网页端的另存为默认行为一致。";
  cmd->runE = p.Handler([flags](Env& env, cli::Command&, const cli::Args& args) {
    return runDatasetSaveAs(env, args.at(0), *flags);
  });
  return cmd;
}

void bindDatasetSaveAsFlags(cli::Command& cmd, datasetSaveAsFlags& flags) {
  cli::FlagSet& f = cmd.Flags();
  f.String("name", "", "", "新名称", &flags.name);
  f.String("dir-id", "d", "", "目标目录 ID（缺省=源数据集所在目录）", &flags.dirId);
}

base::Result<Value> loadDatasetInfoForSaveAs(clifetch::APIClient& client, std::string_view dsId) {
  auto text = client.Do("GET", datasetPath(dsId), "");
  if (!text)
    return base::Fail(base::Errorf("获取数据集详情失败，无法确认数据集类型，未提交另存为: %w", text.error()));
  auto decoded = base::json::unwrapJSON(*text);
  if (!decoded)
    return base::Fail(base::Errorf("解析数据集详情失败，无法确认数据集类型，未提交另存为: %w", decoded.error()));
  Value detail = base::json::payloadOf(*decoded);
  if (auto ok = checkDatasetOperable(dsId, detail, kOperableActionSaveAs); !ok) return base::Fail(ok.error());
  return detail;
}

base::Result<void> runDatasetSaveAs(Env& env, std::string_view dsId, const datasetSaveAsFlags& flags) {
  // As for rename: blanks alone are no name; the name goes out as typed.
  if (base::TrimSpace(flags.name).empty()) return base::Fail(base::NewError("必须通过 --name 指定新名称"));
  auto client = env.client();
  if (!client) return base::Fail(client.error());
  if (auto ok = validateDatasetDirID(env, **client, flags.dirId); !ok) return ok;
  auto detail = loadDatasetInfoForSaveAs(**client, dsId);
  if (!detail) return base::Fail(detail.error());

  std::string dirId = flags.dirId;
  if (dirId.empty()) {
    dirId = base::json::GetString(detail->AsObject(), "parentDirId");
    if (dirId.empty())
      return base::Fail(
          base::Errorf("无法解析数据集 %s 的当前目录，请通过 --dir-id 显式指定目标目录", dsId));
    if (env.flags.verbose) env.err << base::Format("使用源数据集所在目录: %s\n", dirId);
  }

  base::json::Object body{{"newDsName", flags.name}, {"parentDirId", dirId}};
  auto text = (*client)->Do("POST", datasetPath(dsId, "/save-as"), base::json::WriteCompact(body));
  if (!text) return base::Fail(base::Errorf("另存为失败: %w", text.error()));

  auto decoded = base::json::unwrapJSON(*text);
  if (env.flags.raw || !decoded) {
    printText(env, *text);
    // The text is shown as it came, but a refusal inside it is no success.
    if (decoded)
      if (auto refused = saveAsRefusal(*decoded)) return base::Fail(*refused);
    return {};
  }
  if (auto refused = saveAsRefusal(*decoded)) return base::Fail(*refused);
  const std::string newId = base::json::payloadOf(*decoded)["dsId"].AsString();
  if (newId.empty()) {
    env.out << base::Format("✓ 另存为成功: %s\n", flags.name);
    return {};
  }
  env.out << base::Format("✓ 另存为成功: %s (dsId: %s)\n", flags.name, newId);
  // The new ID comes from the server: the path lookup checks it as a path
  // segment before it reads the new dataset.
  printDatasetLocation(env.out, **client, biurl::BaseURL(client->get()), newId);
  return {};
}

}  // namespace commands
