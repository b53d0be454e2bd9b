// The parsers of the data commands over any input: clear-data's --where
// conditions, its preview printer, append-data's --distinct-by columns and
// the null-column check of replace-data, over both the flag texts and the
// server's answers. None of them fails on odd input, and what they build
// holds together.
#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/strings.h"
#include "commands/dataset/clear_data.h"
#include "commands/dataset/file_data.h"
#include "fuzz_common.h"

namespace {

namespace json = base::json;
using json::Array;
using json::Value;

// The lines of the input, at most `limit` of them.
std::vector<std::string> Lines(std::string_view text, std::size_t limit) {
  std::vector<std::string> lines;
  // A line is added before the end is tested, so empty text gives one empty line and "a\n" gives
  // "a" and "". With a limit above zero the result is therefore never empty, which the calls of
  // lines.front() rely on.
  while (lines.size() < limit) {
    const std::size_t nl = text.find('\n');
    lines.emplace_back(text.substr(0, nl));
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

// A refused text is a valid outcome, so only conditions that were split successfully are examined.
void CheckWhere(const std::string& text) {
  auto w = commands::splitClearWhere(text);
  if (!w) return;
  const commands::clearWhereOperator* op = commands::findClearWhereOperator(w->op);
  fuzz::Check(op != nullptr, "the operator is one of the table", w->op);
  fuzz::Check(!w->field.empty(), "a condition names a field", text);
  fuzz::Check(w->value == base::TrimSpace(w->value), "the value is trimmed at its ends", w->value);
}

// Condition i must come from where[i], since the loop pairs the two by index. The size check comes
// first because a dropped or added condition would shift that pairing.
void CheckConditions(const std::vector<std::string>& where, const Array& columns) {
  auto conditions = commands::buildClearConditions(where, columns);
  if (!conditions) return;
  fuzz::Check(conditions->size() == where.size(), "one condition per --where");
  std::set<std::string> ids;
  // Columns that are not objects or have an empty "fdId" are left out, so a condition built on one
  // of them fails the membership check below.
  for (const Value& c : columns)
    if (c.IsObject() && !c["fdId"].AsString().empty()) ids.insert(c["fdId"].AsString());
  for (std::size_t i = 0; i < conditions->size(); ++i) {
    const Value& value = (*conditions)[i]["value"];
    fuzz::Check(ids.contains(value["fdId"].AsString()), "a condition names a column of the dataset");
    // The split is dereferenced without a test because buildClearConditions has accepted this
    // text. The operator is not null either: the entry point runs CheckWhere on every line before
    // it calls this function.
    const commands::clearWhereOperator* op = commands::findClearWhereOperator(commands::splitClearWhere(where[i])->op);
    fuzz::Check(value["filterType"].AsString() == op->filterType, "the filter type is the operator's");
    const std::size_t n = value["filterValue"].AsArray().size();
    // A negative count in the operator table marks an open-ended list, which needs at least one
    // value. Otherwise the number is exact: an operator with a count of 2 must have two values,
    // and one with 0 must have none.
    fuzz::Check(op->values < 0 ? n >= 1 : n == static_cast<std::size_t>(op->values), "the operator's number of values");
  }
}

void CheckDistinct(std::string_view text, const Array& columns) {
  auto distinct = commands::parseAppendDistinctColumns(text, columns);
  if (!distinct) return;
  const std::vector<std::string> physical = commands::physicalColumnNames(columns);
  const std::set<std::string> known(physical.begin(), physical.end());
  const std::set<std::string> chosen(distinct->begin(), distinct->end());
  // A set drops repeats, so a column chosen twice would leave the set smaller than the list.
  fuzz::Check(chosen.size() == distinct->size(), "no column is named twice");
  for (const std::string& c : *distinct) fuzz::Check(known.contains(c), "only physical columns", c);
}

void CheckNullColumns(const Value& payload) {
  const Array& rows = payload["preview"].AsArray();
  const Array& columns = payload["columns"].AsArray();
  const std::vector<std::string> nulls = commands::findAllNullColumns(rows, columns);
  fuzz::Check(nulls.size() <= columns.size(), "at most every column is null");
  for (const std::string& n : nulls) fuzz::Check(!n.empty(), "a null column has a name");
  // The warning is built only when some column is null, so the formatter is not exercised with an
  // empty list.
  if (!nulls.empty()) {
    const std::string warning = commands::formatPostVerifyWarning(nulls, columns.size(), rows.size(),
                                                                  static_cast<std::int64_t>(rows.size()), "ds1");
    fuzz::Check(!warning.empty() && warning.back() == '\n', "the warning ends its line");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  std::ostringstream out;
  commands::printClearPreview(out, text);
  fuzz::Check(!out.str().empty() && out.str().back() == '\n', "the preview ends its line");

  // The first line as a flag, the rest as the dataset's columns (or the
  // whole text as an answer).
  const std::vector<std::string> lines = Lines(text, 8);
  // This has to stay ahead of the CheckConditions calls, which look up the same operators and use
  // them without a null test.
  for (const std::string& line : lines) CheckWhere(line);
  const std::size_t nl = text.find('\n');
  const std::string_view rest = nl == std::string_view::npos ? text : text.substr(nl + 1);
  auto decoded = json::Parse(rest);
  // Text that does not parse becomes a default Value instead of ending the run, so the flag
  // parsers are still tried against whatever columns that yields.
  const Value answer = decoded ? *decoded : Value();
  // A bare array is taken as the column list itself; anything else is searched for "columns" in
  // its payload.
  const Array& columns = answer.IsArray() ? answer.AsArray() : json::payloadOf(answer)["columns"].AsArray();
  // The first line is tried alone as well as with the others, because a batch is accepted or
  // refused as a whole: one bad line among the eight would otherwise hide a good first one.
  CheckConditions({lines.front()}, columns);
  CheckConditions(lines, columns);
  CheckDistinct(lines.front(), columns);
  CheckNullColumns(json::payloadOf(answer));
  return 0;
}
