/*
 * Implements the dataset command group: searching datasets, showing one dataset, and listing its
 * fields and the cards that use it, plus helpers that read a dataset's refresh state. Each command
 * handler fetches one JSON text from the server, prints it untouched when raw output is asked for
 * or the text does not decode, and otherwise picks out the payload and renders it as text or a
 * table. Field listings go through one pipeline: fields are collected and classified by source,
 * the optional columns are decided over the whole set, and then headers and rows are built from
 * that one decision. The refresh helpers print nothing and return a state or an error to their
 * caller.
 */
#include "commands/dataset.h"

#include <cmath>
#include <map>

#include "base/fmt.h"
#include "base/strings.h"
#include "commands/root.h"
#include "commands/validators.h"

namespace commands {
namespace {

using base::json::Value;

// A whole number from a JSON number, its fraction dropped; out-of-range
// values are held at the limits.
std::int64_t wholeNumber(double v) {
  // NaN fails both comparisons below and would reach the cast, whose result is then undefined, so
  // it is handled first.
  if (std::isnan(v)) return 0;
  // Lies just under the largest 64-bit value, about 9.223e18, so the limit itself can be cast.
  // Infinities are caught by the same two comparisons. Within the range, 12.9 gives 12 and -12.9
  // gives -12.
  constexpr double kMax = 9.2e18;
  if (v >= kMax) return static_cast<std::int64_t>(kMax);
  if (v <= -kMax) return -static_cast<std::int64_t>(kMax);
  return static_cast<std::int64_t>(std::trunc(v));
}

// Writes the text unchanged with a line end.
base::Result<void> printText(Env& env, std::string_view text) {
  env.out << text << '\n';
  return {};
}

}  // namespace

// ---- the group and its registration ---------------------------------------

std::unique_ptr<cli::Command> newDatasetCmd() {
  auto cmd = std::make_unique<cli::Command>("dataset", "数据集管理");
  cmd->aliases = {"ds"};
  cmd->longText = "管理数据集（DataSource），支持查询、刷新、重命名、移动、删除等操作。";
  return cmd;
}

// Builds every command first, then binds flags, then attaches the commands to the group and the
// group to the root.
void registerDataset(Program& p) {
  auto dataset = newDatasetCmd();
  // Each command's flag values live in a record of their own, shared by
  // its handler and its flag bindings; no two commands share one.
  auto listFlags = std::make_shared<datasetListFlags>();

  // The records of the group, in the order in which they are attached.
  std::vector<std::unique_ptr<cli::Command>> commands;
  commands.push_back(newDatasetListCmd(p, listFlags));
  // The reference is to the command object, not to the vector's slot, so it stays valid when later
  // push_back calls move the pointers.
  cli::Command& list = *commands.back();
  commands.push_back(newDatasetGetCmd(p));
  commands.push_back(newDatasetFieldsCmd(p));
  commands.push_back(newDatasetCardsCmd(p));

  // 1. Flags, command by command.
  bindDatasetListFlags(list, *listFlags);

  // 2. The leaves of calc-field are attached here, before the group's own.

  // 3. The group's commands.
  for (auto& cmd : commands) dataset->AddCommand(std::move(cmd));

  // 4. The group under the root.
  p.root->AddCommand(std::move(dataset));
}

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
  // The handler holds its own shared pointer to the record. The flag bindings point into that same
  // record, so this copy keeps their targets alive after registerDataset returns.
  cmd->runE = p.Handler([flags](Env& env, cli::Command&, const cli::Args& args) {
    return runDatasetList(env, *flags, args);
  });
  return cmd;
}

void bindDatasetListFlags(cli::Command& cmd, datasetListFlags& flags) {
  cli::FlagSet& f = cmd.Flags();
  f.String("name", "", "", "按名称模糊搜索", &flags.name);
  // The default "all" means no filter: datasetSearchPath drops it instead of sending it. For
  // --ac-id both "all" and an empty value have that meaning.
  f.String("type", "", "all", "数据集类型筛选 (DIRECT_CONNECT, EXTRACT, FILE_IMPORT 等)", &flags.type);
  f.String("ac-id", "", "", "按账号 ID 筛选", &flags.acId);
  f.String("dir-id", "d", "", "按目录 ID 过滤", &flags.dirId);
  f.Int("limit", "", 50, "返回数量限制", &flags.limit);
  f.Int("offset", "", 0, "分页偏移", &flags.offset);
}

