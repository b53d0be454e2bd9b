// `dataset sync-schema` and its plan command: the plan built from the
// server's matching, the plan file written here and read back by apply, and
// the summary that tells the user what to complete.
#include <set>

#include "base/fmt.h"
#include "base/strings.h"
#include "base/textform.h"
#include "cli/command.h"
#include "commands/fields/lookup.h"
#include "commands/fields/sync_schema.h"
#include "commands/root.h"
#include "usagestats/atomicfile.h"

namespace commands {
namespace {

using base::json::Array;
using base::json::Object;
using base::json::Value;

// Defines the command group and its plan step, turns the server's matching into a syncSchemaPlan
// and converts that plan to and from JSON. runSyncSchemaPlan leads the work: load the context, put
// in any --sql text, preview the source, have the fields compared, build and encode the plan,
// write it and print the summary. The user edits the file before decodeSyncSchemaPlan reads it
// back, so encoder and decoder must agree on every key and on what a left-out member means.
// registerSyncSchema needs the dataset command to be in place first.
std::unique_ptr<cli::Command> newSyncSchemaCmd() {
  auto cmd = std::make_unique<cli::Command>("sync-schema", "按源端最新结构同步数据集 schema（plan/apply 两阶段）");
  cmd->longText =
      "按源端最新结构同步数据集 schema，对应 BI 网页端\"更新模型结构\"功能。\n"
      "支持源端加列、删列、改名、改类型，改名字段通过映射保留 fdId（下游卡片不断）。\n"
      "\n"
      "工作流（AI 辅助字段映射）：\n"
      "  1. vexods dataset sync-schema plan <dsId>       生成映射计划文件\n"
      "  2. 检查计划中的 unmappedOrig（自动关联失败的旧字段）：\n"
      "     - 改名的列 → 填 newFdName 映射到 addedNew 中的新列名\n"
      "     - 确认删除 → 置 confirmDrop: true\n"
      "  3. vexods dataset sync-schema apply <dsId> --plan <file> --mode schema-only|reset\n"
      "\n"
      "支持数据库类数据集（抽取 VEXO_INDEX / 直连 DIRECT_CONNECT_DATABASE）和填报数据集（VEXO_FORM）。\n"
      "VEXO_FORM 使用 thirdparty preview 获取关联 Form 的当前字段，再复用 compare-field 和 do-change。";
  return cmd;
}

std::unique_ptr<cli::Command> newSyncSchemaPlanCmd(Program& p) {
  // Shared ownership is needed because the flag set keeps pointers into this struct and the
  // handler reads it when the command runs, long after this function has returned. The handler's
  // copy of the pointer keeps it alive.
  auto flags = std::make_shared<syncSchemaPlanFlags>();
  auto cmd = std::make_unique<cli::Command>("plan <ds_id>", "对比源端最新结构与数据集当前 schema，生成映射计划文件");
  cmd->longText =
      "预览源端最新结构，调用服务端字段自动关联（按 name/alias 精确匹配），\n"
      "生成映射计划文件供检查和编辑。\n"
      "\n"
      "计划文件中：\n"
      "  matched      已自动关联的字段（同名/同 alias），无需处理；typeChanged 标记类型变化\n"
      "  unmappedOrig 自动关联失败的旧字段——改名列请填 newFdName，确认删除请置 confirmDrop\n"
      "  addedNew     源端新增列，apply 后会加入数据集\n"
      "\n"
      "示例:\n"
      "  vexods dataset sync-schema plan <dsId>\n"
      "  vexods dataset sync-schema plan <dsId> --sql \"SELECT ... FROM new_table\"  # 同时改查询 SQL\n"
      "  vexods dataset sync-schema plan <dsId> --out /tmp/plan.json";
  cli::FlagSet& f = cmd->Flags();
  f.String("sql", "", "", "同时修改查询 SQL（仅 queryType=query 的数据集），按新 SQL 的结果结构做同步", &flags->sql);
  f.String("out", "", "", "计划文件输出路径（默认 sync-schema-plan-<dsId>.json）", &flags->out);
  cmd->runE = p.Handler([flags](Env& env, cli::Command&, const cli::Args& args) {
    return runSyncSchemaPlan(env, args.at(0), *flags);
  });
  return cmd;
}

// ---- writing ----------------------------------------------------------------

void writeText(base::json::Writer& w, std::string_view key, const std::string& value) {
  w.Key(key);
  w.String(value);
}
// Leaves out an empty value. The decoder reads a missing string as empty, so nothing is lost on
// the way through the file.
void writeTextIfAny(base::json::Writer& w, std::string_view key, const std::string& value) {
  if (!value.empty()) writeText(w, key, value);
}
// Only true is written; the decoder reads a missing flag as false.
void writeTrueIfSet(base::json::Writer& w, std::string_view key, bool value) {
  if (!value) return;
  w.Key(key);
  w.Bool(true);
}
// An empty object is left out just like an unset one, so it comes back as unset. compareTableQuery
// allows for this by comparing an unset query as an empty object.
void writeObjectIfAny(base::json::Writer& w, std::string_view key, const std::optional<Object>& o) {
  if (!o || o->empty()) return;
  w.Key(key);
  w.Write(Value(*o));
}

// A list of records, null when there are none.
template <class T, class F>
void writeRecords(base::json::Writer& w, std::string_view key, const std::vector<T>& records, F writeOne) {
  // The braces of each record are written here, so writeOne has to write members only. The null
  // for an empty list reads back as an empty list, because planReader::member treats null as
  // absent.
  w.Key(key);
  if (records.empty()) {
    w.Null();
    return;
  }
  w.BeginArray();
  for (const T& r : records) {
    w.BeginObject();
    writeOne(r);
    w.EndObject();
  }
  w.EndArray();
}

// ---- reading ----------------------------------------------------------------

// Reads the members of one record, noting every member of the wrong type.
struct planReader {
  // One list is shared by the plan's reader and the record readers made from it, so a single
  // decode gathers the problems of every level. The list must outlive the readers.
  std::vector<std::string>& problems;
  // Also a reference: the parsed document has to stay alive as long as the reader is used.
  const Object& o;
  std::string prefix;  // "" for the plan, "matched[0]." for a record

