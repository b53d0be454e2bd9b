/*
 * Checks the dataset commands at two levels: whole command lines run in-process against a scripted
 * client, and direct calls to the helpers that search, classify fields, build the card table and
 * read the refresh state. Replies are queued before a call and the recorded requests are compared
 * after it, so a test can pin both the exact request line and what is made of the answer. Programs
 * and clients hold state (parsed flags, queued replies, recorded requests), so tests build fresh
 * ones instead of sharing them.
 */
#include <gtest/gtest.h>

#include <deque>
#include <sstream>

#include "base/json.h"
#include "base/strings.h"
#include "cli/platform.h"
#include "clifetch/apierror.h"
#include "commands/dataset/dataset.h"
#include "commands/root.h"
#include "../support/flag_records.h"

namespace commands {
namespace {

using base::json::Value;

// Malformed text is reported with its content and the test then goes on with a default Value.
// ASSERT_TRUE would not compile here, as gtest's fatal assertions need a function that returns
// void.
Value Parse(std::string_view text) {
  auto v = base::json::Parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : Value();
}

// Answers each request with the next scripted result and records the paths.
class ScriptedClient : public clifetch::APIClient {
 public:
  // Taken from the front, one per call to Do, so the queueing order must match the request order.
  // An entry may be a body or an error.
  std::deque<base::Result<std::string>> replies;
  // An entry is the method, a space and the path; a body is added after another space only when it
  // is not empty.
  std::vector<std::string> requests;

  base::Result<std::string> Do(std::string_view method, std::string_view path, std::string_view body) override {
    // Recorded before a reply is looked for, so a request that finds the script empty still shows
    // up in the list.
    requests.push_back(std::string(method) + " " + std::string(path) + (body.empty() ? "" : " " + std::string(body)));
    // Guards front(), which is undefined on an empty deque, and turns an unplanned request into an
    // ordinary error.
    if (replies.empty()) return base::Fail(base::NewError("no reply"));
    auto r = replies.front();
    replies.pop_front();
    return r;
  }
  // No test here uploads, so a multipart call fails at once. It is not added to requests.
  base::Result<std::string> DoMultipart(std::string_view, std::string_view, const clifetch::FormFiles&,
                                        const clifetch::FormFields&) override {
    return base::Fail(base::NewError("unexpected upload"));
  }
};

// The registered program, run in-process against a scripted client.
struct Fixture {
  std::unique_ptr<Program> p = NewProgram();
  // Shared with the factory lambda below, so a test can still read the requests after the command
  // has finished with its client.
  std::shared_ptr<ScriptedClient> client = std::make_shared<ScriptedClient>();
  std::ostringstream out, err;

