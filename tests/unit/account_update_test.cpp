/*
 * Tests the account update command stage by stage, mostly with tables of cases. Overrides
 * collected from --config and the flags are merged with the stored account under the connector's
 * schema into a plan, and the plan then yields a request body, a masked dry run or a real write
 * that is read back. The planning tests call these stages directly with parsed JSON, while the
 * last two drive them through a scripted client that replays replies and records requests. The
 * table of unsupported connectors is package state, built once through Unsupported() and needed
 * before plans are read from a client.
 */
#include <gtest/gtest.h>

#include <deque>

#include "base/fmt.h"
#include "commands/account/update.h"
#include "commands/root.h"
#include "output/dryrun.h"

namespace commands {
namespace {

namespace json = base::json;

// Parses test JSON. Bad text is recorded as a non-fatal failure and yields a default Value,
// because gtest's ASSERT macros cannot be used in a function that returns a value.
json::Value J(std::string_view text) {
  auto v = json::Parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? *v : json::Value();
}

json::Object Obj(std::string_view text) { return J(text).AsObject(); }

std::string ErrorText(const base::Error& e) { return e.Text(); }

// Answers requests in order from a script and records what it was sent.
class ScriptedClient : public clifetch::APIClient {
 public:
  struct Reply {
    std::string method, path;
    base::Result<std::string> result;
  };
  // The front entry is the next request allowed. Replies are consumed in the order they were
  // added, so a test has to script its requests in the order the code sends them.
  std::deque<Reply> script;
  std::vector<std::string> sent;  // "METHOD path body"

  // The plain text converts to a successful Result; ExpectFailure wraps its message in an error
  // instead.
  void Expect(std::string method, std::string path, std::string text) {
    script.push_back({std::move(method), std::move(path), std::move(text)});
  }
  void ExpectFailure(std::string method, std::string path, std::string message) {
    script.push_back({std::move(method), std::move(path), base::Fail(base::NewError(std::move(message)))});
  }

  // Matches method and path against the front of the script, but not the body; tests check bodies
  // through sent. The request is recorded before matching, so an unexpected one shows up there
  // too, and a mismatch leaves the script untouched. An empty body adds no trailing space, which
  // is why a GET is recorded as just "GET /api/account/ac1".
  base::Result<std::string> Do(std::string_view method, std::string_view path, std::string_view body) override {
    sent.push_back(std::string(method) + " " + std::string(path) + (body.empty() ? "" : " " + std::string(body)));
    if (script.empty() || script.front().method != method || script.front().path != path)
      return base::Fail(base::NewError("unexpected request " + sent.back()));
    // The reply must be moved out before pop_front destroys the element it came from.
    Reply r = std::move(script.front());
    script.pop_front();
    return r.result;
  }
  // An upload fails at once and leaves no entry in sent.
  base::Result<std::string> DoMultipart(std::string_view, std::string_view, const clifetch::FormFiles&,
                                        const clifetch::FormFields&) override {
    return base::Fail(base::NewError("no uploads here"));
  }
};

// Runs the registration step on a throwaway Program, then keeps a copy of the resulting table. The
// static makes this happen once per process, on the first call, however many tests use it.
const KeySet& Unsupported() {
  static const KeySet table = [] {
    Program p;
    buildAccountUpdateUnsupportedConnectors(p);
    return accountUpdateUnsupportedConnectors();
  }();
  return table;
}

// A MySQL-like schema: host, port, database, user, an authType switch that
// defaults to PASSWORD, a password that applies only then, an optional
// encrypted jdbcUrlParams and sslKey, inside one group.
constexpr std::string_view kMySQLSchema = R"({"authSchema": {"fields": [
  {"name": "host", "required": true},
  {"name": "port", "defaultValue": 3306},
  {"fields": [
    {"name": "database"},
    {"name": "user", "required": true},
    {"name": "authType", "defaultValue": "PASSWORD"},
    {"name": "password", "required": true, "encrypted": true, "dependsOn": {"authType": "PASSWORD"}},
    {"name": "vaultPath", "dependsOn": {"authType": "VAULT"}}
  ]},
  {"name": "jdbcUrl"},
  {"name": "jdbcUrlParams", "encrypted": true},
  {"name": "sslKey", "encrypted": true}
]}})";

// The default account stores its port as text, has no password and no sslKey, and repeats the
// account name inside authConfig. Since the schema requires a password, a plan for it succeeds
// only when the overrides bring one. The repeated name does not reach the merged config.
accountUpdateCurrent MySQLAccount(std::string_view authConfig = R"({"host":"db1","port":"3306","user":"root",
                                      "name":"生产库","jdbcUrlParams":"x"})") {
  return {"mysql", "生产库", Obj(authConfig)};
}

std::vector<authSchemaField> MySQLFields() { return authSchemaFieldsOf(J(kMySQLSchema)); }

