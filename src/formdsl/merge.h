// The merge of a declared form into the form as it stands online: the rules
// a script must meet to update a form, the update body with its lists of
// added, updated, kept and removed fields, and the option-key and
// primary-key rules inside it. The online form stays the authority for what
// the script does not mention: an unmentioned widget stays (only its seqNo is
// renumbered), a widget goes only through removeField, types and the folder
// never change. Nothing here sends a request; the online object is never
// modified (what the body holds is a copy or new).
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "formdsl/model.h"

namespace formdsl {

// One matched field that the update changes.
struct FieldChange {
  std::string FdID;
  std::string OldName;  // its online name
  std::string NewName;  // the text of its "name" after the update
  std::vector<std::string> Changes;  // never empty, as "改名 \"a\" -> \"b\""
};

struct MergePlan {
  std::string FmID;
  std::string Name;     // the trimmed declared name, or the online name when that is blank
  std::string OldName;  // the online name
  base::json::Value Body;  // the update request's body
  std::vector<std::string> Added;    // declared names, byte order
  std::vector<FieldChange> Updated;  // in the online order
  std::vector<std::string> Kept;     // online names, byte order
  std::vector<std::string> Removed;  // online names, byte order
  // Whether the body differs from the online form in anything that matters
  // (renumbered seqNo values and kept widgets never count).
  bool HasChanges = false;
};

// The rules a declared form must meet for an update, every problem collected
// (a ValidationErrors); `form` is null when the script registered none.
// Duplicate names and key IDs and the primary key are left to the merge,
// which sees the merged form.
base::Result<void> ValidateForUpdate(const FormSpec* form);

// Merges the declared form into the online form object; fails at the first
// problem with a plain message. `allowRemove` says whether removeField may
// delete widgets (and the data filled into them).
base::Result<MergePlan> BuildUpdatePlan(const FormSpec* form, const base::json::Value& online, bool allowRemove);

// A set of option keys or key IDs in use in one form.
using keySet = std::set<std::string, std::less<>>;

// One matched widget after the declared field is laid over it, and the
// descriptions of what changed. Type and fdId are never touched.
std::pair<base::json::Value, std::vector<std::string>> applyFieldUpdate(const base::json::Value& widget,
                                                                        keySet& usedOptionKeys,
                                                                        const FieldSpec& declared);

// ---- option keys and primary keys -------------------------------------------

// The first key "o_m%03d" not in `used`; the caller adds it.
std::string nextOptionKey(const keySet& used);

// The settings of a field the update adds: every option keeps its declared
// key when that is free in the form, else gets a minted one; entries that
// are not objects are dropped. Every key given out joins `used`.
base::json::Object registerNewFieldOptionKeys(const base::json::Object& settings, keySet& used);

// Whether two option lists show the same values and labels in the same
// order (keys and other members aside).
bool sameOptionSequence(const base::json::Array& online, const base::json::Array& declared);

// The options of a matched chooser after the update, and whether they differ
// from the online ones. An option keeps its online key as long as its value
// stays; a new value keeps its declared key when free, else gets a minted
// one. Either list may be null (empty).
std::pair<base::json::Array, bool> mergeChooserOptions(const base::json::Array* online,
                                                       const base::json::Array* declared, keySet& used);

// The primary-key list of the update body. With setPrimaryKeys the declared
// names are looked up in the merged definition; without it the online list
// (in `settings`, a copy of the online form settings) is carried over and
// follows renames by fdId, and a key field that is gone is refused.
base::Result<base::json::Array> mergePrimaryKeys(const FormSpec& form, const base::json::Object& settings,
                                                 const base::json::Array& definition,
                                                 const std::vector<std::string>& removed);

}  // namespace formdsl
