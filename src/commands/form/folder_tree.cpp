/*
 * Looks folders up in one parsed copy of the tree. A single search, findFrom, serves both lookups:
 * one starts it at the root, the subtree test starts it again at the folder it found. The small
 * node readers decide what counts as ID, folder and children, so a change in them reaches every
 * search. Found nodes are pointers into the caller's tree, which must outlive them.
 */
#include "commands/form/folder_tree.h"

#include <algorithm>
#include <vector>

#include "base/fmt.h"

namespace commands {

using base::json::Value;

namespace {

// The caller supplies the start node's parent and root status, since the search sees only what
// lies below. The start node itself can be the match. Using a stack of frames keeps a deep tree
// from exhausting the call stack.
std::optional<formFolderNode> findFrom(const Value& start, std::string parentOfStart, bool startIsRoot,
                                       std::string_view id) {
  struct frame {
    const Value* node;
    std::string parentID;
    bool isRoot;
  };
  std::vector<frame> stack{{&start, std::move(parentOfStart), startIsRoot}};
  while (!stack.empty()) {
    // Moved out before the pop destroys the element; the pushes below could also reallocate the
    // vector.
    frame f = std::move(stack.back());
    stack.pop_back();
    const std::string nodeID = folderNodeID(*f.node);
    if (nodeID == id && isFormFolderNode(*f.node)) return formFolderNode{f.node, std::move(f.parentID)};
    // A root without an ID of its own is the root folder "0".
    const std::string_view childrenParent = f.isRoot && nodeID.empty() ? kFormRootFolderID : nodeID;
    // Under a root without an ID, folder "7" gets parent "0", and a folder inside it gets "7". The
    // parent is copied into each frame because nodeID ends with this pass. Entries that are not
    // objects are skipped.
    if (const base::json::Array* children = folderNodeChildren(*f.node))
      for (const Value& child : *children)
        if (child.IsObject()) stack.push_back({&child, std::string(childrenParent), false});
  }
  return std::nullopt;
}

}  // namespace

std::string firstNonEmptyText(const Value& node, std::initializer_list<std::string_view> keys) {
  // Key order is priority, but an empty text does not win: {"id":"","folderId":"7"} gives "7".
  for (std::string_view k : keys)
    if (const Value& v = node[k]; v.IsString() && !v.AsString().empty()) return v.AsString();
  return "";
}

std::string folderNodeID(const Value& node) { return firstNonEmptyText(node, {"id", "folderId"}); }

bool isFormFolderNode(const Value& node) {
  // The first non-empty text settles it, so {"fileType":"FORM","type":"FOLDER"} is not a folder.
  const std::string kind = firstNonEmptyText(node, {"fileType", "type"});
  return kind == "FOLDER" || kind == "DIRECTORY";
}

const base::json::Array* folderNodeChildren(const Value& node) {
  // An empty "child" list still wins over a filled "contents", so the search does not descend into
  // the latter.
  if (const Value& child = node["child"]; child.IsArray()) return &child.AsArray();
  if (const Value& contents = node["contents"]; contents.IsArray()) return &contents.AsArray();
  return nullptr;
}

std::size_t countFolderChildren(const Value& node) {
  // Lists of 2 and 3 elements give 3, not 5; the result is zero only when neither holds an
  // element.
  return std::max(node["child"].AsArray().size(), node["contents"].AsArray().size());
}

base::Result<Value> fetchFormFolderTree(formAPIClient& client) {
  auto text = doFormDeckRequest(client, "GET", kFormFolderListPath, "");
  if (!text) return base::Fail(base::Errorf("获取表单目录树失败: %w", text.error()));
  auto decoded = base::json::unwrapJSON(*text);
  if (!decoded) return base::Fail(base::Errorf("表单目录树响应不是合法 JSON: %w", decoded.error()));
  auto root = unwrapFormDeckObjectStrict(*decoded);
  if (!root) return base::Fail(base::Errorf("获取表单目录树失败: %w", root.error()));
  return root;
}

std::optional<formFolderNode> findFormFolderNode(const Value* root, std::string_view id) {
  if (!root) return std::nullopt;
  return findFrom(*root, "", true, id);
}

bool folderSubtreeContains(const Value& root, std::string_view folderID, std::string_view targetID) {
  auto folder = findFormFolderNode(&root, folderID);
  if (!folder) return false;
  if (targetID == folderID) return true;
  // Searching from the found node confines the match to its subtree. With "1" holding "2", asking
  // for "2" under "1" is true and for "1" under "2" is false. The parent passed along does not
  // affect the answer, as only the presence of a match is used.
  return findFrom(*folder->node, folder->parentID, false, targetID).has_value();
}

}  // namespace commands
