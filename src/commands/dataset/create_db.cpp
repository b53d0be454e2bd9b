/*
 * Creates one dataset per requested table of a database account in a single batch.
 * runDatasetCreateDB checks the flags without any request, then a createDBRun either prints the
 * plan or does the work: check the directory, fetch the generated SQL, preview the tables for
 * their columns, build the items, post them and report. A table that fails at preview or building
 * is skipped and the others go on; its line joins the server's own refusals in the run's failure
 * list. That list decides the final result, so a partly successful batch still ends in an error.
 */
#include "commands/dataset/create.h"

#include <map>

#include "base/fmt.h"
#include "base/strings.h"
#include "biurl/biurl.h"
#include "cli/args.h"
#include "commands/account/account.h"
#include "commands/account/shared.h"
#include "commands/dataset/create_result.h"
#include "commands/dataset/dedup_warning.h"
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

constexpr std::string_view kCommand = "dataset create-db";

}  // namespace

std::unique_ptr<cli::Command> newDatasetCreateDBCmd(Program& p, std::shared_ptr<datasetCreateDBFlags> flags) {
  auto cmd = std::make_unique<cli::Command>("create-db --ac-id <ac_id> --tables <table1,table2,...>",
                                            "从数据库账号创建数据集");
  cmd->longText =
      "从已有的数据库账号创建数据集，一次可创建多张表（每张表一个数据集）。\n"
      "必须指定 --ac-id、--tables 和 --dir-id；--cn-id 可选，--ds-names 可为每张表指定显示名称（与 --tables 一一对应）。\n"
      "--mode 选择 extract（抽取，默认）或 direct（直连）。\n"
      "\n"
      "抽取数据集可同时设置增量更新:\n"
      "  --incremental 与 --incremental-sql   启用增量更新及其 SQL\n"
      "  --preclean 与 --preclean-rule        启用先删后插及其规则（SQL WHERE 条件）\n"
      "  --primary-keys                        主键列，用于主键去重\n"
      "增量 SQL 使用 BI 时间宏（三重花括号 {{{表达式}}}），而不是数据库函数。\n"
      "\n"
      "示例:\n"
      "  vexods dataset create-db --ac-id <acId> --tables orders --dir-id <dirId>\n"
      "  vexods dataset create-db --ac-id <acId> --tables orders,users --ds-names 订单,用户 --dir-id <dirId>\n"
      "  vexods dataset create-db --ac-id <acId> --tables orders --mode direct --dir-id <dirId>\n"
      "  vexods dataset create-db --ac-id <acId> --tables orders --dir-id <dirId> --incremental "
      "--incremental-sql \"SELECT * FROM orders WHERE updated_at >= '{{{today - 7 days}}}'\" --primary-keys id";
  cmd->args = cli::NoArgs();
  // The handler shares ownership of the flags, so the values that parsing writes through the bound
  // addresses are still alive, and are the same object, when the command runs.
  cmd->runE = p.Handler([flags](Env& env, cli::Command&, const cli::Args&) { return runDatasetCreateDB(env, *flags); });
  return cmd;
}

void bindDatasetCreateDBFlags(cli::Command& cmd, datasetCreateDBFlags& flags) {
  // Each flag is bound to the address of a member, so the flags object must outlive the parsing.
  // The defaults given here repeat those in datasetCreateDBFlags, and a change has to be made in
  // both places.
  cli::FlagSet& f = cmd.Flags();
  f.String("ac-id", "", "", "账号 ID（必填）", &flags.acId);
  f.StringList("tables", "", {}, "表名列表（逗号分隔，必填）", &flags.tables);
  f.String("cn-id", "", "", "连接器 ID（可选，不指定则自动获取）", &flags.cnId);
  f.String("dir-id", "d", "", "目标目录 ID（必填，先与用户确认；vexods dir tree 查看）", &flags.dirId);
  f.StringList("ds-names", "", {}, "数据集显示名称列表（与 tables 一一对应，不指定则使用表名）", &flags.dsNames);
  f.String("mode", "", "extract", "数据集模式: extract（抽取，默认）或 direct（直连）", &flags.mode);
  f.Bool("realtime", "", true, "直连模式: 是否启用实时卡片缓存（默认 true）", &flags.realtime);
  f.Int("cache-interval", "", 600, "直连模式: 缓存间隔秒数（默认 600，即 10 分钟）", &flags.cacheInterval);
  f.Bool("incremental", "", false, "启用增量更新", &flags.incremental);
  f.String("incremental-sql", "", "", "增量更新 SQL（应使用时间宏如 {{{today}}}、{{{yesterday}}}）",
           &flags.incrementalSQL);
  f.Bool("preclean", "", false, "启用先删后插（preClean）", &flags.preclean);
  f.String("preclean-rule", "", "", "先删后插规则（SQL WHERE 条件）", &flags.precleanRule);
  f.StringList("primary-keys", "", {}, "主键列名列表（逗号分隔，用于主键去重）", &flags.primaryKeys);
  f.Bool("dry-run", "", false, "仅输出计划和请求体模板，不连接 BI 或创建数据集", &flags.dryRun);
  f.Bool("wait", "", false, "抽取模式: 等待每个新建数据集的首次全量抽数到终态后再返回", &flags.wait);
  f.Int("timeout", "", 600, "与 --wait 一起使用的等待超时秒数（默认 600 秒）", &flags.timeout);
}

