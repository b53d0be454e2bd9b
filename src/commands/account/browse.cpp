/*
 * Reads accounts and their schemas, tables and columns through the API client and prints them as
 * tables or JSON. The run functions share one path: get the client, send the request, decode the
 * reply, then find the array to show, falling back to printing the reply when there is none.
 * Tables may take a detour through an asynchronous task, and columns may need further requests for
 * the default schema and the comments. Results go to env.out, while progress and warnings go to
 * env.err, so piped output stays clean. The command records at the end bind arguments and flags to
 * the run functions.
 */
#include "commands/account/account.h"

#include "base/fmt.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "commands/account/shared.h"
#include "commands/root.h"
#include "output/prettyjson.h"
#include "output/table.h"
#include "taskutil/wait.h"

namespace commands {

namespace json = base::json;

namespace {

constexpr int kTableListTimeoutSeconds = 60;

}  // namespace

// ===========================================================================
// account list [keyword]

base::Result<void> runAccountList(Env& env, const std::optional<std::string>& keyword) {
  auto client = env.client();
  if (!client) return base::Fail(client.error());
  auto text = (*client)->Do("GET", "/api/connector/accounts", "");
  if (!text) return base::Fail(base::Errorf("获取账号列表失败: %w", text.error()));
  auto decoded = decodeForView(env, *text, env.flags.raw);
  if (!decoded) return {};

  // Three reply shapes are tried in order: "accounts" in the payload, a "response" array, then a
  // top-level "accounts". The pointer refers into `decoded`, which must stay alive and unchanged
  // until the rows are built.
  const json::Array* accounts = arrayMember(base::json::payloadOf(*decoded), "accounts");
  if (!accounts) accounts = arrayMember(*decoded, "response");
  if (!accounts) accounts = arrayMember(*decoded, "accounts");
  if (!accounts) {
    printLine(env.out, *text);
    return {};
  }

  const std::string needle = keyword ? base::ToLowerText(*keyword) : std::string();
  output::tabularData t;
  t.Title = "数据连接账号列表";
  t.Headers = {"acId", "名称", "连接器", "数据集数", "创建者"};
  for (const json::Value& a : *accounts) {
    if (!a.IsObject()) continue;
    const std::string& name = a["name"].AsString();
    const std::string& cnId = a["cnId"].AsString();
    // Both sides are lowercased, and a hit in either the name or the cnId keeps the account:
    // keyword "SQL" keeps one whose cnId is "mysql". An empty keyword keeps everything, since an
    // empty needle is found at position 0.
    if (keyword && base::ToLowerText(name).find(needle) == std::string::npos &&
        base::ToLowerText(cnId).find(needle) == std::string::npos)
      continue;
    std::string creator;
    if (const json::Array* owners = arrayMember(a["readableAndOwners"], "ownerUsers"); owners && !owners->empty())
      creator = owners->front()["name"].AsString();
    // Covers both a missing owner list and a first owner without a name.
    if (creator.empty()) creator = a["uId"].AsString();
    t.Rows.push_back({a["acId"].AsString(), name, cnId, base::Format("%.0f", a["dsCount"].AsNumber()), creator});
  }
  // Counts the rows kept, so with a keyword this is the number of matches, not of accounts
  // received.
  t.Footer = base::Format("共 %d 个账号", t.Rows.size());
  output::writeTable(env.out, t, env.flags.format);
  return {};
}

// ===========================================================================
// account get <acId>

base::Result<void> runAccountGet(Env& env, std::string_view acId) {
  auto client = env.client();
  if (!client) return base::Fail(client.error());
  auto text = (*client)->Do("GET", accountPath(acId), "");
  if (!text) return base::Fail(base::Errorf("获取账号详情失败: %w", text.error()));
  auto decoded = decodeForView(env, *text, env.flags.raw);
  if (!decoded) return {};
  printLine(env.out, output::prettyJSON(base::json::payloadOf(*decoded)));
  return {};
}

// ===========================================================================
// account schemas <acId>

base::Result<void> runAccountSchemas(Env& env, std::string_view acId) {
  auto client = env.client();
  if (!client) return base::Fail(client.error());
  auto text = (*client)->Do("GET", accountPath(acId) + "/get-schema-list?onlyCurrentSchema=false", "");
  if (!text) return base::Fail(base::Errorf("获取 Schema 列表失败: %w", text.error()));
  auto decoded = decodeForView(env, *text, env.flags.raw);
  if (!decoded) return {};

  const json::Value& payload = base::json::payloadOf(*decoded);
  const json::Array* schemas = arrayMember(payload, "schemas");
  // A reply without the array is still shown as JSON, and the command succeeds; an empty array
  // instead gives a table with no rows.
  if (!schemas) {
    printLine(env.out, output::prettyJSON(payload));
    return {};
  }
  output::tabularData t;
  t.Title = base::Format("Schema 列表 (acId: %s)", acId);
  t.Headers = {"Schema"};
  for (const json::Value& s : *schemas)
    if (s.IsString()) t.Rows.push_back({s.AsString()});
  t.Footer = base::Format("共 %d 个 Schema", t.Rows.size());
  output::writeTable(env.out, t, env.flags.format);
  return {};
}

// ===========================================================================
// account tables <acId> [--schema S]

base::Result<accountTableList> resolveAccountTableList(Env& env, clifetch::APIClient& client,
                                                       std::string_view firstResponse) {
  auto decoded = base::json::unwrapJSON(firstResponse);
  if (!decoded)
    return base::Fail(base::Errorf("解析表列表响应失败: %w\n原始响应: %s", decoded.error(), firstResponse));
  // A copy, because the task result and then the file content may replace it below.
  json::Value payload = base::json::payloadOf(*decoded);

  const json::Value& taskId = payload["taskId"];
  if (isNonEmptyString(taskId)) {
    // `taskId` refers into `payload`, which is overwritten once the task finishes. The copy keeps
    // the id usable for the file request after that.
    const std::string id = taskId.AsString();
    printLine(env.err, "异步任务已提交，等待结果...");
    auto result = taskutil::pollTaskResultWithTimeout(client, id, kTableListTimeoutSeconds, env.flags.verbose,
                                                      env.err, env.clock);
    if (!result) return base::Fail(result.error());
    payload = json::Value(std::move(*result));

    // A finished task may name a file instead of carrying the tables. A result of
    // {"type":"fileName","value":"f1"} leads to a POST of {"fileName":"f1","taskId":<id>}, and the
    // payload of that reply takes the place of the task result. Any other result is used as it
    // stands.
    if (payload["type"].AsString() == "fileName" && isNonEmptyString(payload["value"])) {
      json::Object body{{"fileName", payload["value"]}, {"taskId", id}};
      auto file = client.Do("POST", "/api/account/readPreviewFile", json::WriteCompact(body));
      if (!file) return base::Fail(base::Errorf("读取表列表结果失败: %w", file.error()));
      auto fileDecoded = base::json::unwrapJSON(*file);
      if (!fileDecoded) return base::Fail(base::Errorf("解析表列表结果失败: %w", fileDecoded.error()));
      payload = base::json::payloadOf(*fileDecoded);
    }
  }

  accountTableList list;
  if (const json::Array* tables = arrayMember(payload, "tables"))
    list.tables = *tables;
  else if (const json::Array* inner = arrayMember(payload, "response"))
    list.tables = *inner;
  // The move must come last: `tables` and `inner` point into `payload`, and the array has been
  // copied out by now. `tables` stays unset when neither key holds an array, which callers can
  // tell apart from an empty list.
  list.payload = std::move(payload);
  return list;
}

base::Result<void> runAccountTables(Env& env, std::string_view acId, std::string_view schema) {
  auto client = env.client();
  if (!client) return base::Fail(client.error());
  std::string path = accountPath(acId) + "/get-table-list-async";
  // Escaping keeps the name a single query value: "a&b" is sent as ?schema=a%26b instead of
  // starting a second parameter. Without a schema the parameter is left out altogether.
  if (!schema.empty()) path += "?schema=" + base::QueryEscape(schema);
  auto text = (*client)->Do("GET", path, "");
  if (!text) return base::Fail(base::Errorf("获取表列表失败: %w", text.error()));
  if (env.flags.raw) {
    printLine(env.out, *text);  // the submission itself; no task is awaited
    return {};
  }

  auto list = resolveAccountTableList(env, **client, *text);
  if (!list) return base::Fail(list.error());
  if (!list->tables) {
    printLine(env.out, output::prettyJSON(list->payload));
    return {};
  }
  output::tabularData t;
  t.Title = base::Format("表列表 (acId: %s)", acId);
  t.Headers = {"表名", "类型"};
  for (const json::Value& e : *list->tables) {
    // Entries may be bare strings, which have no type, or objects using either of two key pairs.
    // {"tableName":"t1","tableType":"VIEW"} has no "name" or "type", so the fallbacks give the row
    // t1, VIEW. Entries of other kinds are dropped and not counted in the footer.
    if (e.IsString()) {
      t.Rows.push_back({e.AsString(), ""});
    } else if (e.IsObject()) {
      std::string name = e["name"].AsString();
      if (name.empty()) name = e["tableName"].AsString();
      std::string type = e["type"].AsString();
      if (type.empty()) type = e["tableType"].AsString();
      t.Rows.push_back({name, type});
    }
  }
  t.Footer = base::Format("共 %d 张表", t.Rows.size());
  output::writeTable(env.out, t, env.flags.format);
  return {};
}

// ===========================================================================
// account columns <acId> --table T [--schema S] [--with-comment]

namespace {

// The first non-empty key wins, in the order listed: {"type":"","columnType":"INT"} yields INT. A
// column with none of them gets an empty cell.
std::string columnType(const json::Value& c) {
  for (std::string_view key : {"fdType", "type", "columnType"}) {
    const std::string& t = c[key].AsString();
    if (!t.empty()) return t;
  }
  return "";
}

// The payload's "columns", else the top level's "response" array.
json::Array* findColumns(json::Value& decoded) {
  if (!decoded.IsObject()) return nullptr;
  json::Object& top = decoded.MutObject();
  auto response = top.find("response");
  // When "response" is an object, only its "columns" is looked at, not a top-level one.
  // {"response":{"columns":[...]}} and {"columns":[...]} are both found through `payload`;
  // {"response":[...]} is caught by the last check. The result points into `decoded` and is
  // mutable so that comments can be merged in place.
  const bool wrapped = response != top.end() && response->second.IsObject();
  json::Object& payload = wrapped ? response->second.MutObject() : top;
  if (auto cols = payload.find("columns"); cols != payload.end() && cols->second.IsArray())
    return &cols->second.MutArray();
  if (response != top.end() && response->second.IsArray()) return &response->second.MutArray();
  return nullptr;
}

}  // namespace

std::string resolveAccountDefaultSchema(clifetch::APIClient& client, std::string_view acId) {
  auto text = client.Do("GET", accountPath(acId), "");
  // Failures collapse into the empty string, which runAccountColumns takes as "unknown" and
  // replaces with public, so a failed lookup does not end the command.
  if (!text) return "";
  auto decoded = base::json::unwrapJSON(*text);
  if (!decoded) return "";
  const json::Value& auth = base::json::payloadOf(*decoded)["authConfig"];
  const std::string& schema = auth["schema"].AsString();
  return schema.empty() ? auth["database"].AsString() : schema;
}

std::string unsafeSQLNameReason(std::string_view name) {
  // The two-character markers are searched before the single characters, so "a--b;" is reported
  // for "--" and not for the semicolon. A lone "-" or "/" passes.
  for (std::string_view marker : {"--", "/*", "*/"})
    if (name.find(marker) != std::string_view::npos) return base::Format("注释符 %s", marker);
  // The scan goes by code point, not by byte. The refused range 0x7F to 0x9F overlaps UTF-8
  // continuation bytes: 名 is E5 90 8D, and a byte test would reject it as a control character.
  for (std::size_t i = 0; i < name.size();) {
    base::DecodedRune d = base::DecodeRune(name, i);
    switch (d.rune) {
      case '\'': return "单引号";
      case '"': return "双引号";
      case '`': return "反引号";
      case ';': return "分号";
      case '#': return "注释符 #";
      default: break;
    }
    if (d.rune < 0x20 || (d.rune >= 0x7F && d.rune <= 0x9F)) return "控制字符";
    i += d.size;
  }
  return "";
}

std::optional<std::map<std::string, std::string>> fetchColumnComments(Env& env, clifetch::APIClient& client,
                                                                      std::string_view acId,
                                                                      std::string_view table,
                                                                      std::string_view schema) {
  // The comment query travels as SQL text built from the names; a name that
  // could change the statement is never sent.
  const std::pair<std::string_view, std::string_view> names[] = {{"表名", table}, {"Schema", schema}};
  // Both names are checked before anything is sent, and the first refusal ends the function. It
  // returns none with a warning instead of an error, so the column list is still printed.
  for (const auto& [label, name] : names) {
    if (std::string why = unsafeSQLNameReason(name); !why.empty()) {
      base::Error e = base::Errorf("%s %q 含有可能改变 SQL 语句的字符（%s），未发送列注释请求", label, name, why);
      printLine(env.err, base::Format("⚠ 获取列注释失败（不影响列信息展示）: %v", e));
      return std::nullopt;
    }
  }
  // Table "orders" in schema "sales" gives the query SELECT * FROM sales.orders. The names go in
  // unquoted, which is why the check above has to come first.
  json::Object query{{"queryType", "table"},
                     {"table", table},
                     {"schema", schema},
                     {"query", base::Format("SELECT * FROM %s.%s", schema, table)}};
  json::Object body{{"tableQuery", std::move(query)}};
  auto text = client.Do("POST", accountPath(acId) + "/table/column/comments", json::WriteCompact(body));
  if (!text) {
    printLine(env.err, base::Format("⚠ 获取列注释失败（不影响列信息展示）: %v", text.error()));
    return std::nullopt;
  }
  auto decoded = base::json::unwrapJSON(*text);
  if (!decoded) return std::nullopt;
  std::map<std::string, std::string> comments;
  // Values that are not strings are left out, so their columns count as having no comment.
  for (const auto& [key, value] : base::json::payloadOf(*decoded).AsObject())
    if (value.IsString()) comments[key] = value.AsString();
  return comments;
}

void mergeCommentsIntoColumns(json::Array& columns, const std::map<std::string, std::string>& comments) {
  for (json::Value& c : columns) {
    if (!c.IsObject()) continue;
    auto it = comments.find(columnName(c));
    // Overwrites a "comment" the column already had, even with the empty string when the map lacks
    // its name.
    c.MutObject()["comment"] = it == comments.end() ? std::string() : it->second;
  }
}

base::Result<void> runAccountColumns(Env& env, std::string_view acId, const accountColumnsOptions& opt) {
  // Checked before the client is requested, so a missing flag is reported without any connection
  // setup or request.
  if (opt.table.empty()) return base::Fail(base::NewError("必须指定 --table 参数"));
  auto client = env.client();
  if (!client) return base::Fail(client.error());

  // The schema is settled in the order flag, account default, public. It must be final before the
  // requests below, because the column request and the comment query both use it and have to refer
  // to the same table.
  std::string schema = opt.schema;
  if (schema.empty()) {
    schema = resolveAccountDefaultSchema(**client, acId);
    if (schema.empty()) {
      printLine(env.err, "⚠ 无法从账号配置解析默认 schema，回退使用 public；如报错请显式指定 --schema");
      schema = "public";
    } else if (env.flags.verbose) {
      printLine(env.err, base::Format("使用账号默认 schema: %s", schema));
    }
  }

  json::Object rawTable{{"name", opt.table}, {"schema", schema}};
  json::Object body{{"rawTables", json::Array{std::move(rawTable)}}};
  auto text = (*client)->Do("POST", accountPath(acId) + "/get-table-cols", json::WriteCompact(body));
  if (!text) return base::Fail(base::Errorf("获取列信息失败: %w", text.error()));

  std::optional<std::map<std::string, std::string>> comments;
  // Runs only after the column request has succeeded. None stands for both "not asked for" and
  // "failed"; code below that must tell these apart looks at opt.withComment.
  if (opt.withComment) comments = fetchColumnComments(env, **client, acId, opt.table, schema);

  if (env.flags.raw) {
    // Merged comments change what raw mode prints: the column array alone, formatted, instead of
    // the whole reply. Without comments, or when no column array can be found, the reply text goes
    // out unchanged.
    if (comments) {
      if (auto decoded = base::json::unwrapJSON(*text)) {
        if (json::Array* cols = findColumns(*decoded)) {
          mergeCommentsIntoColumns(*cols, *comments);
          printLine(env.out, output::prettyJSON(*cols));
          return {};
        }
      }
    }
    printLine(env.out, *text);
    return {};
  }

  // Raw mode has returned by now, hence the fixed false.
  auto decoded = decodeForView(env, *text, false);
  if (!decoded) return {};
  json::Array* cols = findColumns(*decoded);
  if (!cols) {
    printLine(env.out, output::prettyJSON(base::json::payloadOf(*decoded)));
    return {};
  }
  output::tabularData t;
  t.Title = base::Format("列信息: %s (acId: %s)", opt.table, acId);
  t.Headers = {"列名", "类型"};
  if (opt.withComment) t.Headers.push_back("注释");
  for (const json::Value& c : *cols) {
    if (!c.IsObject()) continue;
    std::vector<std::string> row = {columnName(c), columnType(c)};
    // Tests the flag, not `comments`, to match the header condition above. After a failed fetch
    // the rows still have three cells, the last one empty.
    if (opt.withComment) {
      std::string comment;
      // row[0] holds columnName(c), the same key mergeCommentsIntoColumns uses, so table and raw
      // output pair comments with columns alike.
      if (comments)
        if (auto it = comments->find(row[0]); it != comments->end()) comment = it->second;
      row.push_back(std::move(comment));
    }
    t.Rows.push_back(std::move(row));
  }
  t.Footer = base::Format("共 %d 列", t.Rows.size());
  output::writeTable(env.out, t, env.flags.format);
  return {};
}

// ===========================================================================
// Command records.

std::unique_ptr<cli::Command> newAccountListCmd(Program& p) {
  auto cmd = newCommand("list [keyword]", "列出数据连接账号", "列出数据连接账号，可选按关键字（名称或连接器）搜索。");
  cmd->runE = p.Handler([](Env& env, cli::Command&, const cli::Args& args) {
    // No argument becomes nullopt, which turns the filter off.
    return runAccountList(env, args.empty() ? std::nullopt : std::optional<std::string>(args.front()));
  });
  return cmd;
}

std::unique_ptr<cli::Command> newAccountGetCmd(Program& p) {
  auto cmd = newCommand("get <ac_id>", "获取连接账号详情");
  cmd->runE = p.Handler(
      [](Env& env, cli::Command&, const cli::Args& args) { return runAccountGet(env, firstArg(args)); });
  return cmd;
}

std::unique_ptr<cli::Command> newAccountSchemasCmd(Program& p) {
  auto cmd = newCommand("schemas <ac_id>", "列出账号下的数据库 Schema");
  cmd->runE = p.Handler(
      [](Env& env, cli::Command&, const cli::Args& args) { return runAccountSchemas(env, firstArg(args)); });
  return cmd;
}

std::unique_ptr<cli::Command> newAccountTablesCmd(Program& p, const Vars& vars) {
  auto cmd = newCommand("tables <ac_id>", "列出账号下的表");
  cmd->Flags().String("schema", "", "", "指定 Schema（可选）", &vars->tablesSchema);
  // The flag is bound to a raw address inside the shared record, so the handler captures the
  // pointer by value to keep that record alive. The schema is read when the command runs, after
  // parsing, not at registration.
  cmd->runE = p.Handler([vars](Env& env, cli::Command&, const cli::Args& args) {
    return runAccountTables(env, firstArg(args), vars->tablesSchema);
  });
  return cmd;
}

std::unique_ptr<cli::Command> newAccountColumnsCmd(Program& p, const Vars& vars) {
  auto cmd = newCommand("columns <ac_id>", "获取指定表的列信息");
  cmd->Flags().String("table", "", "", "指定表名（必填）", &vars->columnsTable);
  // Bound to its own member, apart from the `tables` flag of the same name, because both commands
  // share one record.
  cmd->Flags().String("schema", "", "", "指定 Schema（缺省时取账号配置的 schema/database）", &vars->columnsSchema);
  cmd->Flags().Bool("with-comment", "", false, "额外获取源库列注释（需要额外 API 调用）", &vars->columnsWithComment);
  cmd->runE = p.Handler([vars](Env& env, cli::Command&, const cli::Args& args) {
    return runAccountColumns(env, firstArg(args),
                             {vars->columnsTable, vars->columnsSchema, vars->columnsWithComment});
  });
  return cmd;
}

}  // namespace commands