// The --name flag wins over the positional keyword. Only the first positional word is used, so a
// keyword with spaces has to be quoted in the shell.
base::Result<void> runDatasetList(Env& env, const datasetListFlags& flags, const cli::Args& args) {
  auto client = env.client();
  if (!client) return base::Fail(client.error());
  std::string keyword;
  if (!flags.name.empty()) {
    keyword = flags.name;
  } else if (!args.empty()) {
    keyword = args[0];
  }
  return datasetListSearch(env, **client, keyword, flags);
}

// The map keeps the parameters sorted by key, so equal input gives an equal path. With keyword x
// and default flags the query is
// dirType=DATA_SET&limit=50&nameLike=x&offset=0&orderBy=uTimeDesc&permissionType=ALL&resourceOnly=true&searchCategory=ALL.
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
  // Filters are added only when set; a parameter that is absent leaves the search unrestricted in
  // that respect, which an empty value might not.
  if (!flags.type.empty() && flags.type != "all") query["displayType"] = flags.type;
  if (!flags.acId.empty() && flags.acId != "all") query["acId"] = flags.acId;
  if (!flags.dirId.empty()) query["dirId"] = flags.dirId;

  std::string path = "/api/directory/DATA_SET/search?";
  bool first = true;
  // Keys and values are escaped one by one, after which the separators are added; escaping the
  // joined text would also change the & and = signs.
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
  // The ids are checked before any request is made. The value "all" skips the check because it
  // never reaches the query.
  if (!flags.acId.empty() && flags.acId != "all")
    if (auto r = validateURLPathID("acId", flags.acId); !r) return r;
  if (!flags.dirId.empty())
    if (auto r = validateURLPathID("dirId", flags.dirId); !r) return r;

  auto text = client.Do("GET", datasetSearchPath(keyword, flags), "");
  if (!text) return base::Fail(base::Errorf("搜索数据集失败: %w", text.error()));
  if (env.flags.raw) return printText(env, *text);

  auto decoded = unwrapJSON(*text);
  if (!decoded) return printText(env, *text);
  const Value& payload = payloadOf(*decoded);
  const Value* contents = payload.Find("contents");
  // An answer of another shape is shown as formatted JSON rather than reported as an error, so the
  // user still sees what the server sent.
  if (!contents || !contents->IsArray()) {
    env.out << prettyJSON(payload) << '\n';
    return {};
  }

  tabularData t;
  t.Title = flags.dirId.empty() ? "数据集列表" : base::Format("数据集列表 (目录: %s)", flags.dirId);
  t.Headers = {"dsId", "名称", "类型", "行数", "列数", "状态", "更新时间"};
  for (const Value& item : contents->AsArray()) {
    if (!item.IsObject()) continue;
    const base::json::Object& o = item.AsObject();
    // The search can return folders among the datasets; they get no row and so are not part of the
    // shown count below.
    if (const Value* type = item.Find("type"); type && type->IsString() && type->AsString() == "DIRECTORY")
      continue;
    // The id is looked up under dsId first and under id when that is empty, so a row can be filled
    // from either form of record.
    std::string id = base::json::GetString(o, "dsId");
    if (id.empty()) id = base::json::GetString(o, "id");
    // Here taskStatus comes before status, the reverse of datasetExecutionStatus, and the text is
    // shown without a change of case.
    std::string status = base::json::GetString(o, "taskStatus");
    if (status.empty()) status = base::json::GetString(o, "status");
    std::string utime = base::json::GetString(o, "utime");
    // Nineteen characters are the length of YYYY-MM-DD HH:MM:SS, so fractions of a second and a
    // zone suffix are cut off. Shorter texts stay as they are.
    if (utime.size() > 19) utime.resize(19);
    // The format %.0f prints large counts without a decimal point or exponent, so 1000000 stays
    // 1000000.
    t.Rows.push_back({id, base::json::GetString(o, "name"), base::json::GetString(o, "displayType"),
                      base::Format("%.0f", base::json::GetNumber(o, "rowCount")),
                      base::Format("%.0f", base::json::GetNumber(o, "colCount")), status, utime});
  }

  const std::int64_t shown = static_cast<std::int64_t>(t.Rows.size());
  // The total starts as the number of rows and is replaced only by a numeric count from the
  // server. With count 120 and 50 rows the footer gives both numbers and the paging hint; with no
  // count, or one not above the rows, it gives the rows alone.
  std::int64_t total = shown;
  if (const Value* count = payload.Find("count"); count && count->IsNumber()) total = wholeNumber(count->AsNumber());
  if (shown < total) {
    t.Footer = base::Format("共 %d 个数据集（本页显示 %d 条，可用 --offset/--limit 翻页）", total, shown);
  } else {
    t.Footer = base::Format("共 %d 个数据集", shown);
  }
  env.out << renderTable(t, env.flags.format);
  return {};
}