// ---- the account's table SQL -----------------------------------------------

base::Result<tableSQLMap> fetchTableSQLMap(Env& env, clifetch::APIClient& client, std::string_view acId) {
  auto text = client.Do("GET", accountPath(acId) + "/get-table-list-async", "");
  if (!text) return base::Fail(text.error());
  auto list = resolveAccountTableList(env, client, *text);
  if (!list) return base::Fail(list.error());
  // A missing table array is an error that shows the payload. An empty array is not: it gives an
  // empty map, and each table then fails by itself in the SQL lookup.
  if (!list->tables)
    return base::Fail(base::Errorf("表列表响应中没有可识别的表数组: %s", output::prettyJSON(list->payload)));
  tableSQLMap sqls;
  for (const json::Value& t : *list->tables) {
    if (!t.IsObject()) continue;
    // "name" wins and "tableName" is read only when it is empty.
    std::string name = t["name"].AsString();
    if (name.empty()) name = t["tableName"].AsString();
    const std::string& sql = t["sql"].AsString();
    // Rows lacking a name or SQL are dropped, so such a table later gets the missing-table error
    // of tableSQLForCreateDB. When a name occurs twice, the later row wins.
    if (!name.empty() && !sql.empty()) sqls[name] = sql;
  }
  return sqls;
}

namespace {

// ---- one run ----------------------------------------------------------------

struct createDBRun {
  // References to the caller's environment and flags: a run must not outlive the
  // runDatasetCreateDB call that makes it.
  Env& env;
  const datasetCreateDBFlags& f;
  bool direct = false;
  std::vector<std::string> failures;  // the batch error's lines, in the order met

  // k is the index into --tables, not into the items that survive the preview. With tables
  // orders,users and the single name 订单, index 0 gives 订单 and index 1 falls back to users; an
  // empty entry falls back too.
  std::string displayName(std::size_t k) const {
    if (k < f.dsNames.size() && !f.dsNames[k].empty()) return f.dsNames[k];
    return f.tables[k];
  }

  // Columns stays empty here; the caller must set it before building an item.
  datasetCreateDBOptions options() const {
    datasetCreateDBOptions o;
    o.ParentDirID = f.dirId;
    o.RealTime = f.realtime;
    o.CacheInterval = f.cacheInterval;
    o.Incremental = f.incremental;
    o.IncrementalSQL = f.incrementalSQL;
    o.PreClean = f.preclean;
    o.PreCleanRule = f.precleanRule;
    o.PrimaryKeys = f.primaryKeys;
    return o;
  }

  json::Array previewItems() const {
    json::Array items;
    // The table doubles as "previewKey", which tableOf uses to match the records of the response
    // to their tables. The source type is the extract one in both modes.
    for (const std::string& t : f.tables)
      items.emplace_back(json::Object{{"acId", f.acId},
                                      {"queryType", "table"},
                                      {"tableQuery", json::Object{{"queryType", "table"}, {"table", t}}},
                                      {"sourceType", kSourceTypeExtract},
                                      {"previewKey", t}});
    return items;
  }
  std::string previewPath() const { return accountPath(f.acId) + "/batch-preview-table-data-async"; }

  // Direct datasets have no incremental setting and no primary keys; say so
  // rather than drop the flags silently.
  void warnIgnoredFlags() const {
    // The ignored values still travel through options(); it is buildItem that leaves them out of a
    // direct item.
    if (!direct) return;
    std::vector<std::string> ignored;
    if (f.incremental) ignored.push_back("--incremental");
    if (!f.incrementalSQL.empty()) ignored.push_back("--incremental-sql");
    if (f.preclean) ignored.push_back("--preclean");
    if (!f.precleanRule.empty()) ignored.push_back("--preclean-rule");
    if (!f.primaryKeys.empty()) ignored.push_back("--primary-keys");
    if (ignored.empty()) return;
    env.err << base::Format("⚠ 直连模式（--mode direct）没有增量更新和主键设置，已忽略: %s\n",
                            base::Join(ignored, ", "));
  }

