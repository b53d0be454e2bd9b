// `dataset import`: one dataset from one local CSV or Excel file. The file
// and the parse options are checked locally (datafile/filecheck.h,
// parse_overrides.h), the file is uploaded and its sheet confirmed
// (file_upload.h), the overrides are laid over the server's description and
// checked against its parse preview, and after the import request the
// command waits for the server's import task, so that it succeeds only when
// the dataset was really filled.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "cli/command.h"
#include "clifetch/client.h"
#include "commands/dataset/create_result.h"
#include "commands/env.h"
#include "taskutil/wait.h"

namespace commands {

struct Program;

struct datasetImportFlags {
  std::string name;                   // --name
  std::string dirId;                  // --dir-id, -d
  bool preview = false;               // --preview
  bool dryRun = false;                // --dry-run
  std::int64_t headerRow = 1;         // --header-row
  std::string encoding;               // --encoding
  std::string delimiter;              // --delimiter
  std::string sheet;                  // --sheet
  std::vector<std::string> colTypes;  // --col-type, repeatable
  std::int64_t timeout = 300;         // --timeout
};

std::unique_ptr<cli::Command> newDatasetImportCmd(Program& p, std::shared_ptr<datasetImportFlags> flags);
void bindDatasetImportFlags(cli::Command& cmd, datasetImportFlags& flags);

// Exactly one path; any other count fails with "dataset import 每次只能导入
// 一个文件，实际收到 %d 个；批量导入请逐个调用".
base::Result<void> validateDatasetImportArgs(const cli::Command& cmd, const cli::Args& args);

base::Result<void> runDatasetImport(Env& env, const std::string& path, const datasetImportFlags& flags);

// The shape of taskutil::WaitForTasks without its streams and clock.
using importTaskWaitFunc = std::function<std::vector<taskutil::BatchResult>(
    clifetch::APIClient& client, const std::vector<std::string>& taskIDs, int timeoutSeconds, int intervalSeconds,
    bool verbose, const taskutil::TaskProgressFunc& progress)>;

// Reports every import result, waits for the import tasks with `wait` and
// reports how each ended; result lines go to `out` (none with `raw`), the
// waiting and --verbose progress lines to `progress`. Fails with
// "部分数据集未成功导入: %s" naming every result that did not finish.
base::Result<void> waitForDatasetImportTasksWith(clifetch::APIClient& client,
                                                 const std::vector<datasetMutationResult>& results,
                                                 int timeoutSeconds, bool raw, bool verbose,
                                                 const importTaskWaitFunc& wait, std::ostream& out,
                                                 std::ostream& progress);

// The non-empty ones of the name, "dsId=<id>" and "taskId=<id>", joined by
// ","; "未知导入项" when all three are empty.
std::string importResultLabel(const datasetMutationResult& r);

// With `verbose` and without `raw`, the payload of the import response as
// indented JSON.
void writeDatasetImportVerboseResponse(std::ostream& w, const base::json::Value& decoded, bool raw, bool verbose);

}  // namespace commands
