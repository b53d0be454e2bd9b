// The check that a dataset may be changed by this program, run on the detail
// just read (GET /api/data-source/<dsId>, its payload) before any write of
// save-as, update-setting, schedule, refresh and the schema sync. Web-service
// (API) datasets, and datasets whose type the detail can't confirm, are
// refused. Sends nothing, prints nothing.
#pragma once

#include <string_view>

#include "base/error.h"
#include "base/json.h"

namespace commands {

// The action words of the callers, shown in the refusal.
inline constexpr std::string_view kOperableActionUpdateSetting = "更新设置";
inline constexpr std::string_view kOperableActionSchedule = "调度配置";
inline constexpr std::string_view kOperableActionSaveAs = "另存为";
inline constexpr std::string_view kOperableActionRefresh = "刷新";
inline constexpr std::string_view kOperableActionSchemaSync = "schema 同步";

// Nothing when the write may go ahead; otherwise, the first that applies: an
// absent or empty detail, "hasPermission" the JSON false, no non-empty
// "displayType" string, or a "displayType" or "config"."sourceType" of
// exactly "WEB_SERVICE". The error wraps nothing; callers return it as is.
base::Result<void> checkDatasetOperable(std::string_view dsId, const base::json::Value& detail,
                                        std::string_view action);

}  // namespace commands
