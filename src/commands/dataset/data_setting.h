// The data setting of a dataset (its schedule, priority and update
// settings), written whole with one POST: `dataset update-setting`
// (update_setting.cpp) and `dataset schedule` (schedule.cpp) read the
// dataset first and resend what they do not change (data_setting.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"
#include "cli/command.h"
#include "clifetch/client.h"
#include "commands/env.h"
#include "cronutil/cron.h"

namespace commands {

struct Program;

// ---- what both commands share ---------------------------------------------

// "/api/data-source/<dsId>/data-setting"
std::string dataSettingPath(std::string_view dsId);

// Prints "正在读取数据集 %s 当前配置..." on standard error, reads the
// dataset's detail, runs the operability guard with `action` and requires a
// "config" object. Returns the detail's payload.
base::Result<base::json::Value> readDatasetForDataSetting(Env& env, clifetch::APIClient& client,
                                                          std::string_view dsId, std::string_view action);

// The "cron" object of a data setting.
base::json::Object cronObject(const cronutil::CronSetting& cron);

// The incremental setting of a dataset that has none: off, no query, and
// its pre-clean off without a rule.
base::json::Object defaultIncrementalSetting();
base::json::Object defaultPreCleanSetting();

// With --verbose, "请求体: %s" and the compact body on standard error.
void printDataSettingBody(Env& env, const base::json::Value& body);

// The dry-run plan of one data-setting write.
base::Result<void> writeDataSettingPlan(Env& env, std::string_view command, base::json::Object target,
                                        std::string_view dsId, const base::json::Value& body);

// ---- dataset update-setting -------------------------------------------------

struct datasetUpdateSettingFlags {
  bool incremental = false;       // --incremental
  std::string incrementalSQL;     // --incremental-sql
  bool preclean = false;          // --preclean
  std::string precleanRule;       // --preclean-rule
  std::string priority;           // --priority
  std::string autoSyncSchema;     // --auto-sync-schema
  bool dryRun = false;            // --dry-run
};

// The incremental flags given on the command line, each with its value;
// a flag not given keeps what the dataset has.
struct incrementalOverrides {
  std::optional<bool> enabled = {};               // --incremental
  std::optional<std::string> query = {};          // --incremental-sql
  std::optional<bool> preClean = {};              // --preclean
  std::optional<std::string> preCleanRule = {};   // --preclean-rule
  bool Any() const { return enabled || query || preClean || preCleanRule; }
};

struct datasetUpdateSettingOptions {
  incrementalOverrides incremental;
  std::optional<bool> autoSyncSchema;  // on/off; none leaves it unchanged
  std::string priority;                // normalised; empty keeps the dataset's
  bool dryRun = false;
};

std::unique_ptr<cli::Command> newDatasetUpdateSettingCmd(Program& p,
                                                         std::shared_ptr<datasetUpdateSettingFlags> flags);
void bindDatasetUpdateSettingFlags(cli::Command& cmd, datasetUpdateSettingFlags& flags);

// Checks --priority and --auto-sync-schema and gathers what was given.
base::Result<datasetUpdateSettingOptions> datasetUpdateSettingOptionsOf(const cli::Command& cmd,
                                                                        const datasetUpdateSettingFlags& flags);
base::Result<void> runDatasetUpdateSetting(Env& env, std::string_view dsId, const datasetUpdateSettingOptions& opts);

// The body for an extracted (any non-direct) dataset from its "config".
base::json::Value buildDatasetUpdateSettingBody(const base::json::Object& config,
                                                const incrementalOverrides& incremental,
                                                std::optional<bool> autoSyncSchema, std::string_view priority);
// The body for a direct-connection dataset: the switch alone.
base::json::Value buildDirectAutoSyncSchemaBody(const base::json::Object& config, bool autoSyncSchema);

// ---- dataset schedule -------------------------------------------------------

struct datasetScheduleFlags {
  std::string cronType = "daily";  // --cron-type
  std::int64_t hour = 2;           // --hour
  std::int64_t minute = 0;         // --minute
  std::int64_t interval = 0;       // --interval
  std::string dayOfWeek;           // --day-of-week
  std::string dayOfMonth;          // --day-of-month
  bool disable = false;            // --disable
  bool dryRun = false;             // --dry-run
};

// Registration step of the schedule file: the command under `dataset`.
void registerDatasetSchedule(Program& p);

// The schedule the flags ask for, checked, with the frequency warning to
// print (empty when none). --disable ignores every other schedule flag.
struct scheduleChoice {
  cronutil::CronSetting cron;
  std::string warning;
};
base::Result<scheduleChoice> scheduleFromFlags(const datasetScheduleFlags& flags);

std::unique_ptr<cli::Command> newDatasetScheduleCmd(Program& p, std::shared_ptr<datasetScheduleFlags> flags);
base::Result<void> runDatasetSchedule(Env& env, std::string_view dsId, const datasetScheduleFlags& flags);

// The body: the new "cron" and the dataset's other settings as they are.
base::json::Value buildDatasetScheduleBody(const base::json::Object& config, bool enabled, std::string_view cronType,
                                           std::string_view value);

}  // namespace commands
