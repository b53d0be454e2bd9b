/*
 * Runs the account command handlers against a scripted API client and compares their output, error
 * texts and requests with exact expectations. A typical scenario builds a HandlerEnv, sets its
 * flags, queues answers with Reply or Fail on h.api, calls one handler, then reads h.out, h.err
 * and h.api->calls. Answers for the same method and path are used in the order they were queued,
 * and the last one stays in force, so a single RUNNING reply is enough to drive a waiting loop to
 * its limit. A request that has no queued answer fails. Waiting goes through h.clock, which counts
 * the sleeps, and h.clientsMade shows whether a handler rejected its input before asking for a
 * client.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.h"
#include "cli/command.h"
#include "clifetch/apierror.h"
#include "commands/account/account.h"
#include "commands/root.h"
#include "output/prettyjson.h"
#include "../support/fake_api_client.h"

namespace commands {
namespace {

using testsupport::HandlerEnv;
using testsupport::RecordedCall;
namespace json = base::json;

// EXPECT is used because the ASSERT macros return without a value and so cannot stand in a
// function that returns one. After a bad text the test is marked failed but goes on with a null
// value.
json::Value parse(std::string_view text) {
  auto v = json::Parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : json::Value();
}

// Builds a typed API error, so that code under test can tell it from a plain base::NewError by its
// type and status. The message is stored before SetFullText because the full text is put together
// from e.Message, and the whole object is moved out last.
base::Error apiError(int status, std::string message) {
  clifetch::APIError e;
  e.StatusCode = status;
  e.Message = std::move(message);
  e.SetFullText("CLI fetch 失败 (GET /api/task/t1): " + e.Message);
  return clifetch::MakeAPIError(std::move(e));
}

// ---------------------------------------------------------------------------
// The command tree

TEST(AccountTree, RecordsFlagsAndHelpOrder) {
  auto p = NewProgram();
  cli::Command* account = p->root->Find({"account"});
  ASSERT_NE(account, nullptr);
  EXPECT_EQ(account->aliases, std::vector<std::string>{"ac"});
  // This passes when either half is false: the group may be runnable or have args set, but not
  // both.
  EXPECT_FALSE(account->Runnable() && account->args);

  std::vector<std::string> listed;
  // The comparison below depends on order, so the children are sorted before they are listed.
  account->SortChildren();
  for (cli::Command* c : account->ListedChildren()) listed.push_back(c->Name());
  // These are eleven names in alphabetical order. When twelve are listed, "update" is expected
  // last, which keeps the order because it sorts after "test"; with another count the list stays
  // at eleven and the comparison fails.
  std::vector<std::string> want = {"columns", "create",  "delete", "get",    "list",  "preview",
                                   "refresh", "rename",  "schemas", "tables", "test"};
  // account update is registered by its own step right after this one.
  if (listed.size() == 12) want.push_back("update");
  EXPECT_EQ(listed, want);

  struct FlagCase {
    std::vector<std::string> cmd;
    const char* flag;
    const char* usage;
  };
  const FlagCase flags[] = {
      {{"account", "tables"}, "schema", "指定 Schema（可选）"},
      {{"account", "columns"}, "table", "指定表名（必填）"},
      {{"account", "columns"}, "schema", "指定 Schema（缺省时取账号配置的 schema/database）"},
      {{"account", "columns"}, "with-comment", "额外获取源库列注释（需要额外 API 调用）"},
      {{"account", "test"}, "config", "连接配置 JSON（与快捷参数二选一）"},
      {{"account", "test"}, "name", "账号显示名称（仅 create 时使用）"},
      {{"account", "create"}, "password", "密码"},
      {{"account", "preview"}, "sql", "SQL 查询语句（与 --table 二选一）"},
      {{"account", "rename"}, "name", "新名称"},
      {{"account", "delete"}, "yes", "确认删除"},
  };
  // Both lookups are asserted, since the pointers are dereferenced right after. A failure prints
  // the last word of the command path and the flag, which is enough to find the row.
  for (const FlagCase& f : flags) {
    cli::Command* c = p->root->Find(f.cmd);
    ASSERT_NE(c, nullptr) << f.cmd.back();
    cli::Flag* flag = c->Flags().Lookup(f.flag);
    ASSERT_NE(flag, nullptr) << f.cmd.back() << " --" << f.flag;
    EXPECT_EQ(flag->Usage(), f.usage);
  }
  // The results of Find are used unchecked here because the table above has rows for both commands
  // and would have ended the test had one been missing. Eight is also the number of
  // connectionFlags fields that the body cases further down fill in.
  EXPECT_EQ(p->root->Find({"account", "test"})->Flags().All().size(), 8u);
  EXPECT_EQ(p->root->Find({"account", "create"})->Flags().All().size(), 8u);
}

// Bound flags live with their program: a second program does not see them.
TEST(AccountTree, BoundFlagsBelongToTheirProgram) {
  auto fake = std::make_shared<testsupport::FakeAPIClient>();
  fake->Reply("POST", "/api/account/ac1/get-table-cols", R"({"columns":[]})");
  // Both programs exist before either one runs. If their flags shared storage, the --table value
  // parsed for the first would still be there when the second runs.
  auto a = NewProgram();
  auto b = NewProgram();
  std::ostringstream out, err;
  for (auto* p : {a.get(), b.get()}) {
    p->root->SetOut(&out);
    p->root->SetErr(&err);
    // The lambda holds its own shared_ptr to the fake, and both programs get the same one, so
    // their requests end up in a single call list.
    p->client = [fake] { return base::Result<std::shared_ptr<clifetch::APIClient>>(fake); };
  }
  // The schema is given explicitly, so the handler does not have to read the account for a
  // default; the fake has no answer queued for that read.
  ASSERT_TRUE(ExecuteC(*a, {"ac", "columns", "ac1", "--table", "t", "--schema", "s"}, cli::Platform{}).result);
  EXPECT_EQ(fake->calls.back().body, R"({"rawTables":[{"name":"t","schema":"s"}]})");
  // No --table is passed. A value left over from the first program would let this run continue to
  // the request, where the expected result is the missing-parameter error.
  auto r = ExecuteC(*b, {"account", "columns", "ac1"}, cli::Platform{});
  ASSERT_FALSE(r.result);
  EXPECT_EQ(r.result.error().Text(), "必须指定 --table 参数");
}

// ---------------------------------------------------------------------------
// account list

TEST(AccountList, ArraySourcesFilterAndCells) {
  // The entries differ in what they leave out. a1 has an owner, whose name becomes the creator,
  // and its 12.0 is shown as 12. a2 has an empty owner list, so its uId is shown, and its missing
  // dsCount becomes 0. a3 has neither owner nor uId and gets an empty creator. The plain string at
  // the end gives no row.
  const std::string accounts =
      R"([{"acId":"a1","name":"Sales MySQL","cnId":"postgresql","dsCount":12.0,
           "readableAndOwners":{"ownerUsers":[{"name":"张三"}]},"uId":"u1"},
          {"acId":"a2","name":"报表","cnId":"mysql","readableAndOwners":{"ownerUsers":[]},"uId":"u2"},
          {"acId":"a3","name":"pg","cnId":"postgresql","dsCount":3},
          "not an object"])";
  struct Case {
    const char* name;
    std::string response;
    std::optional<std::string> keyword;
    std::string want;
  };
  const std::string all = "acId,名称,连接器,数据集数,创建者\na1,Sales MySQL,postgresql,12,张三\na2,报表,mysql,0,u2\n"
                          "a3,pg,postgresql,3,\n";
  // The first three rows put the same array in the three places where it is looked for; in the
  // third, "response" is a string and the top-level "accounts" is used. Keyword "MySQL" keeps a1
  // through its name, although its cnId is postgresql, and a2 through its cnId. "äR" lower-cases
  // to "är", which is in "ärger" but not in "arger".
  const Case cases[] = {
      {"payload accounts", R"({"response":{"accounts":)" + accounts + "}}", std::nullopt, all},
      {"top-level response array", R"({"response":)" + accounts + "}", std::nullopt, all},
      {"top-level accounts", R"({"response":"x","accounts":)" + accounts + "}", std::nullopt, all},
      {"keyword in name or cnId, any case", R"({"accounts":)" + accounts + "}", "MySQL",
       "acId,名称,连接器,数据集数,创建者\na1,Sales MySQL,postgresql,12,张三\na2,报表,mysql,0,u2\n"},
      {"keyword matches nothing", R"({"accounts":)" + accounts + "}", "oracle", "acId,名称,连接器,数据集数,创建者\n"},
      {"keyword lower-cased beyond ASCII", R"({"accounts":[{"acId":"x","name":"ÄRGER"},{"acId":"y","name":"arger"}]})",
       "äR", "acId,名称,连接器,数据集数,创建者\nx,ÄRGER,,0,\n"},
  };
  for (const Case& c : cases) {
    // A new environment for each case keeps output and queued answers of one row from reaching the
    // next.
    HandlerEnv h;
    h.env.flags.format = "csv";
    h.api->Reply("GET", "/api/connector/accounts", c.response);
    ASSERT_TRUE(runAccountList(h.env, c.keyword)) << c.name;
    EXPECT_EQ(h.out.str(), c.want) << c.name;
  }
}

// The footer counts rows after filtering: two accounts arrive, "MYSQL" matches the cnId of one,
// and the footer says 1. An empty array gives the no-data text with no footer.
TEST(AccountList, FooterCountsShownRowsAndOtherResponsesPassThrough) {
  {
    HandlerEnv h;
    h.api->Reply("GET", "/api/connector/accounts",
                 R"({"accounts":[{"acId":"a1","name":"x","cnId":"mysql"},{"acId":"a2","name":"y","cnId":"pg"}]})");
    ASSERT_TRUE(runAccountList(h.env, std::string("MYSQL")));
    EXPECT_NE(h.out.str().find("\n共 1 个账号\n"), std::string::npos) << h.out.str();
  }
  {
    HandlerEnv h;
    h.api->Reply("GET", "/api/connector/accounts", R"({"accounts":[]})");
    ASSERT_TRUE(runAccountList(h.env, std::nullopt));
    EXPECT_EQ(h.out.str(), "# 数据连接账号列表\n\n(无数据)\n");
  }
  // Both replies must come out byte for byte with one newline added: the first because --raw
  // bypasses the table, the second because it has no account array to show. Unlike the schema list
  // below, this fallback does not indent the JSON.
  for (bool raw : {false, true}) {
    const char* text = raw ? R"({"accounts":[]})" : R"({"items":[]})";
    HandlerEnv h;
    h.env.flags.raw = raw;
    h.api->Reply("GET", "/api/connector/accounts", text);
    ASSERT_TRUE(runAccountList(h.env, std::nullopt));
    EXPECT_EQ(h.out.str(), std::string(text) + "\n");
  }
  HandlerEnv h;
  h.api->Fail("GET", "/api/connector/accounts", base::NewError("boom"));
  auto r = runAccountList(h.env, std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "获取账号列表失败: boom");
}

// ---------------------------------------------------------------------------
// account schemas, get

TEST(AccountSchemas, RowsOrPayload) {
  {
    // The number 3 among the schemas is skipped and is not counted, so three entries give a footer
    // of 2. "sales" is padded to the six characters of the column, hence the space before its line
    // break.
    HandlerEnv h;
    h.api->Reply("GET", "/api/account/ac1/get-schema-list?onlyCurrentSchema=false",
                 R"({"response":{"schemas":["public",3,"sales"]}})");
    ASSERT_TRUE(runAccountSchemas(h.env, "ac1"));
    EXPECT_EQ(h.out.str(), "# Schema 列表 (acId: ac1)\n\nSchema\n------\npublic\nsales \n\n共 2 个 Schema\n");
  }
  HandlerEnv h;
  h.api->Reply("GET", "/api/account/ac1/get-schema-list?onlyCurrentSchema=false", R"({"response":{"x":"<"}})");
  ASSERT_TRUE(runAccountSchemas(h.env, "ac1"));
  EXPECT_EQ(h.out.str(), "{\n  \"x\": \"\\u003c\"\n}\n");
}

// ---------------------------------------------------------------------------
// account tables and resolveAccountTableList

TEST(AccountTables, SchemaQueryIsEscaped) {
  struct Case {
    const char* schema;
    const char* path;
  };
  // An empty schema leaves out the query string altogether. Otherwise a space becomes "+",
  // reserved characters and the bytes of UTF-8 text are percent-encoded, and "~._-" stay as they
  // are. The fake answers on the exact path, so a wrong escape finds no reply and the handler
  // fails.
  const Case cases[] = {{"", "/api/account/ac1/get-table-list-async"},
                        {"my schema", "/api/account/ac1/get-table-list-async?schema=my+schema"},
                        {"a&b=c/销售~._-", "/api/account/ac1/get-table-list-async?schema=a%26b%3Dc%2F%E9%94%80%E5%94%AE~._-"}};
  for (const Case& c : cases) {
    HandlerEnv h;
    h.env.flags.format = "csv";
    // One reply holds the accepted entry forms: a bare string gives a name with an empty type, and
    // an object may use tableName/tableType or name/type. The number 7 gives no row.
    h.api->Reply("GET", c.path, R"({"tables":["t1",{"tableName":"t2","tableType":"VIEW"},{"name":"t3","type":"TABLE"},7]})");
    ASSERT_TRUE(runAccountTables(h.env, "ac1", c.schema)) << c.schema;
    EXPECT_EQ(h.out.str(), "表名,类型\nt1,\nt2,VIEW\nt3,TABLE\n");
  }
}

// Follows the longest route to a table list: the submission returns a task, the first read finds
// it running, the second finds it finished with a file reference, and the file holds the tables.
// The replies come both with and without the "response" wrapper, and both forms must be accepted.
TEST(AccountTables, TaskAndResultFile) {
  HandlerEnv h;
  h.env.flags.format = "csv";
  h.api->Reply("GET", "/api/account/ac1/get-table-list-async", R"({"response":{"taskId":"t1"}})");
  h.api->Reply("GET", "/api/task/t1", R"({"status":"RUNNING"})");
  h.api->Reply("GET", "/api/task/t1",
               R"({"response":{"status":"FINISHED","result":{"type":"fileName","value":"f.json"}}})");
  h.api->Reply("POST", "/api/account/readPreviewFile", R"({"response":{"tables":["a","b"]}})");
  ASSERT_TRUE(runAccountTables(h.env, "ac1", ""));
  EXPECT_EQ(h.out.str(), "表名,类型\na,\nb,\n");
  EXPECT_EQ(h.err.str(), "异步任务已提交，等待结果...\n");
  // Four calls are the submission, two task reads and the file read. The count is asserted because
  // the next line indexes the last of them.
  ASSERT_EQ(h.api->calls.size(), 4u);
  EXPECT_EQ(h.api->calls[3], (RecordedCall{"POST", "/api/account/readPreviewFile", R"({"fileName":"f.json","taskId":"t1"})"}));
}

TEST(AccountTables, ResolveCases) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> task;  // GET /api/task/t1 replies
    const char* first;
    bool hasTables;
    const char* payload;  // compact
  };
  // The payload is what remains after unwrapping, even where no tables were found. In the second
  // row just the outer "response" is removed, yet the array under the inner one still counts as
  // the table list. A file reference with an empty value causes no file request; the result itself
  // is searched. An empty "tables" array still counts as found, as the last row shows.
  const Case cases[] = {
      {"direct tables", {}, R"({"tables":["x"]})", true, R"({"tables":["x"]})"},
      {"response array", {}, R"({"response":{"response":["x"]}})", true, R"({"response":["x"]})"},
      {"no array", {}, R"({"response":{"other":1}})", false, R"({"other":1})"},
      {"file reference with empty value is searched itself",
       {{"GET", R"({"status":"FINISHED","result":{"type":"fileName","value":"","tables":["y"]}})"}},
       R"({"taskId":"t1"})", true, R"({"tables":["y"],"type":"fileName","value":""})"},
      {"result response object",
       {{"GET", R"({"status":"FINISHED","result":{"response":{"tables":[]}}})"}},
       R"({"taskId":"t1"})", true, R"({"tables":[]})"},
  };
  for (const Case& c : cases) {
    HandlerEnv h;
    for (const auto& [m, text] : c.task) h.api->Reply(m, "/api/task/t1", text);
    auto r = resolveAccountTableList(h.env, *h.api, c.first);
    ASSERT_TRUE(r) << c.name << ": " << r.error().Text();
    EXPECT_EQ(r->tables.has_value(), c.hasTables) << c.name;
    // The compact form writes object keys in sorted order, so type, value, tables in the fourth
    // row's input is expected as tables, type, value.
    EXPECT_EQ(json::WriteCompact(r->payload), c.payload) << c.name;
  }
}

// Goes through the failures in the order the steps can meet them: the submission text, the task's
// own outcome, the wait limit, the file request and the file's contents. Each has its own prefix,
// so a user can tell which step failed.
TEST(AccountTables, ResolveErrors) {
  {
    HandlerEnv h;
    auto r = resolveAccountTableList(h.env, *h.api, "not json");
    ASSERT_FALSE(r);
    // rfind with position 0 finds the prefix at the very start or not at all. The decoder's own
    // words after it are left open, while the original reply must still appear at the end of the
    // message.
    EXPECT_EQ(r.error().Text().rfind("解析表列表响应失败: 解析 JSON 失败: ", 0), 0u) << r.error().Text();
    EXPECT_NE(r.error().Text().find("\n原始响应: not json"), std::string::npos);
  }
  {
    HandlerEnv h;
    h.api->Reply("GET", "/api/task/t1", R"({"status":"FAILED","errorMessage":"bad"})");
    auto r = resolveAccountTableList(h.env, *h.api, R"({"taskId":"t1"})");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Text(), "任务失败: bad");
  }
  {
    HandlerEnv h;
    // The one queued reply repeats for each read, so the task stays running until the limit is
    // reached.
    h.api->Reply("GET", "/api/task/t1", R"({"status":"RUNNING"})");
    auto r = resolveAccountTableList(h.env, *h.api, R"({"taskId":"t1"})");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Text(), "任务超时（60秒），请稍后重试");
  }
  {
    HandlerEnv h;
    h.api->Reply("GET", "/api/task/t1", R"({"status":"FINISHED","result":{"type":"fileName","value":"f"}})");
    h.api->Fail("POST", "/api/account/readPreviewFile", base::NewError("gone"));
    auto r = resolveAccountTableList(h.env, *h.api, R"({"taskId":"t1"})");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Text(), "读取表列表结果失败: gone");
  }
  HandlerEnv h;
  h.api->Reply("GET", "/api/task/t1", R"({"status":"FINISHED","result":{"type":"fileName","value":"f"}})");
  // "[]" is valid JSON, but the file must hold an object, so an array is reported as a decoding
  // failure.
  h.api->Reply("POST", "/api/account/readPreviewFile", "[]");
  auto r = resolveAccountTableList(h.env, *h.api, R"({"taskId":"t1"})");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text().rfind("解析表列表结果失败: 解析 JSON 失败: ", 0), 0u) << r.error().Text();
}

// With --raw the submission reply is the result: the task ID is printed and the task is not
// followed, so there is one call.
TEST(AccountTables, RawPrintsTheSubmission) {
  HandlerEnv h;
  h.env.flags.raw = true;
  h.api->Reply("GET", "/api/account/ac1/get-table-list-async", R"({"taskId":"t1"})");
  ASSERT_TRUE(runAccountTables(h.env, "ac1", ""));
  EXPECT_EQ(h.out.str(), "{\"taskId\":\"t1\"}\n");
  EXPECT_EQ(h.api->calls.size(), 1u);
}

// ---------------------------------------------------------------------------
// account columns

constexpr const char* kColsPath = "/api/account/ac1/get-table-cols";
constexpr const char* kCommentsPath = "/api/account/ac1/table/column/comments";
// For "id" the fdType "INT" is preferred to the type "x"; "nm" uses the alternative keys
// columnName and columnType; the string gives no row. The tests below therefore expect exactly two
// columns from it.
constexpr const char* kCols =
    R"({"response":{"columns":[{"name":"id","fdType":"INT","type":"x"},{"columnName":"nm","columnType":"TEXT"},"skip"]}})";

TEST(AccountColumns, DefaultSchema) {
  struct Case {
    const char* name;
    std::optional<std::string> account;  // GET /api/account/ac1; none: the request fails
    bool verbose;
    const char* schema;
    const char* err;
  };
  // The default is taken from authConfig.schema, then authConfig.database, then "public". The
  // choice taken from the account is reported under verbose alone, as the first two rows show, but
  // the fall-back to "public" warns without it. A failed account read is not an error; it ends in
  // the same fall-back.
  const Case cases[] = {
      {"schema of authConfig", R"({"response":{"authConfig":{"schema":"s1","database":"d"}}})", true, "s1",
       "使用账号默认 schema: s1\n"},
      {"database when schema empty", R"({"authConfig":{"schema":"","database":"sales"}})", false, "sales", ""},
      {"no authConfig", R"({"response":{}})", false, "public",
       "⚠ 无法从账号配置解析默认 schema，回退使用 public；如报错请显式指定 --schema\n"},
      {"failed read", std::nullopt, false, "public",
       "⚠ 无法从账号配置解析默认 schema，回退使用 public；如报错请显式指定 --schema\n"},
  };
  for (const Case& c : cases) {
    HandlerEnv h;
    h.env.flags.verbose = c.verbose;
    // When no reply is queued the account read fails, which is what the last row needs.
    if (c.account) h.api->Reply("GET", "/api/account/ac1", *c.account);
    h.api->Reply("POST", kColsPath, kCols);
    ASSERT_TRUE(runAccountColumns(h.env, "ac1", {"t", "", false})) << c.name;
    EXPECT_EQ(h.err.str(), c.err) << c.name;
    // The account read comes first, so the column request is the last call and its body shows
    // which schema was chosen.
    EXPECT_EQ(h.api->calls.back().body, std::string(R"({"rawTables":[{"name":"t","schema":")") + c.schema + "\"}]}")
        << c.name;
  }
}

// The table name is checked before a client is created, so a missing one costs no request even
// though comments are asked for.
TEST(AccountColumns, TableRequiredBeforeAnyRequest) {
  HandlerEnv h;
  auto r = runAccountColumns(h.env, "ac1", {"", "s", true});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "必须指定 --table 参数");
  EXPECT_EQ(h.clientsMade, 0);
}

TEST(AccountColumns, CommentsTableAndRaw) {
  {  // comments shown in the third column; the query names schema.table
    HandlerEnv h;
    h.env.flags.format = "csv";
    h.api->Reply("POST", kColsPath, kCols);
    // The comment for "nm" is a number, and a comment that is not a string leaves the cell empty.
    h.api->Reply("POST", kCommentsPath, R"({"response":{"id":"主键","nm":5}})");
    ASSERT_TRUE(runAccountColumns(h.env, "ac1", {"orders", "sales", true}));
    EXPECT_EQ(h.out.str(), "列名,类型,注释\nid,INT,主键\nnm,TEXT,\n");
    // A schema was given, so there is no account read: call 0 is the column request and call 1 the
    // comment query.
    EXPECT_EQ(h.api->calls[1].body,
              R"({"tableQuery":{"query":"SELECT * FROM sales.orders","queryType":"table","schema":"sales","table":"orders"}})");
  }
  {  // a failed comment request is a warning; the column stays, empty
    HandlerEnv h;
    h.env.flags.format = "csv";
    h.api->Reply("POST", kColsPath, kCols);
    h.api->Fail("POST", kCommentsPath, base::NewError("denied"));
    ASSERT_TRUE(runAccountColumns(h.env, "ac1", {"orders", "sales", true}));
    EXPECT_EQ(h.out.str(), "列名,类型,注释\nid,INT,\nnm,TEXT,\n");
    EXPECT_EQ(h.err.str(), "⚠ 获取列注释失败（不影响列信息展示）: denied\n");
  }
  {  // --raw without comments: the text as it came
    HandlerEnv h;
    h.env.flags.raw = true;
    h.api->Reply("POST", kColsPath, kCols);
    ASSERT_TRUE(runAccountColumns(h.env, "ac1", {"orders", "sales", false}));
    EXPECT_EQ(h.out.str(), std::string(kCols) + "\n");
  }
  {  // --raw with comments: the merged column array alone
    HandlerEnv h;
    h.env.flags.raw = true;
    // Here both replies lack the usual nesting: the columns are an array directly under "response"
    // and the comments are at the top level. The element 1 gives no row in a table, but the raw
    // array keeps it unchanged, and the comment is added to the object beside it.
    h.api->Reply("POST", kColsPath, R"({"response":[{"name":"id"},1]})");
    h.api->Reply("POST", kCommentsPath, R"({"id":"主键"})");
    ASSERT_TRUE(runAccountColumns(h.env, "ac1", {"orders", "sales", true}));
    EXPECT_EQ(h.out.str(), "[\n  {\n    \"comment\": \"主键\",\n    \"name\": \"id\"\n  },\n  1\n]\n");
  }
  {  // no column array: the payload
    HandlerEnv h;
    h.api->Reply("POST", kColsPath, R"({"response":{"msg":"none"}})");
    ASSERT_TRUE(runAccountColumns(h.env, "ac1", {"orders", "sales", false}));
    EXPECT_EQ(h.out.str(), "{\n  \"msg\": \"none\"\n}\n");
  }
}

// Names that could change the comment query's statement never reach it.
TEST(AccountColumns, UnsafeNamesSkipTheCommentRequest) {
  struct Case {
    const char* table;
    const char* schema;
    const char* why;
  };
  // The first two rows check the whole reason, with the name quoted and its own quotes escaped;
  // the rest check the named character alone. The second name contains both a double quote and a
  // semicolon, and the double quote is the one reported. Names are refused for either the table or
  // the schema.
  const Case cases[] = {
      {"t'x", "s", "表名 \"t'x\" 含有可能改变 SQL 语句的字符（单引号）"},
      {"t", "s\";drop", "Schema \"s\\\";drop\" 含有可能改变 SQL 语句的字符（双引号）"},
      {"t`", "s", "（反引号）"},
      {"t; DROP TABLE x", "s", "（分号）"},
      {"t\n", "s", "（控制字符）"},
      {"t", "s--", "（注释符 --）"},
      {"t/*", "s", "（注释符 /*）"},
      {"t#1", "s", "（注释符 #）"},
  };
  for (const Case& c : cases) {
    HandlerEnv h;
    h.env.flags.format = "csv";
    h.api->Reply("POST", kColsPath, kCols);
    ASSERT_TRUE(runAccountColumns(h.env, "ac1", {c.table, c.schema, true})) << c.table;
    EXPECT_EQ(h.out.str(), "列名,类型,注释\nid,INT,\nnm,TEXT,\n") << c.table;
    EXPECT_EQ(h.err.str().rfind("⚠ 获取列注释失败（不影响列信息展示）: ", 0), 0u) << h.err.str();
    EXPECT_NE(h.err.str().find(c.why), std::string::npos) << h.err.str();
    EXPECT_NE(h.err.str().find("未发送列注释请求\n"), std::string::npos) << h.err.str();
    // The single call is the column request: the columns are still shown, with empty comments, and
    // the refused name costs just the second request.
    EXPECT_EQ(h.api->calls.size(), 1u) << c.table;
  }
  // Spaces, dots, "$" and non-ASCII letters are accepted. A single hyphen passes too, since "--"
  // is what starts a comment.
  for (const char* ok : {"orders", "销售 明细", "a-b.c", "x$y"}) EXPECT_EQ(unsafeSQLNameReason(ok), "") << ok;
}

// ---------------------------------------------------------------------------
// account preview

TEST(AccountPreview, RenderCells) {
  struct Case {
    const char* name;
    const char* data;
    std::string want;  // csv, or the whole output when it is not a table
  };
  // Object rows are read by header name, so a missing or null member gives an empty cell, while a
  // null inside a list is written as <nil>. Array rows go by position and keep extra cells: four
  // values appear under one header. The number 1000000 becomes 1e+06, but 123456 keeps its digits.
  // Entries of the wrong kind, such as the column 5 or the row "skip", are dropped.
  const Case cases[] = {
      {"object rows: missing and null members empty; default text form",
       R"({"columns":[{"name":"a"},{"columnName":"b"},"c",5],"preview":[{"a":1000000,"b":null,"c":[1,null]},{"a":true,"c":{"k":"v"}}]})",
       "a,b,c\n1e+06,,[1 <nil>]\ntrue,,map[k:v]\n"},
      {"array rows: null cells empty, not cut to the headers",
       R"({"columns":["x"],"rows":[[null,0.5,"s",123456],"skip"]})", "x\n,0.5,s,123456\n"},
      {"preview wins over rows and data", R"({"columns":["x"],"preview":[["p"]],"rows":[["r"]]})", "x\np\n"},
      {"data array", R"({"columns":["x"],"data":[["d"]]})", "x\nd\n"},
      {"columns without rows", R"({"columns":["x"]})", "x\n"},
      {"neither columns nor rows", R"({"other":"<"})", "{\n  \"other\": \"\\u003c\"\n}\n"},
  };
  for (const Case& c : cases) {
    HandlerEnv h;
    h.env.flags.format = "csv";
    renderAccountPreview(h.env, parse(c.data), "t");
    EXPECT_EQ(h.out.str(), c.want) << c.name;
  }
}

TEST(AccountPreview, TruncationWarningAtExactlyThirtyRows) {
  // The warning depends on the count being equal to 30, not on reaching it: 31 rows must not give
  // it either.
  for (int n : {29, 30, 31}) {
    std::string rows;
    // The comma goes before each row except the first, so two rows would read "[0],[1]".
    for (int i = 0; i < n; ++i) rows += std::string(i ? "," : "") + "[" + std::to_string(i) + "]";
    HandlerEnv h;
    renderAccountPreview(h.env, parse(R"({"columns":["n"],"preview":[)" + rows + "]}"), "users");
    const std::string out = h.out.str();
    EXPECT_EQ(out.rfind("# 表预览: users\n\n", 0), 0u);
    std::string footer = "\n共 " + std::to_string(n) + " 行, 1 列\n";
    if (n == 30)
      footer = "\n共 30 行, 1 列\n⚠ 服务端 preview 默认最多返回 30 行，结果可能被截断。如需更多数据请使用 --sql 并在查询中自行分页。\n";
    // Without this check a shorter output would make the subtraction wrap around, and substr would
    // throw instead of the test failing with a message.
    ASSERT_GE(out.size(), footer.size());
    // The end of the output is compared, so for 29 and 31 nothing may follow the count line, which
    // also proves that the warning is absent.
    EXPECT_EQ(out.substr(out.size() - footer.size()), footer) << n;
  }
}

constexpr const char* kSubmitPath = "/api/account/ac1/preview-table-data-async";

TEST(AccountPreview, RequestBodyAndImmediateAnswer) {
  struct Case {
    accountPreviewOptions opt;
    const char* body;
    const char* title;
  };
  // When both a table and SQL are given, SQL wins: the table name is left out of the body,
  // queryType changes to "query" and the title no longer names the table.
  const Case cases[] = {
      {{"users", ""}, R"({"acId":"ac1","parameters":[],"tableQuery":{"queryType":"table","table":"users"}})",
       "# 表预览: users\n"},
      {{"users", "SELECT 1"}, R"({"acId":"ac1","parameters":[],"tableQuery":{"query":"SELECT 1","queryType":"query"}})",
       "# 表预览: SQL 查询结果\n"},
  };
  for (const Case& c : cases) {
    HandlerEnv h;
    h.api->Reply("POST", kSubmitPath, R"({"response":{"columns":["a"],"preview":[["1"]]}})");
    ASSERT_TRUE(runAccountPreview(h.env, "ac1", c.opt));
    EXPECT_EQ(h.api->calls.size(), 1u);
    EXPECT_EQ(h.api->calls[0].body, c.body);
    EXPECT_EQ(h.out.str().rfind(c.title, 0), 0u) << h.out.str();
    EXPECT_EQ(h.err.str(), "正在提交预览任务...\n");
    // The submission already answered with columns, so it is shown directly, with no wait and no
    // task read.
    EXPECT_EQ(h.clock.Sleeps(), 0);
  }
  HandlerEnv h;
  auto r = runAccountPreview(h.env, "ac1", {"", ""});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "必须通过 --table 或 --sql 指定查询内容");
  EXPECT_EQ(h.clientsMade, 0);
}

TEST(AccountPreview, TaskLoop) {
  struct Case {
    const char* name;
    std::vector<std::optional<std::string>> reads;  // none: a failed read
    int sleeps;
    const char* error;  // empty: success
  };
  // The loop sleeps before each read, so "sleeps" is also the number of reads. Failed and
  // undecodable reads use up a turn but do not end the loop: the first row needs four. FAILED and
  // CANCELED stop it at once. For FAILED, the error inside the result is preferred to
  // errorMessage, and with neither the text ends after the colon.
  const Case cases[] = {
      {"finished after a failed and an undecodable read",
       {std::nullopt, "oops", R"({"status":"RUNNING"})",
        R"({"response":{"status":"FINISHED","result":{"response":{"columns":["a"],"rows":[]}}}})"},
       4, ""},
      {"failed: the result's error wins",
       {R"({"status":"FAILED","errorMessage":"outer","result":{"error":"inner"}})"}, 1, "预览任务失败: inner"},
      {"failed: errorMessage", {R"({"status":"FAILED","errorMessage":"outer"})"}, 1, "预览任务失败: outer"},
      {"failed without a reason", {R"({"status":"FAILED"})"}, 1, "预览任务失败: "},
      {"cancelled ends at once", {R"({"status":"RUNNING"})", R"({"status":"CANCELED"})"}, 2,
       "预览任务失败: 任务已取消"},
      {"cancelled with a reason", {R"({"status":"CANCELED","errorMessage":"by admin"})"}, 1,
       "预览任务失败: 任务已取消: by admin"},
      {"thirty reads without an end", {R"({"status":"RUNNING"})"}, 30, "预览任务超时（60秒），请稍后重试"},
      {"failed reads are skipped until the limit", {std::nullopt}, 30, "预览任务超时（60秒），请稍后重试"},
  };
  for (const Case& c : cases) {
    HandlerEnv h;
    h.env.flags.verbose = true;
    h.api->Reply("POST", kSubmitPath, R"({"response":{"taskId":"t1"}})");
    // The answers are queued in the order of the reads, and the last one repeats. A row with one
    // RUNNING or one failed read therefore covers all thirty turns.
    for (const auto& read : c.reads) {
      if (read)
        h.api->Reply("GET", "/api/task/t1", *read);
      else
        h.api->Fail("GET", "/api/task/t1", base::NewError("timeout"));
    }
    auto r = runAccountPreview(h.env, "ac1", {"users", ""});
    // Success is turned into an empty text so that one column of the table can describe both
    // outcomes.
    EXPECT_EQ(r ? std::string() : r.error().Text(), c.error) << c.name;
    EXPECT_EQ(h.clock.Sleeps(), c.sleeps) << c.name;
    // Each wait is two seconds: four reads make 8 seconds, and the limit of thirty makes the 60
    // seconds named in the time-out message.
    EXPECT_EQ(h.clock.Slept(), std::chrono::seconds(2 * c.sleeps)) << c.name;
    // The extra call is the submission, so a time-out makes 31 calls in all.
    EXPECT_EQ(h.api->calls.size(), 1u + c.sleeps) << c.name;
    EXPECT_EQ(h.err.str().rfind("正在提交预览任务...\n任务已提交，等待结果...\n", 0), 0u) << c.name;
  }
}

// An authorisation failure cannot be cured by waiting, so unlike the plain read errors above it
// ends the loop after the first read. The typed error must still be found with FindAs, which
// callers need in order to recognise it.
TEST(AccountPreview, AuthorisationFailureEndsTheLoop) {
  HandlerEnv h;
  h.api->Reply("POST", kSubmitPath, R"({"taskId":"t1"})");
  h.api->Fail("GET", "/api/task/t1", apiError(401, "unauthorized"));
  auto r = runAccountPreview(h.env, "ac1", {"users", ""});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().FindAs<clifetch::APIError>());
  EXPECT_EQ(h.clock.Sleeps(), 1);
}

TEST(AccountPreview, ResultFileAndRaw) {
  // The file reference sits one level deeper here than in the table list tests: under "response"
  // inside the task's result.
  const char* finishedFile = R"({"status":"FINISHED","result":{"response":{"type":"fileName","value":"p.json"}}})";
  const char* file = R"({"response":{"columns":["a"],"preview":[["1"]]}})";
  {
    HandlerEnv h;
    h.env.flags.format = "csv";
    h.api->Reply("POST", kSubmitPath, R"({"taskId":"t1"})");
    h.api->Reply("GET", "/api/task/t1", finishedFile);
    h.api->Reply("POST", "/api/account/readPreviewFile", file);
    ASSERT_TRUE(runAccountPreview(h.env, "ac1", {"users", ""}));
    EXPECT_EQ(h.out.str(), "a\n1\n");
    EXPECT_EQ(h.api->calls.back().body, R"({"fileName":"p.json","taskId":"t1"})");
  }
  {  // --raw with a file: the file's text
    HandlerEnv h;
    h.env.flags.raw = true;
    h.api->Reply("POST", kSubmitPath, R"({"taskId":"t1"})");
    // The file is still fetched under --raw, and its text is printed unchanged, including the
    // "response" wrapper that the table output removes.
    h.api->Reply("GET", "/api/task/t1", finishedFile);
    h.api->Reply("POST", "/api/account/readPreviewFile", file);
    ASSERT_TRUE(runAccountPreview(h.env, "ac1", {"users", ""}));
    EXPECT_EQ(h.out.str(), std::string(file) + "\n");
  }
  {  // --raw otherwise: the preview data as indented JSON
    HandlerEnv h;
    h.env.flags.raw = true;
    h.api->Reply("POST", kSubmitPath, R"({"taskId":"t1"})");
    // With no file, --raw prints what is left after the status, result and response levels are
    // removed, so this is re-indented JSON and not the reply as received.
    h.api->Reply("GET", "/api/task/t1", R"({"status":"FINISHED","result":{"response":{"columns":[]}}})");
    ASSERT_TRUE(runAccountPreview(h.env, "ac1", {"users", ""}));
    EXPECT_EQ(h.out.str(), "{\n  \"columns\": []\n}\n");
  }
  {  // an undecodable file: the task record is shown
    HandlerEnv h;
    h.api->Reply("POST", kSubmitPath, R"({"taskId":"t1"})");
    h.api->Reply("GET", "/api/task/t1", finishedFile);
    // A file that arrives but cannot be decoded is not an error: the command succeeds and shows
    // the whole task record. A file request that fails, as in the next block, does end in an
    // error.
    h.api->Reply("POST", "/api/account/readPreviewFile", "garbage");
    ASSERT_TRUE(runAccountPreview(h.env, "ac1", {"users", ""}));
    EXPECT_EQ(h.out.str(), output::prettyJSON(parse(finishedFile)) + "\n");
  }
  {
    HandlerEnv h;
    h.api->Reply("POST", kSubmitPath, R"({"taskId":"t1"})");
    h.api->Reply("GET", "/api/task/t1", finishedFile);
    h.api->Fail("POST", "/api/account/readPreviewFile", base::NewError("gone"));
    auto r = runAccountPreview(h.env, "ac1", {"users", ""});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Text(), "读取预览结果失败: gone");
  }
  {  // an undecodable submission answer is printed as it came
    HandlerEnv h;
    h.api->Reply("POST", kSubmitPath, "busy");
    ASSERT_TRUE(runAccountPreview(h.env, "ac1", {"users", ""}));
    EXPECT_EQ(h.out.str(), "busy\n");
  }
  HandlerEnv h;  // a task ID that cannot stand in a path
  // The ID would become part of the task path, where "../x" could lead to another address. It is
  // rejected before the first read, which leaves the submission as the one call.
  h.api->Reply("POST", kSubmitPath, R"({"taskId":"../x"})");
  auto r = runAccountPreview(h.env, "ac1", {"users", ""});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "taskId 包含非法字符");
  EXPECT_EQ(h.api->calls.size(), 1u);
}

// ---------------------------------------------------------------------------
// account test and create

TEST(AccountConnection, Base64) {
  // The inputs of one to four bytes cover each padding length: "f" needs two signs, "fo" one and
  // "foo" none. The last two rows produce "+" and "/", which fixes the standard alphabet, and the
  // final one is not valid UTF-8, so the input is treated as bytes.
  const std::pair<const char*, const char*> cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"密码", "5a+G56CB"},
      {"\xff\xfe", "//4="}};
  for (const auto& [in, want] : cases) EXPECT_EQ(encodeBase64(in), want) << in;
}

TEST(AccountConnection, BodyFromFlagsOrConfig) {
  struct Case {
    const char* name;
    connectionFlags flags;
    const char* body;  // compact body, or the error text
    bool ok = true;
  };
  // From shortcuts, the connection fields go under authConfig with a connectionType added, and the
  // name stays at the top. From a config, name and uId are lifted out in the same way, but no
  // connectionType is added. A non-empty string password at the config's top level is encoded,
  // "p&" giving "cCY="; a number, an empty string or a nested password is left alone. A config
  // that already has the key authConfig, even with null, is sent as it is, its password included.
  const Case cases[] = {
      {"host alone", {.host = "h"}, R"({"authConfig":{"connectionType":"DATABASE","host":"h"}})"},
      {"every shortcut; port stays a string; name at the top",
       {.host = "h", .port = "5432", .database = "d", .user = "u", .password = "pw", .schema = "s", .name = "x"},
       R"({"authConfig":{"connectionType":"DATABASE","database":"d","host":"h","password":"cHc=","port":"5432","schema":"s","user":"u"},"name":"x"})"},
      {"config wins over the shortcuts",
       {.config = R"({"host":"j","uId":7,"name":null,"password":"p&"})", .host = "h"},
       R"({"authConfig":{"host":"j","password":"cCY="},"name":null,"uId":7})"},
      {"config password not a string or empty: unchanged",
       {.config = R"({"password":123,"x":{"password":"p"}})"}, R"({"authConfig":{"password":123,"x":{"password":"p"}}})"},
      {"config empty password", {.config = R"({"password":""})"}, R"({"authConfig":{"password":""}})"},
      {"config with authConfig is the body", {.config = R"({"authConfig":null,"password":"p","name":"n"})"},
       R"({"authConfig":null,"name":"n","password":"p"})"},
      {"empty config object", {.config = "{}"}, R"({"authConfig":{}})"},
      {"neither", {.port = "1"}, "必须通过 --host 或 --config 提供连接信息", false},
      {"config of blanks", {.config = "  ", .host = "h"}, "解析配置 JSON 失败: ", false},
      {"config array", {.config = "[1]"}, "解析配置 JSON 失败: cannot unmarshal array into object", false},
      {"config null", {.config = "null"}, "解析配置 JSON 失败: cannot unmarshal null into object", false},
  };
  for (const Case& c : cases) {
    auto conn = buildDBConfigFromFlags(c.flags);
    if (!c.ok) {
      ASSERT_FALSE(conn) << c.name;
      // The body column holds an error prefix for these rows, because the decoder's message for
      // blank input is left open. Blanks count as a given config, so the host beside them is not
      // used instead.
      EXPECT_EQ(conn.error().Text().rfind(c.body, 0), 0u) << c.name << ": " << conn.error().Text();
      continue;
    }
    ASSERT_TRUE(conn) << c.name << ": " << conn.error().Text();
    // A copy is taken before wrapping, so that the comparison below would notice wrapAuthConfig
    // moving or encoding fields in its argument.
    const json::Value before = *conn;
    EXPECT_EQ(json::WriteCompact(wrapAuthConfig(*conn)), c.body) << c.name;
    EXPECT_EQ(*conn, before) << c.name;  // the input is not changed
  }
}

TEST(AccountConnection, TestOutput) {
  struct Case {
    const char* name;
    const char* response;
    bool raw, verbose;
    const char* out;
  };
  // A decodable answer prints the success line, and verbose adds the payload unless it is null.
  // With --raw, or when the answer cannot be decoded, its text is printed alone, without the
  // success line.
  const Case cases[] = {
      {"plain", R"({"response":{"ok":true}})", false, false, "✓ 连接测试成功\n"},
      {"verbose shows the payload", R"({"response":{"ok":true}})", false, true, "✓ 连接测试成功\n{\n  \"ok\": true\n}\n"},
      {"verbose on null", "null", false, true, "✓ 连接测试成功\n"},
      {"raw", R"({"response":{"ok":false}})", true, false, "{\"response\":{\"ok\":false}}\n"},
      {"undecodable", "OK", false, false, "OK\n"},
  };
  for (const Case& c : cases) {
    HandlerEnv h;
    h.env.flags.raw = c.raw;
    h.env.flags.verbose = c.verbose;
    h.api->Reply("POST", "/api/connector/mysql/account/validate", c.response);
    ASSERT_TRUE(runAccountTest(h.env, "mysql", {.host = "h", .name = "x"})) << c.name;
    EXPECT_EQ(h.out.str(), c.out) << c.name;
    EXPECT_EQ(h.api->calls[0].body, R"({"authConfig":{"connectionType":"DATABASE","host":"h"},"name":"x"})");
  }
  HandlerEnv h;
  auto r = runAccountTest(h.env, "mysql", {});
  // Missing connection details are found before a client is made. The same environment can
  // therefore be used again below, with its failure queued afterwards.
  ASSERT_FALSE(r);
  EXPECT_EQ(h.clientsMade, 0);
  h.api->Fail("POST", "/api/connector/mysql/account/validate", base::NewError("refused"));
  r = runAccountTest(h.env, "mysql", {.host = "h"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "测试连接失败: refused");
}

TEST(AccountConnection, CreateOutput) {
  struct Case {
    const char* response;
    const char* out;
  };
  // The acId decides the form of the message. With it, a missing name is shown as empty text,
  // which leaves two spaces before the bracket; without it, the payload is printed so the user can
  // still see what was created.
  const Case cases[] = {
      {R"({"response":{"acId":"ac9","name":"my-pg"}})", "✓ 创建成功: my-pg (acId: ac9)\n"},
      {R"({"acId":"ac9"})", "✓ 创建成功:  (acId: ac9)\n"},
      {R"({"response":{"id":"x"}})", "✓ 创建成功\n{\n  \"id\": \"x\"\n}\n"},
  };
  for (const Case& c : cases) {
    HandlerEnv h;
    h.api->Reply("POST", "/api/connector/postgresql/account", c.response);
    ASSERT_TRUE(runAccountCreate(h.env, "postgresql", {.host = "h"}));
    EXPECT_EQ(h.out.str(), c.out);
  }
  HandlerEnv h;
  h.api->Fail("POST", "/api/connector/postgresql/account", base::NewError("dup"));
  auto r = runAccountCreate(h.env, "postgresql", {.host = "h"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "创建账号失败: dup");
}

// ---------------------------------------------------------------------------
// account refresh, rename, delete

TEST(AccountName, Normalize) {
  std::string cjk50, cjk51, astral26;
  for (int i = 0; i < 50; ++i) cjk50 += "报";
  cjk51 = cjk50 + "表";
  // Each of these characters takes two UTF-16 units, so 26 of them make 52 units.
  for (int i = 0; i < 26; ++i) astral26 += "\xF0\x9F\x98\x80";  // U+1F600
  struct Case {
    std::string in;
    std::string want;  // the name, or the error
    bool ok;
  };
  // The limit of 50 counts UTF-16 units. Fifty Chinese characters pass although they take 150
  // bytes, while 26 characters outside the basic plane are refused at 52 units. Trimming covers
  // Unicode spaces but keeps the space inside "a b". The literal in that row is split because the
  // "a" would otherwise be read as another digit of the \xA0 escape.
  const Case cases[] = {
      {"  报表库\t", "报表库", true},
      {"\xC2\xA0" "a b\xE3\x80\x80", "a b", true},  // U+00A0 and U+3000 are trimmed
      {" \t\n", "必须通过 --name 指定非空的新名称", false},
      {cjk50, cjk50, true},
      {cjk51, "账号名称不能超过 50 个字符", false},
      {astral26, "账号名称不能超过 50 个字符", false},
  };
  for (const Case& c : cases) {
    auto r = normalizeAccountName(c.in);
    EXPECT_EQ(r.has_value(), c.ok) << c.in;
    EXPECT_EQ(r ? *r : r.error().Text(), c.want) << c.in;
  }
}

TEST(AccountRename, Steps) {
  struct Case {
    const char* name;
    std::vector<std::string> reads;  // GET /api/account/ac1, in order
    bool writeFails;
    const char* result;  // the error, or "changed"/"unchanged"
    int calls;
  };
  // The call count tells how far a rename got: 1 is the read that confirms the account, 2 adds the
  // write, and 3 adds the read-back that confirms the new name. Errors in the first read say that
  // nothing was sent yet; errors in the third say that the request was already submitted, since
  // the name may have changed by then. Both reads must return the same acId that was asked for.
  const Case cases[] = {
      {"renamed and confirmed",
       {R"({"response":{"acId":"ac1","name":"old"}})", R"({"response":{"acId":"ac1","name":"new"}})"}, false, "changed",
       3},
      {"already named so: one read, no write", {R"({"acId":"ac1","name":"new"})"}, false, "unchanged", 1},
      {"acId of another type counts as missing", {R"({"acId":1,"name":"old"})"}, false,
       "重命名前确认账号失败: 账号详情缺少 acId", 1},
      {"another account", {R"({"acId":"ac2","name":"old"})"}, false,
       "重命名前确认账号失败: 回读 acId 为 \"ac2\"，期望 \"ac1\"", 1},
      {"no name", {R"({"acId":"ac1"})"}, false, "重命名前确认账号失败: 账号详情缺少 name", 1},
      {"not JSON", {"<html>"}, false, "重命名前确认账号失败: 账号详情不是合法 JSON: 解析 JSON 失败: ", 1},
      {"a list is no detail", {"[]"}, false, "重命名前确认账号失败: 账号详情不是合法 JSON: 解析 JSON 失败: ", 1},
      {"null detail", {"null"}, false, "重命名前确认账号失败: 账号详情响应为空", 1},
      {"empty detail passes the read", {"{}"}, false, "重命名前确认账号失败: 账号详情缺少 acId", 1},
      {"write refused", {R"({"acId":"ac1","name":"old"})"}, true, "重命名账号失败: nope", 2},
      {"read-back keeps the old name",
       {R"({"acId":"ac1","name":"old"})", R"({"acId":"ac1","name":"old"})"}, false,
       "账号改名请求已提交，但回读名称为 \"old\"，期望 \"new\"", 3},
      {"read-back without acId", {R"({"acId":"ac1","name":"old"})", R"({"name":"new"})"}, false,
       "账号改名请求已提交，但回读账号详情缺少 acId", 3},
      {"read-back of another account", {R"({"acId":"ac1","name":"old"})", R"({"acId":"x","name":"new"})"}, false,
       "账号改名请求已提交，但回读 acId 为 \"x\"，期望保持 \"ac1\"", 3},
      {"read-back not JSON", {R"({"acId":"ac1","name":"old"})", "oops"}, false,
       "账号改名请求已提交，但回读确认失败: 账号详情不是合法 JSON: 解析 JSON 失败: ", 3},
  };
  for (const Case& c : cases) {
    HandlerEnv h;
    // The first text answers the read before the write and the second, where there is one, the
    // read-back.
    for (const std::string& r : c.reads) h.api->Reply("GET", "/api/account/ac1", r);
    if (c.writeFails)
      h.api->Fail("POST", "/api/oriput/account/ac1", base::NewError("nope"));
    else
      h.api->Reply("POST", "/api/oriput/account/ac1", "{}");
    auto r = renameAccountWithClient(*h.api, "ac1", "new");
    // Three outcomes are folded into one text. It is compared as a prefix because the JSON errors
    // end in the decoder's own words.
    std::string got = r ? (r->changed ? "changed" : "unchanged") : r.error().Text();
    EXPECT_EQ(got.rfind(c.result, 0), 0u) << c.name << ": " << got;
    EXPECT_EQ(h.api->calls.size(), static_cast<std::size_t>(c.calls)) << c.name;
    // Once a second call exists it is the write, and its body must carry the new name and nothing
    // else.
    if (c.calls >= 2) {
      EXPECT_EQ(h.api->calls[1].body, R"({"name":"new"})") << c.name;
    }
  }
}

TEST(AccountRename, Output) {
  {
    HandlerEnv h;
    h.api->Reply("GET", "/api/account/ac1", R"({"acId":"ac1","name":"旧 \"名\""})");
    h.api->Reply("GET", "/api/account/ac1", R"({"acId":"ac1","name":"报表库"})");
    h.api->Reply("POST", "/api/oriput/account/ac1", "{}");
    // The blanks are trimmed before the name is sent, so the read-back has to match the trimmed
    // form. Quotes inside the old name are escaped in the message.
    ASSERT_TRUE(runAccountRename(h.env, "ac1", " 报表库 "));
    EXPECT_EQ(h.out.str(), "✓ 账号 ac1 已从 \"旧 \\\"名\\\"\" 重命名为 \"报表库\"（acId 保持不变）\n");
  }
  {
    HandlerEnv h;
    // Nothing is written when the trimmed name is already in place, so --raw still gives the
    // ordinary notice.
    h.env.flags.raw = true;
    h.api->Reply("GET", "/api/account/ac1", R"({"acId":"ac1","name":"报表库"})");
    ASSERT_TRUE(runAccountRename(h.env, "ac1", "  报表库"));
    EXPECT_EQ(h.out.str(), "✓ 账号 ac1 名称已经是 \"报表库\"，无需修改\n");
  }
  HandlerEnv h;
  ASSERT_FALSE(runAccountRename(h.env, "ac1", "  "));
  EXPECT_EQ(h.clientsMade, 0);
}

TEST(AccountRefreshDelete, OutputAndGate) {
  {
    HandlerEnv h;
    // A refresh counts as done once the request succeeds; the reply is not decoded, and --raw is
    // what makes it visible.
    h.api->Reply("POST", "/api/account/ac1/refresh", "not json");
    ASSERT_TRUE(runAccountRefresh(h.env, "ac1"));
    EXPECT_EQ(h.out.str(), "✓ 账号 ac1 元数据刷新成功\n");
    h.env.flags.raw = true;
    ASSERT_TRUE(runAccountRefresh(h.env, "ac1"));
    // The environment is used twice, so its output builds up: the first run's line comes before
    // the raw reply.
    EXPECT_EQ(h.out.str(), "✓ 账号 ac1 元数据刷新成功\nnot json\n");
    EXPECT_EQ(h.api->calls[0], (RecordedCall{"POST", "/api/account/ac1/refresh", ""}));
  }
  {
    HandlerEnv h;
    // Without the confirmation the command warns, returns an error and makes no client, so nothing
    // can have been deleted.
    auto r = runAccountDelete(h.env, "ac1", false);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Text(), "操作已取消");
    EXPECT_EQ(h.err.str(), "警告: 即将删除账号 ac1，此操作不可逆。使用 --yes 确认。\n");
    EXPECT_EQ(h.clientsMade, 0);
  }
  HandlerEnv h;
  h.api->Reply("POST", "/api/oridel/account/ac1", "whatever");
  ASSERT_TRUE(runAccountDelete(h.env, "ac1", true));
  EXPECT_EQ(h.out.str(), "✓ 账号 ac1 已删除\n");
  // A different account ID gives a different path, so the successful answer queued for ac1 does
  // not reach this call.
  h.api->Fail("POST", "/api/oridel/account/ac2", base::NewError("in use"));
  auto r = runAccountDelete(h.env, "ac2", true);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "删除账号失败: in use");
}

}  // namespace
}  // namespace commands
