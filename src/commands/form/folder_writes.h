// The writes of the form folders: `form folder create`, `rename`, `move` and
// `delete`. Each handler checks its flags and refuses the root folder "0";
// the ...WithClient functions run the folder guard, read the tree afresh,
// look the named folders up, report a change already in effect without a
// write, send one request and (all but create) read the tree again to see
// the change before the "✓" line. A write whose read-back disagrees or fails
// is reported as submitted and never sent again.
#pragma once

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

inline constexpr std::string_view kFormFolderAddPath = "/form-deck/api/folder/add";
inline constexpr std::string_view kFormFolderRenamePath = "/form-deck/api/folder/rename";
inline constexpr std::string_view kFormFolderMovePath = "/form-deck/api/folder/moveFolder";
// GET kFormFolderPathPrefix + folderId + "/remove" deletes a folder.
inline constexpr std::string_view kFormFolderPathPrefix = "/form-deck/api/folder/";

struct formFolderCreateFlags {
  std::string name;    // --name
  std::string parent;  // --parent
};
struct formFolderRenameFlags {
  std::string name;  // --name
};
struct formFolderMoveFlags {
  std::string to;  // --to
};

std::unique_ptr<cli::Command> newFormFolderCreateCmd(Program& p, std::shared_ptr<formFolderCreateFlags> flags);
std::unique_ptr<cli::Command> newFormFolderRenameCmd(Program& p, std::shared_ptr<formFolderRenameFlags> flags);
std::unique_ptr<cli::Command> newFormFolderMoveCmd(Program& p, std::shared_ptr<formFolderMoveFlags> flags);
std::unique_ptr<cli::Command> newFormFolderDeleteCmd(Program& p);
void bindFormFolderCreateFlags(cli::Command& cmd, formFolderCreateFlags& flags);
void bindFormFolderRenameFlags(cli::Command& cmd, formFolderRenameFlags& flags);
void bindFormFolderMoveFlags(cli::Command& cmd, formFolderMoveFlags& flags);
// --yes, read by name when the delete runs.
void bindFormFolderDeleteFlags(cli::Command& cmd);

// "<role>目录 %s 不存在，请先用 vexods form folder tree 查看目录树": `role` is
// empty for the folder written, "父" for a parent and "目标" for a target.
base::Error formFolderNotFound(std::string_view role, std::string_view folderID);

// What a write into a folder checks first: the folder guard, then, unless
// the folder is the root "0", a fresh tree that must hold it as a folder.
base::Result<void> requireFormFolderTarget(formAPIClient& client, std::string_view role, std::string_view folderID);

base::Result<void> runFormFolderCreate(Env& env, const formFolderCreateFlags& flags);
base::Result<void> runFormFolderRename(Env& env, std::string_view folderID, const formFolderRenameFlags& flags);
base::Result<void> runFormFolderMove(Env& env, std::string_view folderID, const formFolderMoveFlags& flags);
base::Result<void> runFormFolderDelete(Env& env, std::string_view folderID, bool yes);

// `name` and `parentID` trimmed; the parent "0" is the root and not looked up.
base::Result<void> formFolderCreateWithClient(std::ostream& out, formAPIClient& client, std::string_view name,
                                              std::string_view parentID);
base::Result<void> formFolderRenameWithClient(std::ostream& out, formAPIClient& client, std::string_view folderID,
                                              std::string_view name);
base::Result<void> formFolderMoveWithClient(std::ostream& out, formAPIClient& client, std::string_view folderID,
                                            std::string_view targetID);
base::Result<void> formFolderDeleteWithClient(std::ostream& out, formAPIClient& client, std::string_view folderID);

}  // namespace commands
