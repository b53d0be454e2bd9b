// Objects printed as indented JSON.
#pragma once

#include <string>

#include "base/json.h"

namespace output {

// Two-space indented JSON with "<" ">" "&" escaped, no final line break.
// A value that JSON cannot hold (NaN, infinity) gives its default text form.
std::string prettyJSON(const base::json::Value& v);

}  // namespace output
