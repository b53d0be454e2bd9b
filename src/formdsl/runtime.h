// Running a form script: a fresh JavaScript interpreter per run, with the
// globals createForm, createSubTable and registerForm beside the language's
// standard built-ins, yields the FormSpec that the script registered.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "formdsl/model.h"

namespace formdsl {

// Reads the script file and runs it under its path.
base::Result<FormSpec> ExecuteFile(const std::string& path);

// Runs `source` as a classic script; `name` is the file name that the
// interpreter's positions in error texts refer to.
base::Result<FormSpec> ExecuteString(std::string_view source, std::string_view name);

}  // namespace formdsl
