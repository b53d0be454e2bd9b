/*
 * Searches datasets with a single GET request and prints the reply as raw text, JSON or a table.
 * The handler calls runDatasetList, which gets the client and settles the keyword, and
 * datasetListSearch then checks the IDs, sends the query built by datasetSearchPath and renders
 * the answer. A reply of an unexpected shape is still printed instead of failing the command.
 */
#include "commands/dataset/dataset.h"

#include "base/fmt.h"
#include "base/strings.h"
#include "commands/dataset/shared.h"
#include "commands/root.h"
#include "commands/validators.h"
#include "output/prettyjson.h"

namespace commands {

using base::json::Value;

// ---- dataset list ---------------------------------------------------------

std::unique_ptr<cli::Command> newDatasetListCmd(Program& p, std::shared_ptr<datasetListFlags> flags) {
  auto cmd = std::make_unique<cli::Command>("list [keyword]", "搜索数据集");
  cmd->longText =
      "搜索数据集，支持按名称模糊搜索，以及按类型、账号或目录筛选。\n"
      "--dir-id 按子树过滤：返回该目录及其所有子目录下的数据集，而不仅是直接子项。\n"
      "\n"
      "示例:\n"
      "  vexods dataset list                          # 列出全部数据集\n"
      "  vexods dataset list 销售                     # 按名称搜索\n"
      "  vexods dataset list --type DIRECT_CONNECT    # 按类型筛选\n"
      "  vexods dataset list --ac-id <acId>           # 按账号筛选\n"
      "  vexods dataset list --dir-id <dirId>         # 按目录（含子目录）筛选";
  // The lambda shares ownership of the flags, so they outlive this function, and it reads them
  // only when the command runs, after parsing has filled them.
  cmd->runE = p.Handler([flags](Env& env, cli::Command&, const cli::Args& args) {
    return runDatasetList(env, *flags, args);
  });
  return cmd;
}

void bindDatasetListFlags(cli::Command& cmd, datasetListFlags& flags) {
  cli::FlagSet& f = cmd.Flags();
  f.String("name", "", "", "按名称模糊搜索", &flags.name);
  f.String("type", "", "all", "数据集类型筛选 (DIRECT_CONNECT, EXTRACT, FILE_IMPORT 等)", &flags.type);
  f.String("ac-id", "", "", "按账号 ID 筛选", &flags.acId);
  f.String("dir-id", "d", "", "按目录 ID 过滤", &flags.dirId);
  f.Int("limit", "", 50, "返回数量限制", &flags.limit);
  f.Int("offset", "", 0, "分页偏移", &flags.offset);
}

base::Result<void> runDatasetList(Env& env, const datasetListFlags& flags, const cli::Args& args) {
  auto client = env.client();
  if (!client) return base::Fail(client.error());
  std::string keyword;
  // --name wins over the positional keyword; when both are given, the positional one is ignored.
  if (!flags.name.empty()) {
    keyword = flags.name;
  } else if (!args.empty()) {
    keyword = args[0];
  }
  return datasetListSearch(env, **client, keyword, flags);
}

// The map keeps its keys sorted, so equal flags give the same path each time. Keyword "a" with
// default flags yields dirType=DATA_SET&limit=50&nameLike=a&offset=0 and so on up to
// searchCategory=ALL.
std::string datasetSearchPath(std::string_view keyword, const datasetListFlags& flags) {
  std::map<std::string, std::string> query = {
      {"offset", std::to_string(flags.offset)},
      {"limit", std::to_string(flags.limit)},
      {"orderBy", "uTimeDesc"},
      {"permissionType", "ALL"},
      {"resourceOnly", "true"},
      {"searchCategory", "ALL"},
      {"dirType", "DATA_SET"},
  };
  if (!keyword.empty()) query["nameLike"] = std::string(keyword);
  // "all" and empty both mean no filter, which is expressed by leaving the key out.
  if (!flags.type.empty() && flags.type != "all") query["displayType"] = flags.type;
  if (!flags.acId.empty() && flags.acId != "all") query["acId"] = flags.acId;
  if (!flags.dirId.empty()) query["dirId"] = flags.dirId;

  std::string path = "/api/directory/DATA_SET/search?";
  bool first = true;
  for (const auto& [key, value] : query) {
    if (!first) path += '&';
    first = false;
    path += base::QueryEscape(key);
    path += '=';
    path += base::QueryEscape(value);
  }
  return path;
}

base::Result<void> datasetListSearch(Env& env, clifetch::APIClient& client, std::string_view keyword,
                                     const datasetListFlags& flags) {
  // Exempts the same values that datasetSearchPath leaves out of the query; the two conditions
  // have to change together.
  if (!flags.acId.empty() && flags.acId != "all")
    if (auto r = validateURLPathID("acId", flags.acId); !r) return r;
  if (!flags.dirId.empty())
    if (auto r = validateURLPathID("dirId", flags.dirId); !r) return r;

  auto text = client.Do("GET", datasetSearchPath(keyword, flags), "");
  if (!text) return base::Fail(base::Errorf("搜索数据集失败: %w", text.error()));
  // Raw output comes before decoding, so the server's text is passed on untouched.
  if (env.flags.raw) return printText(env, *text);

  auto decoded = base::json::unwrapJSON(*text);
  // Text that can't be decoded is shown as received, and the command doesn't fail for it.
  if (!decoded) return printText(env, *text);
  const Value& payload = base::json::payloadOf(*decoded);
  const Value* contents = payload.Find("contents");
  if (!contents || !contents->IsArray()) {
    env.out << output::prettyJSON(payload) << '\n';
    return {};
  }

  output::tabularData t;
  t.Title = flags.dirId.empty() ? "数据集列表" : base::Format("数据集列表 (目录: %s)", flags.dirId);
  t.Headers = {"dsId", "名称", "类型", "行数", "列数", "状态", "更新时间"};
  for (const Value& item : contents->AsArray()) {
    if (!item.IsObject()) continue;
    const base::json::Object& o = item.AsObject();
    // The search can return directories among the datasets; they get no row and so don't count
    // towards `shown`.
    if (const Value* type = item.Find("type"); type && type->IsString() && type->AsString() == "DIRECTORY")
      continue;
    std::string id = base::json::GetString(o, "dsId");
    // Rows without a "dsId" fall back to "id", and "taskStatus" falls back to "status" in the same
    // way.
    if (id.empty()) id = base::json::GetString(o, "id");
    std::string status = base::json::GetString(o, "taskStatus");
    if (status.empty()) status = base::json::GetString(o, "status");
    std::string utime = base::json::GetString(o, "utime");
    // A timestamp of the form YYYY-MM-DDThh:mm:ss has 19 characters, so the cut drops fractions
    // and zone.
    if (utime.size() > 19) utime.resize(19);
    t.Rows.push_back({id, base::json::GetString(o, "name"), base::json::GetString(o, "displayType"),
                      base::Format("%.0f", base::json::GetNumber(o, "rowCount")),
                      base::Format("%.0f", base::json::GetNumber(o, "colCount")), status, utime});
  }

  const std::int64_t shown = static_cast<std::int64_t>(t.Rows.size());
  // Without a numeric "count" the total is the number of rows, which selects the short footer.
  // With count 120 and 50 rows the paging hint appears; on a last page of 20 rows it still does,
  // because 20 is below 120.
  std::int64_t total = shown;
  if (const Value* count = payload.Find("count"); count && count->IsNumber()) total = wholeNumber(count->AsNumber());
  if (shown < total) {
    t.Footer = base::Format("共 %d 个数据集（本页显示 %d 条，可用 --offset/--limit 翻页）", total, shown);
  } else {
    t.Footer = base::Format("共 %d 个数据集", shown);
  }
  output::writeTable(env.out, t, env.flags.format);
  return {};
}

}  // namespace commands