  base::Result<void> dryRun() {
    tableSQLMap sqls;
    // The placeholder must not be empty, or tableSQLForCreateDB would reject the table. With it,
    // the plan goes through the same item builder as a real run without asking the server for SQL.
    for (const std::string& t : f.tables) sqls[t] = "<服务端按数据源方言生成的表 SQL: " + t + ">";
    datasetCreateDBOptions o = options();
    o.Columns = previewPlaceholderColumns();
    json::Array items;
    for (std::size_t k = 0; k < f.tables.size(); ++k) {
      auto item = buildDatasetCreateDBItem(f.acId, f.tables[k], displayName(k), f.mode, sqls, o);
      if (!item) return base::Fail(item.error());
      items.push_back(std::move(*item));
    }
    json::Array tables(f.tables.begin(), f.tables.end());
    json::Object target{{"acId", f.acId}, {"tables", std::move(tables)}, {"mode", f.mode}, {"dirId", f.dirId}};
    // The plan lists the same two POST requests, in the same order, that realRun sends for the
    // preview and the creation.
    return output::writeDryRunPlan(
        env.out, kCommand, json::Value(std::move(target)),
        {{"POST", previewPath(), json::Value(previewItems())},
         {"POST", "/api/data-source/batch-create-from-account", json::Value(std::move(items))}},
        {"dry-run 不连接 BI；columns 和服务端生成 SQL 会在真实执行的 preview 阶段解析后写入最终请求体"});
  }

  // Which table a preview record belongs to: the one its "previewKey" names,
  // else the one at its position. A key naming no requested table matches none.
  std::optional<std::string> tableOf(const json::Value& record, std::size_t k) const {
    // The key is looked for on the record itself first, then in its payload.
    std::string key = record["previewKey"].AsString();
    if (key.empty()) key = json::payloadOf(record)["previewKey"].AsString();
    // Without a key, position decides: for tables orders,users the record at index 1 is users, and
    // one at index 2 belongs to no table.
    if (key.empty()) return k < f.tables.size() ? std::optional(f.tables[k]) : std::nullopt;
    for (const std::string& t : f.tables)
      if (t == key) return t;
    return std::nullopt;
  }

  // Table name -> its preview columns, for the tables whose preview worked.
  std::map<std::string, json::Array> previewColumns(clifetch::APIClient& client, const std::string& response) {
    // Failure is signalled by absence: a table without an entry is skipped and recorded by
    // realRun. That is why an unreadable response returns an empty map here and not an error.
    std::map<std::string, json::Array> columns;
    auto decoded = json::unwrapJSON(response);
    if (!decoded) return columns;
    const json::Value* records = decoded->Find("response");
    if (!records || !records->IsArray()) return columns;
    // k counts skipped records as well, which keeps the positional fallback of tableOf aligned
    // with the request order.
    for (std::size_t k = 0; k < records->AsArray().size(); ++k) {
      const json::Value& record = records->AsArray()[k];
      if (!record.IsObject()) continue;
      std::optional<std::string> table = tableOf(record, k);
      if (!table) continue;
      const std::string taskID = json::payloadOf(record)["taskId"].AsString();
      if (taskID.empty()) continue;
      // The tasks are awaited one after another, each with its own limit of 60 seconds, so three
      // stalled previews can take about three minutes. A failed one only costs its own table.
      auto result =
          taskutil::pollTaskResultWithTimeout(client, taskID, kCreatePreviewTimeoutSeconds, env.flags.verbose, env.err, env.clock);
      if (!result) {
        env.err << base::Format("  ✗ 预览 %s 失败: %v\n", *table, result.error());
        continue;
      }
      auto cols = previewResultColumns(client, taskID, *result);
      if (!cols) {
        env.err << base::Format("  ✗ 读取 %s 预览文件失败: %v\n", *table, cols.error());
        continue;
      }
      // Two layers are checked in turn: the result, for a file that could not be read, and then
      // the optional inside it, for a missing column array. An array that is present but empty
      // passes.
      if (!*cols) {
        env.err << base::Format("  ✗ %s: 无列信息\n", *table);
        continue;
      }
      env.err << base::Format("  ✓ %s: %d 列\n", *table, (*cols)->size());
      // The count above has to be printed before this move empties the array.
      columns[*table] = std::move(**cols);
    }
    return columns;
  }