// Covers the merge of the two sources. A flag that was not given is nullopt and adds nothing,
// while one given as an empty string is a real override. Refused members are reported one at a
// time, the first in byte order: "acId" comes before "cnId", "name" and "uId".
TEST(AccountUpdateOverrides, ConfigAndShortcutFlags) {
  using Flags = std::vector<shortcutFlag>;
  struct Case {
    const char* name;
    std::string config;
    Flags flags;
    std::string want;  // the overrides as compact JSON, or "error: ..." (a prefix of the message)
  };
  const Case cases[] = {
      {"nothing given", "", {{"host", std::nullopt}}, "{}"},
      {"blank config is ignored", " \t\n", {}, "{}"},
      {"config keeps JSON types", R"({"port":3307,"ssl":true})", {}, R"({"port":3307,"ssl":true})"},
      {"flag wins over config", R"({"port":3307})", {{"port", "3308"}}, R"({"port":"3308"})"},
      {"flag given empty overrides", "", {{"host", ""}, {"user", std::nullopt}}, R"({"host":""})"},
      {"config null adds nothing", "null", {{"user", "u"}}, R"({"user":"u"})"},
      {"bad JSON", "{", {}, "error: 解析 --config JSON 失败: "},
      {"not an object", "[1]", {}, "error: 解析 --config JSON 失败: "},
      {"acId refused", R"({"acId":"a"})", {},
       "error: --config 中不允许包含 acId：update 不支持更换账号 ID、连接器类型或所有者"},
      {"first refused member in byte order", R"({"uId":"u","cnId":"c","acId":"a"})", {},
       "error: --config 中不允许包含 acId："},
      {"uId refused", R"({"uId":1,"host":"h"})", {}, "error: --config 中不允许包含 uId："},
      {"name refused", R"({"name":"n"})", {}, "error: --config 中不允许包含 name，请改用 --name 参数"},
      {"name before uId", R"({"uId":"u","name":"n"})", {}, "error: --config 中不允许包含 name，"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = accountUpdateOverrides(c.config, c.flags);
    if (std::string_view(c.want).starts_with("error: ")) {
      ASSERT_FALSE(got.has_value());
      // Drops the seven characters of "error: " and compares only the start of the message, so the
      // parser's own wording after the prefix may vary.
      EXPECT_TRUE(ErrorText(got.error()).starts_with(c.want.substr(7))) << ErrorText(got.error());
    } else {
      ASSERT_TRUE(got.has_value()) << ErrorText(got.error());
      EXPECT_EQ(json::WriteCompact(*got), c.want);
    }
  }
}

// Takes the same merge through real flag parsing. "--user=" counts as given, so its empty value
// beats "a" from --config; port keeps its JSON number type, and flags left out, such as --host,
// add no member.
TEST(AccountUpdateOverrides, ReadFromTheCommandLine) {
  auto p = NewProgram();
  cli::Command* cmd = p->root->Find({"account", "update"});
  if (!cmd) {  // the account group is registered by its own step
    cli::Command& account = p->root->AddCommand("account", "数据连接账号管理");
    account.AddCommand(newAccountUpdateCmd(*p));
    cmd = p->root->Find({"account", "update"});
  }
  ASSERT_NE(cmd, nullptr);
  // Pins both the set of flags and their order, so adding, renaming or moving one means updating
  // this list.
  std::vector<std::string> names;
  for (const auto& f : cmd->Flags().All()) names.push_back(f->Name());
  EXPECT_EQ(names, (std::vector<std::string>{"config", "host", "port", "database", "user", "password", "schema",
                                             "name", "dry-run", "skip-test"}));
  cli::FlagParser parser(cmd->AllFlags());
  auto rest = parser.Parse({"ac1", "--config", R"({"port":1,"user":"a"})", "--user=", "--schema", "s"});
  ASSERT_TRUE(rest.has_value());
  auto got = collectAccountUpdateOverrides(*cmd);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(json::WriteCompact(*got), R"({"port":1,"schema":"s","user":""})");
}

// Entries that are not objects or have no usable name are skipped without an error. An entry with
// nested fields stands for its children, which take its place in the list; its own name "group"
// does not appear. The indexes used below follow from that: a is 0, b is 1, c is 2, d is 3 and e
// is 4.
TEST(AccountUpdateSchema, FlattenDepthFirst) {
  auto fields = flattenAuthSchemaFields(J(R"([
    1, "x", {"label": "no name"}, {"name": ""},
    {"name": "a", "required": "true", "encrypted": 1},
    {"fields": [{"name": "b", "required": true}, {"fields": [{"name": "c", "encrypted": true}]}], "name": "group"},
    {"name": "d", "defaultValue": null, "dependsOn": ["not", "an", "object"]},
    {"name": "e", "defaultValue": 0, "dependsOn": {"k": 1}}
  ])").AsArray());
  std::vector<std::string> names;
  for (const auto& f : fields) names.push_back(f.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c", "d", "e"}));
  EXPECT_FALSE(fields[0].Required);  // only the boolean true counts
  EXPECT_FALSE(fields[0].Encrypted);
  EXPECT_TRUE(fields[1].Required);
  EXPECT_TRUE(fields[2].Encrypted);
  EXPECT_TRUE(fields[3].DefaultValue.has_value());  // an explicit null is a default
  // A dependsOn that is not an object is treated as no condition, so such a field stays active.
  EXPECT_FALSE(fields[3].DependsOn.has_value());
  // A missing defaultValue stays nullopt, unlike the explicit null of field d.
  EXPECT_FALSE(fields[2].DefaultValue.has_value());
  ASSERT_TRUE(fields[4].DependsOn.has_value());

  // A schema of the wrong shape, at whichever level, gives an empty list and not an error.
  // Planning later turns that empty list into the refusal for connectors that are not databases.
  EXPECT_TRUE(authSchemaFieldsOf(J(R"({"authSchema": {"fields": {}}})")).empty());
  EXPECT_TRUE(authSchemaFieldsOf(J(R"({"authSchema": []})")).empty());
  EXPECT_TRUE(authSchemaFieldsOf(json::Value()).empty());
}

// A condition holds when at least one of its pairs holds. For each pair the config value is used,
// or the default of the field with that name when the value is missing, null or empty, and both
// sides are compared as text. With {"authType":"X","port":3306} and an empty config, authType
// falls back to PASSWORD and fails, but port falls back to 3306 and matches, so the field is
// active.
TEST(AccountUpdateSchema, ActiveIn) {
  const auto byName = fieldsByName(authSchemaFieldsOf(J(R"({"authSchema": {"fields": [
    {"name": "authType", "defaultValue": "PASSWORD"},
    {"name": "port", "defaultValue": 3306},
    {"name": "mode"}
  ]}})")));
  struct Case {
    const char* name;
    const char* dependsOn;  // null: no condition
    const char* config;
    bool want;
  };
  // The edge cases pin the text form. The number 1000000 reads as "1e+06", and a value found
  // neither in the config nor as a default reads as "<nil>". A key the schema does not know has no
  // default to fall back on, so its empty string stays empty.
  const Case cases[] = {
      {"no condition", nullptr, "{}", true},
      {"empty condition", "{}", "{}", true},
      {"set value matches", R"({"authType":"PASSWORD"})", R"({"authType":"PASSWORD"})", true},
      {"unset falls back to the default", R"({"authType":"PASSWORD"})", "{}", true},
      {"empty string falls back", R"({"authType":"PASSWORD"})", R"({"authType":""})", true},
      {"null falls back", R"({"authType":"PASSWORD"})", R"({"authType":null})", true},
      {"another value", R"({"authType":"PASSWORD"})", R"({"authType":"KERBEROS"})", false},
      {"texts compared, not types", R"({"port":"3306"})", "{}", true},
      {"number against string", R"({"port":3306})", R"({"port":"3306"})", true},
      {"bool as text", R"({"ssl":"true"})", R"({"ssl":true})", true},
      {"large number in exponent form", R"({"port":"1e+06"})", R"({"port":1000000})", true},
      {"any one pair is enough", R"({"authType":"X","port":3306})", "{}", true},
      {"no pair holds", R"({"authType":"X","port":1})", "{}", false},
      {"field without default reads <nil>", R"({"mode":"<nil>"})", "{}", true},
      {"unknown key keeps the empty string", R"({"other":""})", R"({"other":""})", true},
      {"unknown key absent is <nil>", R"({"other":null})", "{}", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    authSchemaField f;
    f.Name = "password";
    // Left unset for a null entry, so that "no condition" and "empty condition" go through the
    // function as different inputs.
    if (c.dependsOn) f.DependsOn = Obj(c.dependsOn);
    EXPECT_EQ(f.activeIn(Obj(c.config), byName), c.want);
  }
}

// The pairs are sorted by key and joined with "或" (or), which mirrors how activeIn treats them. An
// absent condition and an empty one both print as "-".
TEST(AccountUpdateSchema, FormatDependsOn) {
  EXPECT_EQ(formatDependsOn(std::nullopt), "-");
  EXPECT_EQ(formatDependsOn(json::Object{}), "-");
  EXPECT_EQ(formatDependsOn(Obj(R"({"b":2,"a":"X","c":true})")), "a=X 或 b=2 或 c=true");
}

// The inputs also fix the order of the checks. The mongodb detail has no authConfig yet is refused
// for its type, and the detail with another acId has none either yet is refused for the id. A
// missing acId is accepted. The name comes from the detail first and from authConfig only as a
// fallback.
TEST(AccountUpdatePlan, AccountChecks) {
  struct Case {
    const char* name;
    const char* detail;
    std::string want;  // error text, or "ok:<cnId>|<name>"
  };
  const Case cases[] = {
      {"no cnId", R"({"acId":"ac1","authConfig":{},"name":"n"})", "账号详情缺少 cnId，无法继续"},
      {"cnId of another type", R"({"cnId":7,"authConfig":{},"name":"n"})", "账号详情缺少 cnId，无法继续"},
      {"unsupported connector", R"({"cnId":"mongodb"})", "连接器类型 mongodb 的账号编辑 CLI 暂不支持"},
      {"other acId", R"({"cnId":"mysql","acId":"ac\"2"})", "回读 acId 为 \"ac\\\"2\"，期望 \"ac1\"，停止更新"},
      {"no authConfig", R"({"cnId":"mysql","acId":"ac1","authConfig":"x","name":"n"})",
       "账号详情缺少 authConfig，无法继续"},
      {"no name", R"({"cnId":"mysql","authConfig":{"name":""},"name":""})", "账号详情缺少名称，无法继续"},
      {"name from authConfig", R"({"cnId":"mysql","authConfig":{"name":"库"}})", "ok:mysql|库"},
      {"detail name first", R"({"cnId":"mysql","acId":"ac1","authConfig":{"name":"库"},"name":"账号"})",
       "ok:mysql|账号"},
      {"cnId unsafe in a path", R"({"cnId":"../x","authConfig":{},"name":"n"})", "cnId 包含非法字符"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = checkAccountForUpdate("ac1", J(c.detail), Unsupported());
    if (c.want.starts_with("ok:")) {
      ASSERT_TRUE(got.has_value()) << ErrorText(got.error());
      EXPECT_EQ("ok:" + got->cnId + "|" + got->name, c.want);
    } else {
      // A failed ASSERT returns from the whole test, so the remaining cases of the table do not
      // run; a failed EXPECT lets them continue.
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(ErrorText(got.error()), c.want);
    }
  }
  // The exact size makes the test fail when a connector is added to or removed from the table,
  // even if the sampled names below still hold.
  EXPECT_EQ(Unsupported().size(), 14u);
  for (const char* cn : {"saperp", "server_file", "adls_gen2", "vexo-form", "spark"}) EXPECT_TRUE(Unsupported().contains(cn));
  EXPECT_FALSE(Unsupported().contains("mysql"));
}

// Each case supplies what the other checks need, so that one rule alone refuses it. A required
// secret that applies has to be given again because the backend does not return it; the hint names
// --password where that flag exists and --config for a field such as privateKey. Unknown keys are
// listed sorted, but the supported ones in schema order.
TEST(AccountUpdatePlan, Refusals) {
  struct Case {
    const char* name;
    const char* authConfig;  // null: the default account
    const char* schema;      // null: the MySQL-like schema
    const char* overrides;
    std::string newName;
    std::string want;
  };
  const std::string longName(51 * 3, 'x');
  // One over the limit of 50: each of these characters is one UTF-16 unit, though three bytes in
  // UTF-8.
  std::string fiftyOne;
  for (int i = 0; i < 51; ++i) fiftyOne += "库";
  const Case cases[] = {
      {"no fields", nullptr, R"({"authSchema":{"fields":[]}})", R"({"host":"h"})", "",
       "连接器类型 mysql 不是基础数据库连接，账号编辑 CLI 暂不支持"},
      {"no host field", nullptr, R"({"authSchema":{"fields":[{"name":"url"}]}})", R"({"url":"h"})", "",
       "连接器类型 mysql 不是基础数据库连接，账号编辑 CLI 暂不支持"},
      {"unknown keys", nullptr,
       R"({"authSchema":{"fields":[{"name":"host"},{"name":"port"},{"name":"user"},{"name":"password"}]}})",
       R"({"hostname":"h","db":"d","port":"1"})", "",
       "连接器 mysql 不支持字段: db, hostname（支持的字段: host, port, user, password）"},
      {"placeholder in the current jdbcUrl", R"({"host":"h","jdbcUrl":"jdbc:mysql://${HOST}/db"})", nullptr,
       R"({"user":"u","password":"p"})", "",
       "该账号的 jdbcUrl 使用了 ${...} 占位符参数，后端不回读占位符值，CLI 暂不支持编辑此类账号"},
      {"inactive changed key", nullptr, nullptr, R"({"vaultPath":"/v","password":"p"})", "",
       "字段 \"vaultPath\" 在当前连接配置下不生效（依赖条件 authType=VAULT 未满足），拒绝提交以免持久化无效值"},
      {"password given for a vault account", R"({"host":"h","authType":"VAULT"})", nullptr,
       R"({"password":"p"})", "",
       "字段 \"password\" 在当前连接配置下不生效（依赖条件 authType=PASSWORD 未满足），拒绝提交以免持久化无效值"},
      {"required password not given", nullptr, nullptr, R"({"host":"h2"})", "",
       "必须通过 --password 重新提供敏感字段 \"password\"：后端不回读该字段，编辑账号时无法沿用旧值"},
      {"required privateKey not given", nullptr,
       R"({"authSchema":{"fields":[{"name":"host"},{"name":"privateKey","required":true,"encrypted":true}]}})",
       R"({"host":"h2"})", "",
       "必须通过 --config 重新提供敏感字段 \"privateKey\"：后端不回读该字段，编辑账号时无法沿用旧值"},
      {"name too long", nullptr, nullptr, R"({"password":"p"})", fiftyOne, "账号名称不能超过 50 个字符"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cases with their own authConfig use the plain name "n"; the others take the default account,
    // where authType is unset and therefore falls back to PASSWORD. That fallback is what makes
    // vaultPath inactive in its case.
    accountUpdateCurrent cur = c.authConfig ? accountUpdateCurrent{"mysql", "n", Obj(c.authConfig)} : MySQLAccount();
    auto fields = c.schema ? authSchemaFieldsOf(J(c.schema)) : MySQLFields();
    auto got = planAccountUpdate("ac1", cur, fields, Obj(c.overrides), c.newName);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(ErrorText(got.error()), c.want);
  }
}

// Overrides replace stored members and the rest is carried over, without the name and without
// filling in schema defaults: the first case gets no port although the schema has 3306. An
// optional secret missing from both sides warns, but one returned as an empty string counts as
// present. In vault mode the required password is inactive, so it is not demanded. A blank new
// name keeps the old one, and other names are trimmed.
TEST(AccountUpdatePlan, MergeWarningsAndName) {
  struct Case {
    const char* name;
    const char* authConfig;
    const char* overrides;
    std::string newName;
    std::string wantMerged;
    std::vector<std::string> wantWarnings;
    std::string wantName;
  };
  const Case cases[] = {
      {"password given; sslKey missing warns, jdbcUrlParams never",
       R"({"host":"db1","user":"root","name":"生产库"})", R"({"password":"s3cret","host":"db2"})", "",
       R"({"host":"db2","password":"s3cret","user":"root"})",
       {"敏感字段 \"sslKey\" 未提供，将以空值提交（该字段非必填）"}, "生产库"},
      {"returned optional secrets do not warn", R"({"host":"db1","sslKey":"","jdbcUrlParams":"x"})",
       R"({"password":"p"})", "  ", R"({"host":"db1","jdbcUrlParams":"x","password":"p","sslKey":""})", {}, "n"},
      {"vault mode needs no password", R"({"host":"db1","authType":"VAULT","sslKey":"k"})",
       R"({"vaultPath":"/v"})", " 新名字 ", R"({"authType":"VAULT","host":"db1","sslKey":"k","vaultPath":"/v"})",
       {}, "新名字"},
      {"a jdbcUrl override without placeholder passes", R"({"host":"h","jdbcUrl":"${X}","sslKey":"k"})",
       R"({"jdbcUrl":"jdbc:mysql://h/db","password":"p"})", "",
       R"({"host":"h","jdbcUrl":"jdbc:mysql://h/db","password":"p","sslKey":"k"})", {}, "n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    accountUpdateCurrent cur{"mysql", "n", Obj(c.authConfig)};
    // Gives the account the name held in its authConfig, as in the first case; without one it
    // stays "n".
    if (cur.authConfig.contains("name")) cur.name = cur.authConfig["name"].AsString();
    auto got = planAccountUpdate("ac1", cur, MySQLFields(), Obj(c.overrides), c.newName);
    ASSERT_TRUE(got.has_value()) << ErrorText(got.error());
    EXPECT_EQ(json::WriteCompact(got->MergedConfig), c.wantMerged);
    EXPECT_EQ(got->Warnings, c.wantWarnings);
    EXPECT_EQ(got->Name, c.wantName);
    EXPECT_EQ(got->OldName, cur.name);
    EXPECT_EQ(got->AcID, "ac1");
    EXPECT_EQ(got->CnID, "mysql");
    // The set comes from the schema, not from the config, so it holds all three keys even where
    // the account has only some of them.
    EXPECT_EQ(got->EncryptedKeys, (KeySet{"jdbcUrlParams", "password", "sslKey"}));
  }
}

// Exactly 50 characters is the largest name accepted here, the other side of the 51-character
// refusal above.
TEST(AccountUpdatePlan, ChangedKeysSortedAndFiftyUnitsAccepted) {
  std::string fifty;
  for (int i = 0; i < 50; ++i) fifty += "库";
  auto got = planAccountUpdate("ac1", MySQLAccount(), MySQLFields(),
                               Obj(R"({"user":"u","password":"p","host":"h","port":3307})"), fifty);
  ASSERT_TRUE(got.has_value()) << ErrorText(got.error());
  EXPECT_EQ(got->ChangedKeys, (std::vector<std::string>{"host", "password", "port", "user"}));
  EXPECT_EQ(got->OverriddenKey, (KeySet{"host", "password", "port", "user"}));
  EXPECT_EQ(got->Name, fifty);
  // 26 characters outside the Basic Multilingual Plane are 52 UTF-16 units.
  std::string astral;
  // Each one is four bytes in UTF-8 and a surrogate pair in UTF-16. Counting code points would
  // give 26 and let the name pass, so this case fails if the limit is ever measured that way.
  for (int i = 0; i < 26; ++i) astral += "\xF0\x9F\x98\x80";
  EXPECT_FALSE(planAccountUpdate("ac1", MySQLAccount(), MySQLFields(), Obj(R"({"password":"p"})"), astral));
}

// A value is Base64-encoded only if the schema marks it encrypted, the user gave it, and it is a
// non-empty string. So the returned sslKey, the empty token and the unmarked pin and user pass
// through unchanged. The nine UTF-8 bytes of "pässword" become the twelve characters
// "cMOkc3N3b3Jk".
TEST(AccountUpdateBody, EncodesOnlyGivenSecrets) {
  const KeySet encrypted = {"password", "sslKey", "token"};
  const json::Object config = Obj(R"({"password":"pässword","sslKey":"returned","token":"","pin":1234,"user":"u"})");
  EXPECT_EQ(json::WriteCompact(encodeSensitiveConfig(config, encrypted, {"password", "token", "user", "pin"})),
            R"({"password":"cMOkc3N3b3Jk","pin":1234,"sslKey":"returned","token":"","user":"u"})");
  // A number is left as it is even under an encrypted key the user gave.
  EXPECT_EQ(json::WriteCompact(encodeSensitiveConfig(Obj(R"({"password":1234})"), encrypted, {"password"})),
            R"({"password":1234})");

  auto plan = planAccountUpdate("ac1", MySQLAccount(), MySQLFields(), Obj(R"({"password":"ab<c","host":"h&2"})"),
                                "");
  ASSERT_TRUE(plan.has_value());
  EXPECT_EQ(json::WriteCompact(plan->updateRequestBody()),
            R"({"acId":"ac1","authConfig":{"host":"h\u00262","jdbcUrlParams":"x","password":"YWI8Yw==","port":"3306","user":"root"},"cnId":"mysql","name":"生产库"})");
}

// Secrets must not show whether the user typed them or the server returned them. sslKey was not
// overridden, so it is absent from changedFields but still masked in the request body.
TEST(AccountUpdateDryRun, MasksEverySecret) {
  auto schema = J(R"({"authSchema": {"fields": [
    {"name": "host"}, {"name": "password", "encrypted": true}, {"name": "sslKey", "encrypted": true},
    {"name": "user"}]}})");
  accountUpdateCurrent cur{"mysql", "库", Obj(R"({"host":"h","sslKey":"from-server","name":"库"})")};
  auto plan = planAccountUpdate("ac1", cur, authSchemaFieldsOf(schema), Obj(R"({"password":"s3cret","user":"u"})"),
                                "");
  ASSERT_TRUE(plan.has_value()) << ErrorText(plan.error());
  accountUpdateDryRun dry = accountUpdateDryRunPlan(*plan, false);
  // Renders the complete output, notes included, so a secret leaking through any part of it is
  // found.
  const std::string text = output::dryRunPlanText({true, "account update", dry.target, dry.requests, dry.notes});
  EXPECT_EQ(text.find("s3cret"), std::string::npos);
  EXPECT_EQ(text.find("from-server"), std::string::npos);
  EXPECT_EQ(json::WriteCompact(dry.target),
            R"({"acId":"ac1","changedFields":{"password":"***","user":"u"},"cnId":"mysql","name":"库"})");
  ASSERT_EQ(dry.requests.size(), 2u);
  EXPECT_EQ(dry.requests[0].path, "/api/connector/mysql/account/validate");
  // The validate step is listed without a body, while the update step shows its masked one.
  EXPECT_FALSE(dry.requests[0].body.has_value());
  EXPECT_EQ(dry.requests[1].path, "/api/account/update");
  EXPECT_EQ(json::WriteCompact(*dry.requests[1].body),
            R"({"acId":"ac1","authConfig":{"host":"h","password":"***","sslKey":"***","user":"u"},"cnId":"mysql","name":"库"})");
  EXPECT_EQ(dry.notes.size(), 3u);

  // Skipping the connection test removes the validate request and one note; the update request
  // stays.
  dry = accountUpdateDryRunPlan(*plan, true);
  ASSERT_EQ(dry.requests.size(), 1u);
  EXPECT_EQ(dry.requests[0].path, "/api/account/update");
  EXPECT_EQ(dry.notes.size(), 2u);
}

