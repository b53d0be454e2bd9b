// The calculated-field batch file that batch-add and apply read, and the
// order in which its fields can be written: a field is created after every
// field of the batch that its formula references. All of it is local and
// pure; the callers read the file and report the errors.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <re2/re2.h>

#include "base/error.h"

namespace commands {

// One declared field; an empty text means absent.
struct batchCalcField {
  std::string Name;             // trimmed; required
  std::string Alias;            // optional
  std::string FdType;           // upper-cased, "DOUBLE" when not given
  std::string Formula;          // as written; required
  std::string CalculationType;  // optional
  std::string Annotation;       // optional

  // The key by which entries are told apart and matched to the dataset.
  const std::string& displayName() const { return Alias.empty() ? Name : Alias; }
};

// Reads the file: a JSON array of field objects (null counts as an empty
// array, a null element as an empty object). Member names match without
// regard to letter case, the later of two such members winning; a null
// member is absent; other members are ignored. The first bad entry fails
// the whole file.
base::Result<std::vector<batchCalcField>> parseBatchCalcFieldFile(std::string_view data);

// \[([^\[\]]+)\]: a field reference in a formula, the name in group 1;
// compiled on first use.
const re2::RE2& formulaRefPattern();

// The bracketed texts of a formula in the order of their first appearance,
// each once, parameters ("DYNAMIC_PARAMS.", "WORKFLOW_PARAMS.") left out.
std::vector<std::string> extractFormulaRefs(std::string_view formula);

using fieldNameSet = std::unordered_set<std::string>;

// The entries in an order where each comes after the entries its formula
// references (by name or alias). A reference outside the batch must be in
// `known`. Entries without dependencies keep their relative order. Fails on
// a self reference, an unknown reference or a cycle. Linear in the number of
// entries plus references.
base::Result<std::vector<batchCalcField>> topoSortBatchCalcFields(const std::vector<batchCalcField>& entries,
                                                                  const fieldNameSet& known);

}  // namespace commands