  base::Result<void> realRun() {
    auto client = env.client();
    if (!client) return base::Fail(client.error());
    clifetch::APIClient& c = **client;
    // The directory and the SQL map are needed by the whole batch, so a failure in either stops
    // the run before the previews start. Nothing is created until the batch POST further down.
    if (auto ok = validateDatasetDirID(env, c, f.dirId); !ok) return ok;
    auto sqls = fetchTableSQLMap(env, c, f.acId);
    if (!sqls) return base::Fail(base::Errorf("获取账号 %s 的表 SQL 映射失败，未创建任何数据集: %w", f.acId, sqls.error()));

    env.err << "正在预览表结构...\n";
    auto preview = c.Do("POST", previewPath(), json::WriteCompact(previewItems()));
    if (!preview) return base::Fail(base::Errorf("批量预览表失败: %w", preview.error()));
    std::map<std::string, json::Array> columns = previewColumns(c, *preview);

    json::Array items;
    // Grows in step with items, so names[i] belongs to items[i] even after skips. If orders has no
    // columns and users has, both hold just the entry for users, and the response is parsed
    // against that list.
    std::vector<std::string> names;
    datasetCreateDBOptions o = options();
    for (std::size_t k = 0; k < f.tables.size(); ++k) {
      const std::string& t = f.tables[k];
      auto cols = columns.find(t);
      if (cols == columns.end()) {
        env.err << base::Format("跳过 %s: 无法获取列信息\n", t);
        failures.push_back(base::Format("%s: 预览失败，无法获取列信息", t));
        continue;
      }
      // Copied, not moved, so a table listed twice finds its columns the second time as well. The
      // other options stay the same for all tables.
      o.Columns = cols->second;
      auto item = buildDatasetCreateDBItem(f.acId, t, displayName(k), f.mode, *sqls, o);
      if (!item) {
        env.err << base::Format("跳过 %s: %v\n", t, item.error());
        failures.push_back(base::Format("%s: %v", t, item.error()));
        continue;
      }
      items.push_back(std::move(*item));
      names.push_back(displayName(k));
    }
    // An empty batch is never posted; the error carries the reason for each skipped table instead.
    if (items.empty())
      return base::Fail(base::Errorf("没有可创建的数据集（所有表预览失败或缺少服务端表 SQL）: %s",
                                     base::Join(failures, "; ")));

    auto text = c.Do("POST", "/api/data-source/batch-create-from-account", json::WriteCompact(json::Value(std::move(items))));
    if (!text) return base::Fail(base::Errorf("创建数据集失败: %w", text.error()));
    return env.flags.raw ? reportRaw(c, *text, names) : report(c, *text, names);
  }

  void addOutcomeFailure(const datasetMutationResult& r) {
    // A result named 订单 with ID d1 and no error text gives "订单(dsId=d1): 未返回失败原因".
    std::string who = r.Name.empty() ? std::string("未知数据集") : r.Name;
    if (!r.DSID.empty()) who += "(dsId=" + r.DSID + ")";
    failures.push_back(who + ": " + (r.Error.empty() ? std::string("未返回失败原因") : r.Error));
  }

  base::Result<void> combine(base::Result<void> waited) const {
    // Reads the failure list as it stands, so the server's refusals must be added before this is
    // called. When both parts failed, the batch error is the wrapped one and the waiting error is
    // appended as text; with no batch error, the outcome of the wait is passed on unchanged.
    base::Error batch = datasetCreateBatchError(failures);
    if (!batch.Empty() && !waited) return base::Fail(base::Errorf("%w；%v", batch, waited.error()));
    if (!batch.Empty()) return base::Fail(batch);
    return waited;
  }

  base::Result<void> reportRaw(clifetch::APIClient& client, const std::string& text,
                               const std::vector<std::string>& names) {
    // Printed before any parsing, so the response reaches the output even when the run then fails.
    env.out << text << '\n';
    auto decoded = json::unwrapJSON(text);
    // With nothing to wait for, a response that cannot be decoded is not an error by itself;
    // failures recorded before the POST still count.
    if (!f.wait || direct) {
      // The response stays as it came, but a dataset it reports as failed fails the run.
      if (decoded) {
        for (const datasetMutationResult& r : parseDatasetMutationResults(*decoded, names).results)
          if (!r.Success) addOutcomeFailure(r);
      }
      return combine({});
    }
    // Waiting needs the created datasets from the response, so here an undecodable or unrecognised
    // one has to fail the run.
    if (!decoded) return base::Fail(base::Errorf("--wait 无法解析创建响应，无法等待首次抽数: %w", decoded.error()));
    datasetMutationResults outcomes = parseDatasetMutationResults(*decoded, names);
    if (!outcomes.recognised) return base::Fail(base::NewError("--wait 无法识别创建响应格式，无法等待首次抽数"));
    for (const datasetMutationResult& r : outcomes.results)
      if (!r.Success) addOutcomeFailure(r);
    // Progress goes to the error stream, which leaves the raw response alone on standard output.
    // report passes the normal output at this point.
    return combine(waitForDatasetExtractions(env, client, env.err, outcomes.results, f.timeout));
  }