// ---- field source classes -------------------------------------------------

std::string fieldSourceClass(const Value& field, bool fromVirtualColumns) {
  // The order of the tests sets the priority: a non-empty consolidation object makes a grouping
  // field even in virtualColumns. An empty object {} does not count.
  if (const Value* c = field.Find("consolidation"); c && c->IsObject() && !c->AsObject().empty())
    return std::string(kGroupingField);
  if (fromVirtualColumns) return std::string(kCalculatedField);
  // A field listed among the plain columns still counts as calculated when it carries a non-empty
  // formula.
  if (const Value* f = field.Find("formula"); f && f->IsString() && !f->AsString().empty())
    return std::string(kCalculatedField);
  return std::string(kPhysicalField);
}

// Fields from columns come before those from virtualColumns, each in server order, and a field
// present in both appears twice. A missing list or one that is not an array is passed over.
std::vector<fieldInfo> collectDatasetFields(const Value& detail) {
  std::vector<fieldInfo> fields;
  for (const char* member : {"columns", "virtualColumns"}) {
    const Value* list = detail.Find(member);
    if (!list || !list->IsArray()) continue;
    const bool fromVirtual = std::string_view(member) == "virtualColumns";
    for (const Value& item : list->AsArray()) {
      // Dropping non-objects here is what lets the table builders call AsObject on each raw field
      // without checking again.
      if (!item.IsObject()) continue;
      fields.push_back({item, fieldSourceClass(item, fromVirtual)});
    }
  }
  return fields;
}

// Each field adds to exactly one count, and any class other than grouping or calculated falls to
// physical, so the three additions together match the number of fields.
fieldSourceCounts countFieldSources(const std::vector<fieldInfo>& fields) {
  fieldSourceCounts n;
  for (const fieldInfo& f : fields) {
    if (f.source == kGroupingField) {
      ++n.grouping;
    } else if (f.source == kCalculatedField) {
      ++n.calculated;
    } else {
      ++n.physical;
    }
  }
  return n;
}

// Ten fields with 7 physical, 2 calculated and 1 grouping give 共 10 个字段（物理列: 7, 计算列: 2, 分组列: 1）. A
// dataset with physical fields only gets the plain total.
std::string formatFieldSourceFooter(int rows, const fieldSourceCounts& counts) {
  if (counts.calculated == 0 && counts.grouping == 0) return base::Format("共 %d 个字段", rows);
  std::string breakdown = base::Format("物理列: %d, 计算列: %d", counts.physical, counts.calculated);
  // The grouping part appears only when there are such fields, while the calculated count is
  // printed even as 0 once the breakdown is shown.
  if (counts.grouping > 0) breakdown += base::Format(", 分组列: %d", counts.grouping);
  return base::Format("共 %d 个字段（%s）", rows, breakdown);
}

