// The `dir` group: the DATA_SET directory tree (tree.cpp) and its writes,
// create (create.cpp), rename (rename.cpp) and delete (delete.cpp). Every
// write is followed by a fresh read of the tree, and success is reported
// only when the tree shows the expected result. Registration: dir.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"
#include "cli/command.h"
#include "commands/dataset/dirtree.h"
#include "commands/env.h"

namespace commands {

struct Program;

// The group record, with its texts only.
std::unique_ptr<cli::Command> newDirCmd();

// Registration step of the dir file: tree, create, rename and delete and
// their flags, attached under `dir`.
void registerDir(Program& p);

// ---- dir tree (tree.cpp) ----------------------------------------------------

struct dirTreeFlags {
  std::string keyword;        // --keyword, -k
  std::int64_t maxDepth = 0;  // --max-depth; 0 or less: no limit
};

std::unique_ptr<cli::Command> newDirTreeCmd(Program& p);
base::Result<void> runDirTree(Env& env, const dirTreeFlags& flags);

// The part of the tree that leads to names holding `keyword` (already
// lower-cased; matched against the lower-cased names): a matching node stays
// with its whole subtree, a node with surviving children stays as a copy
// holding only those, every other node is dropped. None when the root is
// dropped. The tree given is left unchanged.
std::optional<base::json::Value> pruneDirTreeByKeyword(const base::json::Value& root, std::string_view keyword);

// The lines of the tree view from `node` down, each ending with a line feed:
// the root (empty `prefix`) as "name [id]", every other node with its branch
// mark and icon; below `maxDepth` levels (when above 0) the children are
// replaced by one line saying how many were left out.
std::string renderDirTree(const base::json::Value& node, std::string_view prefix, bool isLast, int depth,
                          std::int64_t maxDepth);

// ---- dir create, rename, delete ---------------------------------------------

struct dirCreateFlags {
  std::string name;    // --name
  std::string parent;  // --parent
};

struct dirRenameFlags {
  std::string name;  // --name
};

std::unique_ptr<cli::Command> newDirCreateCmd(Program& p);
std::unique_ptr<cli::Command> newDirRenameCmd(Program& p);
std::unique_ptr<cli::Command> newDirDeleteCmd(Program& p);

base::Result<void> dirCreateWithClient(Env& env, dirAPIClient& client, std::string_view name,
                                       std::string_view parentId);
base::Result<void> dirRenameWithClient(Env& env, dirAPIClient& client, std::string_view dirId,
                                       std::string_view newName);
base::Result<void> dirDeleteWithClient(Env& env, dirAPIClient& client, std::string_view dirId, bool yes);

// The lookup of rename and delete: the node of `dirId` in a freshly read
// tree, refused when it is missing (dirNotFoundError), the root (`rootRefusal`
// with the ID) or not a directory (dirNotADirectoryError; a node without
// "type" is no directory either).
struct dirTarget {
  base::json::Value node;  // a copy of the found node (its storage is shared)
  std::string parentID;    // as findDatasetDirNode reports it
  std::string name;        // its "name"
};
base::Result<dirTarget> lookupDirTarget(dirAPIClient& client, std::string_view dirId, std::string_view rootRefusal);

base::Error dirNotFoundError(std::string_view dirId);
base::Error dirNotADirectoryError(std::string_view dirId, std::string_view nodeName);
base::Error dirDeleteFailed(std::string_view dirId, const base::Error& cause);

}  // namespace commands
