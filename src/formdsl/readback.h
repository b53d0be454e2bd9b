// The read-back comparison: a form definition record that was sent (the
// create body of BuildPayload) held against the record the service returns,
// member by member in a fixed order. Every difference is one ValidationError
// whose path names the member ("definition[1].settings.options"). What the
// service adds (IDs, extra members, unlisted settings keys) and the number
// form (3 against 3.0) are no difference; the IDs later commands rely on
// ("fmId", every widget's and primary-key entry's "fdId") must be there.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "formdsl/validate.h"

namespace formdsl {

// Whether two values are equal as JSON: numbers by their double value,
// objects whatever their member order, an absent value (null) only equal to
// null. Values JSON cannot hold (NaN, infinity) compare by default text form.
bool jsonEqual(const base::json::Value& a, const base::json::Value& b);

// No error when the records agree; else ValidationErrors listing every
// difference. A "folderId" that is absent, null or empty counts as the root
// folder "0" on either side. When the expected "fmId" is a non-empty text
// (the ID the create answer gave), the read-back's must equal it.
base::Result<void> CompareReadback(const base::json::Value& expected, const base::json::Value& actual);

// The steps of the comparison, each appending its differences to `out`.
using widgetIndex = std::map<std::string, const base::json::Value*, std::less<>>;

void checkEqualIfPresent(std::vector<ValidationError>& out, const std::string& path, const base::json::Value& expected,
                         const base::json::Value& actual);
void compareSettings(std::vector<ValidationError>& out, const std::string& path, std::string_view type,
                     const base::json::Value& expected, const base::json::Value& actual);
void compareSubTableDefinition(std::vector<ValidationError>& out, const std::string& path,
                               const base::json::Array& expected, const base::json::Array& actual);
void compareFormSettings(std::vector<ValidationError>& out, const std::string& path, const base::json::Value& expected,
                         const base::json::Value& actual, const widgetIndex& index);
void comparePrimaryKeys(std::vector<ValidationError>& out, const std::string& path, const base::json::Array& expected,
                        const base::json::Array& actual, const widgetIndex& index);

}  // namespace formdsl