namespace {

// Which optional columns a field table shows, decided over all its fields.
struct fieldColumns {
  bool alias = false;       // 原始名称 and 字段名称 in place of 名称
  bool source = false;      // 来源
  bool annotation = false;  // 注释
};

// One field with a value is enough to switch a column on for the whole table. This has to run over
// all fields before the first row is built, or rows would differ in width.
fieldColumns decideFieldColumns(const std::vector<fieldInfo>& fields) {
  fieldColumns c;
  for (const fieldInfo& f : fields) {
    const base::json::Object& o = f.raw.AsObject();
    if (!base::json::GetString(o, "alias").empty()) c.alias = true;
    if (f.source != kPhysicalField) c.source = true;
    if (!base::json::GetString(o, "annotation").empty()) c.annotation = true;
  }
  return c;
}

// The columns both field tables share, up to 计算类型.
void appendCommonFieldHeaders(std::vector<std::string>& headers, const fieldColumns& c) {
  // The order here must match commonFieldCells: fdId, name, the alias when shown, then the three
  // type columns. A change in one needs the same change in the other.
  headers.push_back("fdId");
  if (c.alias) {
    headers.push_back("原始名称");
    headers.push_back("字段名称");
  } else {
    headers.push_back("名称");
  }
  headers.insert(headers.end(), {"类型", "元类型", "计算类型"});
}

std::vector<std::string> commonFieldCells(const fieldInfo& f, const fieldColumns& c) {
  const base::json::Object& o = f.raw.AsObject();
  std::vector<std::string> row = {base::json::GetString(o, "fdId"), base::json::GetString(o, "name")};
  // Decided by the table's flag and not by this field's alias, so a field without one gets an
  // empty cell and the later cells keep their columns.
  if (c.alias) row.push_back(base::json::GetString(o, "alias"));
  for (const char* key : {"fdType", "metaType", "calculationType"}) row.push_back(base::json::GetString(o, key));
  return row;
}

// The field table of the info view: no title, 来源 only when needed.
tabularData buildInfoFieldTable(const std::vector<fieldInfo>& fields) {
  // Headers and rows use this same decision, which keeps their optional columns in step. The
  // annotation flag is not used in this view.
  const fieldColumns c = decideFieldColumns(fields);
  tabularData t;
  appendCommonFieldHeaders(t.Headers, c);
  if (c.source) t.Headers.push_back("来源");
  for (const fieldInfo& f : fields) {
    std::vector<std::string> row = commonFieldCells(f, c);
    if (c.source) row.push_back(f.source);
    t.Rows.push_back(std::move(row));
  }
  t.Footer = formatFieldSourceFooter(static_cast<int>(t.Rows.size()), countFieldSources(fields));
  return t;
}

}  // namespace

// ---- dataset get ----------------------------------------------------------

std::unique_ptr<cli::Command> newDatasetGetCmd(Program& p) {
  auto cmd = std::make_unique<cli::Command>("get <ds_id>", "获取数据集详情");
  cmd->longText = "获取数据集的详细信息，包括字段结构和基本属性。";
  // The at call throws when no argument reaches the handler, instead of reading past the end of
  // the list.
  cmd->runE = p.Handler([](Env& env, cli::Command&, const cli::Args& args) {
    return runDatasetGet(env, args.at(0));
  });
  return cmd;
}

// Only a failed client or request is returned as an error. A text that does not decode is printed
// as it came and counts as success.
base::Result<void> runDatasetGet(Env& env, std::string_view dsId) {
  auto client = env.client();
  if (!client) return base::Fail(client.error());
  auto text = (*client)->Do("GET", "/api/data-source/" + std::string(dsId), "");
  if (!text) return base::Fail(base::Errorf("获取数据集详情失败: %w", text.error()));
  if (env.flags.raw) return printText(env, *text);
  auto decoded = unwrapJSON(*text);
  if (!decoded) return printText(env, *text);
  env.out << renderDatasetInfo(payloadOf(*decoded), dsId, env.flags.format);
  return {};
}

