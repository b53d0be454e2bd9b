/*
 * Turns a local form script into a request body and then prints it, only reports that it could be
 * built, or posts it. The three handlers all go through buildFormPayloadFromFile, so a script that
 * fails there stops the run before a client is asked for. On a real create the body passes the
 * folder check, the POST, a GET of the new form and a structural comparison before the result
 * record is filled and printed. Once a usable fmId is known, later failures name it, because the
 * form exists by then and is not removed here.
 */
#include "commands/form/create.h"

#include <vector>

#include "base/fmt.h"
#include "commands/form/folder_feature.h"
#include "commands/form/folder_tree.h"
#include "commands/root.h"
#include "commands/validators.h"
#include "formdsl/payload.h"
#include "formdsl/readback.h"
#include "formdsl/runtime.h"
#include "output/dryrun.h"
#include "output/prettyjson.h"

namespace commands {

using base::json::Value;

namespace {

// Counts the top-level entries of the definition only; whatever is nested inside an entry adds
// nothing. The dry-run plan and the final result both use it, so their counts follow one rule.
std::int64_t definitionLength(const Value& record) {
  return static_cast<std::int64_t>(record["definition"].AsArray().size());
}

// A folder other than the root, which must be checked before the form is
// filed in it.
bool namesSubFolder(const Value& folderID) {
  // The string test comes first, so a folderId of another JSON type counts as no sub-folder. An
  // empty ID or "0" gives false and the form skips the folder lookups; "12" gives true.
  return folderID.IsString() && !folderID.AsString().empty() && folderID.AsString() != kFormRootFolderID;
}

// Works from the body alone and takes no client, so the folder can only be announced here as a
// check still to come.
base::Result<void> writeCreatePlan(std::ostream& out, const Value& body) {
  Value target(base::json::Object{{"name", body["name"]},
                                  {"folderId", body["folderId"]},
                                  {"fieldCount", Value::Integer(definitionLength(body))}});
  std::vector<std::string> notes = {"dry-run 不创建表单", "fmId 和 fdId 将由后端创建后生成",
                                    "真实执行后会 GET /form-deck/api/form/{fmId} 回读并验证结构"};
  // The same test decides in runFormCreate, so the note appears exactly when a real run would look
  // the folder up. Change both together.
  if (namesSubFolder(body["folderId"]))
    notes.push_back("folderId 非 0：真实执行前会校验环境已开启目录功能且目标目录存在（vexods form folder status）");
  return output::writeDryRunPlan(out, "form create", target, {{"POST", std::string(kFormAddPath), body}}, notes);
}

}  // namespace

// ---- records --------------------------------------------------------------

std::unique_ptr<cli::Command> newFormPreviewCmd(Program& p) {
  auto cmd = std::make_unique<cli::Command>("preview <form.js>", "预览表单 DSL 生成的请求体");
  cmd->runE = p.Handler([](Env& env, cli::Command&, const cli::Args& args) { return runFormPreview(env, args.at(0)); });
  return cmd;
}

std::unique_ptr<cli::Command> newFormValidateCmd(Program& p) {
  auto cmd = std::make_unique<cli::Command>("validate <form.js>", "校验表单 DSL");
  cmd->runE =
      p.Handler([](Env& env, cli::Command&, const cli::Args& args) { return runFormValidate(env, args.at(0)); });
  return cmd;
}

std::unique_ptr<cli::Command> newFormCreateCmd(Program& p, std::shared_ptr<formCreateFlags> flags) {
  auto cmd = std::make_unique<cli::Command>("create <form.js>", "创建表单");
  // The lambda holds a share of the flags, which keeps the struct alive as long as the handler. It
  // is dereferenced when the command runs, not when it is built, so the values set by parsing are
  // seen.
  cmd->runE = p.Handler([flags](Env& env, cli::Command&, const cli::Args& args) {
    return runFormCreate(env, args.at(0), *flags);
  });
  return cmd;
}

// Registers the address of flags.dryRun, so this must be the very object given to newFormCreateCmd
// and must live as long as the command. With another object the handler would still read false,
// and a dry run would create the form.
void bindFormCreateFlags(cli::Command& cmd, formCreateFlags& flags) {
  cmd.Flags().Bool("dry-run", "", false, "仅输出计划和请求体，不创建表单", &flags.dryRun);
}

// ---- handlers -------------------------------------------------------------

base::Result<Value> buildFormPayloadFromFile(const std::string& path) {
  auto form = formdsl::ExecuteFile(path);
  if (!form) return base::Fail(form.error());
  return formdsl::BuildPayload(&*form);
}

// Prints the body indented for reading; a create sends the same value in compact form.
base::Result<void> runFormPreview(Env& env, const std::string& path) {
  auto body = buildFormPayloadFromFile(path);
  if (!body) return base::Fail(body.error());
  env.out << output::prettyJSON(*body) << '\n';
  return {};
}

// Builds the whole body and drops it, so a script that runs but cannot be turned into a request
// body fails here as well.
base::Result<void> runFormValidate(Env& env, const std::string& path) {
  auto body = buildFormPayloadFromFile(path);
  if (!body) return base::Fail(body.error());
  env.out << "表单 DSL 校验通过\n";
  return {};
}

base::Result<void> runFormCreate(Env& env, const std::string& path, const formCreateFlags& flags) {
  auto body = buildFormPayloadFromFile(path);
  if (!body) return base::Fail(body.error());
  // Returns before env.client() is called, so a dry run neither needs a client nor sends anything.
  if (flags.dryRun) return writeCreatePlan(env.out, *body);
  auto client = env.client();
  if (!client) return base::Fail(client.error());
  // Must stay ahead of the POST: a folder that cannot be used then fails the command while nothing
  // has been created. The reference points into body, which outlives the check.
  if (const Value& folder = (*body)["folderId"]; namesSubFolder(folder))
    if (auto ok = ensureFormCreateFolderTarget(**client, folder.AsString()); !ok) return ok;
  return formCreateWithClient(env.out, env.flags.format, **client, *body);
}

// The POST is the only step here that changes the server, and nothing undoes it when a later step
// fails. Running the command again after such a failure sends the body a second time, which is why
// the messages after it say that the form was created or show the server's answer.
base::Result<void> formCreateWithClient(std::ostream& out, std::string_view format, formAPIClient& client,
                                        const Value& body) {
  const std::string text = base::json::WriteCompact(body);
  auto answer = doFormDeckRequest(client, "POST", kFormAddPath, text);
  if (!answer) return base::Fail(base::Errorf("创建表单失败: %w", answer.error()));
  auto decoded = base::json::unwrapJSON(*answer);
  if (!decoded) return base::Fail(base::Errorf("创建表单响应不是合法 JSON: %w; raw=%s", decoded.error(), *answer));
  auto created = unwrapFormDeckObjectStrict(*decoded);
  if (!created) return base::Fail(base::Errorf("创建表单失败: %w", created.error()));
  const Value& fmIDValue = (*created)["fmId"];
  // Without an ID there is nothing to read back, so the decoded answer goes into the message as
  // the only trace of the new form.
  if (!fmIDValue.IsString() || fmIDValue.AsString().empty())
    return base::Fail(base::Errorf("创建表单响应缺少 fmId: %s", output::prettyJSON(*created)));
  const std::string fmID = fmIDValue.AsString();
  // The ID goes into the read-back path; one that could leave its segment
  // is not followed.
  if (auto ok = validateURLPathID("fmId", fmID); !ok)
    return base::Fail(base::Errorf("创建表单响应的 fmId 不可用，未回读: %w\n%s", ok.error(), output::prettyJSON(*created)));

  // For an fmID of "f1" this is GET /form-deck/api/form/f1. From here on each message says that
  // the form was created, so that a failed read is not taken for a failed create.
  auto readText = doFormDeckRequest(client, "GET", std::string(kFormPathPrefix) + fmID, "");
  if (!readText) return base::Fail(base::Errorf("表单已创建 (%s)，但回读失败: %w", fmID, readText.error()));
  auto readDecoded = base::json::unwrapJSON(*readText);
  if (!readDecoded)
    return base::Fail(base::Errorf("表单已创建 (%s)，但回读 JSON 解析失败: %w", fmID, readDecoded.error()));
  auto form = unwrapFormDeckObjectStrict(*readDecoded);
  if (!form) return base::Fail(base::Errorf("表单已创建 (%s)，但回读失败: %w", fmID, form.error()));

  // The form read back must be the one just created.
  Value expected = body;
  // The body was built before any ID existed, so the ID is added to a copy and the caller's body
  // stays as it was sent.
  expected.MutObject()["fmId"] = Value(fmID);
  if (auto same = formdsl::CompareReadback(expected, *form); !same)
    return base::Fail(base::Errorf("表单已创建 (%s)，但回读结构不一致: %w", fmID, same.error()));

  // Name and field count are taken from the form read back, not from the script, so the result
  // shows what the server holds.
  formCreateResult result;
  result.FmID = fmID;
  result.Name = (*form)["name"].AsString();
  // When the read-back has no non-empty text for folderId, the value that was sent stands in for
  // it.
  if (const Value& folder = (*form)["folderId"]; folder.IsString() && !folder.AsString().empty())
    result.FolderID = folder.AsString();
  else
    result.FolderID = body["folderId"].AsString();
  result.FieldCount = definitionLength(*form);
  result.AccessPath = "/form-deck/form-data/" + fmID;
  printFormCreateResult(out, format, result);
  return {};
}

// The folder ID appears in the JSON record only; the text lines leave it out.
void printFormCreateResult(std::ostream& out, std::string_view format, const formCreateResult& r) {
  if (format != "json") {
    out << "表单创建成功\n"
        << base::Format("fmId: %s\n", r.FmID) << base::Format("名称: %s\n", r.Name)
        << base::Format("字段数: %d\n", r.FieldCount) << base::Format("访问路径: %s\n", r.AccessPath);
    return;
  }
  std::string text;
  // The writer fills text, which is streamed only after the object is closed, so out gets the
  // record in one piece.
  base::json::Writer w(text, {.indent = true, .escapeHTML = true});
  w.BeginObject();
  w.Key("fmId");
  w.String(r.FmID);
  w.Key("name");
  w.String(r.Name);
  w.Key("folderId");
  w.String(r.FolderID);
  w.Key("fieldCount");
  w.Integer(r.FieldCount);
  w.Key("accessPath");
  w.String(r.AccessPath);
  w.EndObject();
  out << text << '\n';
}

}  // namespace commands
