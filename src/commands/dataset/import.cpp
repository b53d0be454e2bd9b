/*
 * Creates a dataset from one local file and reports how the server's import task ended.
 * runDatasetImport builds an importRun and calls checkOptions, which fills in the file kind,
 * delimiter and column types that dryRun and realRun rely on. realRun uploads the file, edits the
 * returned description in place, then either previews it or posts it. The outcomes in the create
 * response go to waitForDatasetImportTasksWith, which gathers the failures into one error. Results
 * go to env.out and progress to env.err.
 */
#include "commands/dataset/import.h"

#include <algorithm>
#include <map>
#include <sstream>

#include "base/fmt.h"
#include "base/strings.h"
#include "biurl/biurl.h"
#include "commands/dataset/dirtree.h"
#include "commands/dataset/file_upload.h"
#include "commands/dataset/links.h"
#include "commands/dataset/parse_overrides.h"
#include "commands/root.h"
#include "commands/validators.h"
#include "datafile/delimiter.h"
#include "datafile/filecheck.h"
#include "output/dryrun.h"
#include "output/prettyjson.h"
#include "output/table.h"

namespace commands {

namespace json = base::json;
using json::Array;
using json::Object;
using json::Value;

namespace {

constexpr std::string_view kCommand = "dataset import";
constexpr std::string_view kBatchImportPath = "/api/import/batch-import";
// Shown in the dry-run plan for members whose content only a real upload can supply.
constexpr std::string_view kResolvedLater = "<resolved from upload/selected-sheets>";

}  // namespace

std::unique_ptr<cli::Command> newDatasetImportCmd(Program& p, std::shared_ptr<datasetImportFlags> flags) {
  auto cmd = std::make_unique<cli::Command>("import <file_path>", "从本地 CSV/Excel 文件创建数据集");
  cmd->longText =
      "上传本地 CSV 或 Excel 文件（.csv、.xlsx、.xls）创建数据集：每次调用只导入一个文件，最多创建一个数据集。\n"
      "单 Sheet 的 Excel 自动选择该 Sheet；多 Sheet 文件必须用 --sheet 指定。\n"
      "--preview 仅预览文件结构（字段与样例数据），不创建数据集。\n"
      "真实导入会等待服务端导入任务完成；任一任务失败、被取消或超时，命令以非零退出码结束。\n"
      "\n"
      "格式规则:\n"
      "  - 表头默认在第 1 行；Excel 可用 --header-row 指定表头所在行（从 1 开始）\n"
      "  - CSV 表头必须在第 1 行（服务端限制）\n"
      "  - CSV 编码与分隔符自动探测（UTF-8 或 GB18030；逗号、分号等；含 UTF-8 BOM），也可用 --encoding、--delimiter 指定\n"
      "  - 解析结果只有 1 列且表头中疑似含分隔符时拒绝导入\n"
      "  - 列类型按内容推断；前几行为空的数值列可能被推断为 STRING，可用 --col-type \"列名=类型\"（可重复）覆盖\n"
      "\n"
      "示例:\n"
      "  vexods dataset import sales.csv --dir-id <dirId>\n"
      "  vexods dataset import sales.csv --dir-id <dirId> --name 销售明细\n"
      "  vexods dataset import report.xlsx --dir-id <dirId> --sheet 汇总\n"
      "  vexods dataset import report.xlsx --dir-id <dirId> --sheet 汇总 --header-row 3\n"
      "  vexods dataset import data.csv --dir-id <dirId> --encoding GB18030 --delimiter SEMICOLON\n"
      "  vexods dataset import data.csv --dir-id <dirId> --col-type \"金额=DOUBLE\" --col-type \"日期=DATE\"\n"
      "  vexods dataset import data.csv --dir-id <dirId> --preview\n"
      "  vexods dataset import data.csv --dir-id <dirId> --dry-run";
  cmd->args = validateDatasetImportArgs;
  // The lambda holds its own shared_ptr, so the flags stay alive until the handler runs, long
  // after this function has returned.
  cmd->runE = p.Handler([flags](Env& env, cli::Command&, const cli::Args& args) {
    return runDatasetImport(env, args.at(0), *flags);
  });
  return cmd;
}

// The flag set receives the addresses of the members. `flags` must therefore be the object
// captured by newDatasetImportCmd and must still exist when the command line is parsed.
void bindDatasetImportFlags(cli::Command& cmd, datasetImportFlags& flags) {
  cli::FlagSet& f = cmd.Flags();
  f.String("name", "", "", "数据集名称（可选）", &flags.name);
  f.String("dir-id", "d", "", "目标目录 ID（必填，先与用户确认；vexods dir tree 查看）", &flags.dirId);
  f.Bool("preview", "", false, "仅预览文件结构，不创建数据集", &flags.preview);
  f.Bool("dry-run", "", false, "仅输出上传/预览/创建计划，不上传文件或创建数据集", &flags.dryRun);
  f.Int("header-row", "", 1, "表头所在行（1-based，仅 Excel 支持大于 1）", &flags.headerRow);
  f.String("encoding", "", "", "CSV 编码（如 UTF-8、GB18030，缺省自动探测）", &flags.encoding);
  f.String("delimiter", "", "", "CSV 分隔符（COMMA/TAB/SEMICOLON/PIPE/SPACE 或单个字符，缺省自动探测）",
           &flags.delimiter);
  f.String("sheet", "", "", "Excel Sheet 名称（多 Sheet 文件必填）", &flags.sheet);
  f.StringArray("col-type", "", {},
                "逐列指定类型，覆盖服务端推断；格式 \"列名=类型\"，可重复。类型: "
                "INT/LONG/SHORT/FLOAT/DOUBLE/STRING/DATE/TIMESTAMP/BOOL",
                &flags.colTypes);
  f.Int("timeout", "", 300, "等待所有导入任务完成的超时秒数（默认 300 秒）", &flags.timeout);
}

base::Result<void> validateDatasetImportArgs(const cli::Command&, const cli::Args& args) {
  // No argument at all takes the same error, with a count of 0.
  if (args.size() == 1) return {};
  return base::Fail(base::Errorf("dataset import 每次只能导入一个文件，实际收到 %d 个；批量导入请逐个调用", args.size()));
}

// Identifies a result in progress lines and in the final error by whatever parts it has: name
// "sales" and dataset ID "d1" without a task give "sales,dsId=d1".
std::string importResultLabel(const datasetMutationResult& r) {
  std::vector<std::string> parts;
  if (!r.Name.empty()) parts.push_back(r.Name);
  if (!r.DSID.empty()) parts.push_back("dsId=" + r.DSID);
  if (!r.TaskID.empty()) parts.push_back("taskId=" + r.TaskID);
  if (parts.empty()) return "未知导入项";
  return base::Join(parts, ",");
}

void writeDatasetImportVerboseResponse(std::ostream& w, const Value& decoded, bool raw, bool verbose) {
  // With `raw` the response body has already been printed by realRun, so the payload isn't printed
  // a second time.
  if (!verbose || raw) return;
  w << output::prettyJSON(json::payloadOf(decoded)) << "\n";
}

// Works in two passes. The first sorts the results into tasks to wait for and failures already
// known; the second matches each finished wait to its result by task ID. A failure adds an entry
// to `failures` and never stops the others from being followed, so the closing error lists them
// together. The waiting itself is done by `wait`, which the caller supplies.
base::Result<void> waitForDatasetImportTasksWith(clifetch::APIClient& client,
                                                 const std::vector<datasetMutationResult>& results,
                                                 int timeoutSeconds, bool raw, bool verbose,
                                                 const importTaskWaitFunc& wait, std::ostream& out,
                                                 std::ostream& progress) {
  // In raw mode the readable lines go to a stream that is thrown away, leaving `out` to the
  // server's body. Failures are still collected, so the returned error doesn't depend on the mode.
  std::ostringstream discard;
  std::ostream& w = raw ? discard : out;
  std::vector<std::string> dsIDs, failures, taskIDs;
  // The pointers refer to elements of `results`, which outlives this map and isn't changed here.
  std::map<std::string, const datasetMutationResult*> byTask;

  for (const datasetMutationResult& r : results) {
    if (!r.DSID.empty()) dsIDs.push_back(r.DSID);
    // There is no `continue`: a result marked as failed that still carries a task ID is waited for
    // as well.
    if (!r.Success) {
      w << base::Format("✗ 创建失败: %s (%s)\n", r.Name, r.Error);
      failures.push_back(base::Format("%s: 创建失败 — %s", importResultLabel(r), r.Error));
    }
    if (!r.TaskID.empty()) {
      // The ID comes from the response and goes into the task's path.
      if (auto ok = validateURLPathID(taskutil::kTaskIDLabel, r.TaskID); !ok) {
        // A result that wasn't a success already has its entry in `failures`, so only a successful
        // one gets one here. In both cases `continue` keeps the bad ID out of the wait list.
        if (r.Success) {
          w << base::Format("✗ 无法确认导入终态: %s (dsId: %s，任务 ID 无效: %v)\n", r.Name, r.DSID, ok.error());
          failures.push_back(base::Format("%s: 任务 ID 无效 — %v", importResultLabel(r), ok.error()));
        }
        continue;
      }
      // Keeps an ID shared by several results from being waited for twice. The test must precede
      // the assignment below; after it every ID would count as known and the wait list would stay
      // empty.
      if (!byTask.contains(r.TaskID)) taskIDs.push_back(r.TaskID);
      byTask[r.TaskID] = &r;
      if (r.Success) w << base::Format("→ 已提交导入任务: %s (dsId: %s)\n", r.Name, r.DSID);
    } else if (r.Success) {
      w << base::Format("✗ 无法确认导入终态: %s (dsId: %s，响应中缺少 taskId)\n", r.Name, r.DSID);
      failures.push_back(base::Format("%s: 响应中缺少 taskId", importResultLabel(r)));
    }
  }

  std::string finishedDSID;
  if (!taskIDs.empty()) {
    progress << base::Format("等待 %d 个导入任务完成...\n", taskIDs.size());
    // Captures locals by reference, so `wait` may call it only until it returns.
    const taskutil::TaskProgressFunc onProgress = [&](const std::string& taskID, const std::string& status,
                                                      int elapsed) {
      if (!verbose) return;
      auto it = byTask.find(taskID);
      const std::string label = it != byTask.end() ? importResultLabel(*it->second) : taskID;
      progress << base::Format("  [%s] 状态: %s (%ds)\n", label, status, elapsed);
    };
    const std::vector<taskutil::BatchResult> waited = wait(client, taskIDs, timeoutSeconds, 0, verbose, onProgress);
    const std::string base = biurl::BaseURL(&client);
    for (const taskutil::BatchResult& b : waited) {
      auto it = byTask.find(b.TaskID);
      if (it == byTask.end()) continue;
      const datasetMutationResult& r = *it->second;
      const std::string label = importResultLabel(r);
      // Without Info no final state is known for the task, and b.Err carries the reason.
      if (!b.Info) {
        w << base::Format("✗ 导入超时: %s (dsId: %s) — %v\n", r.Name, r.DSID, b.Err);
        failures.push_back(base::Format("%s: 等待失败 — %v", label, b.Err));
        continue;
      }
      const taskutil::TaskInfo& info = *b.Info;
      if (info.Status == "FINISHED") {
        // The creation failure was recorded in the first pass; a finished task doesn't turn it
        // into a success.
        if (!r.Success) continue;
        w << base::Format("✓ 导入成功: %s (dsId: %s)\n", r.Name, r.DSID);
        printDatasetLink(w, base, r.DSID);
        // Keeps the first finished dataset only, since the storage path is printed once below.
        if (finishedDSID.empty()) finishedDSID = r.DSID;
      } else if (info.Status == "FAILED") {
        const std::string message = info.ErrorMsg.empty() ? std::string("未知错误") : info.ErrorMsg;
        w << base::Format("✗ 导入失败: %s (dsId: %s) — %s\n", r.Name, r.DSID, message);
        failures.push_back(base::Format("%s: FAILED — %s", label, message));
      } else if (info.Status == "CANCELED") {
        w << base::Format("✗ 导入已取消: %s (dsId: %s)\n", r.Name, r.DSID);
        failures.push_back(base::Format("%s: CANCELED", label));
      } else {
        w << base::Format("✗ 无法确认导入终态: %s (dsId: %s, status: %s)\n", r.Name, r.DSID, info.Status);
        failures.push_back(base::Format("%s: 未知终态 %s", label, info.Status));
      }
    }
  }

  // The IDs are listed even when some imports failed, because a dataset ID may have been assigned
  // before its task failed. This has to come ahead of the error return.
  if (!raw && !dsIDs.empty()) {
    if (!finishedDSID.empty()) printDatasetStoragePath(out, client, finishedDSID);
    out << base::Format("\ndsIds: %s\n", base::Join(dsIDs, ","));
  }
  if (!failures.empty()) return base::Fail(base::Errorf("部分数据集未成功导入: %s", base::Join(failures, "; ")));
  return {};
}

namespace {

// ---- one run ----------------------------------------------------------------

struct importRun {
  // The first three members are references, so a run must not outlive the arguments of
  // runDatasetImport. That function initialises the members by position, so their order here has
  // to match it.
  Env& env;
  const std::string& path;
  const datasetImportFlags& f;
  std::string kind;
  datafile::CSVDelimiter delimiter;
  colTypeOverrides overrides;