  // Returns null in three cases, of which only the wrong type is noted as a problem; an absent
  // member and a JSON null are accepted. Callers then fall back to a default, so a defaulted value
  // alone does not show that something was wrong. The decoder has to look at problems before it
  // hands out the plan.
  const Value* member(std::string_view key, base::json::Type want, std::string_view wantName) {
    auto it = o.find(key);
    const Value* v = it == o.end() ? nullptr : &it->second;
    if (!v || v->IsNull()) return nullptr;
    if (v->type() != want) {
      // The prefix gives the full place of the member: prefix "matched[0]." and key "origName" are
      // reported as matched[0].origName.
      problems.push_back(base::Format("%s%s 的类型应为 %s，实际为 %s", prefix, key, wantName, jsonKindName(v->type())));
      return nullptr;
    }
    return v;
  }
  std::string text(std::string_view key) {
    const Value* v = member(key, base::json::Type::kString, "string");
    return v ? v->AsString() : std::string();
  }
  // False stands for absent, null and wrong type alike. For confirmDrop this means that a text
  // such as "true" does not confirm anything; it is noted and the decoding fails.
  bool flag(std::string_view key) {
    const Value* v = member(key, base::json::Type::kBool, "bool");
    return v && v->AsBool();
  }
  // Returns a copy, so the plan does not depend on the parsed document afterwards.
  std::optional<Object> object(std::string_view key) {
    const Value* v = member(key, base::json::Type::kObject, "object");
    if (!v) return std::nullopt;
    return v->AsObject();
  }
  // The elements of an array member, each of `want`; others are noted.
  std::vector<const Value*> elements(std::string_view key, base::json::Type want, std::string_view wantName) {
    // The pointers lead into the parsed document and are valid only while it lives.
    std::vector<const Value*> out;
    const Value* v = member(key, base::json::Type::kArray, "array");
    if (!v) return out;
    const Array& items = v->AsArray();
    // i is the position in the file's array, counting the elements of the wrong type, so the
    // message points to the entry the user has to correct.
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (items[i].type() == want) {
        out.push_back(&items[i]);
        continue;
      }
      problems.push_back(
          base::Format("%s%s[%d] 的类型应为 %s，实际为 %s", prefix, key, i, wantName, jsonKindName(items[i].type())));
    }
    return out;
  }
  // The element must already be known to be an object. The decoder ensures this by passing only
  // what elements returned for kObject.
  planReader record(std::string_view key, std::size_t index, const Value& element) {
    return planReader{problems, element.AsObject(), base::Format("%s%s[%d].", prefix, key, index)};
  }
};

}  // namespace

