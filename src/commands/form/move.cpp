// `form move`.
#include "commands/form/move.h"

#include "base/fmt.h"
#include "base/strings.h"
#include "commands/form/edit.h"
#include "commands/form/folder_feature.h"
#include "commands/form/folder_tree.h"
#include "commands/form/folder_writes.h"
#include "commands/root.h"

namespace commands {

using base::json::Object;
using base::json::Value;

namespace {

// A form's folder: its "folderId" when that is a non-empty text, else the root.
std::string formFolderOf(const Value& form) {
  // moveOneForm applies this rule to the form both before and after the write, so a missing
  // "folderId" and an explicit "0" compare as the same folder.
  const Value& folder = form["folderId"];
  return folder.IsString() && !folder.AsString().empty() ? folder.AsString() : std::string(kFormRootFolderID);
}

}  // namespace

std::unique_ptr<cli::Command> newFormMoveCmd(Program& p, std::shared_ptr<formMoveFlags> flags) {
  auto cmd = std::make_unique<cli::Command>("move <fmId>... --to <folderId>",
                                            "移动表单到目录（--to 0 表示根目录；需要环境已开启目录功能）");
  cmd->runE = p.Handler([flags](Env& env, cli::Command&, const cli::Args& args) { return runFormMove(env, args, *flags); });
  return cmd;
}

void bindFormMoveFlags(cli::Command& cmd, formMoveFlags& flags) {
  cmd.Flags().String("to", "", "", "目标目录 ID（0 表示根目录）", &flags.to);
}

base::Result<void> runFormMove(Env& env, const cli::Args& fmIDs, const formMoveFlags& flags) {
  // Trimming makes a blank --to count as missing, so the root has to be named as 0.
  const std::string target(base::TrimSpace(flags.to));
  if (target.empty()) return base::Fail(base::NewError("必须通过 --to 指定目标目录 ID（0 表示根目录）"));
  auto client = env.client();
  if (!client) return base::Fail(client.error());
  return formMoveWithClient(env.out, **client, fmIDs, target);
}

base::Result<void> formMoveWithClient(std::ostream& out, formAPIClient& client, const std::vector<std::string>& fmIDs,
                                      std::string_view targetID) {
  // Runs once for the whole batch: if the guard or the lookup fails, no form has been touched.
  if (auto target = requireFormFolderTarget(client, "目标", targetID); !target) return target;
  std::vector<std::string> failures;
  for (const std::string& fmID : fmIDs)
    if (auto moved = moveOneForm(out, client, fmID, targetID); !moved)
      failures.push_back(base::Format("%s: %v", fmID, moved.error()));
  // Forms moved before or after a failed one stay moved; the error lists only the failures, each
  // opened by its fmId.
  if (failures.empty()) return {};
  return base::Fail(base::Errorf("以下表单移动失败:\n  %s", base::Join(failures, "\n  ")));
}

base::Result<void> moveOneForm(std::ostream& out, formAPIClient& client, std::string_view fmID,
                               std::string_view targetID) {
  auto form = fetchFormForEdit(client, fmID);
  if (!form) return base::Fail(form.error());
  const std::string source = formFolderOf(*form);
  const std::string name = (*form)["name"].AsString();
  // Also covers a form without a folder when the target is "0": its source reads as "0" and no
  // request is sent.
  if (source == targetID) {
    out << base::Format("✓ 表单 %s (%s) 已在目录 %s 下，无需移动\n", fmID, name, targetID);
    return {};
  }

  // The source is the folder just read, so a form without one is sent with sourceId "0", for
  // example fileId f1, sourceId 0, targetId 7.
  const Object body{{"fileId", Value(fmID)}, {"sourceId", Value(source)}, {"targetId", Value(targetID)}};
  auto text = doFormDeckRequest(client, "POST", kFormMoveFilePath, base::json::WriteCompact(body));
  if (!text) return base::Fail(base::Errorf("移动表单失败: %w", text.error()));
  auto decoded = base::json::unwrapJSON(*text);
  if (!decoded) return base::Fail(base::Errorf("移动表单响应不是合法 JSON: %w; raw=%s", decoded.error(), *text));
  // The payload itself is dropped; only a refusal in the envelope matters here, and the read-back
  // below decides whether the move took effect.
  if (auto payload = unwrapFormDeckAnyStrict(*decoded); !payload)
    return base::Fail(translateFolderDisabledError(base::Errorf("移动表单失败: %w", payload.error())));

  // A fresh read, as `form` still holds the old folder. If it fails, the form is listed as failed
  // although its request was accepted.
  auto after = fetchFormForEdit(client, fmID);
  if (!after) return base::Fail(base::Errorf("移动请求已提交，但回读表单失败: %w", after.error()));
  const std::string readBack = formFolderOf(*after);
  // After a move to the root, an empty or absent "folderId" passes just as "0" does.
  if (readBack != targetID)
    return base::Fail(base::Errorf("移动请求已提交，但回读 folderId 为 %q，期望 %q", readBack, targetID));
  out << base::Format("✓ 表单 %s (%s) 已从目录 %s 移动到目录 %s\n", fmID, name, source, targetID);
  return {};
}

}  // namespace commands
