/*
 * Builds the account command group and carries out its subcommands against the HTTP API.
 * Registration creates one shared record of flag variables; handlers with bound flags read it at
 * run time and pass plain values to a run function. A run function gets the client from Env, sends
 * its requests and prints the answer as text, JSON, a table or a status line. Table lists and
 * previews can come back as a task id, which is polled, and the result may in turn name a file
 * that needs one more request. Results go to env.out, progress and warnings to env.err.
 */
#include "commands/account.h"

#include <chrono>
#include <memory>

#include <openssl/evp.h>

#include "base/fmt.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "cli/command.h"
#include "commands/helpers.h"
#include "commands/root.h"
#include "commands/validators.h"
#include "pollutil/poll.h"
#include "taskutil/wait.h"

namespace commands {
namespace {

namespace json = base::json;

constexpr int kTableListTimeoutSeconds = 60;
// With the interval below this gives 30 × 2 s = 60 s of waiting. The time-out message in
// waitForPreviewTask spells out 60 seconds, so the three must change together.
constexpr int kPreviewAttempts = 30;
constexpr std::chrono::seconds kPreviewInterval{2};
constexpr std::size_t kPreviewRowLimit = 30;

// ---------------------------------------------------------------------------
// Small pieces shared by the handlers below.

void printLine(std::ostream& w, std::string_view text) {
  w << text << '\n';
}

// Lets handlers pass an id without testing the argument count; no argument gives an empty view.
// The view points into args and must not outlive them.
std::string_view firstArg(const cli::Args& args) {
  return args.empty() ? std::string_view() : std::string_view(args.front());
}

// Folds a missing member and one of another type into null, so callers can try several keys in
// turn. The pointer borrows from v and dies with it.
const json::Array* arrayMember(const json::Value& v, std::string_view key) {
  const json::Value* m = v.Find(key);
  return m && m->IsArray() ? &m->AsArray() : nullptr;
}

bool isNonEmptyString(const json::Value& v) {
  return v.IsString() && !v.AsString().empty();
}

std::string_view typeWord(json::Type t) {
  switch (t) {
    case json::Type::kNull: return "null";
    case json::Type::kBool: return "bool";
    case json::Type::kNumber: return "number";
    case json::Type::kString: return "string";
    case json::Type::kArray: return "array";
    case json::Type::kObject: return "object";
  }
  return "value";
}

// The decoder's own error for a text that is not one JSON object; the
// literal null decodes to a null value.
base::Result<json::Value> decodeObjectText(std::string_view text) {
  // A text such as [1] parses but is refused with "cannot unmarshal array into object". Null
  // passes, so a caller that needs an object has to refuse it, as buildDBConfigFromFlags does.
  auto v = json::Parse(text);
  if (!v) return base::Fail(v.error());
  if (!v->IsObject() && !v->IsNull())
    return base::Fail(base::NewError(base::Format("cannot unmarshal %s into object", typeWord(v->type()))));
  return std::move(*v);
}

// The common reading of a read-only view: with --raw, or when the text is
// not a JSON object, the text is printed as it came and there is nothing
// more to show.
std::optional<json::Value> decodeForView(Env& env, const std::string& text, bool raw) {
  // An empty result means the text has already been printed, so callers return success at once;
  // printing again would duplicate the output.
  std::optional<json::Value> decoded;
  if (!raw)
    if (auto d = unwrapJSON(text)) decoded = std::move(*d);
  if (!decoded) printLine(env.out, text);
  return decoded;
}

// Measures length in UTF-16 code units, not bytes or code points: a character above U+FFFF counts
// two, anything else one, undecodable input included. The letter a followed by U+1F600 gives 1 + 2
// = 3.
std::size_t utf16Units(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size();) {
    base::DecodedRune d = base::DecodeRune(s, i);
    n += d.valid && d.rune > 0xFFFF ? 2 : 1;
    i += d.size;
  }
  return n;
}

std::string accountPath(std::string_view acId) {
  return base::Format("/api/account/%s", acId);
}

// ---------------------------------------------------------------------------
// Command records that every leaf shares.

struct accountFlagVars {
  // Flags store their parsed values through raw pointers to these fields, so the record must live
  // as long as the commands. Handlers capture the shared pointer, which keeps it alive after
  // registration returns.
  std::string tablesSchema;
  std::string columnsTable;
  std::string columnsSchema;
  bool columnsWithComment = false;
  connectionFlags conn;  // shared by test and create; --config is read by name
  std::string previewTable;
  std::string renameName;
};
using Vars = std::shared_ptr<accountFlagVars>;

std::unique_ptr<cli::Command> newCommand(std::string use, std::string shortText, std::string longText = "") {
  auto cmd = std::make_unique<cli::Command>(std::move(use), std::move(shortText));
  cmd->longText = std::move(longText);
  return cmd;
}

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

  // The first match of three wins: "accounts" in the payload, a "response" that is itself an
  // array, then "accounts" at the top level. If none is an array, the text is printed unchanged
  // rather than shown as an empty table.
  const json::Array* accounts = arrayMember(payloadOf(*decoded), "accounts");
  if (!accounts) accounts = arrayMember(*decoded, "response");
  if (!accounts) accounts = arrayMember(*decoded, "accounts");
  if (!accounts) {
    printLine(env.out, *text);
    return {};
  }