void registerSyncSchema(Program& p) {
  cli::Command* dataset = p.root->FindChild("dataset");
  if (!dataset) return;  // the dataset step has not run
  // The group is filled before it is attached, because the last step moves its ownership into the
  // dataset command.
  auto group = newSyncSchemaCmd();
  group->AddCommand(newSyncSchemaPlanCmd(p));
  group->AddCommand(newSyncSchemaApplyCmd(p));
  dataset->AddCommand(std::move(group));
}

// Sorts fields into three lists. An old field with a newField goes to Matched, one without goes to
// UnmappedOrig, and new columns that no match uses go to AddedNew. With a paired to a, b paired to
// nothing and new columns a and c, the result is Matched a, UnmappedOrig b and AddedNew c. A
// renamed column thus shows up as one unmapped field and one added column until the user links
// them.
syncSchemaPlan buildSyncSchemaPlan(std::string_view dsId, const syncSchemaContext& ctx, const Array& fieldsMapping,
                                   const std::vector<Object>& newFields, base::Clock::TimePoint now) {
  syncSchemaPlan plan;
  plan.DsID = std::string(dsId);
  plan.DsName = ctx.dsName;
  plan.GeneratedAt = base::LocalTimeRFC3339(now);
  plan.AcID = ctx.acID;
  plan.DisplayType = ctx.displayType;
  plan.SourceType = ctx.sourceType;
  plan.TableQuery = ctx.tableQuery;
  plan.VexoFormQuery = ctx.vexoFormQuery;
  plan.PrimaryKeyColumns = ctx.primaryKeyColumns;
  // Kept in full, including the columns that were matched, because apply compares this list with a
  // new preview of the source.
  plan.NewFields = newFields;

  // Names of the new columns that a match has used up; what is not in here becomes AddedNew.
  std::set<std::string, std::less<>> taken;
  for (const Value& entry : fieldsMapping) {
    const Object* orig = base::json::GetObject(entry.AsObject(), "origField");
    if (!entry.IsObject() || !orig) continue;
    const std::string fdId = base::json::GetString(*orig, "fdId");
    const std::string name = base::json::GetString(*orig, "name");
    const std::string type = base::json::GetString(*orig, "fdType");
    auto key = orig->find("isPrimaryKey");
    // Only a JSON true marks a primary key. A missing member or a value of another type counts as
    // no key.
    const bool isKey = key != orig->end() && key->second.IsBool() && key->second.AsBool();
    if (const Object* matched = base::json::GetObject(entry.AsObject(), "newField")) {
      syncSchemaMatched m{fdId, name, base::json::GetString(*matched, "name"), type,
                          base::json::GetString(*matched, "fdType"), false, isKey};
      // The server's own spelling: "int" and "INT" count as a change here.
      m.TypeChanged = !m.OrigType.empty() && !m.NewType.empty() && m.OrigType != m.NewType;
      // Must come before the push_back, which moves m and leaves its name unspecified.
      taken.insert(m.NewFdName);
      plan.Matched.push_back(std::move(m));
    } else {
      // The empty name and the false are the two answers the user has to supply: a new column name
      // for a rename, or confirmDrop for a removal.
      plan.UnmappedOrig.push_back({fdId, name, type, isKey, "", false});
    }
  }
  for (const Object& f : newFields) {
    const std::string name = base::json::GetString(f, "name");
    // A column without a name could not be referred to from newFdName, so it is not offered as an
    // addition. It does stay in plan.NewFields, where the later check reports it as incomplete.
    if (name.empty() || taken.contains(name)) continue;
    plan.AddedNew.push_back({name, base::json::GetString(f, "fdType")});
  }
  return plan;
}

