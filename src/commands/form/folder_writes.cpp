// `form folder create`, `rename`, `move` and `delete`.
#include "commands/form/folder_writes.h"

#include "base/fmt.h"
#include "base/strings.h"
#include "cli/args.h"
#include "commands/form/folder_feature.h"
#include "commands/form/folder_tree.h"
#include "commands/root.h"
#include "commands/validators.h"
#include "output/prettyjson.h"

namespace commands {

using base::json::Object;
using base::json::Value;

namespace {

// What a write needs to know of its folder, read after the guard from a
// fresh tree.
struct folderBeforeWrite {
  // Owns the nodes that lookups point into. A move searches this same snapshot for its target, so
  // folder and target are judged against one state of the tree.
  Value tree;
  std::string name;      // "name" when it is a text
  std::string parentID;  // the node whose children list holds the folder
  // Child count at the time of the read; a delete goes ahead only when it is 0.
  std::size_t blockers = 0;
};

// Stops at the first failure, in the order guard, fetch, lookup. A caller that gets a value back
// therefore knows that the folder was in the tree just before its write and can use the fields
// without looking it up again.
base::Result<folderBeforeWrite> readFolderBeforeWrite(formAPIClient& client, std::string_view folderID) {
  if (auto writable = requireFormFolderWritable(client); !writable) return base::Fail(writable.error());
  auto tree = fetchFormFolderTree(client);
  if (!tree) return base::Fail(tree.error());
  auto found = findFormFolderNode(&*tree, folderID);
  if (!found) return base::Fail(formFolderNotFound("", folderID));
  folderBeforeWrite out;
  // `found` points into `tree`, so the name, parent and count are taken out before the tree is
  // moved into the result. Moving it first would leave these lines reading a moved-from value.
  out.name = (*found->node)["name"].AsString();
  out.parentID = found->parentID;
  out.blockers = countFolderChildren(*found->node);
  out.tree = std::move(*tree);
  return out;
}

// kObject is for writes whose answer must be an object, kAny for those where a payload of another
// kind is no error.
enum class payloadKind { kObject, kAny };

// Sends one folder write and takes its payload. `op` names the operation in
// every message ("创建表单目录"); only an envelope error is explained when it
// carries the code of a disabled folder feature.
base::Result<Value> sendFolderWrite(formAPIClient& client, std::string_view op, std::string_view method,
                                    std::string_view path, std::string_view body, payloadKind kind) {
  // An answer can fail at three stages: the request, the JSON decoding and the envelope. Each has
  // its own message, and a decoding failure also quotes the raw text, since there is no payload to
  // show.
  auto text = doFormDeckRequest(client, method, path, body);
  if (!text) return base::Fail(base::Errorf("%s失败: %w", op, text.error()));
  auto decoded = base::json::unwrapJSON(*text);
  if (!decoded) return base::Fail(base::Errorf("%s响应不是合法 JSON: %w; raw=%s", op, decoded.error(), *text));
  auto payload = kind == payloadKind::kObject ? unwrapFormDeckObjectStrict(*decoded) : unwrapFormDeckAnyStrict(*decoded);
  // The envelope error is wrapped with %w, so its code can still be found inside the new error
  // when the translation looks for it.
  if (!payload) return base::Fail(translateFolderDisabledError(base::Errorf("%s失败: %w", op, payload.error())));
  return payload;
}

// The tree after a write; `submitted` opens the message ("重命名请求已提交").
base::Result<Value> readTreeAfterWrite(formAPIClient& client, std::string_view submitted) {
  // By now the service has accepted the write, so a failing fetch says nothing about whether the
  // change took effect.
  auto tree = fetchFormFolderTree(client);
  if (!tree) return base::Fail(base::Errorf("%s，但回读目录树失败: %w", submitted, tree.error()));
  return tree;
}

}  // namespace

base::Error formFolderNotFound(std::string_view role, std::string_view folderID) {
  return base::Errorf("%s目录 %s 不存在，请先用 vexods form folder tree 查看目录树", role, folderID);
}

base::Result<void> requireFormFolderTarget(formAPIClient& client, std::string_view role, std::string_view folderID) {
  // The guard comes before the shortcut for the root, so a write into "0" also needs the folder
  // feature; it only skips the tree read.
  if (auto writable = requireFormFolderWritable(client); !writable) return writable;
  if (folderID == kFormRootFolderID) return {};
  auto tree = fetchFormFolderTree(client);
  if (!tree) return base::Fail(tree.error());
  if (!findFormFolderNode(&*tree, folderID)) return base::Fail(formFolderNotFound(role, folderID));
  return {};
}

// ---- commands -------------------------------------------------------------

std::unique_ptr<cli::Command> newFormFolderCreateCmd(Program& p, std::shared_ptr<formFolderCreateFlags> flags) {
  // The lambda keeps its own shared pointer, so the flags outlive this function. They are read
  // when the command runs, and must be the same struct that was given to
  // bindFormFolderCreateFlags.
  auto cmd = std::make_unique<cli::Command>("create --name <名称> [--parent <folderId>]",
                                            "创建表单目录（需要环境已开启目录功能）");
  // Create takes its whole input from flags, so a positional argument is refused.
  cmd->args = cli::NoArgs();
  cmd->runE = p.Handler([flags](Env& env, cli::Command&, const cli::Args&) { return runFormFolderCreate(env, *flags); });
  return cmd;
}

std::unique_ptr<cli::Command> newFormFolderRenameCmd(Program& p, std::shared_ptr<formFolderRenameFlags> flags) {
  auto cmd = std::make_unique<cli::Command>("rename <folderId> --name <新名称>", "重命名表单目录（保留目录 ID 与内容）");
  cmd->runE = p.Handler([flags](Env& env, cli::Command&, const cli::Args& args) {
    // The conditional makes a temporary std::string, which lives until the end of this return
    // expression, so the view stays valid for the whole call. With no argument the ID is empty,
    // which is not "0" and goes on to the tree lookup.
    return runFormFolderRename(env, args.empty() ? "" : args[0], *flags);
  });
  return cmd;
}

std::unique_ptr<cli::Command> newFormFolderMoveCmd(Program& p, std::shared_ptr<formFolderMoveFlags> flags) {
  auto cmd = std::make_unique<cli::Command>("move <folderId> --to <targetFolderId>",
                                            "移动表单目录到另一目录下（--to 0 表示根目录）");
  cmd->runE = p.Handler([flags](Env& env, cli::Command&, const cli::Args& args) {
    return runFormFolderMove(env, args.empty() ? "" : args[0], *flags);
  });
  return cmd;
}

std::unique_ptr<cli::Command> newFormFolderDeleteCmd(Program& p) {
  auto cmd = std::make_unique<cli::Command>("delete <folderId>", "删除表单目录（目录必须为空）");
  cmd->runE = p.Handler([](Env& env, cli::Command& c, const cli::Args& args) {
    // The name "yes" must match the one registered in bindFormFolderDeleteFlags; no flags struct
    // ties the two together.
    return runFormFolderDelete(env, args.empty() ? "" : args[0], c.GetBool("yes"));
  });
  return cmd;
}

// Hands over the addresses of the members, so `flags` must still exist when the command line is
// parsed.
void bindFormFolderCreateFlags(cli::Command& cmd, formFolderCreateFlags& flags) {
  cmd.Flags().String("name", "", "", "目录名称", &flags.name);
  cmd.Flags().String("parent", "", "", "父目录 ID（缺省为根目录 0）", &flags.parent);
}

void bindFormFolderRenameFlags(cli::Command& cmd, formFolderRenameFlags& flags) {
  cmd.Flags().String("name", "", "", "新名称", &flags.name);
}

void bindFormFolderMoveFlags(cli::Command& cmd, formFolderMoveFlags& flags) {
  cmd.Flags().String("to", "", "", "目标目录 ID（0 表示根目录）", &flags.to);
}

void bindFormFolderDeleteFlags(cli::Command& cmd) { cmd.Flags().Bool("yes", "", false, "确认删除"); }

// ---- handlers -------------------------------------------------------------

base::Result<void> runFormFolderCreate(Env& env, const formFolderCreateFlags& flags) {
  const std::string name(base::TrimSpace(flags.name));
  if (name.empty()) return base::Fail(base::NewError("必须通过 --name 指定非空的目录名称"));
  std::string parent(base::TrimSpace(flags.parent));
  // An omitted --parent and a blank one both arrive here as empty and mean the root.
  if (parent.empty()) parent = kFormRootFolderID;
  if (parent != kFormRootFolderID)
    if (auto ok = validateURLPathID("parent", parent); !ok) return ok;
  // The flag checks above come first, so bad input is reported without obtaining a client.
  auto client = env.client();
  if (!client) return base::Fail(client.error());
  // The first * opens the Result, the second follows the pointer it holds.
  return formFolderCreateWithClient(env.out, **client, name, parent);
}

base::Result<void> runFormFolderRename(Env& env, std::string_view folderID, const formFolderRenameFlags& flags) {
  const std::string name(base::TrimSpace(flags.name));
  if (name.empty()) return base::Fail(base::NewError("必须通过 --name 指定非空的新名称"));
  if (folderID == kFormRootFolderID) return base::Fail(base::NewError("根目录不可重命名"));
  auto client = env.client();
  if (!client) return base::Fail(client.error());
  return formFolderRenameWithClient(env.out, **client, folderID, name);
}

base::Result<void> runFormFolderMove(Env& env, std::string_view folderID, const formFolderMoveFlags& flags) {
  const std::string target(base::TrimSpace(flags.to));
  // Unlike --parent of create, an omitted --to is an error: a move to the root has to be spelled
  // out as 0.
  if (target.empty()) return base::Fail(base::NewError("必须通过 --to 指定目标目录 ID（0 表示根目录）"));
  if (folderID == kFormRootFolderID) return base::Fail(base::NewError("根目录不可移动"));
  auto client = env.client();
  if (!client) return base::Fail(client.error());
  return formFolderMoveWithClient(env.out, **client, folderID, target);
}

base::Result<void> runFormFolderDelete(Env& env, std::string_view folderID, bool yes) {
  // Tested before --yes, so the root gets the same refusal with or without confirmation.
  if (folderID == kFormRootFolderID) return base::Fail(base::NewError("根目录不可删除"));
  // There is no prompt: without --yes the warning goes to the error stream and the command ends
  // with an error, before any request.
  if (!yes) {
    env.err << "警告: 即将删除表单目录 " << folderID << "。使用 --yes 确认。\n";
    return base::Fail(base::NewError("操作已取消"));
  }
  auto client = env.client();
  if (!client) return base::Fail(client.error());
  return formFolderDeleteWithClient(env.out, **client, folderID);
}

// ---- writes ---------------------------------------------------------------

base::Result<void> formFolderCreateWithClient(std::ostream& out, formAPIClient& client, std::string_view name,
                                              std::string_view parentID) {
  if (auto parent = requireFormFolderTarget(client, "父", parentID); !parent) return parent;
  const Object body{{"name", Value(name)}, {"parentId", Value(parentID)}};
  // An object is required here because the new ID has to be read from it.
  auto payload = sendFolderWrite(client, "创建表单目录", "POST", kFormFolderAddPath, base::json::WriteCompact(body),
                                 payloadKind::kObject);
  if (!payload) return base::Fail(payload.error());
  const std::string id = firstNonEmptyText(*payload, {"id", "folderId"});
  // Create does not read the tree again, so this answer is the only source of the new ID. An error
  // here comes after the service has accepted the request.
  if (id.empty()) return base::Fail(base::Errorf("创建表单目录响应缺少 id: %s", output::prettyJSON(*payload)));
  out << base::Format("✓ 表单目录 %q 创建成功 (id: %s, parentId: %s)\n", name, id, parentID);
  return {};
}

base::Result<void> formFolderRenameWithClient(std::ostream& out, formAPIClient& client, std::string_view folderID,
                                              std::string_view name) {
  auto before = readFolderBeforeWrite(client, folderID);
  if (!before) return base::Fail(before.error());
  // An exact comparison with the name read just before; the handler has already trimmed the new
  // one.
  if (before->name == name) {
    out << base::Format("✓ 表单目录 %s 名称已经是 %q，无需修改\n", folderID, name);
    return {};
  }
  // The parent is repeated from the snapshot, so the request differs from the folder's current
  // state in its name alone.
  const Object body{{"id", Value(folderID)}, {"name", Value(name)}, {"parentId", Value(before->parentID)}};
  auto payload = sendFolderWrite(client, "重命名表单目录", "POST", kFormFolderRenamePath,
                                 base::json::WriteCompact(body), payloadKind::kObject);
  if (!payload) return base::Fail(payload.error());

  auto after = readTreeAfterWrite(client, "重命名请求已提交");
  if (!after) return base::Fail(after.error());
  auto found = findFormFolderNode(&*after, folderID);
  if (!found) return base::Fail(base::Errorf("重命名请求已提交，但回读时目录 %s 不存在", folderID));
  // A reference into `after`, which lives until the end of the function. The comparison is exact:
  // if "销售部门" was submitted and "销售" is read back, the command fails and shows both.
  const std::string& readName = (*found->node)["name"].AsString();
  if (readName != name)
    return base::Fail(base::Errorf("重命名请求已提交，但回读名称为 %q，期望 %q", readName, name));
  out << base::Format("✓ 表单目录 %s 已从 %q 重命名为 %q\n", folderID, before->name, name);
  return {};
}

base::Result<void> formFolderMoveWithClient(std::ostream& out, formAPIClient& client, std::string_view folderID,
                                            std::string_view targetID) {
  auto before = readFolderBeforeWrite(client, folderID);
  if (!before) return base::Fail(before.error());
  // The root is exempt from the lookup; any other target must be a node of the snapshot that held
  // the folder.
  if (targetID != kFormRootFolderID && !findFormFolderNode(&before->tree, targetID))
    return base::Fail(formFolderNotFound("目标", targetID));
  // Keeps the tree free of cycles. With folder 1 holding 2 and 2 holding 3, moving 1 to 3 or to 1
  // itself stops here, while moving 3 to 1 goes on.
  if (folderSubtreeContains(before->tree, folderID, targetID))
    return base::Fail(base::Errorf("不能把目录 %s 移动到自身或其子目录 %s 下", folderID, targetID));
  if (targetID == before->parentID) {
    out << base::Format("✓ 表单目录 %s 已在目录 %s 下，无需移动\n", folderID, targetID);
    return {};
  }
  // The folder is sent with its present parent and the target stands beside it. Moving "A" (5)
  // from 2 to the root sends folder {id 5, name A, parentId 2} and targetId 0.
  const Object folder{{"id", Value(folderID)}, {"name", Value(before->name)}, {"parentId", Value(before->parentID)}};
  const Object body{{"folder", Value(folder)}, {"targetId", Value(targetID)}};
  auto payload = sendFolderWrite(client, "移动表单目录", "POST", kFormFolderMovePath, base::json::WriteCompact(body),
                                 payloadKind::kAny);
  if (!payload) return base::Fail(payload.error());

  auto after = readTreeAfterWrite(client, "移动请求已提交");
  if (!after) return base::Fail(after.error());
  auto found = findFormFolderNode(&*after, folderID);
  if (!found) return base::Fail(base::Errorf("移动请求已提交，但回读时目录 %s 不存在", folderID));
  // For a move to the root, this and the check for an unneeded move rely on the lookup giving "0"
  // as the parent of a top-level folder.
  if (found->parentID != targetID)
    return base::Fail(base::Errorf("移动请求已提交，但回读父目录为 %q，期望 %q", found->parentID, targetID));
  out << base::Format("✓ 表单目录 %s (%s) 已移动到目录 %s 下\n", folderID, before->name, targetID);
  return {};
}

base::Result<void> formFolderDeleteWithClient(std::ostream& out, formAPIClient& client, std::string_view folderID) {
  auto before = readFolderBeforeWrite(client, folderID);
  if (!before) return base::Fail(before.error());
  // Checked against the snapshot, so a folder with children is refused before the remove request
  // is sent.
  if (before->blockers > 0)
    return base::Fail(base::Errorf("目录 %s (%s) 非空（含 %d 个子项），请先移出或删除其中的表单和子目录", folderID,
                                   before->name, before->blockers));
  // The ID travels in the path and the body stays empty: folder 17 gives
  // "/form-deck/api/folder/17/remove". The ID has matched a node of the tree by this point.
  const std::string path = std::string(kFormFolderPathPrefix) + std::string(folderID) + "/remove";
  auto payload = sendFolderWrite(client, "删除表单目录", "GET", path, "", payloadKind::kAny);
  if (!payload) return base::Fail(payload.error());

  auto after = readTreeAfterWrite(client, "删除请求已提交");
  if (!after) return base::Fail(after.error());
  // The test is the reverse of the other read-backs: here finding the folder is the failure.
  if (findFormFolderNode(&*after, folderID))
    return base::Fail(base::Errorf("删除请求已提交，但回读时目录 %s 仍存在", folderID));
  // The name comes from the snapshot, as the folder is no longer in the new tree.
  out << base::Format("✓ 表单目录 %s (%s) 已删除\n", folderID, before->name);
  return {};
}

}  // namespace commands