  // The checks that need nothing but the flags and the path's name.
  base::Result<void> checkOptions() {
    // The kind comes first because the checks below compare against it.
    auto k = datafile::detectImportBatchFileType({path});
    if (!k) return base::Fail(k.error());
    kind = *k;
    if (f.headerRow < 1) return base::Fail(base::NewError("--header-row 必须 >= 1（表头所在行，1 表示第一行）"));
    if (f.timeout < 1) return base::Fail(base::NewError("--timeout 必须 > 0"));
    // Row 1 is also the flag's default, so it passes for either kind; a value of 3 with a CSV file
    // is refused.
    if (f.headerRow > 1 && kind != kFileKindExcel)
      return base::Fail(base::NewError(
          "--header-row 仅支持 Excel 文件（.xlsx/.xls）；CSV 服务端只认第 1 行为表头，请先删除表头前的行或转换为 xlsx"));
    if ((!f.encoding.empty() || !f.delimiter.empty()) && kind != kFileKindCSV)
      return base::Fail(base::NewError("--encoding / --delimiter 仅适用于 CSV 文件"));
    if (auto ok = validateSheetOption(kind, f.sheet); !ok) return ok;
    // Without the flag `delimiter` stays default-constructed, and dryRun leaves it out of the plan
    // when its name is empty.
    if (!f.delimiter.empty()) {
      auto d = datafile::normalizeCSVDelimiter(f.delimiter);
      if (!d) return base::Fail(d.error());
      delimiter = std::move(*d);
    }
    auto types = parseColTypeOverrides(f.colTypes, env.err);
    if (!types) return base::Fail(types.error());
    overrides = std::move(*types);
    return requireDatasetDirID(kCommand, f.dirId);
  }