// Key names and omissions here are mirrored by decodeSyncSchemaPlan; a key renamed on one side
// only would silently read back as empty, since absent members are not an error there.
base::Result<std::string> encodeSyncSchemaPlan(const syncSchemaPlan& plan) {
  std::string out;
  base::json::Writer w(out, {.indent = true, .escapeHTML = true});
  w.BeginObject();
  writeText(w, "dsId", plan.DsID);
  writeTextIfAny(w, "dsName", plan.DsName);
  writeText(w, "generatedAt", plan.GeneratedAt);
  writeText(w, "acId", plan.AcID);
  writeTextIfAny(w, "displayType", plan.DisplayType);
  writeText(w, "sourceType", plan.SourceType);
  writeObjectIfAny(w, "tableQuery", plan.TableQuery);
  writeObjectIfAny(w, "vexoFormQuery", plan.VexoFormQuery);
  if (!plan.PrimaryKeyColumns.empty()) {
    w.Key("primaryKeyColumns");
    w.BeginArray();
    for (const std::string& c : plan.PrimaryKeyColumns) w.String(c);
    w.EndArray();
  }
  // Written as an array even when empty, unlike the three record lists below, which become null.
  w.Key("newFields");
  w.BeginArray();
  for (const Object& f : plan.NewFields) w.Write(Value(f));
  w.EndArray();
  writeRecords(w, "matched", plan.Matched, [&](const syncSchemaMatched& m) {
    // The first three members are written even when empty, the types only when known and the flags
    // only when true. That keeps the file short for the user without changing what is read back.
    writeText(w, "origFdId", m.OrigFdID);
    writeText(w, "origName", m.OrigName);
    writeText(w, "newFdName", m.NewFdName);
    writeTextIfAny(w, "origType", m.OrigType);
    writeTextIfAny(w, "newType", m.NewType);
    writeTrueIfSet(w, "typeChanged", m.TypeChanged);
    writeTrueIfSet(w, "isPrimaryKey", m.IsPrimaryKey);
  });
  writeRecords(w, "unmappedOrig", plan.UnmappedOrig, [&](const syncSchemaUnmapped& u) {
    writeText(w, "origFdId", u.OrigFdID);
    writeText(w, "origName", u.OrigName);
    writeTextIfAny(w, "origType", u.OrigType);
    writeTrueIfSet(w, "isPrimaryKey", u.IsPrimaryKey);
    // Written even while empty, and confirmDrop even while false, so the user finds both blanks in
    // the file and needs only to fill one in.
    writeText(w, "newFdName", u.NewFdName);
    w.Key("confirmDrop");
    w.Bool(u.ConfirmDrop);
  });
  writeRecords(w, "addedNew", plan.AddedNew, [&](const syncSchemaAdded& a) {
    writeText(w, "name", a.Name);
    writeText(w, "fdType", a.FdType);
  });
  w.EndObject();
  // The writer's state is looked at once, after the whole document. On failure the text built so
  // far is dropped, so the caller has nothing incomplete to write to disk.
  if (!w.Ok()) return base::Fail(base::NewError("计划中含有 JSON 无法表示的数值（NaN 或无穷大）"));
  out += '\n';
  return out;
}

