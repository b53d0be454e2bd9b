/*
 * Prints where a dataset or directory lives, as a link line and a path line, and looks the path up
 * on the server. For a dataset the detail response is asked first, and the directory tree is
 * walked only when the detail holds just a parent ID; for a directory the tree is used at once.
 * The lookups hand errors back as results, and the printing functions decide what becomes of them.
 */
#include "commands/dataset/links.h"

#include "base/fmt.h"
#include "base/strings.h"
#include "biurl/biurl.h"
#include "commands/dataset/dirtree.h"
#include "commands/validators.h"

namespace commands {

using base::json::Value;

namespace {

constexpr std::string_view kDatasetSection = "data-source";
constexpr std::string_view kDatasetSuffix = "details/overview";
constexpr std::string_view kDirSection = "data-center/data-sets";

// An empty link means there is nothing to point to; testing it here spares the callers the check.
void printLinkLine(std::ostream& w, const std::string& link) {
  if (!link.empty()) w << base::Format("  链接: %s\n", link);
}

}  // namespace

void printDatasetLink(std::ostream& w, std::string_view base, std::string_view dsId) {
  printLinkLine(w, biurl::join(base, kDatasetSection, dsId, kDatasetSuffix));
}

void printDatasetStoragePath(std::ostream& w, linkAPIClient& client, std::string_view dsId) {
  auto path = datasetStoragePath(client, dsId);
  if (path)
    w << base::Format("  路径: %s\n", *path);
  else
    w << base::Format("  路径: 回读失败 (%v)，可执行 vexods dataset get %s 确认所在位置\n", path.error(), dsId);
}

void printDatasetLocation(std::ostream& w, linkAPIClient& client, std::string_view base, std::string_view dsId) {
  printDatasetLink(w, base, dsId);
  printDatasetStoragePath(w, client, dsId);
}

void printDatasetDirLocation(std::ostream& w, linkAPIClient* client, std::string_view base, std::string_view dirId,
                             std::string_view knownPath) {
  printLinkLine(w, biurl::join(base, kDirSection, dirId, ""));
  std::string path(knownPath);
  // A path the caller already knows saves the tree request.
  if (path.empty() && client) {
    if (auto found = datasetDirPath(*client, dirId)) path = std::move(*found);
  }
  if (!path.empty()) w << base::Format("  路径: %s\n", path);
}

base::Result<std::string> datasetStoragePath(linkAPIClient& client, std::string_view dsId) {
  // The ID goes into the request path below unescaped, so this check has to come before the
  // request.
  if (auto ok = validateURLPathID("dsId", dsId); !ok) return base::Fail(ok.error());
  auto text = client.Do("GET", "/api/data-source/" + std::string(dsId), "");
  if (!text) return base::Fail(text.error());
  auto decoded = base::json::unwrapJSON(*text);
  if (!decoded) return base::Fail(decoded.error());
  const Value& detail = base::json::payloadOf(*decoded);
  if (std::string path = biurl::DirPath(detail["dirPath"]); !path.empty()) return path;
  // This fallback costs a second request, so it runs only when the detail gave no path of its own.
  if (std::string parent = base::json::GetString(detail.AsObject(), "parentDirId"); !parent.empty())
    return datasetDirPath(client, parent);
  return base::Fail(base::NewError("详情中缺少 dirPath/parentDirId"));
}

base::Result<std::string> datasetDirPath(linkAPIClient& client, std::string_view dirId) {
  auto root = fetchDatasetDirTree(client);
  if (!root) return base::Fail(root.error());
  if (std::string path = dirPathInTree(*root, dirId); !path.empty()) return path;
  return base::Fail(base::Errorf("目录树中未找到目录 %s", dirId));
}

std::string dirPathInTree(const Value& node, std::string_view id, const std::vector<std::string>& above) {
  if (node.IsNull()) return "";
  // Pre-order over an explicit stack, so a deep tree can't exhaust the call
  // stack; `names` holds the path of the node being looked at, cut back to
  // its depth before each node, so sibling branches never share names.
  struct Entry {
    const Value* node;
    std::size_t depth;  // entries of `names` above this node
  };
  std::vector<std::string> names = above;
  // The stack holds pointers into the tree under `node`, which must stay unchanged during the
  // walk.
  std::vector<Entry> stack{{&node, above.size()}};
  while (!stack.empty()) {
    Entry e = stack.back();
    stack.pop_back();
    // For A with children B and D, where B holds C, `names` is A, B, C after C. D was pushed with
    // depth 1, so the cut leaves A and the push below gives A>D.
    names.resize(e.depth);
    const Value& n = *e.node;
    names.push_back(n["name"].AsString());
    // An "id" that isn't a string never matches, whatever `id` is.
    if (const Value& nodeId = n["id"]; nodeId.IsString() && nodeId.AsString() == id)
      return base::Join(names, ">");
    if (const base::json::Array* contents = base::json::GetArray(n.AsObject(), "contents")) {
      // Pushed last to first, so that the first child is popped first and siblings are visited in
      // document order.
      for (auto it = contents->rbegin(); it != contents->rend(); ++it)
        if (it->IsObject()) stack.push_back({&*it, e.depth + 1});
    }
  }
  return "";
}

}  // namespace commands