  // Describes the run from the flags and the values set by checkOptions. It makes no client and
  // skips realRun's content check, so a plan doesn't prove that the file would be accepted.
  base::Result<void> dryRun() const {
    Object target{{"files", Array{Value(path)}}, {"cnId", kind},          {"name", f.name},
                  {"dirId", f.dirId},            {"preview", f.preview}, {"timeout", static_cast<double>(f.timeout)}};
    // Optional settings are listed only when given: header row 1 is omitted, while 3 appears as
    // "headerRow": 3.
    if (!f.sheet.empty()) target["sheet"] = f.sheet;
    if (f.headerRow > 1) target["headerRow"] = static_cast<double>(f.headerRow);
    if (!f.encoding.empty()) target["encoding"] = f.encoding;
    if (!delimiter.name.empty()) target["delimiter"] = delimiter.name;
    // The delimiter's own value is listed only for USERDEFINE; for other names the name stands
    // alone.
    if (delimiter.name == "USERDEFINE") target["delimiterValue"] = delimiter.value;
    if (!overrides.empty()) {
      Object types;
      for (const auto& [name, type] : overrides) types[name] = type;
      target["columnTypes"] = std::move(types);
    }
    std::vector<output::dryRunRequest> requests;
    requests.push_back({"POST multipart", "/api/import/upload-files/" + kind, Value(Object{{"files", Array{Value(path)}}})});
    // Follows the same fork as realRun: a preview posts the description to the preview path, an
    // import posts all three members to the batch path.
    if (f.preview)
      requests.push_back({"POST", std::string(kImportPreviewPath), Value(Object{{"dsInfo", kResolvedLater}})});
    else
      requests.push_back({"POST", std::string(kBatchImportPath),
                          Value(Object{{"merge", false}, {"selectedSheets", kResolvedLater}, {"dsInfos", kResolvedLater}})});
    return output::writeDryRunPlan(
        env.out, kCommand, Value(std::move(target)), requests,
        {"dry-run 不上传文件；Excel Sheet 列表、selectedSheets 和 dsInfos 由真实上传解析得到；多 Sheet 文件会在真实执行时校验 "
         "--sheet；--name 会写入 dsName，--dir-id 会写入 parentDirId"});
  }