// Checks the shape of the file, not its meaning. Members of the wrong type are collected and
// reported together, so the user can correct them in one go, while missing ones pass as empty
// values. Incomplete or repeated fields are caught later by the freshness checks.
base::Result<syncSchemaPlan> decodeSyncSchemaPlan(std::string_view text) {
  auto decoded = base::json::Parse(text);
  if (!decoded) return base::Fail(decoded.error());
  if (!decoded->IsObject())
    return base::Fail(base::Errorf("计划文件必须是一个 JSON 对象，实际为 %s", jsonKindName(decoded->type())));

  std::vector<std::string> problems;
  // The reader borrows both problems and the parsed document, so the two must stay in scope until
  // the plan is filled. The plan itself receives copies.
  planReader r{problems, decoded->AsObject(), ""};
  syncSchemaPlan plan;
  plan.DsID = r.text("dsId");
  plan.DsName = r.text("dsName");
  plan.GeneratedAt = r.text("generatedAt");
  plan.AcID = r.text("acId");
  plan.DisplayType = r.text("displayType");
  plan.SourceType = r.text("sourceType");
  plan.TableQuery = r.object("tableQuery");
  plan.VexoFormQuery = r.object("vexoFormQuery");
  for (const Value* c : r.elements("primaryKeyColumns", base::json::Type::kString, "string"))
    plan.PrimaryKeyColumns.push_back(c->AsString());
  for (const Value* f : r.elements("newFields", base::json::Type::kObject, "object"))
    plan.NewFields.push_back(f->AsObject());
  std::size_t i = 0;
  for (const Value* e : r.elements("matched", base::json::Type::kObject, "object")) {
    planReader m = r.record("matched", i++, *e);
    // The values are placed by position, and most are strings, so two swapped entries would still
    // compile. A braced list is evaluated from left to right, which also fixes the order in which
    // problems are listed.
    plan.Matched.push_back({m.text("origFdId"), m.text("origName"), m.text("newFdName"), m.text("origType"),
                            m.text("newType"), m.flag("typeChanged"), m.flag("isPrimaryKey")});
  }
  i = 0;
  for (const Value* e : r.elements("unmappedOrig", base::json::Type::kObject, "object")) {
    planReader u = r.record("unmappedOrig", i++, *e);
    // This order is not the one in the file: isPrimaryKey comes before newFdName here, as in the
    // initializer in buildSyncSchemaPlan. Both places must change together if the record does.
    plan.UnmappedOrig.push_back({u.text("origFdId"), u.text("origName"), u.text("origType"), u.flag("isPrimaryKey"),
                                 u.text("newFdName"), u.flag("confirmDrop")});
  }
  i = 0;
  for (const Value* e : r.elements("addedNew", base::json::Type::kObject, "object")) {
    planReader a = r.record("addedNew", i++, *e);
    plan.AddedNew.push_back({a.text("name"), a.text("fdType")});
  }
  // The only point at which wrong types stop the decoding. Until here the plan may hold defaults
  // in place of values that were refused.
  if (!problems.empty())
    return base::Fail(base::Errorf("计划文件结构不符:\n  %s", base::Join(problems, "\n  ")));
  return plan;
}

void printSyncSchemaPlanSummary(std::ostream& out, const syncSchemaPlan& plan, std::string_view path) {
  int typeChanged = 0;
  // Counted ahead because the number decides whether the total and the list of type changes appear
  // at all.
  for (const syncSchemaMatched& m : plan.Matched) typeChanged += m.TypeChanged ? 1 : 0;

  // The text is gathered in one string and sent to the stream in a single write at the end.
  std::string s = base::Format("# schema 同步计划: %s (%s)\n\n", plan.DsName, plan.DsID);
  s += base::Format("  源端最新列数:   %d\n", plan.NewFields.size());
  s += base::Format("  已自动关联:     %d\n", plan.Matched.size());
  s += base::Format("  未关联旧字段:   %d（需填 newFdName 或 confirmDrop）\n", plan.UnmappedOrig.size());
  s += base::Format("  源端新增列:     %d\n", plan.AddedNew.size());
  if (typeChanged > 0) s += base::Format("  类型变化字段:   %d\n", typeChanged);
  if (!plan.UnmappedOrig.empty()) {
    s += "\n## 未关联旧字段（源端已不存在同名列）\n\n";
    for (const syncSchemaUnmapped& u : plan.UnmappedOrig)
      s += base::Format("  - %s (%s, fdId=%s)%s\n", u.OrigName, u.OrigType, u.OrigFdID, u.IsPrimaryKey ? " [主键]" : "");
  }
  if (!plan.AddedNew.empty()) {
    s += "\n## 源端新增列\n\n";
    for (const syncSchemaAdded& a : plan.AddedNew) s += base::Format("  - %s (%s)\n", a.Name, a.FdType);
  }
  if (typeChanged > 0) {
    s += "\n## 类型变化字段\n\n";
    for (const syncSchemaMatched& m : plan.Matched)
      if (m.TypeChanged) s += base::Format("  - %s: %s → %s\n", m.OrigName, m.OrigType, m.NewType);
  }
  s += base::Format("\n✓ 计划已写入: %s\n", path);
  // The editing steps are shown only when an old field is still open. If every field was matched,
  // the user is sent straight to the apply command.
  if (!plan.UnmappedOrig.empty()) {
    s += "\n下一步：编辑计划文件中 unmappedOrig 的每一项——\n";
    s += "  改名的列  → 填 newFdName 为源端新增列中的对应列名（保留 fdId，下游卡片不断）\n";
    s += "  确认删除  → 置 confirmDrop: true（下游卡片引用该字段会失效）\n";
  }
  s += base::Format("然后执行: vexods dataset sync-schema apply %s --plan %s --mode schema-only|reset\n", plan.DsID, path);
  out << s;
}

