// The readers of the calculated-field batch file and of the field-metadata
// file over random bytes. A batch that reads is non-empty, its names trimmed
// and free of reserved characters, its display names unique; its dependency
// order, when there is one, is a permutation that puts every field after the
// fields of the batch it references. Metadata that reads gives one column per
// field ID, each with a change and an annotation within the limit.
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/json.h"
#include "base/strings.h"
#include "commands/fields/batch_file.h"
#include "commands/fields/fields.h"
#include "fuzz_common.h"

namespace {

using namespace commands;

void CheckBatch(std::string_view data) {
  auto entries = parseBatchCalcFieldFile(data);
  if (!entries) return;
  fuzz::Check(!entries->empty(), "a batch that reads is not empty");
  std::set<std::string> displayNames;
  fieldNameSet known;
  for (const batchCalcField& e : *entries) {
    fuzz::Check(!e.Name.empty() && base::TrimSpace(e.Name) == e.Name, "names are trimmed and present", e.Name);
    fuzz::Check(!holdsAnyOf(e.Name, kReservedFieldNameChars), "no reserved character in a name", e.Name);
    fuzz::Check(e.Alias.empty() || !holdsAnyOf(e.Alias, kReservedAliasChars), "no reserved character in an alias");
    fuzz::Check(!base::TrimSpace(e.Formula).empty(), "every entry has a formula");
    fuzz::Check(!e.FdType.empty() && base::ToUpperText(e.FdType) == e.FdType, "the type is upper-cased", e.FdType);
    fuzz::Check(displayNames.insert(e.displayName()).second, "display names are unique", e.displayName());
    for (const std::string& ref : extractFormulaRefs(e.Formula)) known.insert(ref);
  }

  // With every reference known, only self references and cycles can fail.
  auto ordered = topoSortBatchCalcFields(*entries, known);
  if (!ordered) return;
  fuzz::Check(ordered->size() == entries->size(), "the order holds every entry");
  std::unordered_map<std::string, std::size_t> position;  // display name -> place in the order
  for (std::size_t i = 0; i < ordered->size(); ++i) position[(*ordered)[i].displayName()] = i;
  fuzz::Check(position.size() == entries->size(), "the order is a permutation");
  std::unordered_map<std::string, std::string> batchIndex;  // name or alias -> display name, later wins
  for (const batchCalcField& e : *entries) {
    batchIndex[e.Name] = e.displayName();
    if (!e.Alias.empty()) batchIndex[e.Alias] = e.displayName();
  }
  for (const batchCalcField& e : *ordered)
    for (const std::string& ref : extractFormulaRefs(e.Formula))
      if (auto it = batchIndex.find(ref); it != batchIndex.end())
        fuzz::Check(position[it->second] < position[e.displayName()], "a field comes after what it uses", ref);
}

void CheckMetadata(std::string_view data) {
  auto elements = parseFieldMetadataFile(data);
  if (!elements) return;
  auto columns = buildFieldUpdateColumns(*elements, {}, {});
  if (!columns) return;
  std::set<std::string> ids;
  for (const base::json::Object& c : *columns) {
    const std::string id = base::json::GetString(c, "fdId");
    fuzz::Check(!id.empty() && ids.insert(id).second, "one column per field ID", id);
    fuzz::Check(base::json::Has(c, "alias") || base::json::Has(c, "annotation"), "every column changes something");
    fuzz::Check(utf16Length(base::json::GetString(c, "annotation")) <= 250, "annotations within the limit");
  }
  (void)validateAliasValues(*columns);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  CheckBatch(input);
  CheckMetadata(input);
  return 0;
}