  // The server's parse preview of the one description, as two tables.
  base::Result<void> showPreview(clifetch::APIClient& client, const Value& info) const {
    auto text = client.Do("POST", kImportPreviewPath, json::WriteCompact(info));
    if (!text) return base::Fail(base::Errorf("预览第 %d 个文件失败: %w", 1, text.error()));
    auto decoded = json::unwrapJSON(*text);
    // Printed before the decoding result is examined, so verbose mode shows even a body that can't
    // be decoded.
    if (env.flags.verbose) env.err << base::Format("[DEBUG] preview raw: %s\n", *text);
    std::string label = info["dsName"].AsString();
    if (label.empty()) label = info["fileName"].AsString();
    env.out << base::Format("--- 预览: %s ---\n", label);
    // An undecodable preview ends quietly after the title line and the command still succeeds;
    // only a failed request is an error here.
    if (!decoded) return {};
    const Object& payload = json::payloadOf(*decoded).AsObject();
    const Array* columnsPtr = json::GetArray(payload, "columns");
    const Array* rowsPtr = json::GetArray(payload, "preview");
    const Array columns = columnsPtr ? *columnsPtr : Array{};
    const Array rows = rowsPtr ? *rowsPtr : Array{};
    if (columns.empty()) return {};

    output::tabularData fields;
    fields.Title = "字段结构";
    fields.Headers = {"字段名", "类型"};
    // The names serve twice: as headers of the sample table and as keys for rows that are objects.
    std::vector<std::string> names;
    for (const Value& c : columns) {
      std::string type = c["type"].AsString();
      if (type.empty()) type = c["fdType"].AsString();
      names.push_back(c["name"].AsString());
      fields.Rows.push_back({names.back(), type});
    }
    output::writeTable(env.out, fields, env.flags.format);
    env.out << "\n";
    if (rows.empty()) return {};

    output::tabularData sample;
    sample.Title = "数据预览";
    sample.Headers = names;
    for (const Value& row : rows) {
      // Sized to the headers so that each row has the same width. With three columns, the array
      // row [1, 2] leaves the third cell empty, and values beyond the third are dropped.
      std::vector<std::string> cells(names.size());
      if (row.IsObject()) {
        for (std::size_t i = 0; i < names.size(); ++i) cells[i] = json::DefaultText(row[names[i]]);
      } else if (row.IsArray()) {
        const Array& values = row.AsArray();
        for (std::size_t i = 0; i < names.size() && i < values.size(); ++i) cells[i] = json::DefaultText(values[i]);
      }
      sample.Rows.push_back(std::move(cells));
    }
    output::writeTable(env.out, sample, env.flags.format);
    env.out << "\n";
    return {};
  }