  // Both sides are lowered, so the search ignores case. An empty keyword is found at position 0 of
  // every text and filters nothing out.
  const std::string needle = keyword ? base::ToLowerText(*keyword) : std::string();
  tabularData t;
  t.Title = "数据连接账号列表";
  t.Headers = {"acId", "名称", "连接器", "数据集数", "创建者"};
  for (const json::Value& a : *accounts) {
    if (!a.IsObject()) continue;
    const std::string& name = a["name"].AsString();
    const std::string& cnId = a["cnId"].AsString();
    // A row is dropped only if neither the name nor the cnId contains the keyword: "pg" keeps an
    // account named "Sales" whose cnId is "pg-main".
    if (keyword && base::ToLowerText(name).find(needle) == std::string::npos &&
        base::ToLowerText(cnId).find(needle) == std::string::npos)
      continue;
    // The first listed owner's name is preferred; without an owner, or with an unnamed one, the
    // column falls back to the uId.
    std::string creator;
    if (const json::Array* owners = arrayMember(a["readableAndOwners"], "ownerUsers"); owners && !owners->empty())
      creator = owners->front()["name"].AsString();
    if (creator.empty()) creator = a["uId"].AsString();
    t.Rows.push_back({a["acId"].AsString(), name, cnId, base::Format("%.0f", a["dsCount"].AsNumber()), creator});
  }
  t.Footer = base::Format("共 %d 个账号", t.Rows.size());
  env.out << renderTable(t, env.flags.format);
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
  printLine(env.out, prettyJSON(payloadOf(*decoded)));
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

  const json::Value& payload = payloadOf(*decoded);
  const json::Array* schemas = arrayMember(payload, "schemas");
  if (!schemas) {
    printLine(env.out, prettyJSON(payload));
    return {};
  }
  tabularData t;
  t.Title = base::Format("Schema 列表 (acId: %s)", acId);
  t.Headers = {"Schema"};
  for (const json::Value& s : *schemas)
    if (s.IsString()) t.Rows.push_back({s.AsString()});
  t.Footer = base::Format("共 %d 个 Schema", t.Rows.size());
  env.out << renderTable(t, env.flags.format);
  return {};
}

// ===========================================================================
// account tables <acId> [--schema S]

base::Result<accountTableList> resolveAccountTableList(Env& env, clifetch::APIClient& client,
                                                       std::string_view firstResponse) {
  // Reaches the list in up to three steps: the first answer as it is, the result of the task it
  // names, then the contents of the file that result names. Each step overwrites payload, so the
  // search for the array at the end is the same for all three.
  auto decoded = unwrapJSON(firstResponse);
  if (!decoded)
    return base::Fail(base::Errorf("解析表列表响应失败: %w\n原始响应: %s", decoded.error(), firstResponse));
  json::Value payload = payloadOf(*decoded);

  const json::Value& taskId = payload["taskId"];
  if (isNonEmptyString(taskId)) {
    // Copied because payload, which taskId refers into, is replaced below while the id is still
    // needed for the file request.
    const std::string id = taskId.AsString();
    printLine(env.err, "异步任务已提交，等待结果...");
    auto result = taskutil::pollTaskResultWithTimeout(client, id, kTableListTimeoutSeconds, env.flags.verbose,
                                                      env.err, env.clock);
    if (!result) return base::Fail(result.error());
    payload = json::Value(std::move(*result));

    // A result such as {"type": "fileName", "value": "f1"} only points at the data. The request
    // body is built from it before the file's contents take its place; any other result is used
    // directly.
    if (payload["type"].AsString() == "fileName" && isNonEmptyString(payload["value"])) {
      json::Object body{{"fileName", payload["value"]}, {"taskId", id}};
      auto file = client.Do("POST", "/api/account/readPreviewFile", json::WriteCompact(body));
      if (!file) return base::Fail(base::Errorf("读取表列表结果失败: %w", file.error()));
      auto fileDecoded = unwrapJSON(*file);
      if (!fileDecoded) return base::Fail(base::Errorf("解析表列表结果失败: %w", fileDecoded.error()));
      payload = payloadOf(*fileDecoded);
    }
  }

  // The array is copied before payload is moved, since tables and inner point into it. With no
  // array in either place list.tables stays empty, which runAccountTables tells apart from a list
  // with no entries.
  accountTableList list;
  if (const json::Array* tables = arrayMember(payload, "tables"))
    list.tables = *tables;
  else if (const json::Array* inner = arrayMember(payload, "response"))
    list.tables = *inner;
  list.payload = std::move(payload);
  return list;
}

base::Result<void> runAccountTables(Env& env, std::string_view acId, std::string_view schema) {
  auto client = env.client();
  if (!client) return base::Fail(client.error());
  // The schema is escaped because it becomes part of the query string; an empty one is left out
  // instead of being sent as an empty filter.
  std::string path = accountPath(acId) + "/get-table-list-async";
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
    printLine(env.out, prettyJSON(list->payload));
    return {};
  }
  tabularData t;
  t.Title = base::Format("表列表 (acId: %s)", acId);
  t.Headers = {"表名", "类型"};
  // Entries are bare names or objects with either of two spellings for name and type. A bare name
  // gets an empty type so that its row still has two cells; other kinds are skipped and not
  // counted.
  for (const json::Value& e : *list->tables) {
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
  env.out << renderTable(t, env.flags.format);
  return {};
}

// ===========================================================================
// account columns <acId> --table T [--schema S] [--with-comment]