// Masking cannot rest on the schema's encrypted mark alone: the key password is hidden even where
// the schema leaves it plain. Masking and encoding are separate decisions, as the last check
// shows.
TEST(AccountUpdateDryRun, PasswordMaskedEvenWhenSchemaSaysPlain) {
  auto schema = J(R"({"authSchema": {"fields": [{"name": "host"}, {"name": "password"}]}})");
  auto plan = planAccountUpdate("ac1", {"pg", "n", Obj(R"({"host":"h"})")}, authSchemaFieldsOf(schema),
                                Obj(R"({"password":"s3cret"})"), "");
  ASSERT_TRUE(plan.has_value());
  accountUpdateDryRun dry = accountUpdateDryRunPlan(*plan, true);
  const std::string text = output::dryRunPlanText({true, "account update", dry.target, dry.requests, dry.notes});
  EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
  // Sent as it is: the schema does not ask for encoding.
  EXPECT_NE(json::WriteCompact(plan->updateRequestBody()).find("s3cret"), std::string::npos);
}

// Changes the name and four fields, one of them a secret and one a number, so that the read-back
// cases can alter them one by one.
accountUpdatePlan ReadBackPlan() {
  auto plan = planAccountUpdate("ac1", MySQLAccount(), MySQLFields(),
                                Obj(R"({"host":"db2","port":3307,"password":"p","database":"sales"})"), "新名");
  EXPECT_TRUE(plan.has_value());
  return *plan;
}

