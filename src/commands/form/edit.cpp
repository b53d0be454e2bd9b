// The form editing source file: the registration of export, update and
// rename, and the two reads they share.
#include "commands/form/edit.h"

#include "base/fmt.h"
#include "commands/form/create.h"
#include "commands/root.h"

namespace commands {

using base::json::Value;

// Each flags object goes to both the command's constructor and its bind function. That sharing is
// what carries a parsed value to the handler, so the pairs must not be mixed up.
void registerFormEdit(Program& p) {
  cli::Command* form = p.root->FindChild("form");
  if (!form) return;  // the form step has not run
  auto exportFlags = std::make_shared<formExportFlags>();
  auto updateFlags = std::make_shared<formUpdateFlags>();
  auto renameFlags = std::make_shared<formRenameFlags>();
  auto exportCmd = newFormExportCmd(p, exportFlags);
  auto updateCmd = newFormUpdateCmd(p, updateFlags);
  auto renameCmd = newFormRenameCmd(p, renameFlags);
  // Binding has to come before the moves below, which leave these pointers empty.
  bindFormExportFlags(*exportCmd, *exportFlags);
  bindFormUpdateFlags(*updateCmd, *updateFlags);
  bindFormRenameFlags(*renameCmd, *renameFlags);
  form->AddCommand(std::move(exportCmd));
  form->AddCommand(std::move(updateCmd));
  form->AddCommand(std::move(renameCmd));
}

// Checks the transport, the JSON, the envelope and the ID in that order, and stops at the first
// that fails.
base::Result<Value> fetchFormForEdit(formAPIClient& client, std::string_view fmId) {
  auto text = doFormDeckRequest(client, "GET", std::string(kFormPathPrefix) + std::string(fmId), "");
  if (!text) return base::Fail(base::Errorf("获取表单详情失败: %w", text.error()));
  auto decoded = base::json::unwrapJSON(*text);
  if (!decoded) return base::Fail(base::Errorf("表单详情不是合法 JSON: %w", decoded.error()));
  auto form = unwrapFormDeckObjectStrict(*decoded);
  if (!form) return base::Fail(base::Errorf("获取表单详情失败: %w", form.error()));
  const std::string got = (*form)["fmId"].AsString();
  if (got.empty()) return base::Fail(base::NewError("表单详情缺少 fmId"));
  // If "a1" was asked for and "a2" came back, the command ends here, before anything is done with
  // the wrong form.
  if (got != fmId) return base::Fail(base::Errorf("回读 fmId 为 %q，期望 %q，停止操作", got, fmId));
  return form;
}

// Every failure becomes an empty result, so a caller cannot tell a refused request from an answer
// without a count. One row is requested because only the total matters.
std::optional<std::int64_t> fetchFormRowCount(formAPIClient& client, std::string_view fmId) {
  auto text = doFormDeckRequest(client, "POST", std::string(kFormPathPrefix) + std::string(fmId) + "/data",
                                R"({"limit":1,"offset":0})");
  if (!text) return std::nullopt;
  auto decoded = base::json::unwrapJSON(*text);
  if (!decoded) return std::nullopt;
  auto page = unwrapFormDeckObjectStrict(*decoded);
  if (!page) return std::nullopt;
  // The names are tried in this order, and a member that is present but not numeric does not end
  // the search: {"total":{},"count":7} gives 7.
  for (std::string_view member : {"total", "totalCount", "count"}) {
    const Value* v = page->Find(member);
    if (!v) continue;
    if (auto [count, numeric] = formDeckCodeAsFloat(*v); numeric) return truncatedCode(count);
  }
  return std::nullopt;
}

}  // namespace commands