namespace {

std::string columnName(const json::Value& c) {
  std::string name = c["name"].AsString();
  return name.empty() ? c["columnName"].AsString() : name;
}

// fdType wins over type, and type over columnType; the first non-empty one is shown. {"fdType":
// "", "type": "int4"} gives int4.
std::string columnType(const json::Value& c) {
  for (std::string_view key : {"fdType", "type", "columnType"}) {
    const std::string& t = c[key].AsString();
    if (!t.empty()) return t;
  }
  return "";
}

// The payload's "columns", else the top level's "response" array.
json::Array* findColumns(json::Value& decoded) {
  // The returned pointer leads into decoded itself, so edits through it change the document, and
  // it is valid only while decoded lives.
  if (!decoded.IsObject()) return nullptr;
  json::Object& top = decoded.MutObject();
  auto response = top.find("response");
  // {"response": {"columns": [...]}} is searched inside the object, {"columns": [...]} at the top
  // level. Only if that fails is {"response": [...]} taken as the column list itself.
  const bool wrapped = response != top.end() && response->second.IsObject();
  json::Object& payload = wrapped ? response->second.MutObject() : top;
  if (auto cols = payload.find("columns"); cols != payload.end() && cols->second.IsArray())
    return &cols->second.MutArray();
  if (response != top.end() && response->second.IsArray()) return &response->second.MutArray();
  return nullptr;
}

}  // namespace

// Best effort: a failed request or an undecodable answer gives an empty string, just as an empty
// setting does, and the caller then falls back to "public". The configured schema wins; the
// database name is used only when it is empty.
std::string resolveAccountDefaultSchema(clifetch::APIClient& client, std::string_view acId) {
  auto text = client.Do("GET", accountPath(acId), "");
  if (!text) return "";
  auto decoded = unwrapJSON(*text);
  if (!decoded) return "";
  const json::Value& auth = payloadOf(*decoded)["authConfig"];
  const std::string& schema = auth["schema"].AsString();
  return schema.empty() ? auth["database"].AsString() : schema;
}

// Returns the reason for a refusal, for use in a message, or an empty string if none of the listed
// forms occurs. The whole name is searched for comment markers first, so a'--b is reported for --
// and not for the quote. A single dash, as in my-table, is no marker.
std::string unsafeSQLNameReason(std::string_view name) {
  for (std::string_view marker : {"--", "/*", "*/"})
    if (name.find(marker) != std::string_view::npos) return base::Format("注释符 %s", marker);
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
    // Covers the ASCII control characters below 0x20, DEL (0x7F) and the range up to 0x9F; a tab
    // or line break in a name lands here.
    if (d.rune < 0x20 || (d.rune >= 0x7F && d.rune <= 0x9F)) return "控制字符";
    i += d.size;
  }
  return "";
}

// Comments are an extra, so no failure here stops the column listing. An absent result means none
// were fetched, an empty map that the query worked but gave no text comments; runAccountColumns
// uses the difference in raw mode.
std::optional<std::map<std::string, std::string>> fetchColumnComments(Env& env, clifetch::APIClient& client,
                                                                      std::string_view acId,
                                                                      std::string_view table,
                                                                      std::string_view schema) {
  // The comment query travels as SQL text built from the names; a name that
  // could change the statement is never sent.
  const std::pair<std::string_view, std::string_view> names[] = {{"表名", table}, {"Schema", schema}};
  // Both names are checked, since both go into the SELECT text below. The first one refused ends
  // the function with a warning, before the comment request.
  for (const auto& [label, name] : names) {
    if (std::string why = unsafeSQLNameReason(name); !why.empty()) {
      base::Error e = base::Errorf("%s %q 含有可能改变 SQL 语句的字符（%s），未发送列注释请求", label, name, why);
      printLine(env.err, base::Format("⚠ 获取列注释失败（不影响列信息展示）: %v", e));
      return std::nullopt;
    }
  }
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
  auto decoded = unwrapJSON(*text);
  if (!decoded) return std::nullopt;
  std::map<std::string, std::string> comments;
  // Keys must be column names, as the later lookups use columnName. Values that are not strings
  // are dropped, so such a column ends up with a blank comment.
  for (const auto& [key, value] : payloadOf(*decoded).AsObject())
    if (value.IsString()) comments[key] = value.AsString();
  return comments;
}

// Edits the array in place. Each object gets a "comment" member, blank when the map has no entry,
// so readers of the raw output find the key on every column object. An existing value is
// overwritten.
void mergeCommentsIntoColumns(json::Array& columns, const std::map<std::string, std::string>& comments) {
  for (json::Value& c : columns) {
    if (!c.IsObject()) continue;
    auto it = comments.find(columnName(c));
    c.MutObject()["comment"] = it == comments.end() ? std::string() : it->second;
  }
}

base::Result<void> runAccountColumns(Env& env, std::string_view acId, const accountColumnsOptions& opt) {
  if (opt.table.empty()) return base::Fail(base::NewError("必须指定 --table 参数"));
  auto client = env.client();
  if (!client) return base::Fail(client.error());

  // The schema is settled in three steps: the flag, the account's own setting, then "public". The
  // lookup costs one more request and happens only when the flag is empty. The last fallback is
  // announced, since it may not be the schema that holds the table.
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

  // Fetched only after the column request has succeeded, and with the same resolved schema. Stays
  // empty without the flag as well as after a failure.
  std::optional<std::map<std::string, std::string>> comments;
  if (opt.withComment) comments = fetchColumnComments(env, **client, acId, opt.table, schema);

  // Raw output is the untouched answer unless comments were fetched; then just the column array
  // with the comments merged in is printed, without the surrounding object. If no column array is
  // found, the untouched answer is printed after all.
  if (env.flags.raw) {
    if (comments) {
      if (auto decoded = unwrapJSON(*text)) {
        if (json::Array* cols = findColumns(*decoded)) {
          mergeCommentsIntoColumns(*cols, *comments);
          printLine(env.out, prettyJSON(*cols));
          return {};
        }
      }
    }
    printLine(env.out, *text);
    return {};
  }

  auto decoded = decodeForView(env, *text, false);
  if (!decoded) return {};
  json::Array* cols = findColumns(*decoded);
  if (!cols) {
    printLine(env.out, prettyJSON(payloadOf(*decoded)));
    return {};
  }
  tabularData t;
  t.Title = base::Format("列信息: %s (acId: %s)", opt.table, acId);
  t.Headers = {"列名", "类型"};
  // The header depends on the flag, not on the fetch, so after a failed fetch the column is still
  // there with blank cells. The row code below must test the same condition to keep equal widths.
  if (opt.withComment) t.Headers.push_back("注释");
  for (const json::Value& c : *cols) {
    if (!c.IsObject()) continue;
    std::vector<std::string> row = {columnName(c), columnType(c)};
    if (opt.withComment) {
      std::string comment;
      if (comments)
        if (auto it = comments->find(row[0]); it != comments->end()) comment = it->second;
      row.push_back(std::move(comment));
    }
    t.Rows.push_back(std::move(row));
  }
  t.Footer = base::Format("共 %d 列", t.Rows.size());
  env.out << renderTable(t, env.flags.format);
  return {};
}

