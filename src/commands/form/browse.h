// The read-only form commands: `form list` (list.cpp; the keyword is matched
// here, never sent), `form get` (get.cpp) and `form folder tree` (tree.cpp,
// with a hint when the folder feature is off). With --raw each prints the
// service's answer as it came.
#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"
#include "cli/command.h"
#include "commands/env.h"
#include "commands/form/service.h"

namespace commands {

struct Program;

inline constexpr std::string_view kFormListPath = "/form-deck/api/form/list";

std::unique_ptr<cli::Command> newFormListCmd(Program& p);
std::unique_ptr<cli::Command> newFormGetCmd(Program& p);
std::unique_ptr<cli::Command> newFormFolderTreeCmd(Program& p);

// GETs `path` for a view; a failed request fails as "<failure>: %w". With
// --raw the answer is printed here as it came and none is returned.
base::Result<std::optional<std::string>> readFormView(Env& env, formAPIClient& client, std::string_view path,
                                                      std::string_view failure);

base::Result<void> runFormList(Env& env, const cli::Args& args);
base::Result<void> runFormGet(Env& env, std::string_view fmId);
base::Result<void> runFormFolderTree(Env& env);

// The list answer as a table of the forms whose name holds the keyword (the
// first of `args`), or the payload as indented JSON when it holds no list of
// forms, or a text that is not JSON as it came. Only an envelope error
// fails.
base::Result<void> printFormList(std::ostream& out, std::string_view format, std::string_view text,
                                 const cli::Args& args);

// The folder-list answer as the tree below its root, or the payload as
// indented JSON when the root has no children list, or a text that is not
// JSON as it came. Fails on an envelope error or a payload that is no object.
base::Result<void> printFormFolderTree(std::ostream& out, std::string_view text);

// One line per node object of `nodes` and of their children, depth first in
// the server's order, each behind `prefix` and its connector.
void renderFormTree(std::string& b, const base::json::Array& nodes, std::string_view prefix);

}  // namespace commands