// The dsId shown is the one the caller asked for, not one read from the answer. The format applies
// to the field table at the end; the lines before it have a fixed layout.
std::string renderDatasetInfo(const Value& detail, std::string_view dsId, std::string_view format) {
  using base::Format;
  const base::json::Object& d = detail.AsObject();
  std::string out;
  out += Format("# 数据集: %s\n\n", base::json::GetString(d, "name"));
  out += Format("  dsId:       %s\n", dsId);
  out += Format("  类型:       %s\n", base::json::GetString(d, "displayType"));
  out += Format("  行数:       %.0f\n", base::json::GetNumber(d, "rowCount"));
  out += Format("  列数:       %.0f\n", base::json::GetNumber(d, "colCount"));
  // Lines from here to the description appear only when they have a value, whereas name, type,
  // counts and times are printed even when empty.
  if (std::string acId = base::json::GetString(d, "acId"); !acId.empty()) out += Format("  acId:       %s\n", acId);
  if (std::string status = datasetExecutionStatus(detail); !status.empty())
    out += Format("  状态:       %s\n", status);
  if (std::string desc = base::json::GetString(d, "description"); !desc.empty())
    out += Format("  描述:       %s\n", desc);
  out += Format("  创建时间:   %s\n", base::json::GetString(d, "ctime"));
  out += Format("  更新时间:   %s\n", base::json::GetString(d, "utime"));

  if (const base::json::Object* config = base::json::GetObject(d, "config")) {
    if (std::string priority = base::json::GetString(*config, "priority"); !priority.empty())
      out += Format("  优先级:     %s\n", priority);
    if (const base::json::Array* keys = base::json::GetArray(*config, "primaryKeyColumns")) {
      std::string joined;
      // Tracks whether a separator is due; testing joined for emptiness would miss one after an
      // empty first key. The array ["id", 5, "day"] gives "id, day", as the number is skipped.
      bool any = false;
      for (const Value& k : *keys) {
        if (!k.IsString()) continue;
        if (any) joined += ", ";
        joined += k.AsString();
        any = true;
      }
      if (any) out += Format("  主键列:     %s\n", joined);
    }
    // This section appears whenever the settings object exists, so a disabled incremental update
    // is shown as such. The schedule section further down appears only when it is switched on.
    if (const base::json::Object* inc = base::json::GetObject(*config, "vexoIndexIncrementalUpdateSetting")) {
      out += "\n## 增量更新配置\n\n";
      out += Format("  启用:       %v\n", base::json::GetBool(*inc, "enabled"));
      if (std::string query = base::json::GetString(*inc, "query"); !query.empty())
        out += Format("  增量 SQL:   %s\n", query);
      if (const base::json::Object* preClean = base::json::GetObject(*inc, "preClean")) {
        out += Format("  先删后插:   %v\n", base::json::GetBool(*preClean, "enabled"));
        if (std::string rule = base::json::GetString(*preClean, "rule"); !rule.empty())
          out += Format("  删除规则:   %s\n", rule);
      }
    }
    if (const base::json::Object* cron = base::json::GetObject(*config, "cron");
        cron && base::json::GetBool(*cron, "enableSchedule")) {
      out += "\n## 定时更新\n\n";
      // The value can be a literal because this block is entered only when enableSchedule is true.
      out += Format("  启用:       %v\n", true);
      out += Format("  类型:       %s\n", base::json::GetString(*cron, "cronType"));
      if (std::string value = base::json::GetString(*cron, "value"); !value.empty())
        out += Format("  配置:       %s\n", value);
    }
    if (const base::json::Object* tq = base::json::GetObject(*config, "tableQuery")) {
      const std::string queryType = base::json::GetString(*tq, "queryType");
      const std::string table = base::json::GetString(*tq, "table");
      // The SQL text is shown only together with a query type or a table name; with both empty the
      // whole section is left out.
      if (!queryType.empty() || !table.empty()) {
        out += "\n## 数据查询\n\n";
        if (!queryType.empty()) out += Format("  查询类型:   %s\n", queryType);
        if (!table.empty()) out += Format("  表名:       %s\n", table);
        if (std::string sql = base::json::GetString(*tq, "query"); !sql.empty())
          out += Format("  SQL:        %s\n", sql);
      }
    }
  }

  // Checked before the heading is written, so a dataset whose two lists are missing or empty does
  // not end in a heading with nothing below it.
  bool hasFields = false;
  for (const char* member : {"columns", "virtualColumns"})
    if (const base::json::Array* a = base::json::GetArray(d, member); a && !a->empty()) hasFields = true;
  if (hasFields) {
    out += "\n## 字段列表\n\n";
    out += renderTable(buildInfoFieldTable(collectDatasetFields(detail)), format);
  }
  return out;
}

// ---- dataset fields -------------------------------------------------------

std::unique_ptr<cli::Command> newDatasetFieldsCmd(Program& p) {
  auto cmd = std::make_unique<cli::Command>("fields <ds_id>", "获取数据集字段列表（含计算字段）");
  cmd->runE = p.Handler([](Env& env, cli::Command&, const cli::Args& args) {
    return runDatasetFields(env, args.at(0));
  });
  return cmd;
}

// Differs from the info table by its title, the optional annotation column and the sensitive
// column, which is present even if no field is marked.
tabularData buildDatasetFieldsTable(std::string_view dsId, const std::vector<fieldInfo>& fields) {
  const fieldColumns c = decideFieldColumns(fields);
  tabularData t;
  t.Title = base::Format("数据集字段 (dsId: %s)", dsId);
  appendCommonFieldHeaders(t.Headers, c);
  if (c.source) t.Headers.push_back("来源");
  if (c.annotation) t.Headers.push_back("注释");
  t.Headers.push_back("敏感");
  for (const fieldInfo& f : fields) {
    std::vector<std::string> row = commonFieldCells(f, c);
    // The optional cells follow the order of the header pushes above, source before annotation
    // before the sensitive mark.
    if (c.source) row.push_back(f.source);
    if (c.annotation) row.push_back(base::json::GetString(f.raw.AsObject(), "annotation"));
    const Value* sensitive = f.raw.Find("isSensitive");
    // Only a JSON true gives the mark; a missing member, false, or a string such as "true" leaves
    // the cell blank.
    row.push_back(sensitive && sensitive->IsBool() && sensitive->AsBool() ? "是" : "");
    t.Rows.push_back(std::move(row));
  }
  t.Footer = formatFieldSourceFooter(static_cast<int>(t.Rows.size()), countFieldSources(fields));
  return t;
}