// ===========================================================================
// account preview <acId> --table T | --sql Q

namespace {

bool isFileReference(const json::Value& data) {
  return data["type"].AsString() == "fileName" && isNonEmptyString(data["value"]);
}

std::string previewCell(const json::Value& v) {
  std::string text = json::DefaultText(v);
  return text == "<nil>" ? std::string() : text;
}

// Polls the preview task with its own loop: 30 reads, 2 seconds apart, the
// first one 2 seconds after the submission. Gives the finished task record.
base::Result<json::Value> waitForPreviewTask(Env& env, clifetch::APIClient& client, const std::string& taskId) {
  const std::string path = "/api/task/" + taskId;
  // Each pass sleeps first, so even a task that is done at once takes 2 seconds. A failed read
  // uses up an attempt, and time spent in the requests comes on top of the 60 seconds of sleep.
  for (int attempt = 0; attempt < kPreviewAttempts; ++attempt) {
    env.clock.Sleep(kPreviewInterval);
    auto text = client.Do("GET", path, "");
    if (!text) {
      // Other failed reads may pass; a refused login will not.
      if (pollutil::IsAuthError(text.error())) return base::Fail(text.error());
      continue;
    }
    auto decoded = unwrapJSON(*text);
    // An undecodable answer becomes an empty object, which matches none of the final states, so
    // the loop goes on as for a running task.
    json::Value task = decoded ? payloadOf(*decoded) : json::Value(json::Object{});
    const std::string status = task["status"].AsString();
    if (env.flags.verbose) printLine(env.err, base::Format("  任务状态: %s", status));
    // Only FINISHED, FAILED and CANCELED end the loop; any other status, known or not, means
    // another wait.
    if (status == "FINISHED") return task;
    if (status == "FAILED" || status == "CANCELED") {
      std::string msg = task["result"]["error"].AsString();
      if (msg.empty()) msg = task["errorMessage"].AsString();
      if (status == "FAILED") return base::Fail(base::Errorf("预览任务失败: %s", msg));
      // A cancelled task never finishes; waiting on would end in the time-out.
      return base::Fail(base::Errorf("预览任务失败: %s",
                                     msg.empty() ? std::string("任务已取消") : base::Format("任务已取消: %s", msg)));
    }
  }
  // Reached after 30 attempts without a final state. Nothing cancels the task here; only the
  // waiting ends.
  return base::Fail(base::NewError("预览任务超时（60秒），请稍后重试"));
}

void showPreview(Env& env, const json::Value& data, std::string_view label) {
  if (env.flags.raw) {
    printLine(env.out, prettyJSON(data));
    return;
  }
  renderAccountPreview(env, data, label);
}

}  // namespace

void renderAccountPreview(Env& env, const json::Value& data, std::string_view label) {
  // Columns and rows are both optional, but one must be there for a table. Rows come from the
  // first of the three keys that holds an array, even an empty one.
  const json::Array* columns = arrayMember(data, "columns");
  const json::Array* rows = nullptr;
  for (std::string_view key : {"preview", "rows", "data"})
    if ((rows = arrayMember(data, key))) break;
  if (!columns && !rows) {
    printLine(env.out, prettyJSON(data));
    return;
  }

  tabularData t;
  t.Title = base::Format("表预览: %s", label);
  if (columns) {
    for (const json::Value& c : *columns) {
      if (c.IsObject())
        t.Headers.push_back(columnName(c));
      else if (c.IsString())
        t.Headers.push_back(c.AsString());
    }
  }
  if (rows) {
    for (const json::Value& r : *rows) {
      std::vector<std::string> cells;
      // Object rows follow the header order: a missing or null member becomes blank, and members
      // without a header are not shown. With headers id and name, {"name": "x"} gives a blank cell
      // and then x.
      if (r.IsObject()) {
        for (const std::string& h : t.Headers) {
          const json::Value* v = r.Find(h);
          cells.push_back(v && !v->IsNull() ? json::DefaultText(*v) : std::string());
        }
      } else if (r.IsArray()) {
        // Array rows carry no names, so their cells match the headers by position alone.
        for (const json::Value& v : r.AsArray()) cells.push_back(previewCell(v));
      } else {
        continue;
      }
      t.Rows.push_back(std::move(cells));
    }
  }
  t.Footer = base::Format("共 %d 行, %d 列", t.Rows.size(), t.Headers.size());
  // Exactly 30 rows may be a full answer or a cut one, and the data alone does not tell which, so
  // the note only says that rows may be missing. 29 rows give no note.
  if (t.Rows.size() == kPreviewRowLimit)
    t.Footer += "\n⚠ 服务端 preview 默认最多返回 30 行，结果可能被截断。如需更多数据请使用 --sql 并在查询中自行分页。";
  env.out << renderTable(t, env.flags.format);
}

