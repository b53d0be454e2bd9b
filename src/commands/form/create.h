// `form preview`, `form validate` and `form create`: the commands that start
// from a local form script. Preview and validate never reach the server;
// create sends the body, reads the new form back and holds it against what
// was sent before it reports success.
#pragma once

#include <cstdint>
#include <memory>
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

inline constexpr std::string_view kFormAddPath = "/form-deck/api/form/add";
inline constexpr std::string_view kFormPathPrefix = "/form-deck/api/form/";

struct formCreateFlags {
  bool dryRun = false;  // --dry-run
};

std::unique_ptr<cli::Command> newFormPreviewCmd(Program& p);
std::unique_ptr<cli::Command> newFormValidateCmd(Program& p);
std::unique_ptr<cli::Command> newFormCreateCmd(Program& p, std::shared_ptr<formCreateFlags> flags);
void bindFormCreateFlags(cli::Command& cmd, formCreateFlags& flags);

// Runs the script and builds the create body; the runtime's, validation's
// and the body builder's errors come back unchanged.
base::Result<base::json::Value> buildFormPayloadFromFile(const std::string& path);

base::Result<void> runFormPreview(Env& env, const std::string& path);
base::Result<void> runFormValidate(Env& env, const std::string& path);
base::Result<void> runFormCreate(Env& env, const std::string& path, const formCreateFlags& flags);

// The create request, the read-back and its comparison, and the result.
// The fmId of the answer must be usable as a path segment, and the form read
// back must carry that same fmId.
base::Result<void> formCreateWithClient(std::ostream& out, std::string_view format, formAPIClient& client,
                                        const base::json::Value& body);

struct formCreateResult {
  std::string FmID;
  std::string Name;
  std::string FolderID;
  std::int64_t FieldCount = 0;
  std::string AccessPath;
};

// Five text lines, or with `format` exactly "json" the record as indented
// JSON (keys in declared order).
void printFormCreateResult(std::ostream& out, std::string_view format, const formCreateResult& result);

}  // namespace commands
