// `dataset replace-data` (replace_data.cpp) and `dataset append-data`
// (append_data.cpp): the data of a dataset built from an uploaded CSV or
// Excel file replaced by, or extended with, the rows of a local file; the
// dataset keeps its ID. Both run the same way (file_data.cpp): local checks
// of the file and its options, the dataset read, the CSV header check
// (schema_match.cpp), a plan and the confirmation gate unless --yes, then
// the upload, the import task and its wait, and a check of the outcome of
// their own.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "cli/command.h"
#include "clifetch/client.h"
#include "commands/env.h"
#include "datafile/delimiter.h"
#include "datafile/encoding.h"

namespace commands {

struct Program;

// The flags both commands have.
struct fileDataFlags {
  bool dryRun = false;           // --dry-run
  bool yes = false;              // --yes
  bool skipSchemaCheck = false;  // --skip-schema-check
  std::string encoding;          // --encoding, CSV only
  std::string delimiter;         // --delimiter, CSV only
  std::string sheet;             // --sheet, Excel only
};

struct datasetReplaceDataFlags : fileDataFlags {
  bool skipPostVerify = false;  // --skip-post-verify
};

struct datasetAppendDataFlags : fileDataFlags {
  std::string distinctBy;  // --distinct-by
};

// ---- dataset replace-data (replace_data.cpp) --------------------------------

std::unique_ptr<cli::Command> newDatasetReplaceDataCmd(Program& p, std::shared_ptr<datasetReplaceDataFlags> flags);
void bindDatasetReplaceDataFlags(cli::Command& cmd, datasetReplaceDataFlags& flags);
base::Result<void> runDatasetReplaceData(Env& env, std::string_view dsId, const std::string& path,
                                         const datasetReplaceDataFlags& flags);

// Reads a preview of the first 500 rows after a replacement and warns on
// `warn` about columns without a single non-null cell. Never fails.
void postReplaceVerify(clifetch::APIClient& client, std::string_view dsId, std::ostream& warn);
// The names of the columns that no row holds a non-null cell for ("col_%d"
// for a column without a name), in column order.
std::vector<std::string> findAllNullColumns(const base::json::Array& rows, const base::json::Array& columns);
// The warning: a full check when the preview covered every row, else a
// sampling hint with the sibling's command to look closer.
std::string formatPostVerifyWarning(const std::vector<std::string>& nullColumns, std::size_t columnCount,
                                    std::size_t rowCount, std::int64_t totalRows, std::string_view dsId);

// ---- dataset append-data (append_data.cpp) ----------------------------------

std::unique_ptr<cli::Command> newDatasetAppendDataCmd(Program& p);
// Registration step of the append-data file: the flags of the record that
// the dataset step attached.
void registerDatasetAppendData(Program& p);
datasetAppendDataFlags datasetAppendDataFlagsOf(const cli::Command& cmd);
base::Result<void> runDatasetAppendData(Env& env, std::string_view dsId, const std::string& path,
                                        const datasetAppendDataFlags& flags);

// The --distinct-by columns: physical columns of the dataset, repeats
// dropped, in the order first written; none for a blank text.
base::Result<std::vector<std::string>> parseAppendDistinctColumns(std::string_view text,
                                                                  const base::json::Array& columns);
// Reads the dataset again and prints on `out` how its row count changed;
// prints nothing when the count cannot be read. Never fails.
void reportAppendRowDelta(clifetch::APIClient& client, std::string_view dsId, std::int64_t before, bool distinct,
                          std::ostream& out);

// ---- the header check (schema_match.cpp) ------------------------------------

// The names of the dataset's physical columns in column order: objects with
// a non-empty text "name" that are neither calculated (a non-empty text
// "formula") nor grouping columns (a non-empty "consolidation" or
// "fieldFilterSettings" object).
std::vector<std::string> physicalColumnNames(const base::json::Array& columns);

// The list itself when it has at most `n` texts, else its first `n` and
// "...(%d more)".
std::vector<std::string> truncateSlice(const std::vector<std::string>& items, std::size_t n);

// The texts in the default text form of a list: "[a b c]".
std::string textListForm(const std::vector<std::string>& items);

// The delimiter the header is read with: the --delimiter's character when
// one is given, else the one delimiter that the file's first bytes show
// (sniffCSVDelimiter), else the comma.
char32_t csvHeaderDelimiter(const std::string& path, std::string_view delimiter);

// Compares the file's first record, read with `delimiter` and decoded from
// `encoding`, with the dataset's physical columns: the same number, and
// position by position the same names once trimmed (a byte-order mark
// left out). Nothing is compared for a dataset without columns. A mismatch
// fails with the differences and the --skip-schema-check hint.
base::Result<void> validateCSVSchemaMatch(const std::string& path, const base::json::Array& columns,
                                          char32_t delimiter, datafile::Encoding encoding);

// ---- the shared run (file_data.cpp) -----------------------------------------

// What tells the two commands apart in the shared run.
struct fileDataMode {
  std::string_view command;     // "replace-data"
  std::string_view action;      // "替换": the verb of the messages
  std::string_view updateType;  // "overwrite": the import's update_type
};
inline constexpr fileDataMode kReplaceDataMode{"replace-data", "替换", "overwrite"};
inline constexpr fileDataMode kAppendDataMode{"append-data", "追加", "append"};

// The dataset the data goes into, as its detail tells it.
struct fileDataTarget {
  std::string dsId;
  std::string name;
  std::string displayType;
  std::int64_t rowCount = 0;
  base::json::Array columns;
};

// The file and its options, checked before any request.
struct fileDataSource {
  std::string path;
  std::string kind;                   // "csv" or "excel"
  datafile::CSVDelimiter delimiter;   // the --delimiter's name and value; CSV only
  datafile::Encoding headerEncoding;  // what the header check decodes from
};

// What the shared run has found out before anything is written.
struct fileDataRun {
  std::shared_ptr<clifetch::APIClient> client;
  fileDataSource source;
  fileDataTarget target;
  bool schemaChecked = false;  // the header check ran and passed
};

// Every check before the plan: the file kind, --sheet, the file readable
// and not empty, a workbook or ZIP under a .csv name, --delimiter, and for
// the header check --encoding; then the client, the dataset read with its
// type check, and the header check. Only the dataset read is sent.
base::Result<fileDataRun> prepareFileDataRun(Env& env, std::string_view dsId, const std::string& path,
                                             const fileDataFlags& flags, const fileDataMode& mode);

// Unless --yes is given without --dry-run: the plan, with the command's
// own `lines` after the schema line, and the confirmation gate. True when
// the command goes on to write.
base::Result<bool> planFileDataMutation(std::ostream& out, const fileDataRun& run, const fileDataFlags& flags,
                                        const fileDataMode& mode, const std::vector<std::string>& lines);

// How the write ended.
enum class fileDataOutcome {
  kRaw,           // --raw: the response printed, its task waited for
  kTaskFinished,  // the import task finished
  kSubmitted,     // the server gave no task to wait for
};

// The upload, the sheet confirmation and the import with the mode's
// update type; `members` go on the one dataset description as well. Then
// the wait for the import task, with the success line.
base::Result<fileDataOutcome> submitFileData(Env& env, const fileDataRun& run, const fileDataFlags& flags,
                                             const fileDataMode& mode, const base::json::Object& members);

}  // namespace commands
