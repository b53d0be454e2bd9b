/*
 * Turns connection details from the command line into a JSON body and posts it to a connector's
 * account endpoint, either to validate the connection or to create an account. Data passes through
 * three steps: the flags become one flat object, the flat object is regrouped so that its
 * connection members sit under authConfig with the password in base64, and the result is sent as
 * compact JSON. Both commands share this path and differ in the endpoint and in how they report
 * the answer. The flags must be registered on a command before its handler runs, because the
 * handler reads the bound record and looks up one flag by name.
 */
#include "commands/account/account.h"

#include <cstdio>
#include <cstdlib>

#include "base/crypto.h"
#include "base/fmt.h"
#include "commands/account/shared.h"
#include "commands/root.h"
#include "output/prettyjson.h"

namespace commands {

namespace json = base::json;

// ===========================================================================
// account test <cnId>, account create <cnId>

std::string encodeBase64(std::string_view bytes) {
  if (auto b = base::crypto::Base64(bytes)) return std::move(*b);
  // Without libcrypto no secret can be encoded; sending it any other way is
  // no option, and the program started without it only because it loads
  // libcrypto where it is used.
  std::fputs("vexods: libcrypto.so.3 is not available\n", stderr);
  // Exiting here lets callers treat the encoding as a step that cannot fail, so wrapAuthConfig
  // needs no error path.
  std::exit(1);
}

// The two sources are not merged: a non-empty --config is used alone, and --host, --port and the
// rest are then ignored. Without it, --host is the one required flag.
base::Result<json::Value> buildDBConfigFromFlags(const connectionFlags& f) {
  if (!f.config.empty()) {
    auto v = decodeObjectText(f.config);
    // The text null can decode without an error, yet wrapAuthConfig reads the value as an object,
    // so null is turned into a failure and reported like a syntax error.
    if (v && v->IsNull()) v = base::Fail(base::NewError("cannot unmarshal null into object"));
    if (!v) return base::Fail(base::Errorf("解析配置 JSON 失败: %w", v.error()));
    return std::move(*v);
  }
  if (f.host.empty()) return base::Fail(base::NewError("必须通过 --host 或 --config 提供连接信息"));
  json::Object conn{{"connectionType", "DATABASE"}, {"host", f.host}};
  const std::pair<const char*, const std::string*> members[] = {
      {"port", &f.port},         {"database", &f.database}, {"user", &f.user},
      {"password", &f.password}, {"schema", &f.schema},     {"name", &f.name}};
  // Empty flags are left out rather than sent as empty strings. Values stay strings, so --port
  // 5432 becomes "port":"5432", while a --config text may carry it as a number.
  for (const auto& [key, value] : members)
    if (!value->empty()) conn[key] = *value;
  return json::Value(std::move(conn));
}

// Example: {"host":"h","password":"abc","name":"n"} becomes
// {"name":"n","authConfig":{"host":"h","password":"YWJj"}}. Only name and uId stay at the top
// level; unknown members go into authConfig too.
json::Value wrapAuthConfig(const json::Value& connection) {
  const json::Object& conn = connection.AsObject();
  // A body that already has authConfig is taken as finished and returned unchanged, so a password
  // inside it is sent as the user wrote it, not encoded here.
  if (conn.contains("authConfig")) return connection;
  json::Object body;
  json::Object auth;
  for (const auto& [key, value] : conn) {
    if (key == "name" || key == "uId") {
      body[key] = value;
    } else if (key == "password" && isNonEmptyString(value)) {
      // Only a non-empty string is encoded; an empty or non-string password takes the branch below
      // and is copied as it is.
      auth[key] = encodeBase64(value.AsString());
    } else {
      auth[key] = value;
    }
  }
  body["authConfig"] = std::move(auth);
  return json::Value(std::move(body));
}

// The flags are checked before the client is requested, so a missing host or bad JSON is reported
// without any request being made.
base::Result<void> runAccountTest(Env& env, std::string_view cnId, const connectionFlags& flags) {
  auto conn = buildDBConfigFromFlags(flags);
  if (!conn) return base::Fail(conn.error());
  auto client = env.client();
  if (!client) return base::Fail(client.error());
  auto text = (*client)->Do("POST", base::Format("/api/connector/%s/account/validate", cnId),
                            json::WriteCompact(wrapAuthConfig(*conn)));
  if (!text) return base::Fail(base::Errorf("测试连接失败: %w", text.error()));
  auto decoded = decodeForView(env, *text, env.flags.raw);
  // Without a decoded value the command still ends as a success, because the request itself went
  // through; the success line is then not printed.
  if (!decoded) return {};
  // Every successful answer is a passed test; its content is not judged.
  printLine(env.out, "✓ 连接测试成功");
  if (env.flags.verbose && !decoded->IsNull()) printLine(env.out, output::prettyJSON(base::json::payloadOf(*decoded)));
  return {};
}

// Follows the same steps as runAccountTest, but posts to the account path without /validate and
// looks into the answer for the new account's id.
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
  const json::Value& payload = base::json::payloadOf(*decoded);
  // The short line needs a non-empty string acId. Any other answer is still a success, and its
  // payload is printed in full so that the user can look for the id there.
  if (isNonEmptyString(payload["acId"])) {
    printLine(env.out, base::Format("✓ 创建成功: %s (acId: %s)", payload["name"].AsString(),
                                    payload["acId"].AsString()));
    return {};
  }
  printLine(env.out, "✓ 创建成功");
  printLine(env.out, output::prettyJSON(payload));
  return {};
}

// The eight connection flags; test and create bind the same variables.
void addConnectionFlags(cli::Command& cmd, connectionFlags& f) {
  cli::FlagSet& flags = cmd.Flags();
  // This flag has no bound variable, unlike the seven below; connectionFlagsOf reads it by name.
  // The others write into f, which therefore has to outlive the parsing of the command line.
  flags.String("config", "", "", "连接配置 JSON（与快捷参数二选一）");
  flags.String("host", "", "", "数据库主机地址", &f.host);
  flags.String("port", "", "", "数据库端口", &f.port);
  flags.String("database", "", "", "数据库名称", &f.database);
  flags.String("user", "", "", "用户名", &f.user);
  flags.String("password", "", "", "密码", &f.password);
  flags.String("schema", "", "", "Schema 名称", &f.schema);
  flags.String("name", "", "", "账号显示名称（仅 create 时使用）", &f.name);
}

// Works on a copy, so the shared record is left unchanged. The command passed in must be the one
// that was run and must have been through addConnectionFlags, since that is where config is
// defined.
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
  // The flags are read inside the handler, not while the command is built, because the bound
  // variables hold the user's values only after parsing.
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

}  // namespace commands
