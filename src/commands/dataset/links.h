// Where a created, moved, copied or renamed dataset or directory lives: the
// link line ("  链接: ...") into the BI web pages and the storage path line
// ("  路径: ..."), the chain of directory names from the top of the DATA_SET
// tree. None of these fails a command: without a base address the link line
// is left out; a failed path lookup is reported in the path line (datasets)
// or leaves it out (directories). Every line goes to the writer given.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "clifetch/client.h"

namespace commands {

// The client view of the link and path functions: Do alone is used.
using linkAPIClient = clifetch::APIClient;

// "  链接: <base>/data-source/<dsId>/details/overview", nothing without a base
// address or a dataset ID. `base` is biurl::BaseURL(...).
void printDatasetLink(std::ostream& w, std::string_view base, std::string_view dsId);

// "  路径: <path>" from datasetStoragePath; when that fails,
// "  路径: 回读失败 (<error>)，可执行 vexods dataset get <dsId> 确认所在位置".
void printDatasetStoragePath(std::ostream& w, linkAPIClient& client, std::string_view dsId);

// printDatasetLink, then printDatasetStoragePath.
void printDatasetLocation(std::ostream& w, linkAPIClient& client, std::string_view base, std::string_view dsId);

// "  链接: <base>/data-center/data-sets/<dirId>" when a base is known, then
// "  路径: <path>": `knownPath` when non-empty, else datasetDirPath through
// `client` (which may be null: then no path line). A failed lookup leaves the
// path line out.
void printDatasetDirLocation(std::ostream& w, linkAPIClient* client, std::string_view base, std::string_view dirId,
                             std::string_view knownPath);

// The storage path of a dataset: GET /api/data-source/<dsId>, then the
// detail's "dirPath" names, else the tree path of its "parentDirId", else
// the error "详情中缺少 dirPath/parentDirId". Request and decode errors come
// back unchanged. The ID is checked as a path segment first (it often comes
// from a server response).
base::Result<std::string> datasetStoragePath(linkAPIClient& client, std::string_view dsId);

// The path of a directory in the DATA_SET tree (fetchDatasetDirTree), root
// name first; "目录树中未找到目录 <dirId>" when the tree doesn't hold it.
base::Result<std::string> datasetDirPath(linkAPIClient& client, std::string_view dirId);

// Depth first from `node`: the names from the top down to the first node
// whose "id" is exactly `id`, joined by ">"; `above` holds the names of the
// nodes above `node` (none at the root). Nodes of every kind are searched.
// Empty when there is no such node.
std::string dirPathInTree(const base::json::Value& node, std::string_view id,
                          const std::vector<std::string>& above = {});

}  // namespace commands