base::Result<void> runAccountPreview(Env& env, std::string_view acId, const accountPreviewOptions& opt) {
  // At least one source is needed; when both are given, the SQL wins and the table name is
  // ignored, even in the title.
  if (opt.table.empty() && opt.sql.empty())
    return base::Fail(base::NewError("必须通过 --table 或 --sql 指定查询内容"));
  auto client = env.client();
  if (!client) return base::Fail(client.error());
  clifetch::APIClient& c = **client;

  const bool bySQL = !opt.sql.empty();
  const std::string label = bySQL ? std::string("SQL 查询结果") : opt.table;
  json::Object tableQuery = bySQL ? json::Object{{"queryType", "query"}, {"query", opt.sql}}
                                  : json::Object{{"queryType", "table"}, {"table", opt.table}};
  json::Object body{{"acId", acId}, {"tableQuery", std::move(tableQuery)}, {"parameters", json::Array{}}};

  printLine(env.err, "正在提交预览任务...");
  auto text = c.Do("POST", accountPath(acId) + "/preview-table-data-async", json::WriteCompact(body));
  if (!text) return base::Fail(base::Errorf("提交预览任务失败: %w", text.error()));
  auto decoded = unwrapJSON(*text);
  if (!decoded) {
    printLine(env.out, *text);
    return {};
  }
  const json::Value& payload = payloadOf(*decoded);
  // Without a task id the answer is taken as the preview itself and shown at once.
  if (!isNonEmptyString(payload["taskId"])) {
    showPreview(env, payload, label);
    return {};
  }

  // The id comes from the answer and becomes part of the URL path in the polling loop, so its form
  // is checked before it is used there.
  const std::string taskId = payload["taskId"].AsString();
  if (auto ok = validateURLPathID("taskId", taskId); !ok) return base::Fail(ok.error());
  printLine(env.err, "任务已提交，等待结果...");
  auto task = waitForPreviewTask(env, c, taskId);
  if (!task) return base::Fail(task.error());

  // data stays empty unless result.response is an object. The final call then shows the whole task
  // record, so a finished task with an unexpected shape still prints something.
  std::optional<json::Value> data;
  const json::Value& result = (*task)["result"];
  if (result.IsObject() && result["response"].IsObject()) data = result["response"];
  if (data && isFileReference(*data)) {
    json::Object fileBody{{"fileName", (*data)["value"]}, {"taskId", taskId}};
    auto file = c.Do("POST", "/api/account/readPreviewFile", json::WriteCompact(fileBody));
    if (!file) return base::Fail(base::Errorf("读取预览结果失败: %w", file.error()));
    // Here raw means the file's text as received, unlike showPreview, which formats the JSON
    // again.
    if (env.flags.raw) {
      printLine(env.out, *file);
      return {};
    }
    // Cleared first so that an undecodable file falls back to the task record instead of showing
    // the file reference as if it were the preview.
    data.reset();
    if (auto fileDecoded = unwrapJSON(*file)) data = payloadOf(*fileDecoded);
  }
  showPreview(env, data ? *data : *task, label);
  return {};
}

// ===========================================================================
// account test <cnId>, account create <cnId>

std::string encodeBase64(std::string_view bytes) {
  // Base64 writes 4 characters for every started group of 3 bytes: 5 bytes need 4 * ((5 + 2) / 3)
  // = 8. EVP_EncodeBlock also writes a closing zero byte, which lands on the string's own
  // terminator, so no extra room is reserved.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
  return out;
}

base::Result<json::Value> buildDBConfigFromFlags(const connectionFlags& f) {
  // A non-empty --config replaces the shortcut flags completely: host, password and the others are
  // not merged in, not even to fill gaps.
  if (!f.config.empty()) {
    auto v = decodeObjectText(f.config);
    // decodeObjectText lets null through, but a connection must be an object. Turning it into an
    // error here gives it the same prefixed message as bad JSON.
    if (v && v->IsNull()) v = base::Fail(base::NewError("cannot unmarshal null into object"));
    if (!v) return base::Fail(base::Errorf("解析配置 JSON 失败: %w", v.error()));
    return std::move(*v);
  }
  if (f.host.empty()) return base::Fail(base::NewError("必须通过 --host 或 --config 提供连接信息"));
  json::Object conn{{"connectionType", "DATABASE"}, {"host", f.host}};
  // Values are sent as the strings typed, so port 5432 travels as "5432". Empty ones are left out,
  // so an omitted flag and one set to an empty text give the same request.
  const std::pair<const char*, const std::string*> members[] = {
      {"port", &f.port},         {"database", &f.database}, {"user", &f.user},
      {"password", &f.password}, {"schema", &f.schema},     {"name", &f.name}};
  for (const auto& [key, value] : members)
    if (!value->empty()) conn[key] = *value;
  return json::Value(std::move(conn));
}

// Splits a flat connection: name and uId stay at the top, everything else goes under authConfig,
// and a non-empty text password is Base64 encoded. {"host": "h", "password": "abc", "name": "n"}
// becomes {"name": "n", "authConfig": {"host": "h", "password": "YWJj"}}.
json::Value wrapAuthConfig(const json::Value& connection) {
  const json::Object& conn = connection.AsObject();
  // A connection that already has authConfig is passed on unchanged, so a password inside it is
  // not encoded here.
  if (conn.contains("authConfig")) return connection;
  json::Object body;
  json::Object auth;
  for (const auto& [key, value] : conn) {
    if (key == "name" || key == "uId") {
      body[key] = value;
    } else if (key == "password" && isNonEmptyString(value)) {
      auth[key] = encodeBase64(value.AsString());
    } else {
      auth[key] = value;
    }
  }
  body["authConfig"] = std::move(auth);
  return json::Value(std::move(body));
}

