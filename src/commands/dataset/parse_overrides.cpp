/*
 * Turns the user's parsing options into members of the dataset descriptions and checks the outcome
 * against the server's parse preview. parseColTypeOverrides builds a map from column name to type,
 * which applyImportParseOverrides copies into each description along with the header row, encoding
 * and delimiter. Both validators post those descriptions through eachImportPreview, so the
 * overrides must be applied first for the preview to reflect them. validateColTypeNames then trims
 * the map and the descriptions together, while validateImportParsedColumns changes nothing and can
 * refuse the import.
 */
#include "commands/dataset/parse_overrides.h"

#include <functional>
#include <set>

#include "base/fmt.h"
#include "base/strings.h"

namespace commands {

namespace json = base::json;
using json::Array;
using json::Object;
using json::Value;

// The comparison is exact, so "int" is refused; parseColTypeOverrides upper-cases the type before
// asking.
bool isAllowedColType(std::string_view type) {
  for (std::string_view t : kAllowedColTypes)
    if (t == type) return true;
  return false;
}

base::Result<colTypeOverrides> parseColTypeOverrides(const std::vector<std::string>& values, std::ostream& warn) {
  colTypeOverrides out;
  for (const std::string& v : values) {
    // Splitting at the last "=" turns "a=b=int" into the name "a=b" and the type "INT". A value
    // without "=", or one that starts with its only "=", such as "=INT", is refused.
    const std::size_t eq = v.rfind('=');
    if (eq == std::string::npos || eq == 0)
      return base::Fail(base::Errorf("--col-type 格式应为 \"列名=类型\"，无法解析 %q", v));
    const std::string name(base::TrimSpace(std::string_view(v).substr(0, eq)));
    const std::string type = base::ToUpperText(base::TrimSpace(std::string_view(v).substr(eq + 1)));
    // A name of blanks, as in " =INT", passes the position test above and is caught only after
    // trimming.
    if (name.empty()) return base::Fail(base::Errorf("--col-type %q 的列名为空", v));
    if (type.empty()) return base::Fail(base::Errorf("--col-type %q 的类型为空", v));
    if (!isAllowedColType(type))
      return base::Fail(base::Errorf(
          "--col-type %q 的类型 %q 不受支持，可选: INT/LONG/SHORT/FLOAT/DOUBLE/STRING/DATE/TIMESTAMP/BOOL", v, type));
    // The old type must be looked up before the assignment below replaces it. Repeating a name
    // with the same type stays silent.
    if (auto it = out.find(name); it != out.end() && it->second != type)
      warn << base::Format("⚠ --col-type 列 %q 被重复指定（%s → %s），以后者为准\n", name, it->second, type);
    out[name] = type;
  }
  return out;
}

void applyImportParseOverrides(Array& dsInfos, std::int64_t headerRow, std::string_view encoding,
                               std::string_view delimiterName, const colTypeOverrides& overrides,
                               std::string_view delimiterValue) {
  for (Value& info : dsInfos) {
    if (!info.IsObject()) continue;
    Object& o = info.MutObject();
    // Header row 3 is stored as 2; for row 1 or lower the member is not set.
    if (headerRow > 1) o["customHeader"] = static_cast<double>(headerRow - 1);
    if (!encoding.empty()) o["encoding"] = base::ToUpperText(encoding);
    if (!delimiterName.empty()) {
      o["delimiter"] = delimiterName;
      if (delimiterName == "USERDEFINE") o["delimiterValue"] = delimiterValue;
    }
    if (!overrides.empty()) {
      // Built anew for each description because it is moved into place; it replaces any
      // "column_types" already there.
      Object types;
      for (const auto& [name, type] : overrides) types[name] = type;
      o["column_types"] = std::move(types);
    }
  }
}

namespace {

// Hands `visit` the payload of the server's parse preview of every
// description that is an object, in order. A failed request is warned about
// with `failure` (its "%v" the error) and passed over, as is an answer that
// does not decode; `visit`'s first error ends the walk.
using previewVisit = std::function<base::Result<void>(const Value& info, const Object& payload)>;
base::Result<void> eachImportPreview(clifetch::APIClient& client, const Array& dsInfos, std::string_view failure,
                                     std::ostream& warn, const previewVisit& visit) {
  for (const Value& info : dsInfos) {
    if (!info.IsObject()) continue;
    auto text = client.Do("POST", kImportPreviewPath, json::WriteCompact(info));
    if (!text) {
      warn << base::Format(failure, text.error());
      continue;
    }
    auto decoded = json::unwrapJSON(*text);
    if (!decoded) continue;
    if (auto ok = visit(info, json::payloadOf(*decoded).AsObject()); !ok) return ok;
  }
  return {};
}

}  // namespace

void validateColTypeNames(clifetch::APIClient& client, Array& dsInfos, colTypeOverrides& overrides,
                          std::ostream& warn) {
  std::set<std::string> known;
  // Tells "no preview could be read" from "the previews listed no such column"; without it, a
  // server failure would drop every override.
  bool previewed = false;
  (void)eachImportPreview(client, dsInfos, "⚠ --col-type 列名校验预览失败（继续导入）: %v\n", warn,
                          [&](const Value&, const Object& payload) -> base::Result<void> {
                            previewed = true;
                            if (const Array* columns = json::GetArray(payload, "columns"))
                              for (const Value& c : *columns)
                                if (std::string name = c["name"].AsString(); !name.empty())
                                  known.insert(std::move(name));
                            // This visitor never fails, so the walk covers all descriptions and
                            // its result can be discarded.
                            return {};
                          });
  if (!previewed) return;

  std::vector<std::string> missing;  // in byte order, as the map keeps them
  for (const auto& [name, type] : overrides)
    if (!known.contains(name)) missing.push_back(name);
  if (missing.empty()) return;

  // The names were collected first because erasing from the map while iterating over it would
  // invalidate the loop. The descriptions hold their own copies of the types, so they are cleaned
  // separately below.
  for (const std::string& name : missing) overrides.erase(name);
  for (Value& info : dsInfos) {
    if (!info.IsObject() || !json::GetObject(info.AsObject(), "column_types")) continue;
    Object& o = info.MutObject();
    Object& types = o["column_types"].MutObject();
    for (const std::string& name : missing) types.erase(name);
    if (types.empty()) o.erase("column_types");
  }
  warn << base::Format(
      "⚠ --col-type 指定的列名在文件中不存在，已忽略这些覆盖（按服务端推断处理）: %s\n   可用列名: %s\n",
      base::Join(missing, ", "), base::Join(std::vector<std::string>(known.begin(), known.end()), ", "));
}

base::Result<void> validateImportParsedColumns(clifetch::APIClient& client, const Array& dsInfos, std::ostream& warn) {
  return eachImportPreview(
      client, dsInfos, "⚠ 导入前预览校验失败（继续导入）: %v\n", warn,
      [&](const Value& info, const Object& payload) -> base::Result<void> {
        const Array* columns = json::GetArray(payload, "columns");
        // Only a result of exactly one column is suspicious; a missing or empty column list passes
        // without a word.
        if (!columns || columns->size() != 1) return {};
        std::string label = info["dsName"].AsString();
        if (label.empty()) label = info["fileName"].AsString();
        const std::string header = (*columns)[0]["name"].AsString();
        // A header such as "name;age" in a lone column suggests the file was never split, so the
        // import stops; a plain "name" may be a genuine one-column file and only warns.
        if (header.find_first_of(",;|\t") != std::string::npos)
          return base::Fail(base::Errorf(
              "文件 %s 解析结果只有 1 列，且表头 %q 中包含分隔符字符，疑似表头行位置或分隔符配置错误。\n"
              "请检查：1) 表头是否在第 1 行（Excel 可用 --header-row 指定）；2) CSV 分隔符是否正确（用 --delimiter "
              "指定）；3) 编码是否正确（用 --encoding 指定）。\n可先用 --preview 查看解析结果",
              label, header));
        warn << base::Format("⚠ 文件 %s 解析结果只有 1 列（表头: %s），若与预期不符请用 --preview 检查解析参数\n",
                             label, header);
        return {};
      });
}

}  // namespace commands
