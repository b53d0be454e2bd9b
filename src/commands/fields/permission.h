// `dataset permission get`: a read-only text view of a dataset's row and
// column permissions, or of the permission template bound to it. The
// `permission` group record is attached by the dataset registration step;
// the permission step attaches `get` to it.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"
#include "cli/command.h"
#include "commands/env.h"

namespace commands {

struct Program;

// The group record `permissionCmd`, without handler.
std::unique_ptr<cli::Command> newPermissionCmd();
// Registration step of the permission file: `get` under `dataset permission`.
void registerPermission(Program& p);

std::unique_ptr<cli::Command> newPermissionGetCmd(Program& p);
base::Result<void> runDatasetPermissionGet(Env& env, std::string_view dsId);

struct securityFilterTemplate {
  std::string id;    // empty: no template bound
  std::string name;  // may be empty even with an ID
};

// The template that config's "sfTemplate" (or, without that object,
// "sfTemplateId") binds to the dataset.
securityFilterTemplate securityFilterTemplateRef(const base::json::Value& dataset);

// The owner switch, the column rules and the row rules of a permission set.
void printSecurityFilter(std::ostream& out, const base::json::Value& filter);
// One entry per rule, numbered by its place in the list.
void printSecurityRules(std::ostream& out, const base::json::Value& rules);
std::string defaultRowRuleText(const base::json::Value& rule);

// One-line texts of a rule's lists.
std::string formatUserAndGroups(const base::json::Value& list);
std::string formatSecurityColumns(const base::json::Value& list);
std::string formatAdvancedConditions(const base::json::Value& list);

}  // namespace commands
