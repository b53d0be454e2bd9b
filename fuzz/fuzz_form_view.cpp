// The views of `form list` and `form folder tree` on any answer of the
// form-filling service: neither may crash or recurse per level of a deep
// tree; each fails only on an envelope error (the tree also on a payload
// that is no object); and a drawn tree has one line per node object.
#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "commands/form/browse.h"
#include "commands/form/folder_tree.h"
#include "commands/form/service.h"
#include "fuzz_common.h"

namespace {

using base::json::Value;

constexpr std::string_view kFormats[] = {"auto", "csv", "json", "expanded"};

// The node objects below the root, counted over an explicit stack; false
// when a name or ID could break a line and so the count of lines.
bool CountNodes(const base::json::Array& top, std::size_t& count) {
  std::vector<const base::json::Array*> stack{&top};
  while (!stack.empty()) {
    const base::json::Array* nodes = stack.back();
    stack.pop_back();
    for (const Value& n : *nodes) {
      if (!n.IsObject()) continue;
      ++count;
      for (const auto& [key, v] : n.AsObject())
        if (v.IsString() && v.AsString().find('\n') != std::string::npos) return false;
      if (const base::json::Array* children = commands::folderNodeChildren(n)) stack.push_back(children);
    }
  }
  return true;
}

void CheckTree(std::string_view text, const base::Result<Value>& decoded) {
  std::ostringstream out;
  auto drawn = commands::printFormFolderTree(out, text);
  if (!decoded) {
    fuzz::Check(drawn && out.str() == std::string(text) + "\n", "an answer that is not JSON is printed as it came");
    return;
  }
  auto root = commands::unwrapFormDeckObjectStrict(*decoded);
  fuzz::Check(drawn.has_value() == root.has_value(), "the tree fails exactly when the payload is refused");
  if (!root) return;
  const base::json::Array* top = commands::folderNodeChildren(*root);
  if (!top) return;
  std::size_t nodes = 0;
  if (!CountNodes(*top, nodes)) return;
  const std::string s = out.str();
  fuzz::Check(s.starts_with("表单目录树\n"), "a drawn tree opens with its title");
  fuzz::Check(static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n')) == nodes + 1,
              "one line per node object", s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first byte chooses the output form and the keyword's length; the
  // keyword follows, then the answer.
  if (size < 1) return 0;
  const std::string_view format = kFormats[data[0] % 4];
  const std::size_t keywordLength = std::min<std::size_t>((data[0] >> 2) % 4, size - 1);
  const std::string keyword(reinterpret_cast<const char*>(data + 1), keywordLength);
  std::string_view text(reinterpret_cast<const char*>(data + 1 + keywordLength), size - 1 - keywordLength);

  auto decoded = base::json::unwrapJSON(text);
  std::ostringstream out;
  cli::Args args;
  if (!keyword.empty()) args.push_back(keyword);
  auto listed = commands::printFormList(out, format, text, args);
  const bool envelopeOK = !decoded || commands::unwrapFormDeckAnyStrict(*decoded).has_value();
  fuzz::Check(listed.has_value() == envelopeOK, "the list fails exactly on an envelope error");
  fuzz::Check(!listed || !out.str().empty(), "a listed answer prints something");

  CheckTree(text, decoded);
  return 0;
}
