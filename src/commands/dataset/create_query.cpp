/*
 * Creates a dataset from a custom SQL query on an account. The arguments are checked first, and a
 * dry run stops there with a plan. A real run checks the directory, has the server preview the SQL
 * to learn its columns, puts these into the creation request and sends it. The answer is reported
 * either raw or as readable text, and in extract mode with --wait the command then waits for the
 * first extraction. Both request paths use the same body builders as the plan, with placeholder
 * columns where the preview has not run.
 */
#include "commands/dataset/create.h"

#include "base/fmt.h"
#include "base/strings.h"
#include "biurl/biurl.h"
#include "cli/args.h"
#include "commands/account/shared.h"
#include "commands/dataset/create_result.h"
#include "commands/dataset/dirtree.h"
#include "commands/dataset/extraction_wait.h"
#include "commands/dataset/links.h"
#include "commands/dataset/refresh.h"
#include "commands/root.h"
#include "commands/validators.h"
#include "output/dryrun.h"
#include "output/prettyjson.h"
#include "taskutil/wait.h"

namespace commands {

namespace json = base::json;

namespace {

constexpr std::string_view kCommand = "dataset create-query";
constexpr std::string_view kCreatePath = "/api/data-source/create-from-account";

}  // namespace

// Doesn't bind the options. bindDatasetCreateQueryFlags must be called with the same flags object,
// or the handler sees only default values. The captured shared_ptr keeps that object alive for the
// bound pointers.
std::unique_ptr<cli::Command> newDatasetCreateQueryCmd(Program& p, std::shared_ptr<datasetCreateQueryFlags> flags) {
  auto cmd = std::make_unique<cli::Command>("create-query --ac-id <ac_id> --sql <sql> --name <name>",
                                            "通过自定义 SQL 查询创建数据集");
  cmd->longText =
      "通过账号上的自定义 SQL 查询创建数据集，适用于多表关联、类型转换测试和复杂查询。\n"
      "必须指定 --ac-id、--sql 和 --name；--mode 选择 extract（抽取，默认）或 direct（直连），与 create-db 相同。\n"
      "\n"
      "示例:\n"
      "  vexods dataset create-query --ac-id <acId> --name 订单明细 --dir-id <dirId> "
      "--sql \"SELECT o.id, o.amount, u.name FROM orders o JOIN users u ON o.uid = u.id\"\n"
      "  vexods dataset create-query --ac-id <acId> --name 类型测试 --dir-id <dirId> --mode direct "
      "--sql \"SELECT CAST(amount AS DECIMAL(10,2)) AS amount FROM orders\"";
  cmd->args = cli::NoArgs();
  cmd->runE =
      p.Handler([flags](Env& env, cli::Command&, const cli::Args&) { return runDatasetCreateQuery(env, *flags); });
  return cmd;
}

void bindDatasetCreateQueryFlags(cli::Command& cmd, datasetCreateQueryFlags& flags) {
  cli::FlagSet& f = cmd.Flags();
  f.String("ac-id", "", "", "账号 ID（必填）", &flags.acId);
  f.String("sql", "", "", "SQL 查询语句（必填）", &flags.sql);
  f.String("name", "", "", "数据集名称（必填）", &flags.name);
  f.String("dir-id", "d", "", "目标目录 ID（必填，先与用户确认；vexods dir tree 查看）", &flags.dirId);
  f.String("mode", "", "extract", "数据集模式: extract（抽取，默认）或 direct（直连）", &flags.mode);
  f.Bool("realtime", "", true, "直连模式: 是否启用实时卡片缓存（默认 true）", &flags.realtime);
  f.Int("cache-interval", "", 600, "直连模式: 缓存间隔秒数（默认 600）", &flags.cacheInterval);
  f.Bool("wait", "", false, "抽取模式: 等待新建数据集的首次全量抽数到终态后再返回", &flags.wait);
  f.Int("timeout", "", 600, "与 --wait 一起使用的等待超时秒数（默认 600 秒）", &flags.timeout);
  f.Bool("dry-run", "", false, "仅输出计划和请求体模板，不连接 BI 或创建数据集", &flags.dryRun);
}

namespace {

// `parameters` is sent as an empty array. The SQL goes in as typed; the blank check in
// runDatasetCreateQuery trims only for its test.
json::Value previewBody(const datasetCreateQueryFlags& f) {
  return json::Object{{"acId", f.acId},
                      {"tableQuery", json::Object{{"queryType", "query"}, {"query", f.sql}}},
                      {"parameters", json::Array{}}};
}

std::string previewPath(const datasetCreateQueryFlags& f) {
  return accountPath(f.acId) + "/preview-table-data-async";
}

base::Result<void> dryRun(Env& env, const datasetCreateQueryFlags& f) {
  // The item is built with the real builder, so arguments it rejects fail the dry run as well.
  // Only the columns differ from a real request.
  auto item = buildDatasetCreateQueryItem(f.acId, f.name, f.sql, f.mode, f.realtime, f.dirId,
                                          previewPlaceholderColumns(), f.cacheInterval);
  if (!item) return base::Fail(item.error());
  json::Object target{{"acId", f.acId}, {"name", f.name}, {"mode", f.mode}, {"dirId", f.dirId}};
  return output::writeDryRunPlan(env.out, kCommand, json::Value(std::move(target)),
                                 {{"POST", previewPath(f), previewBody(f)},
                                  {"POST", std::string(kCreatePath), std::move(*item)}},
                                 {"dry-run 不连接 BI；columns 会在真实执行的 SQL preview 阶段解析后写入最终请求体"});
}

// The query's columns from the server's preview task.
base::Result<json::Array> previewQueryColumns(Env& env, clifetch::APIClient& client, const datasetCreateQueryFlags& f) {
  env.err << "正在预览 SQL 查询结构...\n";
  auto text = client.Do("POST", previewPath(f), json::WriteCompact(previewBody(f)));
  if (!text) return base::Fail(base::Errorf("提交预览任务失败: %w", text.error()));
  std::string taskID;
  // An undecodable answer and one without a taskId both leave the string empty and end in the same
  // error below. Polling needs a task ID, so neither can go on.
  if (auto decoded = json::unwrapJSON(*text)) taskID = json::payloadOf(*decoded)["taskId"].AsString();
  if (taskID.empty()) return base::Fail(base::NewError("预览未返回 taskId"));

  env.err << "等待预览结果...\n";
  auto result =
      taskutil::pollTaskResultWithTimeout(client, taskID, kCreatePreviewTimeoutSeconds, env.flags.verbose, env.err, env.clock);
  if (!result) return base::Fail(base::Errorf("预览失败: %w", result.error()));
  auto columns = previewResultColumns(client, taskID, *result);
  if (!columns) return base::Fail(base::Errorf("读取预览文件失败: %w", columns.error()));
  // Covers both a result without a column array and an empty array. The creation request needs
  // columns, so the command stops before anything is created.
  if (!*columns || (*columns)->empty()) return base::Fail(base::NewError("无法获取列信息，请检查 SQL 是否正确"));

  env.err << base::Format("✓ 获取到 %d 列\n", (*columns)->size());
  if (env.flags.verbose) {
    for (const json::Value& c : **columns)
      if (c.IsObject()) env.err << base::Format("  - %s (%s)\n", c["name"].AsString(), c["fdType"].AsString());
  }
  return std::move(**columns);
}

// Under --raw the response is shown as it came; a creation it reports as
// failed still fails the command.
base::Result<void> reportRaw(Env& env, clifetch::APIClient& client, const datasetCreateQueryFlags& f, bool direct,
                             const std::string& text) {
  env.out << text << '\n';
  auto decoded = json::unwrapJSON(text);
  // Without an extraction to wait for, an undecodable answer is not an error, since the text was
  // already shown. The wait further down needs the dsId, so there the same answer fails the
  // command.
  if (!f.wait || direct) {
    if (decoded && datasetResponseReportsFailure(*decoded)) {
      // This call can't succeed here: it tests the same fail mark that was just found. It is used
      // to get the error with the server's message, which makes dsId.error() valid without a
      // check.
      auto dsId = parseSingleDatasetCreateResponse(*decoded);
      return base::Fail(base::Errorf("创建数据集失败: %w", dsId.error()));
    }
    return {};
  }
  if (!decoded) return base::Fail(base::Errorf("--wait 无法解析创建响应，无法等待首次抽数: %w", decoded.error()));
  auto dsId = parseSingleDatasetCreateResponse(*decoded);
  if (!dsId) return base::Fail(base::Errorf("--wait 无法从创建响应中取得 dsId，无法等待首次抽数: %w", dsId.error()));
  datasetMutationResult outcome{true, *dsId, json::payloadOf(*decoded)["taskId"].AsString(), f.name, ""};
  // Progress goes to stderr here, while report() uses stdout, so under --raw stdout carries the
  // response without the wait's messages mixed in.
  return waitForDatasetExtractions(env, client, env.err, {outcome}, f.timeout);
}

base::Result<void> report(Env& env, clifetch::APIClient& client, const datasetCreateQueryFlags& f, bool direct,
                          const std::string& text) {
  auto decoded = json::unwrapJSON(text);
  // The request was delivered, so the dataset may exist even though the answer can't be read. The
  // raw text is added to let the user find out.
  if (!decoded) return base::Fail(base::Errorf("解析创建数据集响应失败: %w\n原始响应: %s", decoded.error(), text));
  auto dsId = parseSingleDatasetCreateResponse(*decoded);
  if (!dsId) return base::Fail(base::Errorf("创建数据集失败: %w\n%s", dsId.error(), output::prettyJSON(*decoded)));

  env.out << base::Format("✓ 创建成功: %s (dsId: %s)\n", f.name, *dsId);
  printDatasetLocation(env.out, client, biurl::BaseURL(&client), *dsId);
  if (env.flags.verbose) env.out << output::prettyJSON(*decoded) << '\n';
  // Direct datasets have no extraction task, so --wait gives a note on stderr and success rather
  // than an error.
  if (direct) {
    if (f.wait) env.err << "ℹ 直连数据集没有抽数任务，--wait 无需等待\n";
    return {};
  }
  if (!f.wait) {
    printAutoExtractNotice(env.err);
    return {};
  }
  datasetMutationResult outcome{true, *dsId, json::payloadOf(*decoded)["taskId"].AsString(), f.name, ""};
  return waitForDatasetExtractions(env, client, env.out, {outcome}, f.timeout);
}

}  // namespace

base::Result<void> runDatasetCreateQuery(Env& env, const datasetCreateQueryFlags& f) {
  // The ID becomes part of the preview URL's path, so it is checked as a path segment before any
  // request is built.
  if (auto ok = validateURLPathID("acId", f.acId); !ok)
    return base::Fail(base::Errorf("必须通过 --ac-id 指定有效的账号 ID: %w", ok.error()));
  // A text of blanks is no query and no name either.
  if (base::TrimSpace(f.sql).empty()) return base::Fail(base::NewError("必须通过 --sql 指定 SQL 查询语句"));
  if (base::TrimSpace(f.name).empty()) return base::Fail(base::NewError("必须通过 --name 指定数据集名称"));
  // Rejects a bad --mode before the network is used. The value is needed again after the creation,
  // to decide whether there is an extraction to wait for.
  auto sourceType = datasetSourceType(f.mode);
  if (!sourceType) return base::Fail(sourceType.error());
  if (auto ok = requireDatasetDirID(kCommand, f.dirId); !ok) return ok;
  if (auto ok = checkWaitTimeout(f.wait, f.timeout); !ok) return ok;
  if (f.dryRun) return dryRun(env, f);

  auto client = env.client();
  if (!client) return base::Fail(client.error());
  clifetch::APIClient& c = **client;
  // Done before the preview, so a bad directory fails at once instead of after the wait for the
  // preview task.
  if (auto ok = validateDatasetDirID(env, c, f.dirId); !ok) return ok;
  auto columns = previewQueryColumns(env, c, f);
  if (!columns) return base::Fail(columns.error());
  auto item = buildDatasetCreateQueryItem(f.acId, f.name, f.sql, f.mode, f.realtime, f.dirId, *columns, f.cacheInterval);
  if (!item) return base::Fail(item.error());
  auto text = c.Do("POST", kCreatePath, json::WriteCompact(*item));
  if (!text) return base::Fail(base::Errorf("创建数据集失败: %w", text.error()));

  const bool direct = *sourceType == kSourceTypeDirect;
  return env.flags.raw ? reportRaw(env, c, f, direct, *text) : report(env, c, f, direct, *text);
}

}  // namespace commands