base::Result<void> runDatasetFields(Env& env, std::string_view dsId) {
  auto client = env.client();
  if (!client) return base::Fail(client.error());
  auto text = (*client)->Do("GET", "/api/data-source/" + std::string(dsId), "");
  if (!text) return base::Fail(base::Errorf("获取字段列表失败: %w", text.error()));
  if (env.flags.raw) return printText(env, *text);
  auto decoded = unwrapJSON(*text);
  if (!decoded) return printText(env, *text);
  const Value& payload = payloadOf(*decoded);
  const Value* columns = payload.Find("columns");
  const Value* virtualColumns = payload.Find("virtualColumns");
  // One of the two arrays is enough, and it may be empty: the table then has headers and a zero
  // count instead of falling back to JSON.
  if (!(columns && columns->IsArray()) && !(virtualColumns && virtualColumns->IsArray())) {
    env.out << prettyJSON(*decoded) << '\n';
    return {};
  }
  env.out << renderTable(buildDatasetFieldsTable(dsId, collectDatasetFields(payload)), env.flags.format);
  return {};
}

// ---- dataset cards --------------------------------------------------------

std::unique_ptr<cli::Command> newDatasetCardsCmd(Program& p) {
  auto cmd = std::make_unique<cli::Command>("cards <ds_id>", "查看使用该数据集的卡片列表");
  cmd->runE = p.Handler([](Env& env, cli::Command&, const cli::Args& args) {
    return runDatasetCards(env, args.at(0));
  });
  return cmd;
}

// Fails only when readableCards is absent or not an array. Malformed pages and cards inside it are
// skipped one by one, so a single bad entry does not lose the rest.
base::Result<tabularData> buildDatasetCardsTable(std::string_view dsId, const Value& payload) {
  const Value* pages = payload.Find("readableCards");
  if (!pages || !pages->IsArray()) return base::Fail(base::NewError("响应中无 readableCards 字段"));
  tabularData t;
  t.Title = base::Format("使用数据集 %s 的卡片", dsId);
  t.Headers = {"cdId", "名称", "类型", "所在页面", "pgId"};
  for (const Value& page : pages->AsArray()) {
    if (!page.IsObject()) continue;
    // Built once per page and repeated on the row of each of its cards. Steps named Sales, an
    // empty name and Q1 give Sales>Q1, without a doubled separator.
    std::string pagePath;
    if (const base::json::Array* path = base::json::GetArray(page.AsObject(), "pgPath")) {
      for (const Value& step : *path) {
        if (!step.IsObject()) continue;
        std::string name = base::json::GetString(step.AsObject(), "name");
        if (name.empty()) continue;
        if (!pagePath.empty()) pagePath += '>';
        pagePath += name;
      }
    }
    const base::json::Array* cards = base::json::GetArray(page.AsObject(), "cards");
    if (!cards) continue;
    for (const Value& card : *cards) {
      if (!card.IsObject()) continue;
      const base::json::Object& o = card.AsObject();
      // The chart type inside content is preferred as the more specific one; cdType fills the cell
      // when content is missing or has no chartType.
      std::string type;
      if (const base::json::Object* content = base::json::GetObject(o, "content"))
        type = base::json::GetString(*content, "chartType");
      if (type.empty()) type = base::json::GetString(o, "cdType");
      t.Rows.push_back({base::json::GetString(o, "cdId"), base::json::GetString(o, "name"), type, pagePath,
                        base::json::GetString(o, "pgId")});
    }
  }
  // Counts the rows built, while cards the user may not read come from a separate server count and
  // are added to the footer only when above zero.
  t.Footer = base::Format("共 %d 个卡片", t.Rows.size());
  if (const Value* hidden = payload.Find("unReadableCnt"); hidden && hidden->IsNumber()) {
    // A count is whole; a fraction would only print as a count of zero.
    if (std::int64_t n = wholeNumber(hidden->AsNumber()); n > 0)
      t.Footer += base::Format("（另有 %d 个卡片无权限查看）", n);
  }
  return t;
}

