// The form-filling service's folder feature, switched on or off in the
// service's own configuration and read from the user profile
// ("/form-deck/api/user/profile": data.functionAccess.folder, a boolean).
// The probe reads it anew for every command; the guard stops a folder write
// when it reads off; the translation explains the service's code 10001; and
// the create check vets the folder a new form is to be filed in.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "base/error.h"
#include "commands/form/service.h"

namespace commands {

inline constexpr std::string_view kFormUserProfilePath = "/form-deck/api/user/profile";

// The service's code for a folder request while the feature is off.
inline constexpr std::int64_t kFormFolderDisabledCode = 10001;

// The six lines shown whenever the feature is off.
inline constexpr std::string_view kFormFolderDisabledNotice =
    "当前 BI 环境未开启表单目录功能，所有表单都在根目录（folderId=0）。\n"
    "可用性影响:\n"
    "  - form folder create/rename/move/delete 与 form move 不可用\n"
    "  - form create 的 DSL 不要使用 setFolderId（目录 ID 会指向不存在的目录）\n"
    "如需开启: 在 form-deck 服务配置 custom.function.access.folder=true\n"
    "（容器环境变量 CUSTOM_FUNCTION_ACCESS_FOLDER=true），重启后生效。";

// The switch from the profile text: "form-deck 用户信息不是合法 JSON: %w",
// an envelope error, or one of the messages on a missing or non-boolean
// functionAccess.folder.
base::Result<bool> parseFormFolderEnabled(std::string_view profileText);
// GET the profile ("获取 form-deck 用户信息失败: %w") and read the switch.
base::Result<bool> fetchFormFolderEnabled(formAPIClient& client);

enum class formFolderCapability { kOn, kOff, kUnknown };
// The probe's error is dropped: unknown.
formFolderCapability detectFormFolderCapability(formAPIClient& client);

// Fails with the notice alone when the feature reads off; a probe that
// fails lets the write go ahead.
base::Result<void> requireFormFolderWritable(formAPIClient& client);

// An error carrying the service's code 10001 gets the explanation line and
// the notice below it; any other error is returned as it is.
base::Error translateFolderDisabledError(base::Error err);

// `form folder status`: the switch in words, as {"folderEnabled": ...}
// when `format` is exactly "json", or the profile text with `raw`.
base::Result<void> formFolderStatusWithClient(std::ostream& out, formAPIClient& client, bool raw,
                                              std::string_view format);

// Before `form create` files a form in `folderID` (not "0"): the feature
// must not read off and the folder must be in the tree.
base::Result<void> ensureFormCreateFolderTarget(formAPIClient& client, std::string_view folderID);

}  // namespace commands
