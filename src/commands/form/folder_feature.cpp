/*
 * Reads the folder switch from the user profile and uses it for a status report, a guard before
 * folder writes and a check of a new form's target folder. Parsing is strict and gives an error
 * for anything but a boolean, while the probe folds such errors into kUnknown. The guard and the
 * create check stop on kOff alone, so a profile that cannot be read does not block the work by
 * itself.
 */
#include "commands/form/folder_feature.h"

#include "base/fmt.h"
#include "clifetch/classify.h"
#include "commands/form/folder_tree.h"

namespace commands {

using base::json::Value;

// A missing or odd setting is an error with its own message and is never read as off, which keeps
// kOff for a service that plainly says so.
base::Result<bool> parseFormFolderEnabled(std::string_view profileText) {
  auto decoded = base::json::unwrapJSON(profileText);
  if (!decoded) return base::Fail(base::Errorf("form-deck 用户信息不是合法 JSON: %w", decoded.error()));
  auto profile = unwrapFormDeckObjectStrict(*decoded);
  if (!profile) return base::Fail(profile.error());
  const Value& access = (*profile)["functionAccess"];
  if (!access.IsObject()) return base::Fail(base::NewError("form-deck 用户信息缺少 functionAccess 字段"));
  const Value* folder = access.Find("folder");
  if (!folder) return base::Fail(base::NewError("form-deck 用户信息 functionAccess 缺少 folder 字段"));
  // Nothing is converted: the text "true" or the number 1 is refused too.
  if (!folder->IsBool())
    return base::Fail(base::Errorf("form-deck 用户信息 functionAccess.folder 不是布尔值: %v",
                                   base::json::DefaultText(*folder)));
  return folder->AsBool();
}

base::Result<bool> fetchFormFolderEnabled(formAPIClient& client) {
  auto text = doFormDeckRequest(client, "GET", kFormUserProfilePath, "");
  if (!text) return base::Fail(base::Errorf("获取 form-deck 用户信息失败: %w", text.error()));
  return parseFormFolderEnabled(*text);
}

formFolderCapability detectFormFolderCapability(formAPIClient& client) {
  auto enabled = fetchFormFolderEnabled(client);
  if (!enabled) return formFolderCapability::kUnknown;
  return *enabled ? formFolderCapability::kOn : formFolderCapability::kOff;
}

// An unknown state passes like an enabled one. If the feature is off after all, the service's own
// refusal can still be explained through translateFolderDisabledError.
base::Result<void> requireFormFolderWritable(formAPIClient& client) {
  if (detectFormFolderCapability(client) == formFolderCapability::kOff)
    return base::Fail(base::NewError(std::string(kFormFolderDisabledNotice)));
  return {};
}

base::Error translateFolderDisabledError(base::Error err) {
  // The empty test comes first, so a success passed through here stays an empty error and is not
  // searched for a code.
  if (err.Empty() || !isFormDeckAPIErrorCode(err, kFormFolderDisabledCode)) return err;
  return base::Errorf("%w\n该错误通常表示目录功能未开启。\n%s", err, kFormFolderDisabledNotice);
}

// Makes its own request instead of calling fetchFormFolderEnabled, because that returns only the
// switch and the profile text is needed for raw output.
base::Result<void> formFolderStatusWithClient(std::ostream& out, formAPIClient& client, bool raw,
                                              std::string_view format) {
  auto text = doFormDeckRequest(client, "GET", kFormUserProfilePath, "");
  if (!text) {
    if (clifetch::HasHTTPStatus(text.error(), 404))
      return base::Fail(base::Errorf(
          "探测表单目录功能失败: %w\n该环境可能未部署 form-deck 填报服务（/form-deck/api 返回 404）", text.error()));
    return base::Fail(base::Errorf("探测表单目录功能失败: 获取 form-deck 用户信息失败: %w", text.error()));
  }
  // Comes before parsing, so the profile can be looked at even when the switch cannot be read from
  // it.
  if (raw) {
    out << *text << '\n';
    return {};
  }
  auto enabled = parseFormFolderEnabled(*text);
  if (!enabled) return base::Fail(base::Errorf("探测表单目录功能失败: %w", enabled.error()));
  if (format == "json") {
    out << base::Format("{\"folderEnabled\": %t}\n", *enabled);
    return {};
  }
  if (*enabled) {
    out << "表单目录功能: 已开启\n"
           "可以使用 form folder create/rename/move/delete、form move，以及 form create DSL 的 setFolderId。\n";
    return {};
  }
  out << "表单目录功能: 未开启\n" << kFormFolderDisabledNotice << '\n';
  return {};
}

// The switch is tested before the tree, so that with the feature off the user is told to drop
// setFolderId and not that a folder is missing. When the switch is unknown the tree decides, and
// unlike the probe a failed tree read stops the create.
base::Result<void> ensureFormCreateFolderTarget(formAPIClient& client, std::string_view folderID) {
  if (detectFormFolderCapability(client) == formFolderCapability::kOff)
    return base::Fail(base::Errorf("form.js 中 setFolderId(%q) 需要目录功能，请去掉 setFolderId 后重试。\n%s",
                                   folderID, kFormFolderDisabledNotice));
  auto root = fetchFormFolderTree(client);
  if (!root) return base::Fail(base::Errorf("校验目标目录失败: %w", root.error()));
  if (!findFormFolderNode(&*root, folderID))
    return base::Fail(base::Errorf(
        "form.js 中 setFolderId(%q) 指向的目录不存在，请先用 vexods form folder tree 查看目录树", folderID));
  return {};
}

}  // namespace commands
