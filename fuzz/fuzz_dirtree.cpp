// Directory responses from the server: the body check, and the walks over the
// tree it holds (lookup, ID collection, paths), which must neither crash nor
// recurse per level on a deep tree. Every ID collected is found again and has
// a path.
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "base/json.h"
#include "biurl/biurl.h"
#include "commands/dataset/dirtree.h"
#include "commands/dataset/links.h"
#include "fuzz_common.h"

namespace {

using base::json::Value;

void CheckTree(const Value& root) {
  std::set<std::string> dirs, datasets;
  commands::collectDirTreeIDs(root, true, dirs, datasets);
  fuzz::Check(!root["id"].IsString() || root["id"].AsString().empty() || dirs.contains(root["id"].AsString()),
              "the root is a directory");
  // Each lookup walks the whole tree; a sample of the IDs keeps runs quick.
  constexpr std::size_t kCheckedIDs = 64;
  for (const std::set<std::string>* ids : {&dirs, &datasets}) {
    std::size_t checked = 0;
    for (const std::string& id : *ids) {
      if (++checked > kCheckedIDs) break;
      auto found = commands::findDatasetDirNode(root, id);
      fuzz::Check(found.has_value(), "a collected ID is found", id);
      fuzz::Check((*found->node)["id"].AsString() == id, "the found node has the ID", id);
      // Only the root's own path can be empty: below it a path holds a ">".
      std::string path = commands::dirPathInTree(root, id);
      bool rootWithoutName = root["id"].AsString() == id && root["name"].AsString().empty();
      fuzz::Check(path.empty() == rootWithoutName, "a collected ID has a path", path);
      std::string described = commands::describeDatasetDir(root, id);
      fuzz::Check(described == id || described.ends_with(" (" + id + ")"), "the description ends with the ID",
                  described);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto accepted = commands::checkDirAPIBody(text);
  auto decoded = base::json::unwrapJSON(text);
  if (!decoded) {
    fuzz::Check(!accepted, "an undecodable body is refused");
    return 0;
  }
  const Value& payload = base::json::payloadOf(*decoded);
  CheckTree(payload);
  (void)biurl::DirPath(payload["dirPath"]);
  return 0;
}