base::Result<void> runAccountTest(Env& env, std::string_view cnId, const connectionFlags& flags) {
  // Local input is checked before the client is made, so bad flags or JSON cause no request.
  auto conn = buildDBConfigFromFlags(flags);
  if (!conn) return base::Fail(conn.error());
  auto client = env.client();
  if (!client) return base::Fail(client.error());
  auto text = (*client)->Do("POST", base::Format("/api/connector/%s/account/validate", cnId),
                            json::WriteCompact(wrapAuthConfig(*conn)));
  if (!text) return base::Fail(base::Errorf("测试连接失败: %w", text.error()));
  auto decoded = decodeForView(env, *text, env.flags.raw);
  if (!decoded) return {};
  // Every successful answer is a passed test; its content is not judged.
  printLine(env.out, "✓ 连接测试成功");
  if (env.flags.verbose && !decoded->IsNull()) printLine(env.out, prettyJSON(payloadOf(*decoded)));
  return {};
}

base::Result<void> runAccountCreate(Env& env, std::string_view cnId, const connectionFlags& flags) {
  auto conn = buildDBConfigFromFlags(flags);
  if (!conn) return base::Fail(conn.error());
  auto client = env.client();
  if (!client) return base::Fail(client.error());
  auto text = (*client)->Do("POST", base::Format("/api/connector/%s/account", cnId),
                            json::WriteCompact(wrapAuthConfig(*conn)));
  if (!text) return base::Fail(base::Errorf("创建账号失败: %w", text.error()));
  auto decoded = decodeForView(env, *text, env.flags.raw);
  if (!decoded) return {};
  const json::Value& payload = payloadOf(*decoded);
  // The short confirmation needs the new account's id; without one the whole payload is printed,
  // so the user still sees what the server answered.
  if (isNonEmptyString(payload["acId"])) {
    printLine(env.out, base::Format("✓ 创建成功: %s (acId: %s)", payload["name"].AsString(),
                                    payload["acId"].AsString()));
    return {};
  }
  printLine(env.out, "✓ 创建成功");
  printLine(env.out, prettyJSON(payload));
  return {};
}

// ===========================================================================
// account refresh, rename, delete

base::Result<void> runAccountRefresh(Env& env, std::string_view acId) {
  auto client = env.client();
  if (!client) return base::Fail(client.error());
  auto text = (*client)->Do("POST", accountPath(acId) + "/refresh", "");
  if (!text) return base::Fail(base::Errorf("刷新账号失败: %w", text.error()));
  if (env.flags.raw)
    printLine(env.out, *text);
  else
    printLine(env.out, base::Format("✓ 账号 %s 元数据刷新成功", acId));
  return {};
}

// The limit applies after trimming, so outer spaces cost nothing, and is counted with utf16Units:
// a character above U+FFFF uses two of the allowed units. The trimmed text is what gets sent and
// later compared with the name read back.
base::Result<std::string> normalizeAccountName(std::string_view name) {
  std::string trimmed(base::TrimSpace(name));
  if (trimmed.empty()) return base::Fail(base::NewError("必须通过 --name 指定非空的新名称"));
  if (utf16Units(trimmed) > static_cast<std::size_t>(kMaxAccountNameUnits))
    return base::Fail(base::Errorf("账号名称不能超过 %d 个字符", kMaxAccountNameUnits));
  return trimmed;
}

// Stricter than the read-only views: an undecodable or null answer is an error, because the rename
// has to compare real fields. The payload is returned by value, since decoded ends with the
// function.
base::Result<json::Value> getAccountForRename(clifetch::APIClient& client, std::string_view path) {
  auto text = client.Do("GET", path, "");
  if (!text) return base::Fail(text.error());
  auto decoded = unwrapJSON(*text);
  if (!decoded) return base::Fail(base::Errorf("账号详情不是合法 JSON: %w", decoded.error()));
  if (decoded->IsNull()) return base::Fail(base::NewError("账号详情响应为空"));
  return payloadOf(*decoded);
}

// Runs as read, write, read again. The first read confirms the id and gives the old name; the
// second decides success, so the content of the write's answer is not examined.
base::Result<accountRenameResult> renameAccountWithClient(clifetch::APIClient& client, std::string_view acId,
                                                          std::string_view newName) {
  const std::string path = accountPath(acId);
  auto before = getAccountForRename(client, path);
  if (!before) return base::Fail(base::Errorf("重命名前确认账号失败: %w", before.error()));
  const std::string& readId = (*before)["acId"].AsString();
  if (readId.empty()) return base::Fail(base::NewError("重命名前确认账号失败: 账号详情缺少 acId"));
  if (readId != acId)
    return base::Fail(base::Errorf("重命名前确认账号失败: 回读 acId 为 %q，期望 %q", readId, acId));
  const std::string oldName = (*before)["name"].AsString();
  if (oldName.empty()) return base::Fail(base::NewError("重命名前确认账号失败: 账号详情缺少 name"));
  // Renaming to the current name sends no write and reports changed as false, which the caller
  // turns into a different message.
  if (oldName == newName) return accountRenameResult{oldName, false};

  json::Object body{{"name", newName}};
  auto written = client.Do("POST", base::Format("/api/oriput/account/%s", acId), json::WriteCompact(body));
  if (!written) return base::Fail(base::Errorf("重命名账号失败: %w", written.error()));

  // From here on the write has been accepted, so each error says the request was already
  // submitted: a failure now does not mean the old name is still in place.
  auto after = getAccountForRename(client, path);
  if (!after) return base::Fail(base::Errorf("账号改名请求已提交，但回读确认失败: %w", after.error()));
  const std::string& backId = (*after)["acId"].AsString();
  if (backId.empty()) return base::Fail(base::NewError("账号改名请求已提交，但回读账号详情缺少 acId"));
  if (backId != acId)
    return base::Fail(base::Errorf("账号改名请求已提交，但回读 acId 为 %q，期望保持 %q", backId, acId));
  const std::string& backName = (*after)["name"].AsString();
  if (backName != newName)
    return base::Fail(base::Errorf("账号改名请求已提交，但回读名称为 %q，期望 %q", backName, newName));
  return accountRenameResult{oldName, true};
}

