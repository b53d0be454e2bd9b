/*
 * Extracts column definitions from a finished preview task, whose result either holds them
 * directly or names a file that must be read with a second request.
 */
#include "commands/dataset/create.h"

namespace commands {

namespace json = base::json;

json::Array previewPlaceholderColumns() {
  return {json::Object{{"name", "<resolved from preview>"}, {"fdType", "<resolved from preview>"}}};
}

base::Result<std::optional<json::Array>> previewResultColumns(clifetch::APIClient& client, std::string_view taskID,
                                                              const json::Object& result) {
  json::Value payload = result;
  const json::Value& value = payload["value"];
  if (payload["type"].AsString() == "fileName" && value.IsString() && !value.AsString().empty()) {
    json::Object body{{"fileName", value}, {"taskId", taskID}};
    auto file = client.Do("POST", "/api/account/readPreviewFile", json::WriteCompact(body));
    if (!file) return base::Fail(file.error());
    auto decoded = json::unwrapJSON(*file);
    // An unreadable file is "no columns", not an error; only a failed request is an error. Callers
    // must check both the Result and the optional.
    if (!decoded) return std::optional<json::Array>();
    // Overwrites the object that `value` refers into, so `value` must not be used after this.
    payload = json::payloadOf(*decoded);
  }
  const json::Value& columns = payload["columns"];
  if (!columns.IsArray()) return std::optional<json::Array>();
  return std::optional(columns.AsArray());
}

}  // namespace commands
