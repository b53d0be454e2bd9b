// The form-filling service's folder tree as read from "/form-deck/api/folder/list":
// one read of it, the lookup of a folder with its parent, and the subtree test.
//
// The payload object is the root; folders and forms are both nodes. A node's
// ID is the first non-empty text of "id", "folderId"; it is a folder when the
// first non-empty text of "fileType", "type" is exactly "FOLDER" or
// "DIRECTORY"; its children are "child" when that is a list, else
// "contents" when that is a list. A folder's parent is the node whose
// children list holds it; the root folder is "0", also when the root node
// carries no ID of its own.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"
#include "commands/form/service.h"

namespace commands {

inline constexpr std::string_view kFormRootFolderID = "0";
inline constexpr std::string_view kFormFolderListPath = "/form-deck/api/folder/list";

// The first of `keys` whose member holds a non-empty text; empty when none
// does (a member of another JSON type counts as absent).
std::string firstNonEmptyText(const base::json::Value& node, std::initializer_list<std::string_view> keys);

std::string folderNodeID(const base::json::Value& node);
bool isFormFolderNode(const base::json::Value& node);
// Null when the node has no children list.
const base::json::Array* folderNodeChildren(const base::json::Value& node);
// What keeps a folder from being deleted: the elements, of whatever JSON
// type, of its "child" list and of its "contents" list, the longer of the
// two. Both lists count, not only the one the tree is read through, so a
// folder whose forms are listed under "contents" behind an empty "child" is
// never taken for empty.
std::size_t countFolderChildren(const base::json::Value& node);

// GET the tree: "获取表单目录树失败: %w" for a failed request or an
// envelope error, "表单目录树响应不是合法 JSON: %w" for an undecodable answer.
base::Result<base::json::Value> fetchFormFolderTree(formAPIClient& client);

// A found folder: `node` points into the tree searched.
struct formFolderNode {
  const base::json::Value* node = nullptr;
  std::string parentID;
};

// Depth first over an explicit stack (the last child pushed is looked at
// first); the first folder whose ID is exactly `id`. A form with that ID is
// passed over and its children still searched. None without a root.
std::optional<formFolderNode> findFormFolderNode(const base::json::Value* root, std::string_view id);

// Whether `targetID` is the folder `folderID` itself or a folder at any
// depth below it; no when the folder is not in the tree.
bool folderSubtreeContains(const base::json::Value& root, std::string_view folderID, std::string_view targetID);

}  // namespace commands