base::Result<void> runDatasetCards(Env& env, std::string_view dsId) {
  auto client = env.client();
  if (!client) return base::Fail(client.error());
  auto text = (*client)->Do("GET", "/api/data-source/" + std::string(dsId) + "/cards", "");
  if (!text) return base::Fail(base::Errorf("获取卡片列表失败: %w", text.error()));
  if (env.flags.raw) return printText(env, *text);
  auto decoded = unwrapJSON(*text);
  if (!decoded) return printText(env, *text);
  const Value& payload = payloadOf(*decoded);
  auto table = buildDatasetCardsTable(dsId, payload);
  // The builder's error is not passed on: the payload is printed instead and the command succeeds,
  // as the other views do for an answer of unexpected shape.
  if (!table) {
    env.out << prettyJSON(payload) << '\n';
    return {};
  }
  env.out << renderTable(*table, env.flags.format);
  return {};
}

// ---- dataset run state ----------------------------------------------------

std::string datasetExecutionStatus(const Value& payload) {
  // A status made only of spaces counts as absent, and taskStatus is used then. The result is
  // trimmed and in upper case, so " finished " becomes FINISHED; with both blank it is empty.
  const std::string status = base::json::GetString(payload.AsObject(), "status");
  if (!base::TrimSpace(status).empty()) return base::ToUpperText(base::TrimSpace(status));
  const std::string taskStatus = base::json::GetString(payload.AsObject(), "taskStatus");
  return base::ToUpperText(base::TrimSpace(taskStatus));
}

datasetExecutionState parseDatasetExecutionState(const Value& payload) {
  datasetExecutionState s;
  s.Status = datasetExecutionStatus(payload);
  const Value* permission = payload.Find("hasPermission");
  // Only an explicit false means denied. A missing or non-boolean hasPermission is not taken as a
  // refusal.
  s.PermissionDenied = permission && permission->IsBool() && !permission->AsBool();
  s.dsInfo = payload;
  // Without config or lastExecution the task id and times keep their initial values, so a dataset
  // lacking them still yields a state and no error.
  if (const base::json::Object* config = base::json::GetObject(payload.AsObject(), "config")) {
    s.TaskID = base::json::GetString(*config, "taskId");
    if (const base::json::Object* last = base::json::GetObject(*config, "lastExecution")) {
      s.LastExecutionStart = base::json::GetString(*last, "startTime");
      s.LastExecutionEnd = base::json::GetString(*last, "endTime");
    }
  }
  return s;
}

namespace {
// The status is trimmed and put in upper case before an exact comparison, but the set is not, so
// its members must be written in upper case.
bool statusIn(std::string_view status, std::initializer_list<std::string_view> set) {
  const std::string s = base::ToUpperText(base::TrimSpace(status));
  for (std::string_view member : set)
    if (s == member) return true;
  return false;
}
}  // namespace

// True while some work on the dataset is under way. Any status outside the list, the empty one
// included, counts as not active.
bool isDatasetRefreshActive(std::string_view status) {
  return statusIn(status, {"WAITING", "CLEARING", "CREATING", "UPDATING", "PROCESSING", "CHANGE_SCHEMA",
                           "CHANGING_KEYS"});
}

// A strict subset of the active states: CREATING, for instance, is active but not joinable. A
// state added here belongs in isDatasetRefreshActive as well to keep that relation.
bool isDatasetRefreshJoinable(std::string_view status) {
  return statusIn(status, {"WAITING", "UPDATING", "PROCESSING"});
}

// Unlike the printing commands, a text that does not decode is an error here, since the caller
// needs a state and raw text would not give one. The two failures carry different messages, so
// reading and parsing problems can be told apart.
base::Result<datasetExecutionState> fetchDatasetExecutionState(refreshAPIClient& client, std::string_view dsId) {
  auto text = client.Do("GET", "/api/data-source/" + std::string(dsId), "");
  if (!text) return base::Fail(base::Errorf("读取数据集状态失败: %w", text.error()));
  auto decoded = unwrapJSON(*text);
  if (!decoded) return base::Fail(base::Errorf("解析数据集状态失败: %w", decoded.error()));
  return parseDatasetExecutionState(payloadOf(*decoded));
}

}  // namespace commands