  // The order keeps side effects late: the file's content is checked before a client is made, and
  // the target directory before anything is uploaded. Preview and import share the steps up to the
  // parse settings, so both work on the same description.
  base::Result<void> realRun() {
    if (auto ok = datafile::validateImportFileContent({path}); !ok) return ok;
    auto made = env.client();
    if (!made) return base::Fail(made.error());
    clifetch::APIClient& client = **made;
    if (auto ok = validateDatasetDirID(env, client, f.dirId); !ok) return ok;

    env.err << "正在上传文件...\n";
    // The empty origin ID asks for a new dataset: exactly one path is accepted and "merge" is sent
    // as false.
    auto uploaded = uploadFileAndParseSheets(client, kind, {path}, "", f.sheet);
    if (!uploaded) return base::Fail(uploaded.error());
    // A reference, so the edits below change the very description that is later posted.
    Array& infos = uploaded->dsInfos;
    // Also covers a confirmation without descriptions, which arrives as 0. The uses of infos[0]
    // below depend on this check.
    if (infos.size() != 1)
      return base::Fail(base::Errorf("dataset import 必须且只能解析出一个数据表，后端实际返回 %d 个", infos.size()));
    env.err << "上传成功，已选择 1 个数据表\n";

    // Must run before the preview and the column check, so that both see the header row, encoding,
    // delimiter and types the user asked for.
    applyImportParseOverrides(infos, f.headerRow, f.encoding, delimiter.name, overrides, delimiter.value);
    if (!overrides.empty()) validateColTypeNames(client, infos, overrides, env.err);
    // Leaves before the create request. The name and directory aren't set yet, so the preview's
    // title comes from the server's description and not from --name.
    if (f.preview) return showPreview(client, infos[0]);
    if (auto ok = validateImportParsedColumns(client, infos, env.err); !ok) return ok;

    Value& info = infos[0];
    if (info.IsObject()) {
      Object& o = info.MutObject();
      if (!f.name.empty()) o["dsName"] = f.name;
      if (!f.dirId.empty()) o["parentDirId"] = f.dirId;
    }
    // `infos` is copied into the body here, so the name and directory have to be set above; later
    // edits wouldn't be sent.
    const Value body =
        Object{{"merge", false}, {"selectedSheets", uploaded->selectedSheets}, {"dsInfos", infos}};
    auto text = client.Do("POST", kBatchImportPath, json::WriteCompact(body));
    if (!text) return base::Fail(base::Errorf("创建数据集失败: %w", text.error()));
    // Written before decoding, so raw mode shows the body even when the next step fails.
    if (env.flags.raw) env.out << *text << "\n";
    auto decoded = json::unwrapJSON(*text);
    if (!decoded) return base::Fail(base::Errorf("解析创建数据集响应失败: %w", decoded.error()));

    // Read after --name was applied, so a given name wins; otherwise the server's dsName is used,
    // then the file name.
    std::string fallback = info["dsName"].AsString();
    if (fallback.empty()) fallback = info["fileName"].AsString();
    datasetMutationResults outcomes = parseDatasetMutationResults(*decoded, {fallback});
    // An empty result list would pass through the wait below without a single failure and look
    // like success, so it is refused here.
    if (!outcomes.recognised || outcomes.results.empty())
      return base::Fail(base::NewError("创建响应中未返回可确认的数据集或导入任务"));

    // Supplies env.err and the clock, which the wait function's signature doesn't carry.
    const importTaskWaitFunc wait = [this](clifetch::APIClient& c, const std::vector<std::string>& ids, int timeout,
                                           int interval, bool verbose, const taskutil::TaskProgressFunc& progress) {
      return taskutil::WaitForTasks(c, ids, timeout, interval, verbose, progress, env.err, env.clock);
    };
    // Caps the seconds at 1073741824 so that the cast to int can't overflow: 300 stays 300,
    // 5000000000 becomes the cap. checkOptions has already refused values below 1.
    const int timeout = static_cast<int>(std::min<std::int64_t>(f.timeout, 1 << 30));
    if (auto ok = waitForDatasetImportTasksWith(client, outcomes.results, timeout, env.flags.raw, env.flags.verbose,
                                                wait, env.out, env.err);
        !ok)
      return ok;
    // Reached only when no import failed; a failure has returned above.
    writeDatasetImportVerboseResponse(env.out, *decoded, env.flags.raw, env.flags.verbose);
    return {};
  }
};

}  // namespace

base::Result<void> runDatasetImport(Env& env, const std::string& path, const datasetImportFlags& flags) {
  // The three empty members are filled by checkOptions, so it has to succeed before either branch
  // runs. A refused option therefore ends the command with no plan printed and no file uploaded.
  importRun run{env, path, flags, {}, {}, {}};
  if (auto ok = run.checkOptions(); !ok) return ok;
  return flags.dryRun ? run.dryRun() : run.realRun();
}

}  // namespace commands
