/*
 * Carries a local CSV or Excel file into an existing dataset in three steps, called in order.
 * prepareFileDataRun gathers the client, the checked file options and the dataset's detail in a
 * fileDataRun, planFileDataMutation prints the plan from that record and tells whether to go on,
 * and submitFileData uploads and imports with it. The later steps take the record as const, so the
 * plan and the write use the same dataset ID and file path. The import requests are sent only in
 * submitFileData, which must therefore follow a true result from the plan.
 */
#include "commands/dataset/file_data.h"

#include "base/fmt.h"
#include "commands/dataset/file_upload.h"
#include "commands/dataset/mutation_confirm.h"
#include "commands/dataset/parse_overrides.h"
#include "commands/dataset/shared.h"
#include "commands/fields/lookup.h"
#include "datafile/filecheck.h"
#include "datafile/rowcount.h"
#include "datafile/source.h"
#include "output/prettyjson.h"
#include "taskutil/wait.h"

namespace commands {

namespace json = base::json;
using json::Array;
using json::Object;
using json::Value;

namespace {

constexpr int kImportTaskTimeoutSeconds = 300;
constexpr std::string_view kDoImportPath = "/api/import/file/do-import";

// The file must be there, readable and hold at least one byte: an upload of
// nothing would only fail on the server, or empty the dataset.
base::Result<void> checkDataFileReadable(const std::string& path, const fileDataMode& mode) {
  // Messages show only the file's base name, while the open uses the full path.
  const std::string_view name = datafile::fileBaseName(path);
  auto file = datafile::FileSource::Open(path);
  if (!file) return base::Fail(base::Errorf("无法读取文件 %s: %w", name, file.error()));
  char first;
  auto got = datafile::ReadFull(*file, &first, 1);
  if (!got) return base::Fail(base::Errorf("无法读取文件 %s: %w", name, got.error()));
  if (*got == 0) return base::Fail(base::Errorf("文件 %s 为空，没有可%s的数据", name, mode.action));
  return {};
}

base::Result<fileDataSource> checkFileDataSource(const std::string& path, const fileDataFlags& flags,
                                                 const fileDataMode& mode) {
  // Starts with an empty delimiter and UTF-8. An Excel file keeps both as they are, because the
  // CSV options below are not read for it.
  fileDataSource src{path, datafile::detectFileType(path), {}, datafile::Encoding::kUTF8};
  if (src.kind.empty()) return base::Fail(base::NewError("不支持的文件格式，仅支持 .csv, .xlsx, .xls"));
  if (auto ok = validateSheetOption(src.kind, flags.sheet); !ok) return base::Fail(ok.error());
  if (auto ok = checkDataFileReadable(path, mode); !ok) return base::Fail(ok.error());
  if (auto ok = datafile::validateImportFileContent({path}); !ok) return base::Fail(ok.error());
  if (src.kind != kFileKindCSV) return src;

  // The delimiter is checked before the upload, so that a wrong one leaves
  // nothing uploaded.
  if (!flags.delimiter.empty()) {
    auto delimiter = datafile::normalizeCSVDelimiter(flags.delimiter);
    if (!delimiter) return base::Fail(delimiter.error());
    src.delimiter = std::move(*delimiter);
  }
  // The encoding is resolved only when the header check will run. With --skip-schema-check, one
  // that cannot be decoded locally is still accepted here and handed to the import later.
  if (!flags.skipSchemaCheck) {
    std::optional<datafile::Encoding> encoding = datafile::csvDecoder(flags.encoding);
    if (!encoding)
      return base::Fail(base::Errorf(
          "无法校验 CSV header: 编码 %s 本地不支持解码；使用 --skip-schema-check 可跳过此校验，由服务端解析",
          flags.encoding));
    src.headerEncoding = *encoding;
  }
  return src;
}

base::Result<fileDataTarget> readFileDataTarget(clifetch::APIClient& client, std::string_view dsId,
                                                const fileDataMode& mode) {
  auto text = client.Do("GET", datasetPath(dsId), "");
  if (!text) return base::Fail(base::Errorf("获取数据集信息失败: %w", text.error()));
  const Value detail = payloadOrEmpty(*text);
  // The columns are kept for the header check, the row count for the plan.
  fileDataTarget target{std::string(dsId), detail["name"].AsString(), detail["displayType"].AsString(),
                        wholeNumber(detail["rowCount"].AsNumber()), detail["columns"].AsArray()};
  // An exact comparison: a type in another spelling, or none at all, is refused before the plan.
  if (target.displayType != "CSV" && target.displayType != "EXCEL")
    return base::Fail(
        base::Errorf("仅支持 CSV/Excel 类型数据集的%s，当前类型: %s", mode.action, target.displayType));
  return target;
}

}  // namespace

base::Result<fileDataRun> prepareFileDataRun(Env& env, std::string_view dsId, const std::string& path,
                                             const fileDataFlags& flags, const fileDataMode& mode) {
  // The local checks come first, so a bad file or option fails before a client is obtained or a
  // request sent.
  auto source = checkFileDataSource(path, flags, mode);
  if (!source) return base::Fail(source.error());
  auto client = env.client();
  if (!client) return base::Fail(client.error());
  auto target = readFileDataTarget(**client, dsId, mode);
  if (!target) return base::Fail(target.error());

  // The client is moved into the run only now because the dataset read above still needed it.
  fileDataRun run{std::move(*client), std::move(*source), std::move(*target)};
  if (run.source.kind == kFileKindCSV && !flags.skipSchemaCheck) {
    // Takes the flag as typed, not the normalized form in run.source, because an empty flag makes
    // this call look for the delimiter in the file.
    const char32_t delimiter = csvHeaderDelimiter(path, flags.delimiter);
    if (auto ok = validateCSVSchemaMatch(path, run.target.columns, delimiter, run.source.headerEncoding); !ok)
      return base::Fail(ok.error());
    // Stays false for Excel files and skipped checks, so the plan then prints no schema line.
    run.schemaChecked = true;
  }
  return run;
}

base::Result<bool> planFileDataMutation(std::ostream& out, const fileDataRun& run, const fileDataFlags& flags,
                                        const fileDataMode& mode, const std::vector<std::string>& lines) {
  // --yes alone goes straight to the write without printing anything. Together with --dry-run the
  // plan is still printed, and both flags are passed on to the confirmation at the end.
  if (flags.yes && !flags.dryRun) return true;
  const fileDataTarget& t = run.target;
  const fileDataSource& src = run.source;
  out << (flags.dryRun ? base::Format("# %s dry-run 计划\n", mode.command)
                       : base::Format("# %s 执行计划（待用户确认）\n", mode.command));
  out << base::Format("目标数据集: %s (%s, 类型: %s, 当前行数: %d)\n", t.name, t.dsId, t.displayType, t.rowCount);
  out << base::Format("源文件: %s\n", datafile::fileBaseName(src.path));
  out << base::Format("文件数据行数: %s\n",
                      datafile::describeFileRowCount(src.kind, src.path, flags.delimiter, flags.encoding));
  printDryRunSheetSelection(out, src.kind, flags.sheet);
  if (run.schemaChecked) out << "schema 校验: ✓ 通过\n";
  for (const std::string& line : lines) out << line << '\n';
  out << "\n将执行以下操作:\n";
  // These lines describe the requests that submitFileData leads to; keep them in step with it when
  // the sequence changes.
  out << base::Format("  1. POST /api/import/upload-files/%s  (上传文件)\n", src.kind);
  out << base::Format("  2. POST /api/import/selected-sheets   (确认数据表, originDsId=%s)\n", t.dsId);
  out << base::Format("  3. POST /api/import/file/do-import    (执行%s, update_type=%s)\n", mode.action,
                      mode.updateType);
  return confirmDataMutation(out, flags.dryRun, flags.yes, mode.action);
}

base::Result<fileDataOutcome> submitFileData(Env& env, const fileDataRun& run, const fileDataFlags& flags,
                                             const fileDataMode& mode, const Object& members) {
  clifetch::APIClient& client = *run.client;
  const fileDataTarget& t = run.target;
  const fileDataSource& src = run.source;
  env.err << base::Format("  上传文件 %s ...\n", datafile::fileBaseName(src.path));
  // The target's ID goes along with the upload, so the sheets are parsed for this dataset.
  auto upload = uploadFileAndParseSheets(client, src.kind, {src.path}, t.dsId, flags.sheet);
  if (!upload) return base::Fail(upload.error());
  Array& infos = upload->dsInfos;
  // Exactly one table may come back, since there is one target dataset. None and several are
  // refused with different messages before the import is posted.
  if (infos.empty()) return base::Fail(base::NewError("未获取到数据集信息，表头可能不兼容"));
  if (infos.size() > 1)
    return base::Fail(
        base::Errorf("%s数据必须且只能解析出一个数据表，后端实际返回 %d 个", mode.action, infos.size()));
  if (infos[0].IsObject()) {
    Object& info = infos[0].MutObject();
    info["origDsId"] = t.dsId;
    info["update_type"] = mode.updateType;
    // Copied last, so a member named like one of the two keys above would replace it.
    for (const auto& [key, value] : members) info[key] = value;
  }
  // Without --encoding and --delimiter the parse settings returned by the upload stay as they are.
  // The test on the file kind keeps an --encoding given with an Excel file from having an effect
  // here.
  if (src.kind == kFileKindCSV && (!flags.encoding.empty() || !src.delimiter.name.empty()))
    applyImportParseOverrides(infos, 0, flags.encoding, src.delimiter.name, {}, src.delimiter.value);

  env.err << base::Format("  执行%s...\n", mode.action);
  // `infos` and the selected sheets are moved into the body and must not be read after this line.
  Object body{{"dsInfos", std::move(infos)}, {"merge", true}, {"selectedSheets", std::move(upload->selectedSheets)}};
  auto text = client.Do("POST", kDoImportPath, json::WriteCompact(body));
  if (!text) return base::Fail(base::Errorf("%s数据失败: %w", mode.action, text.error()));

  const Value payload = payloadOrEmpty(*text);
  const std::string taskID = payload["taskId"].AsString();
  // With --raw the response is printed as it came, and the task is still
  // waited for without a word, so that a failed import fails the command.
  if (env.flags.raw) env.out << *text << '\n';
  // Without a task ID there is no result to wait for, so the message says submitted rather than
  // successful, and the distinct outcome lets the caller tell the two apart.
  if (taskID.empty()) {
    if (env.flags.raw) return fileDataOutcome::kRaw;
    env.out << base::Format("✓ 数据%s已提交\n", mode.action);
    if (env.flags.verbose) env.out << output::prettyJSON(payload) << '\n';
    return fileDataOutcome::kSubmitted;
  }
  if (!env.flags.raw) env.err << base::Format("  等待%s完成...\n", mode.action);
  // Gives the wait a limit of 300 seconds. An error from it fails the command even though the
  // import request itself was accepted, also under --raw, where the response has already been
  // printed.
  auto waited = taskutil::pollTaskResultWithTimeout(client, taskID, kImportTaskTimeoutSeconds, env.flags.verbose,
                                                    env.err, env.clock);
  if (!waited) return base::Fail(base::Errorf("%s任务执行失败: %w", mode.action, waited.error()));
  // The raw outcome is returned only after the wait succeeded, and it leaves out the success line
  // so that the output holds just the response.
  if (env.flags.raw) return fileDataOutcome::kRaw;
  env.out << base::Format("✓ 数据集 %s (%s) %s成功，dsId 保持不变\n", t.name, t.dsId, mode.action);
  return fileDataOutcome::kTaskFinished;
}

}  // namespace commands
