/*
 * Turns the column lists of a dataset's detail into field records with a source class and lays
 * them out as tables. runDatasetFields fetches the detail, collectDatasetFields labels the
 * entries, and the table builders first scan all fields to decide the optional columns, then build
 * one row per field and a footer with the counts. Headers and cells are pushed by separate code
 * under the same conditions and in the same order, so a change to one needs the matching change to
 * the other.
 */
#include "commands/dataset/dataset.h"

#include "base/fmt.h"
#include "commands/dataset/shared.h"
#include "commands/root.h"
#include "output/prettyjson.h"

namespace commands {

using base::json::Value;

// ---- field source classes -------------------------------------------------

std::string fieldSourceClass(const Value& field, bool fromVirtualColumns) {
  // The order of the tests is the precedence: a field with a non-empty consolidation is a grouping
  // field even when it is virtual or has a formula. An empty object or an empty formula text does
  // not count.
  if (const Value* c = field.Find("consolidation"); c && c->IsObject() && !c->AsObject().empty())
    return std::string(kGroupingField);
  if (fromVirtualColumns) return std::string(kCalculatedField);
  if (const Value* f = field.Find("formula"); f && f->IsString() && !f->AsString().empty())
    return std::string(kCalculatedField);
  return std::string(kPhysicalField);
}

std::vector<fieldInfo> collectDatasetFields(const Value& detail) {
  std::vector<fieldInfo> fields;
  // Entries of "columns" come before those of "virtualColumns", which fixes the row order. A list
  // that is missing or not an array is skipped without losing the other.
  for (const char* member : {"columns", "virtualColumns"}) {
    const Value* list = detail.Find(member);
    if (!list || !list->IsArray()) continue;
    const bool fromVirtual = std::string_view(member) == "virtualColumns";
    for (const Value& item : list->AsArray()) {
      // Skipped entries get no row, so the footer's total can be lower than the length of the
      // lists.
      if (!item.IsObject()) continue;
      fields.push_back({item, fieldSourceClass(item, fromVirtual)});
    }
  }
  return fields;
}

fieldSourceCounts countFieldSources(const std::vector<fieldInfo>& fields) {
  fieldSourceCounts n;
  for (const fieldInfo& f : fields) {
    if (f.source == kGroupingField) {
      ++n.grouping;
    } else if (f.source == kCalculatedField) {
      ++n.calculated;
    } else {
      // Whatever is neither grouping nor calculated lands here, so the three counts add up to the
      // number of fields.
      ++n.physical;
    }
  }
  return n;
}

std::string formatFieldSourceFooter(int rows, const fieldSourceCounts& counts) {
  // Ten physical fields give "共 10 个字段". Eight physical and two calculated give "共 10 个字段（物理列: 8,
  // 计算列: 2）". A grouping field alone also brings the breakdown, with 计算列 shown as 0.
  if (counts.calculated == 0 && counts.grouping == 0) return base::Format("共 %d 个字段", rows);
  std::string breakdown = base::Format("物理列: %d, 计算列: %d", counts.physical, counts.calculated);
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

fieldColumns decideFieldColumns(const std::vector<fieldInfo>& fields) {
  fieldColumns c;
  // One field with an alias, an annotation or a non-physical source is enough to show that column
  // for the whole table.
  for (const fieldInfo& f : fields) {
    if (!f.raw["alias"].AsString().empty()) c.alias = true;
    if (f.source != kPhysicalField) c.source = true;
    if (!f.raw["annotation"].AsString().empty()) c.annotation = true;
  }
  return c;
}

// The columns both field tables share, up to 计算类型.
void appendCommonFieldHeaders(std::vector<std::string>& headers, const fieldColumns& c) {
  headers.push_back("fdId");
  // The "name" cell falls under 原始名称 or 名称 depending on this flag; only the alias cell is extra.
  if (c.alias) {
    headers.push_back("原始名称");
    headers.push_back("字段名称");
  } else {
    headers.push_back("名称");
  }
  headers.insert(headers.end(), {"类型", "元类型", "计算类型"});
}

// Views into the field, which outlives its row.
std::vector<std::string_view> commonFieldCells(const fieldInfo& f, const fieldColumns& c) {
  const Value& o = f.raw;
  std::vector<std::string_view> row = {o["fdId"].AsString(), o["name"].AsString()};
  // Pushed even when the field has no alias, so that the later cells stay under their headers.
  if (c.alias) row.push_back(o["alias"].AsString());
  for (const char* key : {"fdType", "metaType", "calculationType"}) row.push_back(o[key].AsString());
  return row;
}

}  // namespace

// The field table of the info view: no title, 来源 only when needed.
output::tabularData buildInfoFieldTable(const std::vector<fieldInfo>& fields) {
  const fieldColumns c = decideFieldColumns(fields);
  output::tabularData t;
  appendCommonFieldHeaders(t.Headers, c);
  if (c.source) t.Headers.push_back("来源");
  for (const fieldInfo& f : fields) {
    std::vector<std::string_view> row = commonFieldCells(f, c);
    if (c.source) row.push_back(f.source);
    t.Rows.push_back(row);
  }
  t.Footer = formatFieldSourceFooter(static_cast<int>(t.Rows.size()), countFieldSources(fields));
  return t;
}

// ---- dataset fields -------------------------------------------------------

std::unique_ptr<cli::Command> newDatasetFieldsCmd(Program& p) {
  auto cmd = std::make_unique<cli::Command>("fields <ds_id>", "获取数据集字段列表（含计算字段）");
  cmd->runE = p.Handler([](Env& env, cli::Command&, const cli::Args& args) {
    return runDatasetFields(env, args.at(0));
  });
  return cmd;
}

output::tabularData buildDatasetFieldsTable(std::string_view dsId, const std::vector<fieldInfo>& fields) {
  const fieldColumns c = decideFieldColumns(fields);
  output::tabularData t;
  t.Title = base::Format("数据集字段 (dsId: %s)", dsId);
  appendCommonFieldHeaders(t.Headers, c);
  if (c.source) t.Headers.push_back("来源");
  if (c.annotation) t.Headers.push_back("注释");
  t.Headers.push_back("敏感");
  for (const fieldInfo& f : fields) {
    std::vector<std::string_view> row = commonFieldCells(f, c);
    if (c.source) row.push_back(f.source);
    if (c.annotation) row.push_back(f.raw["annotation"].AsString());
    // Only a JSON true is marked; a missing or non-boolean value leaves the cell blank, just as
    // false does.
    const Value* sensitive = f.raw.Find("isSensitive");
    row.push_back(sensitive && sensitive->IsBool() && sensitive->AsBool() ? "是" : "");
    t.Rows.push_back(row);
  }
  t.Footer = formatFieldSourceFooter(static_cast<int>(t.Rows.size()), countFieldSources(fields));
  return t;
}

base::Result<void> runDatasetFields(Env& env, std::string_view dsId) {
  auto client = env.client();
  if (!client) return base::Fail(client.error());
  auto text = (*client)->Do("GET", "/api/data-source/" + std::string(dsId), "");
  if (!text) return base::Fail(base::Errorf("获取字段列表失败: %w", text.error()));
  // Tested before decoding, so --raw shows the body untouched whatever its shape.
  if (env.flags.raw) return printText(env, *text);
  auto decoded = base::json::unwrapJSON(*text);
  // A body that cannot be decoded is printed as received instead of failing the command.
  if (!decoded) return printText(env, *text);
  const Value& payload = base::json::payloadOf(*decoded);
  const Value* columns = payload.Find("columns");
  const Value* virtualColumns = payload.Find("virtualColumns");
  // One array is enough for a table, and an empty one counts: it gives a table without rows. With
  // neither, the whole decoded answer is printed, not just the payload.
  if (!(columns && columns->IsArray()) && !(virtualColumns && virtualColumns->IsArray())) {
    env.out << output::prettyJSON(*decoded) << '\n';
    return {};
  }
  // The collected fields are a temporary that lives until writeTable returns, so cells that view
  // into them remain valid while the table is written.
  output::writeTable(env.out, buildDatasetFieldsTable(dsId, collectDatasetFields(payload)), env.flags.format);
  return {};
}

}  // namespace commands
