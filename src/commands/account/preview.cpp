/*
 * Previews rows of one table, or of one SQL query, for an account. The handler submits a preview
 * request whose answer is either the data itself or the ID of a task, which is then polled until
 * it ends. A finished task holds the data or only a reference to a file, which takes one more
 * request. The outcome goes to the JSON printer or to the table renderer. Progress lines go to
 * env.err, so env.out carries only the result.
 */
#include "commands/account/account.h"

#include <chrono>

#include "base/fmt.h"
#include "commands/account/shared.h"
#include "commands/root.h"
#include "commands/validators.h"
#include "output/prettyjson.h"
#include "output/table.h"
#include "pollutil/poll.h"

namespace commands {

namespace json = base::json;

namespace {

// 30 waits of 2 seconds make the 60 seconds named in the time-out message, so a change to either
// constant must change that text too.
constexpr int kPreviewAttempts = 30;
constexpr std::chrono::seconds kPreviewInterval{2};
constexpr std::size_t kPreviewRowLimit = 30;

}  // namespace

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
  for (int attempt = 0; attempt < kPreviewAttempts; ++attempt) {
    env.clock.Sleep(kPreviewInterval);
    auto text = client.Do("GET", path, "");
    if (!text) {
      // Other failed reads may pass; a refused login will not.
      if (pollutil::IsAuthError(text.error())) return base::Fail(text.error());
      // A failed read uses up one of the 30 attempts, so a server that stays unreachable still
      // ends in the time-out.
      continue;
    }
    auto decoded = base::json::unwrapJSON(*text);
    // A body that cannot be decoded is replaced by an empty object. That matches no final status,
    // so the loop reads again.
    json::Value task = decoded ? base::json::payloadOf(*decoded) : json::Value(json::Object{});
    const std::string status = task["status"].AsString();
    if (env.flags.verbose) printLine(env.err, base::Format("  任务状态: %s", status));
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
  return base::Fail(base::NewError("预览任务超时（60秒），请稍后重试"));
}

void showPreview(Env& env, const json::Value& data, std::string_view label) {
  if (env.flags.raw) {
    printLine(env.out, output::prettyJSON(data));
    return;
  }
  renderAccountPreview(env, data, label);
}

}  // namespace

void renderAccountPreview(Env& env, const json::Value& data, std::string_view label) {
  const json::Array* columns = arrayMember(data, "columns");
  const json::Array* rows = nullptr;
  // The order matters: the first key that holds an array is taken, even when that array is empty.
  for (std::string_view key : {"preview", "rows", "data"})
    if ((rows = arrayMember(data, key))) break;
  // With neither columns nor rows there is no table to build, so the data is printed as JSON.
  if (!columns && !rows) {
    printLine(env.out, output::prettyJSON(data));
    return;
  }

  output::tabularData t;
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
      if (r.IsObject()) {
        // Object rows follow the header order, not their own. A key without a header is dropped,
        // and a missing or null member leaves a blank cell, so later cells stay under their
        // column.
        for (const std::string& h : t.Headers) {
          const json::Value* v = r.Find(h);
          cells.push_back(v && !v->IsNull() ? json::DefaultText(*v) : std::string());
        }
      } else if (r.IsArray()) {
        for (const json::Value& v : r.AsArray()) cells.push_back(previewCell(v));
      } else {
        continue;
      }
      t.Rows.push_back(std::move(cells));
    }
  }
  t.Footer = base::Format("共 %d 行, %d 列", t.Rows.size(), t.Headers.size());
  // Nothing here cuts rows to the limit; it only decides on this note. 29 rows get no note,
  // exactly 30 do, also when the table has no more than that.
  if (t.Rows.size() == kPreviewRowLimit)
    t.Footer += "\n⚠ 服务端 preview 默认最多返回 30 行，结果可能被截断。如需更多数据请使用 --sql 并在查询中自行分页。";
  output::writeTable(env.out, t, env.flags.format);
}

base::Result<void> runAccountPreview(Env& env, std::string_view acId, const accountPreviewOptions& opt) {
  // Checked before the client is asked for, so a call without --table and --sql fails without a
  // request.
  if (opt.table.empty() && opt.sql.empty())
    return base::Fail(base::NewError("必须通过 --table 或 --sql 指定查询内容"));
  auto client = env.client();
  if (!client) return base::Fail(client.error());
  clifetch::APIClient& c = **client;

  // --sql wins when both are given; the table name is then neither sent nor used as the label.
  const bool bySQL = !opt.sql.empty();
  const std::string label = bySQL ? std::string("SQL 查询结果") : opt.table;
  json::Object tableQuery = bySQL ? json::Object{{"queryType", "query"}, {"query", opt.sql}}
                                  : json::Object{{"queryType", "table"}, {"table", opt.table}};
  json::Object body{{"acId", acId}, {"tableQuery", std::move(tableQuery)}, {"parameters", json::Array{}}};

  printLine(env.err, "正在提交预览任务...");
  auto text = c.Do("POST", accountPath(acId) + "/preview-table-data-async", json::WriteCompact(body));
  if (!text) return base::Fail(base::Errorf("提交预览任务失败: %w", text.error()));
  auto decoded = base::json::unwrapJSON(*text);
  // A response that cannot be decoded is printed as it came and does not count as an error.
  if (!decoded) {
    printLine(env.out, *text);
    return {};
  }
  const json::Value& payload = base::json::payloadOf(*decoded);
  // Without a task ID the payload already is the result, so it is shown at once and polling is
  // skipped.
  if (!isNonEmptyString(payload["taskId"])) {
    showPreview(env, payload, label);
    return {};
  }

  const std::string taskId = payload["taskId"].AsString();
  // The ID comes from the response and becomes part of the /api/task/ path, so it is checked
  // before the first poll.
  if (auto ok = validateURLPathID("taskId", taskId); !ok) return base::Fail(ok.error());
  printLine(env.err, "任务已提交，等待结果...");
  auto task = waitForPreviewTask(env, c, taskId);
  if (!task) return base::Fail(task.error());

  std::optional<json::Value> data;
  const json::Value& result = (*task)["result"];
  if (result.IsObject() && result["response"].IsObject()) data = result["response"];
  if (data && isFileReference(*data)) {
    json::Object fileBody{{"fileName", (*data)["value"]}, {"taskId", taskId}};
    auto file = c.Do("POST", "/api/account/readPreviewFile", json::WriteCompact(fileBody));
    if (!file) return base::Fail(base::Errorf("读取预览结果失败: %w", file.error()));
    if (env.flags.raw) {
      printLine(env.out, *file);
      return {};
    }
    // The reference is dropped first. If the file cannot be decoded, data stays empty and the
    // whole task record is shown instead of the bare reference.
    data.reset();
    if (auto fileDecoded = base::json::unwrapJSON(*file)) data = base::json::payloadOf(*fileDecoded);
  }
  showPreview(env, data ? *data : *task, label);
  return {};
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
  // --table is stored in the shared flag variables, while --sql is read by name when the command
  // runs. The handler holds its own copy of the shared pointer, so the variable bound here lives
  // as long as the handler.
  cmd->Flags().String("table", "", "", "表名", &vars->previewTable);
  cmd->Flags().String("sql", "", "", "SQL 查询语句（与 --table 二选一）");
  cmd->runE = p.Handler([vars](Env& env, cli::Command& c, const cli::Args& args) {
    return runAccountPreview(env, firstArg(args), {vars->previewTable, c.GetString("sql")});
  });
  return cmd;
}

}  // namespace commands
