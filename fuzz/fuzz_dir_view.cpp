// The tree view of `dir tree` and the references read before a dataset
// delete, on any server answer: keyword pruning and rendering must neither
// crash nor recurse per level. A pruned tree renders no more lines than the
// whole one and leaves the tree read unchanged; a view ends with a line feed.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/strings.h"
#include "commands/dataset/housekeeping.h"
#include "commands/dir/dir.h"
#include "fuzz_common.h"

namespace {

using base::json::Value;

std::size_t lines(const std::string& text) { return std::count(text.begin(), text.end(), '\n'); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first byte chooses the depth limit and the keyword's length; the
  // keyword follows, then the answer.
  if (size < 1) return 0;
  const int maxDepth = data[0] % 5;
  const std::size_t keywordLength = std::min<std::size_t>((data[0] >> 3) % 4, size - 1);
  std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string keyword = base::ToLowerText(input.substr(0, keywordLength));
  auto decoded = base::json::unwrapJSON(input.substr(keywordLength));
  if (!decoded) return 0;
  const Value& root = base::json::payloadOf(*decoded);

  (void)commands::datasetAssociationEntries(root);

  const std::string whole = commands::renderDirTree(root, "", true, 0, 0);
  fuzz::Check(!whole.empty() && whole.back() == '\n', "the view ends with a line feed");
  const std::string cut = commands::renderDirTree(root, "", true, 0, maxDepth);
  fuzz::Check(!cut.empty() && cut.back() == '\n', "a cut view ends with a line feed");

  const Value before = root;
  if (auto pruned = commands::pruneDirTreeByKeyword(root, keyword)) {
    const std::string view = commands::renderDirTree(*pruned, "", true, 0, 0);
    fuzz::Check(lines(view) <= lines(whole), "pruning never adds lines", view);
  } else {
    fuzz::Check(!keyword.empty(), "an empty keyword keeps everything");
  }
  fuzz::Check(root == before, "pruning leaves the tree read alone");
  return 0;
}
