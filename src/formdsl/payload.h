// The form definition record as the program sends it: BuildPayload turns a
// declared form into the body of the create request, numbering the key IDs
// ("k_001") and the option keys of sub-table choosers ("o_002_001_001").
//
// The record, as the service also returns it: "parentId" (null in a body),
// "fmId" ("" in a body), "name", "fmType" ("FORM"), "folderId", "description",
// "settings" {"readable", "editable", "primaryKeys": [{"name", "keyId",
// "type"}]}, and "definition", the widgets in declared order, each "name",
// "type", "keyId", "seqNo" (1-based, an integer), "description" and
// "settings" (a TABLE's settings hold its own "definition"). The service adds
// "fmId" and every widget's "fdId". Indented JSON of a record is
// output::prettyJSON.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"
#include "formdsl/model.h"

namespace formdsl {

// Validates the form (its ValidationErrors come back unchanged) and builds
// the create body; `form` is null when the script registered none. Primary
// keys are matched with the fields by trimmed name, as validation matches
// them.
base::Result<base::json::Value> BuildPayload(const FormSpec* form);

// The first key ID of the form "k_%03d" not in `used`; the caller adds it.
std::string nextSeqKeyID(const std::set<std::string, std::less<>>& used);

// The settings of the field at 0-based position `l` of the sub-table that
// stands at position `k` of the form: a chooser's options keyed
// "o_%03d_%03d_%03d" (k + 1, l + 1, the option's position), elements that are
// not objects left out. Settings without an options list come back as they are.
base::json::Object subTableOptionKeys(const base::json::Object& settings, std::size_t k, std::size_t l);

// The first key ID repeated among the top-level widgets ("fields"), or else
// within one sub-table ("fields(<name>).subFields"): "字段 keyId 重复: %s".
base::Result<void> checkKeyIDsPerForm(const base::json::Array& definition);

}  // namespace formdsl
