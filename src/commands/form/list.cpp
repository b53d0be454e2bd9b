// `form list [keyword]`: every form of the service as a table, the keyword
// matched here against the form names.
#include "base/fmt.h"
#include "commands/form/browse.h"
#include "commands/form/folder_tree.h"
#include "commands/form/service.h"
#include "commands/root.h"
#include "output/prettyjson.h"
#include "output/table.h"

namespace commands {

using base::json::Value;

namespace {

// The list of form records in a payload, or null when it holds none: the
// payload itself, the one member of an object that has only one, or the
// first list of "forms", "contents", "data".
const base::json::Array* formRecordsOf(const Value& payload) {
  if (payload.IsArray()) return &payload.AsArray();
  if (!payload.IsObject()) return nullptr;
  const base::json::Object& o = payload.AsObject();
  if (o.size() == 1 && o.begin()->second.IsArray()) return &o.begin()->second.AsArray();
  for (std::string_view key : {"forms", "contents", "data"})
    if (const base::json::Array* list = base::json::GetArray(o, key)) return list;
  return nullptr;
}

}  // namespace

std::unique_ptr<cli::Command> newFormListCmd(Program& p) {
  auto cmd = std::make_unique<cli::Command>("list [keyword]", "列出表单");
  cmd->runE = p.Handler([](Env& env, cli::Command&, const cli::Args& args) { return runFormList(env, args); });
  return cmd;
}

base::Result<void> runFormList(Env& env, const cli::Args& args) {
  auto client = env.client();
  if (!client) return base::Fail(client.error());
  auto text = readFormView(env, **client, kFormListPath, "获取表单列表失败");
  if (!text) return base::Fail(text.error());
  if (!*text) return {};  // printed as it came
  return printFormList(env.out, env.flags.format, **text, args);
}

base::Result<std::optional<std::string>> readFormView(Env& env, formAPIClient& client, std::string_view path,
                                                      std::string_view failure) {
  auto text = doFormDeckRequest(client, "GET", path, "");
  if (!text) return base::Fail(base::Errorf("%s: %w", failure, text.error()));
  if (!env.flags.raw) return std::optional<std::string>(std::move(*text));
  env.out << *text << '\n';
  return std::optional<std::string>();
}

base::Result<void> printFormList(std::ostream& out, std::string_view format, std::string_view text,
                                 const cli::Args& args) {
  auto decoded = decodeFormDeckAnswerOrEcho(out, text);
  if (!decoded) return {};
  auto payload = unwrapFormDeckAnyStrict(*decoded);
  if (!payload) return base::Fail(payload.error());
  const std::string keyword = args.empty() ? std::string() : args[0];

  const base::json::Array* forms = formRecordsOf(*payload);
  if (!forms) {
    out << output::prettyJSON(*payload) << '\n';
    return {};
  }
  output::tabularData t;
  t.Title = "表单列表";
  t.Headers = {"fmId", "名称", "类型", "目录"};
  for (const Value& form : *forms) {
    if (!form.IsObject()) continue;
    const std::string& name = form["name"].AsString();
    if (!keyword.empty() && name.find(keyword) == std::string::npos) continue;
    t.Rows.push_back({firstNonEmptyText(form, {"fmId", "id"}), name, form["fmType"].AsString(),
                      firstNonEmptyText(form, {"folderId", "parentId"})});
  }
  t.Footer = base::Format("共 %d 个表单", t.Rows.size());
  output::writeTable(out, t, format);
  return {};
}

}  // namespace commands