  Fixture() {
    p->root->SetOut(&out);
    p->root->SetErr(&err);
    // Handlers get their client through this factory. Capturing a copy of the shared_ptr, not the
    // fixture, lets the lambda keep the client alive by itself.
    p->client = [c = client] { return base::Result<std::shared_ptr<clifetch::APIClient>>(c); };
  }
  // The arguments start with the command name; no program name goes in front.
  cli::ExecuteResult Run(cli::Args args) { return ExecuteC(*p, args, cli::Platform{}); }
};

TEST(DatasetGroup, RecordsInAttachmentOrderWithValidators) {
  auto p = NewProgram();
  // Found by alias although use is "dataset", so this also checks that the lookup considers
  // aliases.
  cli::Command* dataset = p->root->FindChild("ds");
  ASSERT_NE(dataset, nullptr);
  EXPECT_EQ(dataset->use, "dataset");
  EXPECT_EQ(dataset->aliases, std::vector<std::string>{"ds"});
  EXPECT_EQ(dataset->shortText, "数据集管理");
  EXPECT_FALSE(dataset->longText.empty());
  EXPECT_FALSE(dataset->Runnable());  // a group until the start-up walk

  struct Want {
    const char* use;
    const char* shortText;
    bool group = false;  // no handler and no validator of its own
  };
  // The dataset step's records, then those of later steps.
  const Want want[] = {
      {"list [keyword]", "搜索数据集"},
      {"get <ds_id>", "获取数据集详情"},
      {"fields <ds_id>", "获取数据集字段列表（含计算字段）"},
      {"refresh <ds_id>", "触发数据集更新"},
      {"rename <ds_id> --name <new_name>", "重命名数据集"},
      {"alias <ds_id> --fd-id <fd_id> --alias <alias>", "更新数据集字段展示名"},
      {"move <ds_id> --dir-id <parent_dir_id>", "移动数据集到指定目录"},
      {"batch-move --ids <ds_id1,ds_id2,...> --dir-id <parent_dir_id>", "批量移动数据集"},
      {"delete <ds_id>", "删除数据集"},
      {"batch-delete --ids <ds_id1,ds_id2,...>", "批量删除数据集"},
      {"save-as <ds_id> --name <new_name> [--dir-id <parent_dir_id>]", "另存为数据集"},
      {"cards <ds_id>", "查看使用该数据集的卡片列表"},
      {"create-db --ac-id <ac_id> --tables <table1,table2,...>", "从数据库账号创建数据集"},
      {"create-query --ac-id <ac_id> --sql <sql> --name <name>", "通过自定义 SQL 查询创建数据集"},
      {"import <file_path>", "从本地 CSV/Excel 文件创建数据集"},
      {"replace-data <ds_id> <file_path>", "用本地文件替换现有 CSV/Excel 数据集的数据（保留 dsId）"},
      {"append-data <ds_id> <file_path>", "向现有 CSV/Excel 数据集追加本地文件数据（保留已有数据）"},
      {"clear-data <ds_id>", "清理数据集数据（按条件或全部清空，需二次确认）"},
      {"permission", "数据集行列权限（只读）", true},
      {"update-setting <ds_id>", "更新数据集的数据更新设置（增量/preClean）"},
      {"calc-field", "管理数据集计算字段", true},
      // Then those of later registration steps, in step order.
      {"create-form <fmId> [fmId2 ...]", "从填报表单创建填报数据集"},
      {"primary-key", "管理数据集去重主键", true},
      {"schedule <ds_id>", "配置数据集定时更新"},
      {"sync-schema", "按源端最新结构同步数据集 schema（plan/apply 两阶段）", true},
      {"update-fields <ds_id>", "批量更新数据集字段展示名(alias)和注释(annotation)"},
  };
  std::vector<cli::Command*> children = dataset->Children();
  // Must stop the test on a mismatch, because the loop indexes want with the position of a child
  // and would run past its end.
  ASSERT_EQ(children.size(), std::size(want));
  // Compared position by position, so a newly registered command needs its row at the matching
  // place, not just anywhere in the table.
  for (std::size_t i = 0; i < children.size(); ++i) {
    EXPECT_EQ(children[i]->use, want[i].use);
    EXPECT_EQ(children[i]->shortText, want[i].shortText);
    // Inequality of the two flags: a leaf (group false) must have a validator, and a group such as
    // "permission" (group true) must have none. The next check does the same for the handler.
    EXPECT_NE(static_cast<bool>(children[i]->args), want[i].group) << want[i].use;
    EXPECT_NE(children[i]->Runnable(), want[i].group) << want[i].use;
  }
}

TEST(DatasetGroup, ListFlags) {
  auto p = NewProgram();
  cli::Command* list = p->root->Find({"dataset", "list"});
  ASSERT_NE(list, nullptr);
  // The expected defaults are text: the string default is written with its quotes and the number
  // 50 without. The empty one of offset goes with a value of 0, as the default request further
  // down shows.
  const testsupport::FlagWant want[] = {
      {"name", "", cli::FlagType::kString, "", "按名称模糊搜索"},
      {"type", "", cli::FlagType::kString, "\"all\"", "数据集类型筛选 (DIRECT_CONNECT, EXTRACT, FILE_IMPORT 等)"},
      {"ac-id", "", cli::FlagType::kString, "", "按账号 ID 筛选"},
      {"dir-id", "d", cli::FlagType::kString, "", "按目录 ID 过滤"},
      {"limit", "", cli::FlagType::kInt, "50", "返回数量限制"},
      {"offset", "", cli::FlagType::kInt, "", "分页偏移"},
  };
  testsupport::ExpectFlags(*list, want);
  // These views define no flags at all, which is why a later test can expect -d to be refused on
  // "get".
  for (const char* leaf : {"get", "fields", "cards"})
    EXPECT_TRUE(p->root->Find({"dataset", leaf})->Flags().Empty()) << leaf;
}

TEST(DatasetGroup, ListFlagsReachTheHandlerAndStartFromDefaultsPerProgram) {
  {
    Fixture f;
    f.client->replies.push_back(std::string(R"({"contents":[]})"));
    // The positional word becomes nameLike, --type becomes displayType and -d becomes dirId. The
    // expected query lists its parameters sorted by name, and since the whole string is compared,
    // that order is pinned too.
    auto r = f.Run({"ds", "list", "kw", "--type", "CSV", "-d", "dir_1", "--limit", "5", "--offset", "10"});
    ASSERT_TRUE(r.result) << r.result.error().Text();
    EXPECT_EQ(f.client->requests,
              std::vector<std::string>{"GET /api/directory/DATA_SET/search?dirId=dir_1&dirType=DATA_SET&"
                                       "displayType=CSV&limit=5&nameLike=kw&offset=10&orderBy=uTimeDesc&"
                                       "permissionType=ALL&resourceOnly=true&searchCategory=ALL"});
  }
  Fixture f;  // a second program: nothing carried over from the first
  f.client->replies.push_back(std::string(R"({"contents":[]})"));
  ASSERT_TRUE(f.Run({"dataset", "list"}).result);
  // With nothing given, dirId, displayType and nameLike are left out; the type default "all" means
  // no displayType. The limit of 50 and the offset of 0 are still sent.
  EXPECT_EQ(f.client->requests,
            std::vector<std::string>{"GET /api/directory/DATA_SET/search?dirType=DATA_SET&limit=50&offset=0&"
                                     "orderBy=uTimeDesc&permissionType=ALL&resourceOnly=true&searchCategory=ALL"});
}

TEST(DatasetGroup, ShorthandOfDirIdIsUndefinedOnTheViews) {
  Fixture f;
  auto r = f.Run({"dataset", "get", "ds_1", "-d", "x"});
  ASSERT_FALSE(r.result);
  // The refusal has to come before anything is sent. With no reply queued a request would fail as
  // well, so the failed result alone would not prove it.
  EXPECT_TRUE(f.client->requests.empty());
}

TEST(DatasetGroup, ClientFailureIsReturnedUnchanged) {
  Fixture f;
  base::Error failure = base::NewError("初始化 CLI 客户端失败: not found");
  // Replaces the factory set by the fixture, so the commands fail while getting their client and
  // the scripted one is not reached.
  f.p->client = [failure] { return base::Result<std::shared_ptr<clifetch::APIClient>>(base::Fail(failure)); };
  // The id "a" has to pass validation, or the command would stop with a different error and the Is
  // check would not match.
  for (cli::Args args : {cli::Args{"dataset", "list"}, cli::Args{"dataset", "get", "a"},
                         cli::Args{"dataset", "fields", "a"}, cli::Args{"dataset", "cards", "a"}}) {
    auto r = f.Run(args);
    ASSERT_FALSE(r.result) << args[1];
    EXPECT_TRUE(r.result.error().Is(failure)) << args[1];
  }
}

TEST(DatasetSearch, QueryEscape) {
  struct Case {
    const char* in;
    const char* want;
  };
  // Letters, digits and -_.~ pass unchanged. A space becomes +, so a real + must become %2B. Other
  // bytes are escaped one at a time with upper-case hex: 销 is three bytes in UTF-8 and gives
  // %E9%94%80.
  const Case cases[] = {
      {"abcXYZ019-_.~", "abcXYZ019-_.~"},
      {"a b", "a+b"},
      {"+&=/?#%\"", "%2B%26%3D%2F%3F%23%25%22"},
      {"销售", "%E9%94%80%E5%94%AE"},
      {"\n\x7f", "%0A%7F"},
  };
  for (const Case& c : cases) EXPECT_EQ(base::QueryEscape(c.in), c.want) << c.in;
}

TEST(DatasetSearch, RefusedFiltersSendNothing) {
  struct Case {
    const char* acId;
    const char* dirId;
    const char* want;
  };
  // The first two rows leave dirId empty, so only acId can be refused. In the last one acId is
  // "all", which passes, and the error must come from dirId.
  const Case cases[] = {
      {"a/b", "", "acId 包含非法字符"},
      {" ac", "", "acId 不能包含首尾空白字符"},
      {"all", "d#1", "dirId 包含非法字符"},
  };
  for (const Case& c : cases) {
    ScriptedClient client;
    std::ostringstream out, err;
    Env env{out, err, nullptr, base::RealClock(), {}};
    datasetListFlags flags;
    flags.acId = c.acId;
    flags.dirId = c.dirId;
    auto r = datasetListSearch(env, client, "", flags);
    ASSERT_FALSE(r) << c.want;
    EXPECT_EQ(r.error().Text(), c.want);
    EXPECT_TRUE(client.requests.empty());
  }
}

// The search puts its own prefix before the client's error but must keep the APIError inside it,
// so that callers can still act on the status code.
TEST(DatasetSearch, BridgeFailureStaysReachable) {
  ScriptedClient client;
  clifetch::APIError api;
  api.StatusCode = 500;
  api.Message = "内部错误";
  client.replies.push_back(base::Fail(clifetch::MakeAPIError(api)));
  std::ostringstream out, err;
  Env env{out, err, nullptr, base::RealClock(), {}};
  auto r = datasetListSearch(env, client, "", datasetListFlags{});
  ASSERT_FALSE(r);
  // With a start position of 0, rfind can match only at the very beginning, so this is a
  // starts-with check that leaves the rest of the text open.
  EXPECT_EQ(r.error().Text().rfind("搜索数据集失败: ", 0), 0u) << r.error().Text();
  ASSERT_NE(r.error().FindAs<clifetch::APIError>(), nullptr);
  EXPECT_EQ(r.error().FindAs<clifetch::APIError>()->StatusCode, 500);
  // A failed search prints nothing, not even a table heading.
  EXPECT_EQ(out.str(), "");
}

TEST(DatasetFields, SourceClasses) {
  struct Case {
    const char* field;
    bool fromVirtual;
    std::string_view want;
  };
  // The order of precedence: a non-empty consolidation object makes a grouping field, even beside
  // a formula or in the virtual list. Otherwise a non-empty formula string or the virtual list
  // makes a calculated field, and what remains is physical. Values of the wrong type, such as
  // formula 3 or consolidation [1], count as absent.
  const Case cases[] = {
      {R"({})", false, kPhysicalField},
      {R"({"formula":""})", false, kPhysicalField},
      {R"({"formula":3})", false, kPhysicalField},
      {R"({"formula":"[a]+1"})", false, kCalculatedField},
      {R"({})", true, kCalculatedField},
      {R"({"consolidation":{}})", false, kPhysicalField},
      {R"({"consolidation":{}})", true, kCalculatedField},
      {R"({"consolidation":[1]})", false, kPhysicalField},
      {R"({"consolidation":{"a":1},"formula":"x"})", false, kGroupingField},
      {R"({"consolidation":{"a":1}})", true, kGroupingField},
  };
  for (const Case& c : cases)
    EXPECT_EQ(fieldSourceClass(Parse(c.field), c.fromVirtual), c.want) << c.field << " " << c.fromVirtual;
}

TEST(DatasetFields, CollectsObjectsOfBothListsInOrder) {
  // The virtual list comes first in the text, yet its field must come out last: columns are
  // collected before virtualColumns. The stray "x" and 1 are no objects and are skipped, which
  // leaves three fields.
  Value detail = Parse(R"({"virtualColumns":[{"fdId":"v1"},"x"],"columns":[1,{"fdId":"c1"},{"fdId":"c2","formula":"f"}]})");
  std::vector<fieldInfo> fields = collectDatasetFields(detail);
  ASSERT_EQ(fields.size(), 3u);
  EXPECT_EQ(fields[0].raw["fdId"].AsString(), "c1");
  EXPECT_EQ(fields[0].source, kPhysicalField);
  // c2 is calculated because of its formula, while v1 below is calculated only because of the list
  // it came from.
  EXPECT_EQ(fields[1].source, kCalculatedField);
  EXPECT_EQ(fields[2].raw["fdId"].AsString(), "v1");
  EXPECT_EQ(fields[2].source, kCalculatedField);
  EXPECT_TRUE(collectDatasetFields(Parse(R"({"columns":{"a":1}})")).empty());
}

TEST(DatasetFields, SourceFooter) {
  struct Case {
    int rows;
    fieldSourceCounts counts;
    const char* want;
  };
  // The counts are physical, calculated and grouping. The bracket appears once a field is not
  // physical, and the grouping part only when its count is above zero. With {1, 0, 1} the
  // calculated part is still shown, as 0.
  const Case cases[] = {
      {0, {0, 0, 0}, "共 0 个字段"},
      {3, {3, 0, 0}, "共 3 个字段"},
      {3, {2, 1, 0}, "共 3 个字段（物理列: 2, 计算列: 1）"},
      {2, {1, 0, 1}, "共 2 个字段（物理列: 1, 计算列: 0, 分组列: 1）"},
      {4, {1, 2, 1}, "共 4 个字段（物理列: 1, 计算列: 2, 分组列: 1）"},
  };
  for (const Case& c : cases) EXPECT_EQ(formatFieldSourceFooter(c.rows, c.counts), c.want);
}

TEST(DatasetCards, MissingListIsAnError) {
  // Absent, null and wrongly typed lists are all refused, so a changed response is not mistaken
  // for a dataset without cards. An empty array is valid and gives a count of 0.
  for (const char* payload : {R"({})", R"({"readableCards":null})", R"({"readableCards":{"a":1}})"}) {
    auto t = buildDatasetCardsTable("ds_1", Parse(payload));
    ASSERT_FALSE(t) << payload;
    EXPECT_EQ(t.error().Text(), "响应中无 readableCards 字段");
  }
  auto t = buildDatasetCardsTable("ds_1", Parse(R"({"readableCards":[],"unReadableCnt":2.7})"));
  ASSERT_TRUE(t);
  EXPECT_EQ(t->Title, "使用数据集 ds_1 的卡片");
  // The count 2.7 is cut to 2; rounding would give 3. A negative count, as in the next payload,
  // drops the hint altogether.
  EXPECT_EQ(t->Footer, "共 0 个卡片（另有 2 个卡片无权限查看）");
  t = buildDatasetCardsTable("ds_1", Parse(R"({"readableCards":[],"unReadableCnt":-1})"));
  EXPECT_EQ(t->Footer, "共 0 个卡片");
}

TEST(DatasetState, Parse) {
  struct Case {
    const char* payload;
    const char* status;
    const char* taskID;
    bool denied;
    const char* start;
    const char* end;
  };
  // The status is trimmed and upper-cased. A blank or non-string status falls back to taskStatus:
  // "  " with "processing" gives PROCESSING, but " updating\t" wins over WAITING. Only a boolean
  // false denies permission, not the string "false". The task id is read from config alone, so a
  // top-level taskId is ignored.
  const Case cases[] = {
      {R"({})", "", "", false, "", ""},
      {R"({"status":" updating\t","taskStatus":"WAITING"})", "UPDATING", "", false, "", ""},
      {R"({"status":"","taskStatus":" waiting "})", "WAITING", "", false, "", ""},
      {R"({"status":"  ","taskStatus":"processing"})", "PROCESSING", "", false, "", ""},
      {R"({"status":5,"taskStatus":"clearing"})", "CLEARING", "", false, "", ""},
      {R"({"status":"vorbereitung läuft"})", "VORBEREITUNG LÄUFT", "", false, "", ""},
      {R"({"hasPermission":false})", "", "", true, "", ""},
      {R"({"hasPermission":"false"})", "", "", false, "", ""},
      {R"({"hasPermission":true,"config":{"taskId":"t1","lastExecution":{"startTime":"s","endTime":"e"}}})",
       "", "t1", false, "s", "e"},
      {R"({"config":{"taskId":7,"lastExecution":{"startTime":1,"endTime":"e"}}})", "", "", false, "", "e"},
      {R"({"config":"x","taskId":"top"})", "", "", false, "", ""},
  };
  for (const Case& c : cases) {
    Value payload = Parse(c.payload);
    datasetExecutionState s = parseDatasetExecutionState(payload);
    EXPECT_EQ(s.Status, c.status) << c.payload;
    EXPECT_EQ(s.TaskID, c.taskID) << c.payload;
    EXPECT_EQ(s.PermissionDenied, c.denied) << c.payload;
    EXPECT_EQ(s.LastExecutionStart, c.start) << c.payload;
    EXPECT_EQ(s.LastExecutionEnd, c.end) << c.payload;
    // The payload is kept whole, including values that the parsed fields rejected.
    EXPECT_EQ(s.dsInfo, payload) << c.payload;
  }
}

TEST(DatasetState, StatusSets) {
  struct Case {
    const char* status;
    bool active;
    bool joinable;
  };
  // In these rows a joinable status is also active, but not the reverse: CLEARING is active and
  // cannot be joined. Case and outer blanks do not matter, and an unlisted word such as RUNNING is
  // neither.
  const Case cases[] = {
      {"WAITING", true, true},       {"UPDATING", true, true},       {"PROCESSING", true, true},
      {" processing ", true, true},  {"CLEARING", true, false},      {"CREATING", true, false},
      {"CHANGE_SCHEMA", true, false}, {"changing_keys", true, false}, {"FINISHED", false, false},
      {"SUCCESS", false, false},     {"FAILED", false, false},       {"", false, false},
      {"RUNNING", false, false},
      // Upper-cased beyond ASCII: a dotless i reads as I.
      {"waıtıng", true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isDatasetRefreshActive(c.status), c.active) << c.status;
    EXPECT_EQ(isDatasetRefreshJoinable(c.status), c.joinable) << c.status;
  }
}

TEST(DatasetState, Fetch) {
  {
    ScriptedClient client;
    // The state must come from inside "response"; the outer status "x" is a decoy that would show
    // up if the envelope were not unwrapped.
    client.replies.push_back(std::string(R"({"response":{"status":"updating","config":{"taskId":"t9"}},"status":"x"})"));
    auto s = fetchDatasetExecutionState(client, "ds_1");
    ASSERT_TRUE(s) << s.error().Text();
    EXPECT_EQ(client.requests, std::vector<std::string>{"GET /api/data-source/ds_1"});
    EXPECT_EQ(s->Status, "UPDATING");
    EXPECT_EQ(s->TaskID, "t9");
  }
  {
    ScriptedClient client;
    clifetch::APIError api;
    api.StatusCode = 403;
    client.replies.push_back(base::Fail(clifetch::MakeAPIError(api)));
    auto s = fetchDatasetExecutionState(client, "ds_1");
    ASSERT_FALSE(s);
    // A failed request and an unreadable body get different prefixes, so the message tells which
    // step went wrong.
    EXPECT_EQ(s.error().Text().rfind("读取数据集状态失败: ", 0), 0u) << s.error().Text();
    ASSERT_NE(s.error().FindAs<clifetch::APIError>(), nullptr);
  }
  {
    ScriptedClient client;
    // A body that is no JSON, such as an HTML page, passes the request step and fails in parsing.
    // The expected text holds two prefixes, that of the state reader and that of the JSON layer
    // beneath it.
    client.replies.push_back(std::string("<html>"));
    auto s = fetchDatasetExecutionState(client, "ds_1");
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().Text().rfind("解析数据集状态失败: 解析 JSON 失败: ", 0), 0u) << s.error().Text();
  }
}

}  // namespace
}  // namespace commands
