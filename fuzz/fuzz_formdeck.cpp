// Answers of the form-filling service: the envelope readers, the folder
// switch of the user profile, the walks over a folder tree and the
// read-back comparison of a form against a create body. They must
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
#include "formdsl/readback.h"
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

// A create body with a sub-table, a chooser and a primary key.
constexpr std::string_view kBody = R"({"definition":[
  {"description":"","keyId":"k_001","name":"编号","seqNo":1,"settings":{"defaultValue":[],"editable":true,"required":true,"visible":true},"type":"STRING"},
  {"description":"","keyId":"k_002","name":"区","seqNo":2,"settings":{"defaultValue":["e"],"editable":true,"fromForm":true,
    "options":[{"key":"o_002_001","label":"东","value":"e"}],"required":false,"showDefaultOptions":true,"styleType":"SELECT","visible":true},"type":"VALUE_CHOOSER"},
  {"description":"","keyId":"k_003","name":"明细","seqNo":3,"settings":{"definition":[
    {"description":"","keyId":"k_001","name":"额","seqNo":1,"settings":{"defaultValue":[],"digits":2,"editable":true,"format":"DOUBLE","required":false,"visible":true},"type":"NUMBER"}],
    "editable":true,"required":false},"type":"TABLE"}],
  "description":"","fmId":"fm_1","fmType":"FORM","folderId":"0","name":"订单","parentId":null,
  "settings":{"editable":true,"primaryKeys":[{"keyId":"k_001","name":"编号","type":"STRING"}],"readable":true}})";

void CheckReadback(const Value& form) {
  static const Value body = *base::json::Parse(kBody);
  auto same = formdsl::CompareReadback(body, form);
  if (same) return;
  const auto* problems = same.error().FindAs<formdsl::ValidationErrors>();
  fuzz::Check(problems && problems->HasErrors(), "a difference is a list of problems");
  for (const formdsl::ValidationError& p : problems->Items()) {
    const bool known = p.Path == "name" || p.Path == "folderId" || p.Path == "fmType" || p.Path == "description" ||
                       p.Path == "fmId" || p.Path.starts_with("definition") || p.Path.starts_with("settings.");
    fuzz::Check(known && !p.Message.empty(), "every problem names a member of the form", p.Error());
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
  if (auto payload = commands::unwrapFormDeckObjectStrict(*decoded)) {
    CheckTree(*payload);
    CheckReadback(*payload);
  }
  return 0;
}
