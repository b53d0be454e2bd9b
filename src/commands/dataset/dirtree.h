// The DATA_SET directory tree as the current account may see it: one read of
// it, the check of every directory endpoint's response body, node lookup, and
// the two guards run by every command that places a dataset into a
// directory (requireDatasetDirID before a dry run, validateDatasetDirID
// before the first real request).
//
// Tree nodes are JSON objects with "id", "name", "type" ("DIRECTORY" for a
// directory, anything else or nothing for a dataset), "parentDirId" and
// "contents" (child nodes; non-objects are skipped). Members of another JSON
// type count as absent. The root counts as a directory whatever its "type".
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"
#include "clifetch/client.h"
#include "commands/env.h"

namespace commands {

// The client view of the directory functions: Do alone is used.
using dirAPIClient = clifetch::APIClient;

inline constexpr std::string_view kDatasetDirTreePath = "/api/directory/DATA_SET/authorized-tree";

// GET the tree; the payload (the "response" object, else the whole body) is
// the root node. A failed request or a body refused by checkDirAPIBody fails
// with "获取数据集目录树失败: %w" around the cause.
base::Result<base::json::Value> fetchDatasetDirTree(dirAPIClient& client);

// The check of every directory endpoint's response (tree, create, rename,
// delete), on the top-level object: not a JSON object fails with
// "响应不是合法 JSON: %w; raw=<text>"; a "result" other than "ok" (any case)
// fails with "服务端返回 result=%q: <error text or the whole body>"; else an
// "error" text (an object's "message", else the non-empty object as indented
// JSON; or a string) fails with that text alone. Anything else passes.
base::Result<void> checkDirAPIBody(std::string_view text);

// A found node: `node` points into the tree searched (not a copy); `parentID`
// is the node's own "parentDirId" when non-empty, else the ID of the node it
// was found under ("" for the root).
struct dirNodeInfo {
  const base::json::Value* node = nullptr;
  std::string parentID;
  bool isRoot = false;
};

// Depth first over an explicit stack (among siblings the last is looked at
// first); none when the root is absent, the ID empty or no "id" equals it.
std::optional<dirNodeInfo> findDatasetDirNode(const base::json::Value& root, std::string_view id);

// Adds every non-empty "id" below and including `node` to `dirIDs` (the root,
// when `isRoot`, and nodes whose "type" is exactly "DIRECTORY") or to
// `datasetIDs` (every other node, also one without "type").
void collectDirTreeIDs(const base::json::Value& node, bool isRoot, std::set<std::string>& dirIDs,
                       std::set<std::string>& datasetIDs);

// "根目录>销售>日报 (d1)": the tree path and the ID; the ID alone when the
// tree holds no such node.
std::string describeDatasetDir(const base::json::Value& root, std::string_view id);

// Checks that `dirId` names a directory of the DATA_SET tree. An empty ID
// passes with no request (callers that need one call requireDatasetDirID
// first); a blank or malformed ID fails before any request; otherwise the
// tree is read and the ID must be a directory of it, which is announced as
// "目标目录: <describeDatasetDir>" on env.err. A dataset ID, an unknown ID
// and a failed tree read fail with messages that point at `vexods dir tree`.
base::Result<void> validateDatasetDirID(Env& env, dirAPIClient& client, std::string_view dirId);

// Refuses a creation without an explicit --dir-id (blank counts as none);
// `command` ("dataset create-db") opens the message. Sends nothing.
base::Result<void> requireDatasetDirID(std::string_view command, std::string_view dirId);

}  // namespace commands
