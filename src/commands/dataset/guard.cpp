/*
 * Decides from a dataset's detail whether a write may go ahead, by testing one reason for refusal
 * after another and returning the first that holds. The order shapes the message: a denied
 * permission is reported ahead of a missing displayType.
 */
#include "commands/dataset/guard.h"

#include "base/fmt.h"

namespace commands {

base::Result<void> checkDatasetOperable(std::string_view dsId, const base::json::Value& detail,
                                        std::string_view action) {
  const base::json::Object& d = detail.AsObject();
  if (d.empty())
    return base::Fail(base::Errorf("数据集 %s 详情为空，无法确认数据集类型，未提交%s", dsId, action));
  if (const base::json::Value& p = detail["hasPermission"]; p.IsBool() && !p.AsBool())
    return base::Fail(base::Errorf(
        "当前账号无权读取数据集 %s 详情（hasPermission=false），无法确认数据集类型，未提交%s", dsId, action));
  std::string displayType = base::json::GetString(d, "displayType");
  if (displayType.empty())
    return base::Fail(base::Errorf("数据集 %s 详情缺少 displayType，无法确认数据集类型，未提交%s", dsId, action));
  // Either member alone is enough: sourceType "WEB_SERVICE" refuses the write even when
  // displayType is "EXCEL".
  std::string sourceType = detail["config"]["sourceType"].AsString();
  if (displayType == "WEB_SERVICE" || sourceType == "WEB_SERVICE")
    return base::Fail(base::Errorf(
        "数据集 %s 是 WebService(API) 数据集（displayType=%s），vexods 暂不支持对其执行%s，未提交任何修改。\n"
        "  该类型的创建、预览、刷新、schema 同步和调度目前只能在 BI 网页端操作；不要用删除重建或其他类型的命令代替",
        dsId, displayType, action));
  return {};
}

}  // namespace commands