base::Result<void> runSyncSchemaPlan(Env& env, std::string_view dsId, const syncSchemaPlanFlags& flags) {
  auto client = env.client();
  if (!client) return base::Fail(client.error());
  auto ctx = loadSyncSchemaContext(**client, dsId);
  if (!ctx) return base::Fail(ctx.error());
  // The new SQL replaces the query in the context before the preview. The previewed columns, the
  // server's matching and the TableQuery saved in the plan therefore all belong to the new text.
  // The dataset itself is not touched here.
  if (!flags.sql.empty()) {
    if (ctx->displayType == kVexoFormDisplayType)
      return base::Fail(base::NewError("VEXO_FORM 数据集不支持 --sql；表单结构由关联 Form 决定"));
    const std::string queryType = ctx->tableQuery ? base::json::GetString(*ctx->tableQuery, "queryType") : "";
    // Passing this test also proves that tableQuery is set, since an unset one gives an empty
    // queryType. The assignment below relies on that when it dereferences the optional.
    if (queryType != "query")
      return base::Fail(base::Errorf("--sql 仅支持 queryType=query 的数据集，当前 queryType=%s", queryType));
    (*ctx->tableQuery)["query"] = flags.sql;
  }

  // Progress goes to env.err and the summary to env.out, so redirecting the output captures the
  // summary alone.
  env.err << "正在预览源端最新结构...\n";
  auto columns = fetchCurrentSyncSchemaColumns(env, **client, *ctx);
  if (!columns) return base::Fail(columns.error());
  env.err << base::Format("✓ 源端当前 %d 列\n", columns->size());
  // The old fields are not sent along: the server gets the dataset ID and the previewed columns
  // and returns the pairs.
  auto comparison = compareFieldsWithServer(**client, dsId, *columns);
  if (!comparison) return base::Fail(comparison.error());
  const syncSchemaPlan plan =
      buildSyncSchemaPlan(dsId, *ctx, comparison->fieldsMapping, comparison->newFields, env.clock.Now());

  // The default name is relative, so the file lands in the working directory. It depends only on
  // the dataset ID, so a second plan for the same dataset goes to the same path.
  const std::string path = flags.out.empty() ? base::Format("sync-schema-plan-%s.json", dsId) : flags.out;
  // Encoding is finished before the file is opened for writing, so a plan that cannot be expressed
  // as JSON leaves an earlier file as it was.
  auto text = encodeSyncSchemaPlan(plan);
  if (!text) return base::Fail(base::Errorf("序列化计划失败: %w", text.error()));
  if (auto written = usagestats::WriteFileAtomic(path, *text, 0644); !written)
    return base::Fail(base::Errorf("写入计划文件失败: %w", written.error()));
  // Printed last because the summary tells the user that the plan has been written and names its
  // path.
  printSyncSchemaPlanSummary(env.out, plan, path);
  return {};
}

}  // namespace commands
