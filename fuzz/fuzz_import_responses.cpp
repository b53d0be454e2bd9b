// The readers of the file import's and the form datasets' server answers,
// over any texts: the upload and sheet confirmation, the parse preview
// checks, the form connector's form list and import answer, and the
// --col-type values. The input is split at NUL bytes into the five answers,
// in that order, and the --col-type values, one a line.
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/strings.h"
#include "clifetch/client.h"
#include "commands/dataset/create_form.h"
#include "commands/dataset/create_result.h"
#include "commands/dataset/file_upload.h"
#include "commands/dataset/parse_overrides.h"
#include "fuzz_common.h"

namespace {

namespace json = base::json;

// Answers every request with the text of its kind and counts the requests.
class Answers : public clifetch::APIClient {
 public:
  // Index 0 answers the upload, 1 the sheet confirmation, 2 the preview, 3 the form list and 4 any
  // other request; 5 holds the --col-type values and is not served.
  std::vector<std::string> parts;
  // Counts both kinds of request. A check that limits the number must set it to 0 first, since one
  // object serves all checks.
  int calls = 0;

  // A part the input did not reach reads as an empty text, so short inputs still answer every
  // request.
  std::string Part(std::size_t i) const { return i < parts.size() ? parts[i] : std::string(); }

  // Only the path prefix decides the answer; the other two arguments are ignored, and a path
  // matching none of the prefixes gets part 4.
  base::Result<std::string> Do(std::string_view, std::string_view path, std::string_view) override {
    ++calls;
    if (path.starts_with("/api/import/selected-sheets")) return Part(1);
    if (path.starts_with("/api/import/preview-batch-files")) return Part(2);
    if (path.starts_with("/api/thirdparty/data/table-list")) return Part(3);
    return Part(4);
  }
  base::Result<std::string> DoMultipart(std::string_view, std::string_view, const clifetch::FormFiles&,
                                        const clifetch::FormFields&) override {
    ++calls;
    return Part(0);
  }
};

// Runs for both file kinds over the same answers, as the two build their tickets differently.
void CheckUpload(Answers& api, std::string_view kind) {
  api.calls = 0;
  auto r = commands::uploadFileAndParseSheets(api, kind, {"a.file"}, "", "B");
  fuzz::Check(api.calls <= 2, "one upload and at most one confirmation");
  if (!r) return;
  // With the limit of two above, this pins a success to exactly one upload and one confirmation,
  // in whatever way the answers are malformed.
  fuzz::Check(api.calls == 2, "a result follows the confirmation");
  for (const json::Value& t : r->selectedSheets) {
    fuzz::Check(t.IsObject(), "every selected ticket is an object");
    if (kind == commands::kFileKindExcel) {
      const json::Array& ids = t["sheetIds"].AsArray();
      const json::Array& sheets = t["sheets"].AsArray();
      // The sizes are tested before the elements, so an empty list fails the check and is not
      // indexed.
      fuzz::Check(ids.size() == 1 && ids[0].IsNumber() && sheets.size() == 1 && sheets[0].AsString() == "B",
                  "an Excel ticket names the one sheet chosen");
    } else {
      fuzz::Check(t.Find("sheetIds") != nullptr, "a CSV ticket carries sheetIds");
    }
  }
}

void CheckPreviews(Answers& api, const json::Array& infos) {
  // Works on a copy, because the overrides are written into the descriptions.
  json::Array described = infos;
  // The second name holds an equals sign, to cover a column name that contains the separator
  // character.
  commands::colTypeOverrides overrides = {{"Year", "INT"}, {"a=b", "DATE"}};
  commands::applyImportParseOverrides(described, 1, "", "", overrides, "");
  std::ostringstream warn;
  commands::validateColTypeNames(api, described, overrides, warn);
  // After validation `overrides` holds the names that survived. If Year was dropped there, no
  // description may still list it.
  for (const json::Value& info : described) {
    for (const auto& [name, type] : info["column_types"].AsObject())
      fuzz::Check(overrides.contains(name), "a pruned override is gone from every description", name);
    // Find tells a missing member from an empty one: missing is fine, present but empty is not.
    if (const json::Value* types = info.Find("column_types"))
      fuzz::Check(!types->AsObject().empty(), "no empty column_types is left");
  }
  auto checked = commands::validateImportParsedColumns(api, described, warn);
  fuzz::Check(checked || !checked.error().Text().empty(), "a refusal has a text");
}

void CheckForms(Answers& api) {
  api.calls = 0;
  // "a" is asked for twice, so a duplicate wanted name is covered as well.
  auto names = commands::resolveFormNames(api, "ac 1", {"a", "b", "a"});
  // The same page comes back every time, so a second read shows nothing new.
  fuzz::Check(api.calls <= 2, "a repeated page ends the paging", std::to_string(api.calls));
  if (names) fuzz::Check(names->contains("a") && names->contains("b"), "every wanted form is named");
  // Reads part 4 directly, without a request, as the answer to a form import.
  auto decoded = json::unwrapJSON(api.Part(4));
  if (!decoded) return;
  const std::vector<std::string> failures = commands::formImportFailures(*decoded, {"x"});
  // Holds in one direction only: failures may also be listed when the answer as a whole reports
  // none.
  if (commands::datasetResponseReportsFailure(*decoded)) fuzz::Check(!failures.empty(), "a failed answer fails");
}

void CheckColTypes(std::string_view text) {
  std::vector<std::string> values;
  std::size_t start = 0;
  // `<=` keeps the empty value after a final line feed: "a\n" gives "a" and "", then start is 3
  // and the loop ends. An empty text gives one empty value. The cap of 64 bounds the work.
  while (start <= text.size() && values.size() < 64) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    values.emplace_back(text.substr(start, end - start));
    // When no line feed was left, end is the text's size, so this steps past it and stops the
    // loop.
    start = end + 1;
  }
  std::ostringstream warn;
  auto parsed = commands::parseColTypeOverrides(values, warn);
  if (!parsed) return;
  for (const auto& [name, type] : *parsed) {
    fuzz::Check(!name.empty() && base::TrimSpace(name) == name, "a column name is trimmed and not empty", name);
    fuzz::Check(commands::isAllowedColType(type), "every type is allowed", type);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  Answers api;
  std::size_t start = 0;
  // Stops at six parts; whatever follows a sixth NUL is ignored.
  while (api.parts.size() < 6) {
    const std::size_t end = input.find('\0', start);
    // Without a further NUL the part takes the rest of the input: "x", NUL, "y" gives the parts
    // "x" and "y".
    api.parts.emplace_back(input.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  CheckUpload(api, commands::kFileKindCSV);
  CheckUpload(api, commands::kFileKindExcel);
  json::Array infos;
  // The descriptions come from the confirmation answer. If it does not decode, infos stays empty
  // and the preview checks run over no descriptions.
  if (auto decoded = json::unwrapJSON(api.Part(1))) infos = json::payloadOf(*decoded)["dsInfos"].AsArray();
  CheckPreviews(api, infos);
  CheckForms(api);
  CheckColTypes(api.Part(5));
  return 0;
}