  base::Result<void> report(clifetch::APIClient& client, const std::string& text,
                            const std::vector<std::string>& names) {
    auto decoded = json::unwrapJSON(text);
    if (!decoded)
      return base::Fail(base::Errorf("解析创建数据集响应失败: %w\n原始响应: %s", decoded.error(), text));
    datasetMutationResults outcomes = parseDatasetMutationResults(*decoded, names);
    // The batch may have been carried out, but success cannot be confirmed, so the run fails and
    // shows the response.
    if (!outcomes.recognised)
      return base::Fail(base::Errorf("创建数据集失败: 响应格式无法解析，无法确认创建结果\n%s", output::prettyJSON(*decoded)));

    const std::string base = biurl::BaseURL(&client);
    int created = 0;
    // Points into outcomes.results, which must not be changed while this is in use.
    const datasetMutationResult* first = nullptr;
    for (const datasetMutationResult& r : outcomes.results) {
      if (r.Success) {
        env.out << base::Format("✓ 创建成功: %s (dsId: %s)\n", r.Name, r.DSID);
        printDatasetLink(env.out, base, r.DSID);
        if (!first) first = &r;
        ++created;
      } else {
        env.out << base::Format("✗ 创建失败: %s (%s)\n", r.Name, r.Error);
        addOutcomeFailure(r);
      }
    }
    // One storage path is enough, because all items of the batch were sent with the same
    // directory.
    if (first) printDatasetStoragePath(env.out, client, first->DSID);
    // The failure count includes tables skipped before the POST. For three tables, one without
    // columns, one created and one refused by the server, this prints 1 succeeded and 2 failed;
    // with no failures there is no summary.
    if (!failures.empty()) env.err << base::Format("\n共 %d 成功, %d 失败\n", created, failures.size());

    // Starts as success, so the branches that do not wait leave the result to the failure list.
    base::Result<void> waited;
    // Extraction applies only to created extract datasets. The note about a needless --wait
    // appears in direct mode only, not when an extract batch created nothing.
    if (created == 0 || direct) {
      if (f.wait && direct) env.err << "ℹ 直连数据集没有抽数任务，--wait 无需等待\n";
    } else if (f.wait) {
      waited = waitForDatasetExtractions(env, client, env.out, outcomes.results, f.timeout);
    } else {
      printAutoExtractNotice(env.err);
    }
    if (!direct && f.incremental && !f.primaryKeys.empty()) printPrimaryKeyDedupWarning(env.err, f.primaryKeys);
    return combine(waited);
  }
};

}  // namespace

base::Result<void> runDatasetCreateDB(Env& env, const datasetCreateDBFlags& flags) {
  // The ID becomes part of the request paths, so it is checked before any path is built.
  if (auto ok = validateURLPathID("acId", flags.acId); !ok)
    return base::Fail(base::Errorf("必须通过 --ac-id 指定有效的账号 ID: %w", ok.error()));
  if (flags.tables.empty()) return base::Fail(base::NewError("必须通过 --tables 指定表名列表"));
  // Checked once up front, so the per-table builders, which look the mode up again, cannot fail on
  // it later.
  auto sourceType = datasetSourceType(flags.mode);
  if (!sourceType) return base::Fail(sourceType.error());
  // This and the timeout check come before the dry-run choice, so a plan is refused for the same
  // flag errors as a real run.
  if (auto ok = requireDatasetDirID(kCommand, flags.dirId); !ok) return ok;
  if (auto ok = checkWaitTimeout(flags.wait, flags.timeout); !ok) return ok;

  // The values follow the member order of createDBRun: environment, flags, direct, failures.
  createDBRun run{env, flags, *sourceType == kSourceTypeDirect, {}};
  run.warnIgnoredFlags();
  return flags.dryRun ? run.dryRun() : run.realRun();
}

}  // namespace commands