base::Result<void> runAccountRename(Env& env, std::string_view acId, std::string_view newName) {
  auto name = normalizeAccountName(newName);
  if (!name) return base::Fail(name.error());
  auto client = env.client();
  if (!client) return base::Fail(client.error());
  auto renamed = renameAccountWithClient(**client, acId, *name);
  if (!renamed) return base::Fail(renamed.error());
  if (renamed->changed)
    printLine(env.out, base::Format("✓ 账号 %s 已从 %q 重命名为 %q（acId 保持不变）", acId, renamed->oldName, *name));
  else
    printLine(env.out, base::Format("✓ 账号 %s 名称已经是 %q，无需修改", acId, *name));
  return {};
}

base::Result<void> runAccountDelete(Env& env, std::string_view acId, bool yes) {
  // Without --yes the run ends with an error before a client exists, so nothing is sent. There is
  // no prompt to answer.
  if (!yes) {
    printLine(env.err, base::Format("警告: 即将删除账号 %s，此操作不可逆。使用 --yes 确认。", acId));
    return base::Fail(base::NewError("操作已取消"));
  }
  auto client = env.client();
  if (!client) return base::Fail(client.error());
  auto text = (*client)->Do("POST", base::Format("/api/oridel/account/%s", acId), "");
  if (!text) return base::Fail(base::Errorf("删除账号失败: %w", text.error()));
  printLine(env.out, base::Format("✓ 账号 %s 已删除", acId));
  return {};
}

// ===========================================================================
// Command records and the registration step.

