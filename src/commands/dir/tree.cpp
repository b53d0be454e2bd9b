/*
 * Shows the dataset directory tree as text, optionally reduced to names holding a keyword and to a
 * maximum depth. runDirTree fetches the response, prunes it when a keyword is left after trimming,
 * and then renders it; --raw skips both steps. Pruning comes first, so the depth limit and the
 * counts of omitted entries refer to the pruned tree.
 */
#include <vector>

#include "base/fmt.h"
#include "base/strings.h"
#include "commands/dataset/shared.h"
#include "commands/dir/dir.h"
#include "commands/root.h"

namespace commands {

using base::json::Array;
using base::json::Value;

namespace {

const Array* contentsOf(const Value& node) { return base::json::GetArray(node.AsObject(), "contents"); }

// Only the node's name is lower-cased here, so the keyword must arrive lower-cased or its capitals
// will not match. An empty keyword would match every node, which is why runDirTree skips pruning
// for one.
bool nameHolds(const Value& node, std::string_view keyword) {
  return base::ToLowerText(node["name"].AsString()).find(keyword) != std::string::npos;
}

}  // namespace

// ---- dir tree ---------------------------------------------------------------

std::unique_ptr<cli::Command> newDirTreeCmd(Program& p) {
  auto flags = std::make_shared<dirTreeFlags>();
  auto cmd = std::make_unique<cli::Command>("tree", "查看数据集目录树");
  cmd->longText =
      "查看数据集目录树。\n"
      "节点较多的环境建议配合 --max-depth / --keyword 使用，避免完整目录树超出输出预算被截断。";
  cli::FlagSet& f = cmd->Flags();
  f.String("keyword", "k", "", "按名称过滤输出（保留命中节点及其路径）", &flags->keyword);
  f.Int("max-depth", "", 0, "最大展示深度；0 表示不限制", &flags->maxDepth);
  cmd->runE = p.Handler([flags](Env& env, cli::Command&, const cli::Args&) { return runDirTree(env, *flags); });
  return cmd;
}

base::Result<void> runDirTree(Env& env, const dirTreeFlags& flags) {
  auto client = env.client();
  if (!client) return base::Fail(client.error());
  auto text = (*client)->Do("GET", kDatasetDirTreePath, "");
  if (!text) return base::Fail(base::Errorf("获取目录树失败: %w", text.error()));
  if (env.flags.raw) return printText(env, *text);
  // A response that does not decode is printed as received instead of being turned into a decoding
  // error.
  auto decoded = base::json::unwrapJSON(*text);
  // The literal null holds no tree either: shown as it came.
  if (!decoded || decoded->IsNull()) return printText(env, *text);
  Value root = base::json::payloadOf(*decoded);

  const std::string keyword = base::ToLowerText(base::TrimSpace(flags.keyword));
  if (!keyword.empty()) {
    auto pruned = pruneDirTreeByKeyword(root, keyword);
    if (!pruned) {
      // Finding nothing counts as success, and the message quotes the keyword as typed, not its
      // trimmed, lower-cased form.
      env.out << base::Format("# 数据集目录树\n\n(无名称匹配 %q 的节点)\n", flags.keyword);
      return {};
    }
    root = std::move(*pruned);
  }
  env.out << "# 数据集目录树\n\n" << renderDirTree(root, "", true, 0, flags.maxDepth);
  return {};
}

std::optional<Value> pruneDirTreeByKeyword(const Value& root, std::string_view keyword) {
  if (nameHolds(root, keyword)) return root;
  // Post-order over an explicit stack (the tree comes from the server and
  // may be deep): each frame gathers what survives of its children.
  struct Frame {
    const Value* node;
    std::size_t next = 0;
    Array kept;
  };
  std::vector<Frame> stack;
  stack.push_back({&root, 0, {}});
  // Example with keyword "sales": root "A" has children "B" and "C", and "B" holds "sales-eu". B's
  // frame keeps that child, so a copy of B goes into A's kept list; C's frame ends with nothing
  // kept and vanishes; A is returned holding only B.
  while (true) {
    Frame& f = stack.back();
    const Array* contents = contentsOf(*f.node);
    if (contents && f.next < contents->size()) {
      // next moves on before the child is examined, so this frame resumes at the following sibling
      // once the child's own frame is gone.
      const Value& child = (*contents)[f.next++];
      if (!child.IsObject()) continue;
      if (nameHolds(child, keyword))
        f.kept.push_back(child);
      else
        stack.push_back({&child, 0, {}});
      // The push above may have moved the frames in memory, so f must not be used after it; the
      // next turn takes a fresh reference.
      continue;
    }
    std::optional<Value> survivor;
    if (!f.kept.empty()) {
      survivor = *f.node;  // copied on write: the tree read stays as it was
      survivor->MutObject()["contents"] = std::move(f.kept);
    }
    // f refers to the frame removed here, so the survivor has to be built before the pop.
    stack.pop_back();
    if (stack.empty()) return survivor;
    if (survivor) stack.back().kept.push_back(std::move(*survivor));
  }
}

std::string renderDirTree(const Value& node, std::string_view prefix, bool isLast, int depth,
                          std::int64_t maxDepth) {
  // Pre-order over an explicit stack, children pushed last first.
  struct Entry {
    const Value* node;
    std::string prefix;
    bool isLast;
    int depth;
  };
  std::string out;
  std::vector<Entry> stack{{&node, std::string(prefix), isLast, depth}};
  while (!stack.empty()) {
    Entry e = std::move(stack.back());
    stack.pop_back();
    const Value& n = *e.node;
    const std::string& name = n["name"].AsString();
    const std::string& id = n["id"].AsString();
    // Below a last sibling the column stays blank, below others a bar leads on to the next one.
    // Either way the result is not empty, and that matters because an empty prefix is what marks
    // the root.
    std::string childPrefix = e.prefix + (e.isLast ? "    " : "│   ");
    if (e.prefix.empty()) {
      out += base::Format("%s [%s]\n", name, id);
    } else {
      const char* mark = e.isLast ? "└── " : "├── ";
      const char* icon = n["type"].AsString() == "DIRECTORY" ? "📁" : "📊";
      out += base::Format("%s%s%s %s [%s]\n", e.prefix, mark, icon, name, id);
    }
    const Array* contents = contentsOf(n);
    if (!contents || contents->empty()) continue;
    // With maxDepth 1 the root at depth 0 tests 1 < 1 and shows its children; a child at depth 1
    // tests 1 < 2, so its contents shrink to one line. The count in that line covers direct
    // entries, not the whole subtree.
    if (maxDepth > 0 && maxDepth < e.depth + 1) {
      out += base::Format("%s… (%d 项已省略，加大 --max-depth 查看)\n", childPrefix, contents->size());
      continue;
    }
    // Elements that are not objects are skipped but keep their position, so
    // a non-object at the end leaves no child marked as the last.
    for (std::size_t i = contents->size(); i-- > 0;) {
      const Value& child = (*contents)[i];
      if (child.IsObject()) stack.push_back({&child, childPrefix, i + 1 == contents->size(), e.depth + 1});
    }
  }
  return out;
}

}  // namespace commands
