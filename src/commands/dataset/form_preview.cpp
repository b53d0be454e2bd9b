/*
 * Asks the server for a preview of one form and returns the column list found in it. The steps
 * form one chain: build the query, GET it, decode the body, take "columns" from the payload. The
 * first step that fails ends the call.
 */
#include "commands/dataset/form_preview.h"

#include <string>

#include "base/fmt.h"
#include "base/strings.h"

namespace commands {

base::Result<base::json::Array> fetchFormPreviewColumns(clifetch::APIClient& client, std::string_view acId,
                                                        std::string_view tableId) {
  // The query's keys in sorted order.
  const std::string path = "/api/thirdparty/data/preview?acId=" + base::QueryEscape(acId) +
                           "&cnId=" + base::QueryEscape(kVexoFormConnector) +
                           "&tableName=" + base::QueryEscape(tableId);
  auto text = client.Do("GET", path, "");
  if (!text) return base::Fail(base::Errorf("预览表单 %s 结构失败: %w", tableId, text.error()));
  auto decoded = base::json::unwrapJSON(*text);
  if (!decoded) return base::Fail(base::Errorf("解析表单 %s 预览结果失败: %w", tableId, decoded.error()));
  const base::json::Array* columns = base::json::GetArray(base::json::payloadOf(*decoded).AsObject(), "columns");
  if (!columns || columns->empty()) return base::Fail(base::Errorf("表单 %s 预览未返回任何字段", tableId));
  // Returned as a copy, because `columns` points into `decoded`, which is destroyed on return.
  return *columns;
}

}  // namespace commands