// Only what the plan changed is compared, as text, so 3307 matches "3307". A missing acId is
// tolerated but a different one is not, and the name is checked before the fields. In the last
// case the password reads back as "other" and is not reported, because secrets are left out of the
// comparison. Differences are listed by key, and a dropped field reads as "<nil>".
TEST(AccountUpdateReadBack, ComparesWhatWasSent) {
  struct Case {
    const char* name;
    const char* detail;
    std::string want;  // empty: confirmed
  };
  const Case cases[] = {
      {"confirmed, number read back as text",
       R"({"acId":"ac1","name":"新名","authConfig":{"host":"db2","port":"3307","database":"sales"}})", ""},
      {"acId may be missing", R"({"name":"新名","authConfig":{"host":"db2","port":3307,"database":"sales"}})", ""},
      {"name from authConfig", R"({"authConfig":{"name":"新名","host":"db2","port":3307,"database":"sales"}})", ""},
      {"other acId", R"({"acId":"ac9","name":"新名","authConfig":{}})",
       "账号更新请求已提交，但回读 acId 为 \"ac9\"，期望保持 \"ac1\""},
      {"no authConfig", R"({"acId":"ac1","name":"新名"})", "账号更新请求已提交，但回读账号详情缺少 authConfig"},
      {"old name", R"({"name":"生产库","authConfig":{}})", "账号更新请求已提交，但回读名称为 \"生产库\"，期望 \"新名\""},
      {"host altered and database dropped",
       R"({"name":"新名","authConfig":{"host":"db3","port":3307,"password":"other"}})",
       "账号更新请求已提交，但回读字段与期望不一致: database: 期望 \"sales\", 回读 \"<nil>\"; host: 期望 \"db2\", 回读 \"db3\""},
  };
  const accountUpdatePlan plan = ReadBackPlan();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = checkAccountUpdateReadBack(plan, J(c.detail));
    if (c.want.empty()) {
      EXPECT_TRUE(got.has_value()) << ErrorText(got.error());
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(ErrorText(got.error()), c.want);
    }
  }
}