namespace {

std::unique_ptr<cli::Command> newAccountListCmd(Program& p) {
  auto cmd = newCommand("list [keyword]", "列出数据连接账号", "列出数据连接账号，可选按关键字（名称或连接器）搜索。");
  cmd->runE = p.Handler([](Env& env, cli::Command&, const cli::Args& args) {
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
  // The flag value is read when the handler runs, after parsing; reading it here would see only
  // its state at registration.
  cmd->runE = p.Handler([vars](Env& env, cli::Command&, const cli::Args& args) {
    return runAccountTables(env, firstArg(args), vars->tablesSchema);
  });
  return cmd;
}

std::unique_ptr<cli::Command> newAccountColumnsCmd(Program& p, const Vars& vars) {
  auto cmd = newCommand("columns <ac_id>", "获取指定表的列信息");
  cmd->Flags().String("table", "", "", "指定表名（必填）", &vars->columnsTable);
  cmd->Flags().String("schema", "", "", "指定 Schema（缺省时取账号配置的 schema/database）", &vars->columnsSchema);
  cmd->Flags().Bool("with-comment", "", false, "额外获取源库列注释（需要额外 API 调用）", &vars->columnsWithComment);
  cmd->runE = p.Handler([vars](Env& env, cli::Command&, const cli::Args& args) {
    // The braces fill the options in field order. Table and schema are both strings, so swapping
    // them would still compile and query the wrong names.
    return runAccountColumns(env, firstArg(args),
                             {vars->columnsTable, vars->columnsSchema, vars->columnsWithComment});
  });
  return cmd;
}

// The eight connection flags; test and create bind the same variables.
void addConnectionFlags(cli::Command& cmd, connectionFlags& f) {
  cli::FlagSet& flags = cmd.Flags();
  // --config is the one flag here without a bound variable; connectionFlagsOf reads it by name
  // from the command that runs.
  flags.String("config", "", "", "连接配置 JSON（与快捷参数二选一）");
  flags.String("host", "", "", "数据库主机地址", &f.host);
  flags.String("port", "", "", "数据库端口", &f.port);
  flags.String("database", "", "", "数据库名称", &f.database);
  flags.String("user", "", "", "用户名", &f.user);
  flags.String("password", "", "", "密码", &f.password);
  flags.String("schema", "", "", "Schema 名称", &f.schema);
  flags.String("name", "", "", "账号显示名称（仅 create 时使用）", &f.name);
}

connectionFlags connectionFlagsOf(const cli::Command& cmd, const connectionFlags& bound) {
  connectionFlags f = bound;
  f.config = cmd.GetString("config");
  return f;
}

std::unique_ptr<cli::Command> newAccountTestCmd(Program& p, const Vars& vars) {
  auto cmd = newCommand(
      "test <cn_id> [--host <host> --port <port> --database <db> --user <user> --password <pwd>] | [--config <json>]",
      "测试数据连接",
      "测试数据连接是否可用。\n"
      "\n"
      "连接信息有两种提供方式（二选一）：\n"
      "  1. 快捷参数：--host、--port、--database、--user、--password、--schema\n"
      "  2. 完整 JSON：--config '{\"host\": \"...\", \"port\": ..., ...}'\n"
      "\n"
      "示例:\n"
      "  # 测试 PostgreSQL 连接\n"
      "  vexods account test postgresql --host 127.0.0.1 --port 5432 --database mydb --user postgres "
      "--password '<your-password>'\n"
      "\n"
      "  # 用 JSON 测试 MySQL 连接\n"
      "  vexods account test mysql --config '{\"connectionType\":\"DATABASE\",\"host\":\"127.0.0.1\",\"port\":3306,"
      "\"database\":\"mydb\",\"user\":\"root\",\"password\":\"<your-password>\"}'");
  addConnectionFlags(*cmd, vars->conn);
  cmd->runE = p.Handler([vars](Env& env, cli::Command& c, const cli::Args& args) {
    return runAccountTest(env, firstArg(args), connectionFlagsOf(c, vars->conn));
  });
  return cmd;
}

std::unique_ptr<cli::Command> newAccountCreateCmd(Program& p, const Vars& vars) {
  auto cmd = newCommand(
      "create <cn_id> [--host <host> --port <port> --database <db> --user <user> --password <pwd> --name <name>] | "
      "[--config <json>]",
      "创建新的数据连接账号",
      "创建数据连接账号。建议先用 account test 确认连接可用。\n"
      "\n"
      "连接信息有两种提供方式（二选一）：\n"
      "  1. 快捷参数：--host、--port、--database、--user、--password、--schema、--name\n"
      "  2. 完整 JSON：--config '{\"host\": \"...\", \"port\": ..., ..., \"name\": \"账号名\"}'\n"
      "\n"
      "示例:\n"
      "  # 创建 PostgreSQL 账号\n"
      "  vexods account create postgresql --host 127.0.0.1 --port 5432 --database mydb --user postgres "
      "--password '<your-password>' --name my-pg\n"
      "\n"
      "  # 用 JSON 创建 MySQL 账号\n"
      "  vexods account create mysql --config '{\"connectionType\":\"DATABASE\",\"host\":\"127.0.0.1\",\"port\":3306,"
      "\"database\":\"mydb\",\"user\":\"root\",\"password\":\"<your-password>\",\"name\":\"my-mysql\"}'");
  addConnectionFlags(*cmd, vars->conn);
  cmd->runE = p.Handler([vars](Env& env, cli::Command& c, const cli::Args& args) {
    return runAccountCreate(env, firstArg(args), connectionFlagsOf(c, vars->conn));
  });
  return cmd;
}

std::unique_ptr<cli::Command> newAccountPreviewCmd(Program& p, const Vars& vars) {
  auto cmd = newCommand("preview <ac_id> --table <table_name>", "预览数据库表数据",
                        "预览账号下某张表的数据，返回前若干行数据和字段结构。\n"
                        "预览以服务端异步任务执行，命令会自动轮询任务结果。\n"
                        "用 --table 指定表名，也可以用 --sql 改为预览一条 SQL 查询。\n"
                        "\n"
                        "示例:\n"
                        "  vexods account preview <ac_id> --table users\n"
                        "  vexods account preview <ac_id> --sql \"SELECT * FROM orders LIMIT 10\"");
  cmd->Flags().String("table", "", "", "表名", &vars->previewTable);
  cmd->Flags().String("sql", "", "", "SQL 查询语句（与 --table 二选一）");
  cmd->runE = p.Handler([vars](Env& env, cli::Command& c, const cli::Args& args) {
    return runAccountPreview(env, firstArg(args), {vars->previewTable, c.GetString("sql")});
  });
  return cmd;
}

std::unique_ptr<cli::Command> newAccountRenameCmd(Program& p, const Vars& vars) {
  auto cmd = newCommand("rename <ac_id> --name <new_name>", "重命名数据连接账号",
                        "原地修改数据连接账号的显示名称：acId、连接凭据、权限以及引用该账号的数据集都保持不变。\n"
                        "本命令不会删除或重建账号；服务端无法原地更新时直接返回错误。");
  cmd->Flags().String("name", "", "", "新名称", &vars->renameName);
  cmd->runE = p.Handler([vars](Env& env, cli::Command&, const cli::Args& args) {
    return runAccountRename(env, firstArg(args), vars->renameName);
  });
  return cmd;
}

std::unique_ptr<cli::Command> newAccountRefreshCmd(Program& p) {
  auto cmd = newCommand("refresh <ac_id>", "刷新连接账号的元数据缓存");
  cmd->runE = p.Handler(
      [](Env& env, cli::Command&, const cli::Args& args) { return runAccountRefresh(env, firstArg(args)); });
  return cmd;
}

std::unique_ptr<cli::Command> newAccountDeleteCmd(Program& p) {
  auto cmd = newCommand("delete <ac_id>", "删除数据连接账号",
                        "删除数据连接账号。\n警告: 该账号下的所有数据集都将失去数据连接。");
  cmd->Flags().Bool("yes", "", false, "确认删除");
  // The confirmation is read by name from this command's own flags and needs no field in the
  // shared record.
  cmd->runE = p.Handler([](Env& env, cli::Command& c, const cli::Args& args) {
    return runAccountDelete(env, firstArg(args), c.GetBool("yes"));
  });
  return cmd;
}

}  // namespace

void registerAccountCommands(Program& p) {
  // One record serves all subcommands with bound flags. It must exist before them, because their
  // flags take the addresses of its fields; the handlers hold it once this local pointer is gone.
  auto vars = std::make_shared<accountFlagVars>();
  auto account = newCommand("account", "数据连接账号管理",
                            "管理数据连接账号（Account），支持查看、创建、测试连接、重命名、刷新和删除。");
  account->aliases = {"ac"};
  account->AddCommand(newAccountListCmd(p));
  account->AddCommand(newAccountGetCmd(p));
  account->AddCommand(newAccountSchemasCmd(p));
  account->AddCommand(newAccountTablesCmd(p, vars));
  account->AddCommand(newAccountColumnsCmd(p, vars));
  account->AddCommand(newAccountTestCmd(p, vars));
  account->AddCommand(newAccountCreateCmd(p, vars));
  account->AddCommand(newAccountPreviewCmd(p, vars));
  account->AddCommand(newAccountRenameCmd(p, vars));
  account->AddCommand(newAccountRefreshCmd(p));
  account->AddCommand(newAccountDeleteCmd(p));
  p.root->AddCommand(std::move(account));
}

}  // namespace commands
