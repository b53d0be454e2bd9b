// `dataset clear-data`: deletes the rows of a dataset that match --where
// conditions, or all of them with --all, keeping its structure and ID. The
// server's sample of the rows that would go is always shown first; only
// --yes (without --dry-run) clears. The dataset step attaches the record;
// the clear-data step registers its flags.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "cli/command.h"
#include "commands/env.h"

namespace commands {

struct Program;

struct datasetClearDataFlags {
  std::vector<std::string> where;  // --where, repeatable
  bool all = false;                // --all
  bool yes = false;                // --yes
  bool dryRun = false;             // --dry-run
};

std::unique_ptr<cli::Command> newDatasetClearDataCmd(Program& p);
// Registration step of the clear-data file: the flags of the record that
// the dataset step attached.
void registerDatasetClearData(Program& p);
// The flag values of the running command.
datasetClearDataFlags datasetClearDataFlagsOf(const cli::Command& cmd);

base::Result<void> runDatasetClearData(Env& env, std::string_view dsId, const datasetClearDataFlags& flags);

// One operator of a --where condition.
struct clearWhereOperator {
  std::string_view word;        // as typed, matched without regard to case
  std::string_view filterType;  // the server's name
  int values;                   // how many values; -1: one or more
};
inline constexpr clearWhereOperator clearWhereOperators[] = {
    {"=", "EQ", 1},        {"!=", "NE", 1},       {">", "GT", 1},
    {">=", "GE", 1},       {"<", "LT", 1},        {"<=", "LE", 1},
    {"in", "IN", -1},      {"not-in", "NI", -1},  {"contains", "CONTAINS", 1},
    {"not-contains", "NOT_CONTAINS", 1},          {"between", "BT", 2},
    {"is-null", "IS_NULL", 0},                    {"not-null", "NOT_NULL", 0},
};
const clearWhereOperator* findClearWhereOperator(std::string_view word);

// One --where text taken apart: the field (the words before the operator
// joined by single blanks), the operator in lower case, and the value: the
// text after the operator word as typed, trimmed only at its ends.
struct clearWhere {
  std::string field;
  std::string op;
  std::string value;
};
base::Result<clearWhere> splitClearWhere(std::string_view text);

// The condition objects of the --where texts, in order, each naming its
// column by "fdId", "name" and "fdType"; a field may be a column's name or
// alias.
base::Result<base::json::Array> buildClearConditions(const std::vector<std::string>& where,
                                                     const base::json::Array& columns);
// The clear body of --where: "combineType" AND over the conditions.
base::json::Object clearWhereBody(base::json::Array conditions);
// The clear body of --all: IS_NULL or NOT_NULL on the first usable column.
base::Result<base::json::Object> buildClearAllBody(const base::json::Array& columns);

// The preview-on-clear sample: a heading, the schema line and at most 20
// rows; a response it cannot read is printed as it came. Never fails.
void printClearPreview(std::ostream& out, std::string_view text);

}  // namespace commands
