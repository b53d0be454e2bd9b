// `form folder tree`: the service's folders and forms as a drawn tree, and a
// hint below it when the folder feature is off (every form then lies in the
// root).
#include <vector>

#include "base/fmt.h"
#include "cli/args.h"
#include "commands/form/browse.h"
#include "commands/form/folder_feature.h"
#include "commands/form/folder_tree.h"
#include "commands/form/service.h"
#include "commands/root.h"
#include "output/prettyjson.h"

namespace commands {

using base::json::Value;

namespace {

constexpr std::string_view kFolderOffHint =
    "\n提示: 当前环境未开启表单目录功能，所有表单都在根目录。详见 vexods form folder status\n";

// Drawn as a folder: no kind at all, or exactly "FOLDER" or "DIRECTORY".
std::string_view formTreeIcon(const Value& node) {
  const std::string kind = firstNonEmptyText(node, {"fileType", "type"});
  return kind.empty() || kind == "FOLDER" || kind == "DIRECTORY" ? "📁" : "📋";
}

std::vector<const Value*> objectsOf(const base::json::Array& nodes) {
  std::vector<const Value*> out;
  for (const Value& n : nodes)
    if (n.IsObject()) out.push_back(&n);
  return out;
}

}  // namespace

std::unique_ptr<cli::Command> newFormFolderTreeCmd(Program& p) {
  auto cmd = std::make_unique<cli::Command>("tree", "查看表单目录树（目录功能未开启时为单层：所有表单在根目录）");
  cmd->args = cli::NoArgs();
  cmd->runE = p.Handler([](Env& env, cli::Command&, const cli::Args&) { return runFormFolderTree(env); });
  return cmd;
}

base::Result<void> runFormFolderTree(Env& env) {
  auto client = env.client();
  if (!client) return base::Fail(client.error());
  auto text = readFormView(env, **client, kFormFolderListPath, "获取表单目录失败");
  if (!text) return base::Fail(text.error());
  if (!*text) return {};  // printed as it came, without the probe
  if (auto printed = printFormFolderTree(env.out, **text); !printed) return printed;
  // The probe only adds the hint; its failure is not the tree's.
  if (detectFormFolderCapability(**client) == formFolderCapability::kOff) env.out << kFolderOffHint;
  return {};
}

base::Result<void> printFormFolderTree(std::ostream& out, std::string_view text) {
  auto decoded = decodeFormDeckAnswerOrEcho(out, text);
  if (!decoded) return {};
  auto root = unwrapFormDeckObjectStrict(*decoded);
  if (!root) return base::Fail(root.error());
  const base::json::Array* top = folderNodeChildren(*root);
  if (!top) {
    out << output::prettyJSON(*root) << '\n';
    return {};
  }
  std::string b = "表单目录树\n";
  renderFormTree(b, *top, "");
  out << b;
  return {};
}

// Depth first over an explicit stack of sibling lists, so a tree as deep as
// the JSON reader allows draws without deep recursion.
void renderFormTree(std::string& b, const base::json::Array& nodes, std::string_view prefix) {
  struct level {
    std::vector<const Value*> nodes;  // the object elements, in order
    std::size_t next = 0;
    std::string prefix;
  };
  std::vector<level> stack;
  stack.push_back({objectsOf(nodes), 0, std::string(prefix)});
  while (!stack.empty()) {
    level& at = stack.back();
    if (at.next == at.nodes.size()) {
      stack.pop_back();
      continue;
    }
    const Value& node = *at.nodes[at.next++];
    const bool last = at.next == at.nodes.size();
    b += base::Format("%s%s%s %s  (%s)\n", at.prefix, last ? "└── " : "├── ", formTreeIcon(node),
                      firstNonEmptyText(node, {"name", "title"}), firstNonEmptyText(node, {"id", "folderId", "fmId"}));
    const base::json::Array* children = folderNodeChildren(node);
    if (!children || children->empty()) continue;
    std::string childPrefix = at.prefix + (last ? "    " : "│   ");
    stack.push_back({objectsOf(*children), 0, std::move(childPrefix)});  // `at` is not used after this
  }
}

}  // namespace commands
