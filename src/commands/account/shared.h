// What the files of the `account` group share: small readings of responses,
// the flag variables the group's records bind, and the record builders that
// its registration step puts together.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "cli/command.h"
#include "commands/account/account.h"
#include "commands/env.h"

namespace commands {

void printLine(std::ostream& w, std::string_view text);
std::string_view firstArg(const cli::Args& args);
const base::json::Array* arrayMember(const base::json::Value& v, std::string_view key);
bool isNonEmptyString(const base::json::Value& v);

// The decoder's own error for a text that is not one JSON object; the
// literal null decodes to a null value.
base::Result<base::json::Value> decodeObjectText(std::string_view text);

// The common reading of a read-only view: with --raw, or when the text is
// not a JSON object, the text is printed as it came and there is nothing
// more to show.
std::optional<base::json::Value> decodeForView(Env& env, const std::string& text, bool raw);

// A column record's "name", else its "columnName".
std::string columnName(const base::json::Value& c);

std::size_t utf16Units(std::string_view s);
std::string accountPath(std::string_view acId);
std::string JoinTexts(const std::vector<std::string>& items, std::string_view sep);

// ---------------------------------------------------------------------------
// Command records.

struct accountFlagVars {
  std::string tablesSchema;
  std::string columnsTable;
  std::string columnsSchema;
  bool columnsWithComment = false;
  connectionFlags conn;  // shared by test and create; --config is read by name
  std::string previewTable;
  std::string renameName;
};
using Vars = std::shared_ptr<accountFlagVars>;

std::unique_ptr<cli::Command> newCommand(std::string use, std::string shortText, std::string longText = "");

std::unique_ptr<cli::Command> newAccountListCmd(Program& p);
std::unique_ptr<cli::Command> newAccountGetCmd(Program& p);
std::unique_ptr<cli::Command> newAccountSchemasCmd(Program& p);
std::unique_ptr<cli::Command> newAccountTablesCmd(Program& p, const Vars& vars);
std::unique_ptr<cli::Command> newAccountColumnsCmd(Program& p, const Vars& vars);
std::unique_ptr<cli::Command> newAccountTestCmd(Program& p, const Vars& vars);
std::unique_ptr<cli::Command> newAccountCreateCmd(Program& p, const Vars& vars);
std::unique_ptr<cli::Command> newAccountPreviewCmd(Program& p, const Vars& vars);
std::unique_ptr<cli::Command> newAccountRenameCmd(Program& p, const Vars& vars);
std::unique_ptr<cli::Command> newAccountRefreshCmd(Program& p);
std::unique_ptr<cli::Command> newAccountDeleteCmd(Program& p);

}  // namespace commands
