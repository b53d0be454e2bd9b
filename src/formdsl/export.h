// Form export: an online form written as a form script that the runtime runs
// and that form update merges back into the same form. Every widget a script
// can edit becomes a field call anchored by its fdId; every other widget a
// keepField placeholder, which an update leaves alone. Folder, access flags
// and primary key are not written, so an update from the script keeps them.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"

namespace formdsl {

// The script text (UTF-8, lines ended by a line feed); fails only with
// "线上表单缺少 name" or "线上表单缺少 definition".
base::Result<std::string> ExportJS(const base::json::Value& form);

// One widget as a chained call beginning with ".".
std::string exportFieldCall(const base::json::Value& widget);

// The non-empty names of the form's primary-key entries, in order.
std::vector<std::string> exportPrimaryKeyNames(const base::json::Value& form);

// An object as a JavaScript object literal: "{ a: 1, b: \"x\" }" with the
// member names bare and sorted, the values as compact JSON; "{}" when empty.
std::string jsObject(const base::json::Object& o);

}  // namespace formdsl
