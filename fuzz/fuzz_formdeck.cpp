// Answers of the form-filling service: the envelope readers, the folder
// switch of the user profile and the walks over a folder tree. They must
// neither crash nor recurse per level on a deep tree, and they must agree
// with one another: the object reader succeeds exactly when the any-value
// reader gives an object, an error code stays findable, and every folder the
// tree holds is found again, with itself in its own subtree.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "commands/form/folder_feature.h"
#include "commands/form/folder_tree.h"
#include "commands/form/service.h"
#include "fuzz_common.h"

namespace {

using base::json::Value;

void CheckEnvelope(const Value& decoded) {
  auto any = commands::unwrapFormDeckAnyStrict(decoded);
  auto object = commands::unwrapFormDeckObjectStrict(decoded);
  fuzz::Check(object.has_value() == (any && any->IsObject()), "the object reader agrees with the any-value reader");
  if (!any) {
    const auto* e = any.error().FindAs<commands::formDeckAPIError>();
    fuzz::Check(e != nullptr, "an envelope error is a formDeckAPIError");
    fuzz::Check(commands::isFormDeckAPIErrorCode(any.error(), e->Code), "its code is found");
    fuzz::Check(decoded.Find("code") != nullptr, "only a code makes an error");
  }
}

// Folder IDs of the tree, collected over an explicit stack; a sample is
// enough to keep runs quick.
std::vector<std::string> SomeFolderIDs(const Value& root) {
  constexpr std::size_t kLimit = 32;
  std::vector<std::string> ids;
  std::vector<const Value*> stack{&root};
  while (!stack.empty() && ids.size() < kLimit) {
    const Value* n = stack.back();
    stack.pop_back();
    if (commands::isFormFolderNode(*n) && !commands::folderNodeID(*n).empty())
      ids.push_back(commands::folderNodeID(*n));
    if (const base::json::Array* children = commands::folderNodeChildren(*n))
      for (const Value& c : *children)
        if (c.IsObject()) stack.push_back(&c);
  }
  return ids;
}

void CheckTree(const Value& root) {
  for (const std::string& id : SomeFolderIDs(root)) {
    auto found = commands::findFormFolderNode(&root, id);
    fuzz::Check(found.has_value(), "a folder of the tree is found", id);
    fuzz::Check(commands::folderNodeID(*found->node) == id && commands::isFormFolderNode(*found->node),
                "the found node is a folder with the ID", id);
    fuzz::Check(commands::folderSubtreeContains(root, id, id), "a folder is in its own subtree", id);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto enabled = commands::parseFormFolderEnabled(text);
  auto decoded = base::json::unwrapJSON(text);
  if (!decoded) {
    fuzz::Check(!enabled, "an undecodable profile is refused");
    return 0;
  }
  CheckEnvelope(*decoded);
  if (auto root = commands::unwrapFormDeckObjectStrict(*decoded)) CheckTree(*root);
  return 0;
}
