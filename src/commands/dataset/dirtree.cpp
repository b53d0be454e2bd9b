/*
 * Reads the dataset directory tree and checks target directory IDs against it. A response passes
 * through one decoder that turns failures reported in the body into errors, and the payload left
 * over is the root node. Validation walks that tree once to sort IDs into directories and
 * datasets, which lets it tell a dataset ID used by mistake from an unknown one. The walks use
 * explicit stacks and keep pointers into the tree, so the tree must outlive them.
 */
#include "commands/dataset/dirtree.h"

#include <vector>

#include "base/fmt.h"
#include "base/strings.h"
#include "commands/dataset/links.h"
#include "commands/validators.h"
#include "output/prettyjson.h"

namespace commands {

using base::json::Value;

namespace {

// The server's error text of a directory response; empty when there is none.
std::string dirAPIErrorText(const Value& body) {
  // Accepts a plain string or an object. An object without "message" is shown whole as JSON, so
  // {"code": 5} still counts as an error, while an empty object does not.
  const Value& error = body["error"];
  if (error.IsString()) return error.AsString();
  if (!error.IsObject()) return "";
  if (std::string message = base::json::GetString(error.AsObject(), "message"); !message.empty()) return message;
  if (!error.AsObject().empty()) return output::prettyJSON(error);
  return "";
}

// The decoded body of a directory response that checkDirAPIBody accepts.
base::Result<Value> decodeDirAPIBody(std::string_view text) {
  auto body = base::json::unwrapJSON(text);
  if (!body) return base::Fail(base::Errorf("响应不是合法 JSON: %w; raw=%s", body.error(), text));
  std::string errorText = dirAPIErrorText(*body);
  // An empty "result" passes this test, and "OK" equals "ok". A "result" of "fail" is an error
  // even without error text, in which case the raw response is quoted instead.
  const std::string& result = (*body)["result"].AsString();
  if (!result.empty() && base::ToLowerASCII(result) != "ok")
    return base::Fail(base::Errorf("服务端返回 result=%q: %s", result, errorText.empty() ? text : errorText));
  // An error text fails the response even when "result" is "ok".
  if (!errorText.empty()) return base::Fail(base::NewError(errorText));
  return body;
}

base::json::Text nodeID(const Value& node) { return node["id"].AsString(); }

}  // namespace

base::Result<void> checkDirAPIBody(std::string_view text) {
  if (auto body = decodeDirAPIBody(text); !body) return base::Fail(body.error());
  return {};
}

base::Result<Value> fetchDatasetDirTree(dirAPIClient& client) {
  auto text = client.Do("GET", kDatasetDirTreePath, "");
  if (!text) return base::Fail(base::Errorf("获取数据集目录树失败: %w", text.error()));
  auto body = decodeDirAPIBody(*text);
  if (!body) return base::Fail(base::Errorf("获取数据集目录树失败: %w", body.error()));
  return base::json::payloadOf(*body);
}

// Depth first, with the last child visited first, so among duplicate IDs the one met first in that
// order wins. The result points into `root` and is valid only as long as that tree is. An empty ID
// or a null tree finds nothing.
std::optional<dirNodeInfo> findDatasetDirNode(const Value& root, std::string_view id) {
  if (root.IsNull() || id.empty()) return std::nullopt;
  struct Entry {
    const Value* node;
    std::string parentID;
    bool isRoot;
  };
  std::vector<Entry> stack{{&root, "", true}};
  while (!stack.empty()) {
    // Moved out before pop_back destroys the entry; the pushes below may also reallocate the
    // stack.
    Entry e = std::move(stack.back());
    stack.pop_back();
    const Value& n = *e.node;
    if (nodeID(n) == id) {
      // The node's own "parentDirId" wins; without it, the ID of the node it was reached from is
      // used. A node B found under A without that member reports A, and a root without it reports
      // an empty parent.
      std::string parent = base::json::GetString(n.AsObject(), "parentDirId");
      return dirNodeInfo{&n, parent.empty() ? std::move(e.parentID) : std::move(parent), e.isRoot};
    }
    if (const base::json::Array* contents = base::json::GetArray(n.AsObject(), "contents"))
      for (const Value& child : *contents)
        if (child.IsObject()) stack.push_back({&child, nodeID(n), false});
  }
  return std::nullopt;
}

void collectDirTreeIDs(const Value& node, bool isRoot, std::set<std::string>& dirIDs,
                       std::set<std::string>& datasetIDs) {
  // An explicit stack: the tree comes from the server and may be deep.
  std::vector<std::pair<const Value*, bool>> stack{{&node, isRoot}};
  while (!stack.empty()) {
    auto [n, root] = stack.back();
    stack.pop_back();
    // A node without an ID is not recorded, but its children are still visited.
    if (const std::string& id = nodeID(*n); !id.empty()) {
      // The root counts as a directory whatever its "type" says; any other node that is not
      // "DIRECTORY" is taken for a dataset.
      if (root || (*n)["type"].AsString() == "DIRECTORY")
        dirIDs.insert(id);
      else
        datasetIDs.insert(id);
    }
    if (const base::json::Array* contents = base::json::GetArray(n->AsObject(), "contents"))
      for (const Value& child : *contents)
        if (child.IsObject()) stack.push_back({&child, false});
  }
}

// Falls back to the bare ID when the tree yields no path for it.
std::string describeDatasetDir(const Value& root, std::string_view id) {
  std::string path = dirPathInTree(root, id);
  if (path.empty()) return std::string(id);
  return base::Format("%s (%s)", path, id);
}

base::Result<void> validateDatasetDirID(Env& env, dirAPIClient& client, std::string_view dirId) {
  // An empty ID means no directory was chosen and passes without a request; commands that insist
  // on one call requireDatasetDirID.
  if (dirId.empty()) return {};
  // Blank ("dirId 不能为空"), padded or unsafe IDs stop here, before any request.
  if (auto ok = validateURLPathID("dirId", dirId); !ok) return ok;
  auto root = fetchDatasetDirTree(client);
  if (!root)
    return base::Fail(base::Errorf(
        "目录校验失败: 无法获取 DATA_SET 目录树: %w。请确认当前账号有数据集目录读取权限后重试（vexods dir tree）",
        root.error()));
  std::set<std::string> dirIDs, datasetIDs;
  collectDirTreeIDs(*root, true, dirIDs, datasetIDs);
  std::string id(dirId);
  if (dirIDs.contains(id)) {
    env.err << base::Format("目标目录: %s\n", describeDatasetDir(*root, dirId));
    return {};
  }
  // Tested after the directories, so an ID present in both sets is accepted as a directory.
  if (datasetIDs.contains(id))
    return base::Fail(base::Errorf(
        "目标 ID %s 是数据集而非目录，--dir-id 需要传目录节点的 ID\n"
        "可执行: vexods dir tree 查看目录结构（📁 为目录，📊 为数据集）",
        dirId));
  return base::Fail(base::Errorf(
      "目标目录 %s 不在当前账号的数据集(DATA_SET)目录树中，常见原因:\n"
      "  - 目录 ID 拼写错误或目录已被删除\n"
      "  - 当前账号对该目录无权限\n"
      "  - 误用了其他资源树（页面/ETL/工作流等）的目录 ID，各资源树目录 ID 不通用\n"
      "可执行: vexods dir tree 查看有效目录 ID，或 vexods dir create --name <名称> --parent <父目录ID> 新建目录",
      dirId));
}

// Checks presence alone: an ID of blanks counts as missing, and whether the directory exists is
// left to validateDatasetDirID.
base::Result<void> requireDatasetDirID(std::string_view command, std::string_view dirId) {
  if (!base::TrimSpace(dirId).empty()) return {};
  return base::Fail(base::Errorf(
      "%s 必须通过 --dir-id 显式指定目标目录（缺省会落到数据集根目录，不符合目录管理规范）。\n"
      "请先与用户确认存储目录，再执行:\n"
      "  vexods dir tree                                      # 查看现有目录及 ID\n"
      "  vexods dir create --name <名称> --parent <父目录ID>   # 需要新目录时\n"
      "用户明确要求放根目录时，把 dir tree 首行的根目录 ID 传给 --dir-id",
      command));
}

}  // namespace commands