// --- with a scripted server -------------------------------------------------

constexpr std::string_view kAccount =
    R"({"response":{"acId":"ac1","cnId":"mysql","name":"生产库","authConfig":{"host":"db1","port":"3306","user":"root","name":"生产库"}}})";

// The request count shows where planning stops: an account that cannot be edited ends it after one
// request, before the connector is read. Replies are accepted both inside a "response" envelope,
// as in kAccount, and bare, as in the mongodb case.
TEST(AccountUpdateServer, PlanReads) {
  // buildAccountUpdatePlan takes no table as an argument, so this call also puts it in place; the
  // mongodb case depends on that when the test runs alone.
  ASSERT_FALSE(Unsupported().empty());  // the package table, as start-up builds it
  struct Case {
    const char* name;
    std::function<void(ScriptedClient&)> script;
    std::string want;
    std::size_t requests;
  };
  const Case cases[] = {
      {"account read fails",
       [](ScriptedClient& c) { c.ExpectFailure("GET", "/api/account/ac1", "CLI fetch 失败 (GET /api/account/ac1): 404"); },
       "获取账号详情失败: CLI fetch 失败 (GET /api/account/ac1): 404", 1},
      {"account not JSON", [](ScriptedClient& c) { c.Expect("GET", "/api/account/ac1", "<html>"); },
       "账号详情不是合法 JSON: 解析 JSON 失败: ", 1},
      {"account null", [](ScriptedClient& c) { c.Expect("GET", "/api/account/ac1", "null"); }, "账号详情响应为空", 1},
      {"unsupported before the connector read",
       [](ScriptedClient& c) {
         c.Expect("GET", "/api/account/ac1", R"({"cnId":"mongodb","authConfig":{},"name":"m"})");
       },
       "连接器类型 mongodb 的账号编辑 CLI 暂不支持", 1},
      {"connector read fails",
       [](ScriptedClient& c) {
         c.Expect("GET", "/api/account/ac1", std::string(kAccount));
         c.ExpectFailure("GET", "/api/connector/mysql", "boom");
       },
       "获取连接器 mysql 详情失败: boom", 2},
      {"connector null",
       [](ScriptedClient& c) {
         c.Expect("GET", "/api/account/ac1", std::string(kAccount));
         // Surrounding spaces do not matter: the reply still counts as null, which is an error of
         // its own and not a parse failure.
         c.Expect("GET", "/api/connector/mysql", " null ");
       },
       "连接器详情响应为空", 2},
      {"connector not JSON",
       [](ScriptedClient& c) {
         c.Expect("GET", "/api/account/ac1", std::string(kAccount));
         // Valid JSON that is not an object gets the same message prefix as text that does not
         // parse.
         c.Expect("GET", "/api/connector/mysql", "[]");
       },
       "连接器详情不是合法 JSON: ", 2},
      {"connector without schema is not a database",
       [](ScriptedClient& c) {
         c.Expect("GET", "/api/account/ac1", std::string(kAccount));
         c.Expect("GET", "/api/connector/mysql", "{}");
       },
       "连接器类型 mysql 不是基础数据库连接，账号编辑 CLI 暂不支持", 2},
      {"empty account object passes to its own checks",
       [](ScriptedClient& c) { c.Expect("GET", "/api/account/ac1", "{}"); }, "账号详情缺少 cnId，无法继续", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedClient client;
    c.script(client);
    auto got = buildAccountUpdatePlan(client, "ac1", Obj(R"({"host":"h"})"), "");
    ASSERT_FALSE(got.has_value());
    // Prefixes are enough here, since parse errors end in the parser's own details.
    EXPECT_TRUE(ErrorText(got.error()).starts_with(c.want)) << ErrorText(got.error());
    EXPECT_EQ(client.sent.size(), c.requests);
  }
}

// Applying runs in a fixed order: validate, update, read back. A failed validation must leave the
// account unwritten, so its sent list ends after one request. Once the update has gone through, a
// failed read-back still says that the change was submitted, so that the user does not take it for
// an update that never happened.
TEST(AccountUpdateServer, ApplySteps) {
  const accountUpdatePlan plan = [] {
    auto p = planAccountUpdate("ac1", MySQLAccount(), MySQLFields(), Obj(R"({"host":"db2","password":"pw"})"), "");
    EXPECT_TRUE(p.has_value());
    return *p;
  }();
  // Validation sends only authConfig and name, as the connector is already in the path; the update
  // adds acId and cnId. Both carry the password encoded, "pw" becoming "cHc=".
  const std::string testBody =
      R"({"authConfig":{"host":"db2","jdbcUrlParams":"x","password":"cHc=","port":"3306","user":"root"},"name":"生产库"})";
  const std::string updateBody =
      R"({"acId":"ac1","authConfig":{"host":"db2","jdbcUrlParams":"x","password":"cHc=","port":"3306","user":"root"},"cnId":"mysql","name":"生产库"})";
  // The host alone is enough to confirm: the password is not compared, and unchanged fields are
  // not looked at.
  const std::string readBack = R"({"response":{"acId":"ac1","name":"生产库","authConfig":{"host":"db2"}}})";

  struct Case {
    const char* name;
    bool skipTest;
    std::function<void(ScriptedClient&)> script;
    std::string want;  // empty: success
    std::vector<std::string> sent;
  };
  // The case lambdas capture this and readBack by reference, so both must be declared before the
  // table and outlive the loop.
  const std::string validate = "/api/connector/mysql/account/validate";
  const Case cases[] = {
      {"tested, written and confirmed", false,
       [&](ScriptedClient& c) {
         c.Expect("POST", validate, "{}");
         c.Expect("POST", "/api/account/update", "{}");
         c.Expect("GET", "/api/account/ac1", readBack);
       },
       "",
       {"POST " + validate + " " + testBody, "POST /api/account/update " + updateBody, "GET /api/account/ac1"}},
      {"test skipped", true,
       [&](ScriptedClient& c) {
         c.Expect("POST", "/api/account/update", "{}");
         c.Expect("GET", "/api/account/ac1", readBack);
       },
       "",
       {"POST /api/account/update " + updateBody, "GET /api/account/ac1"}},
      {"failed test writes nothing", false,
       [&](ScriptedClient& c) { c.ExpectFailure("POST", validate, "Access denied"); },
       "连接测试未通过，账号未做任何修改: Access denied",
       {"POST " + validate + " " + testBody}},
      {"failed write", true,
       [&](ScriptedClient& c) { c.ExpectFailure("POST", "/api/account/update", "bad"); }, "更新账号失败: bad",
       {"POST /api/account/update " + updateBody}},
      {"read-back fails", true,
       [&](ScriptedClient& c) {
         c.Expect("POST", "/api/account/update", "{}");
         c.Expect("GET", "/api/account/ac1", "null");
       },
       "账号更新请求已提交，但回读确认失败: 账号详情响应为空",
       {"POST /api/account/update " + updateBody, "GET /api/account/ac1"}},
      {"read-back disagrees", true,
       [&](ScriptedClient& c) {
         c.Expect("POST", "/api/account/update", "{}");
         c.Expect("GET", "/api/account/ac1", R"({"name":"生产库","authConfig":{"host":"db1"}})");
       },
       "账号更新请求已提交，但回读字段与期望不一致: host: 期望 \"db2\", 回读 \"db1\"",
       {"POST /api/account/update " + updateBody, "GET /api/account/ac1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedClient client;
    c.script(client);
    auto got = applyAccountUpdate(client, plan, c.skipTest);
    if (c.want.empty()) {
      EXPECT_TRUE(got.has_value()) << ErrorText(got.error());
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(ErrorText(got.error()), c.want);
    }
    // Comparing the whole list catches missing, extra and reordered requests as well as wrong
    // bodies, which the client does not check itself.
    EXPECT_EQ(client.sent, c.sent);
  }
}

}  // namespace
}  // namespace commands
