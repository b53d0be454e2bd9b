// The columns of a fill-in form as the server's form connector previews them:
// what a form-backed dataset is built from (dataset create-form) and what its
// schema synchronisation compares against.
#pragma once

#include <string_view>

#include "base/error.h"
#include "base/json.h"
#include "clifetch/client.h"

namespace commands {

// The form connector's ID.
inline constexpr std::string_view kVexoFormConnector = "vexo-form";

// GET /api/thirdparty/data/preview?acId=..&cnId=vexo-form&tableName=<tableId>
// (values form-encoded) and the payload's "columns" array as the server gave
// it, at least one element. Fails with "预览表单 %s 结构失败: %w",
// "解析表单 %s 预览结果失败: %w" or "表单 %s 预览未返回任何字段", each
// naming the table ID. Writes nothing.
base::Result<base::json::Array> fetchFormPreviewColumns(clifetch::APIClient& client, std::string_view acId,
                                                        std::string_view tableId);

}  // namespace commands
