// `account update`: changes an account's connection settings in place.
//
// The server never returns sensitive settings, stores whatever settings
// object it is sent, and keeps settings that do not apply to the chosen
// connection mode. So the command first builds a plan: the user's overrides
// merged into the current settings, checked against the connector's
// authentication schema. The plan is pure data; the handler prints it for a
// dry run, or tests the connection, writes and reads the account back.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "cli/command.h"
#include "clifetch/client.h"
#include "output/dryrun.h"
#include "commands/env.h"

namespace commands {

struct Program;

using KeySet = std::set<std::string, std::less<>>;

// One setting of a connector's authentication schema.
struct authSchemaField {
  std::string Name;
  bool Required = false;
  bool Encrypted = false;  // the server does not return it
  std::optional<base::json::Value> DefaultValue;
  std::optional<base::json::Object> DependsOn;  // applies when any one pair holds

  // Whether the field applies to `config`; an unset condition key falls back
  // to that key's schema default.
  bool activeIn(const base::json::Object& config,
                const std::map<std::string, authSchemaField, std::less<>>& byName) const;
};

using authSchemaFieldsByName = std::map<std::string, authSchemaField, std::less<>>;

struct accountUpdatePlan {
  std::string AcID;
  std::string CnID;
  std::string Name;     // to submit
  std::string OldName;  // current
  base::json::Object MergedConfig;
  std::vector<std::string> ChangedKeys;  // sorted
  KeySet OverriddenKey;
  KeySet EncryptedKeys;
  std::vector<std::string> Warnings;

  base::json::Object updateRequestBody() const;
};

// Connector types whose accounts the command refuses; a package table built
// at start-up by buildAccountUpdateUnsupportedConnectors.
const KeySet& accountUpdateUnsupportedConnectors();
void buildAccountUpdateUnsupportedConnectors(Program& p);

// --- Overrides ---------------------------------------------------------

// A shortcut flag as the command line gave it: absent when not given.
struct shortcutFlag {
  std::string name;  // "host", also the override key
  std::optional<std::string> value;
};

// The overrides from a --config text and the six shortcut flags (host, port,
// database, user, password, schema, in that order); flags win over --config.
base::Result<base::json::Object> accountUpdateOverrides(std::string_view configText,
                                                        const std::vector<shortcutFlag>& flags);
// The same, read from the running command.
base::Result<base::json::Object> collectAccountUpdateOverrides(const cli::Command& cmd);

// --- Schema --------------------------------------------------------------

std::vector<authSchemaField> flattenAuthSchemaFields(const base::json::Array& fields);
// The fields of a connector detail's "authSchema"; none when it has no
// "authSchema" object or no "fields" array.
std::vector<authSchemaField> authSchemaFieldsOf(const base::json::Value& connectorDetail);
authSchemaFieldsByName fieldsByName(const std::vector<authSchemaField>& fields);

// "-" for no condition, else "key=value" pairs sorted and joined by " 或 ".
std::string formatDependsOn(const std::optional<base::json::Object>& dependsOn);

// --- The plan, step by step, without I/O ---------------------------------

// What the plan needs of the current account.
struct accountUpdateCurrent {
  std::string cnId;
  std::string name;
  base::json::Object authConfig;
};

// Checks the account detail read for `acId` (connector, ID, settings, name).
base::Result<accountUpdateCurrent> checkAccountForUpdate(std::string_view acId, const base::json::Value& detail,
                                                         const KeySet& unsupportedConnectors);

// Merges the overrides and checks them against the connector's schema.
base::Result<accountUpdatePlan> planAccountUpdate(std::string_view acId, const accountUpdateCurrent& current,
                                                  const std::vector<authSchemaField>& fields,
                                                  const base::json::Object& overrides, std::string_view newName);

// A copy of `config` with each encrypted, overridden, non-empty string value
// Base64-encoded; everything else as it is.
base::json::Object encodeSensitiveConfig(const base::json::Object& config, const KeySet& encryptedKeys,
                                         const KeySet& overriddenKeys);

// What a dry run prints; every sensitive value reads "***".
struct accountUpdateDryRun {
  base::json::Value target;
  std::vector<output::dryRunRequest> requests;
  std::vector<std::string> notes;
};
accountUpdateDryRun accountUpdateDryRunPlan(const accountUpdatePlan& plan, bool skipTest);

// Compares the account read back after the update with the plan.
base::Result<void> checkAccountUpdateReadBack(const accountUpdatePlan& plan, const base::json::Value& detail);

// --- With the server -------------------------------------------------------

base::Result<base::json::Value> fetchAccountDetailForUpdate(clifetch::APIClient& client, std::string_view acId);
base::Result<std::vector<authSchemaField>> fetchConnectorAuthSchemaFields(clifetch::APIClient& client,
                                                                          std::string_view cnId);
base::Result<accountUpdatePlan> buildAccountUpdatePlan(clifetch::APIClient& client, std::string_view acId,
                                                       const base::json::Object& overrides,
                                                       std::string_view newName);
// Tests the connection (unless skipped), writes, and confirms by reading back.
base::Result<void> applyAccountUpdate(clifetch::APIClient& client, const accountUpdatePlan& plan, bool skipTest);

// --- Command ---------------------------------------------------------------

base::Result<void> runAccountUpdate(Env& env, cli::Command& cmd, const cli::Args& args);
std::unique_ptr<cli::Command> newAccountUpdateCmd(Program& p);
// Registration step: the ten flags and `update` under `account`.
void registerAccountUpdate(Program& p);

}  // namespace commands
