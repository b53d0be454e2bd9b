#include "formdsl/merge.h"

#include "base/fmt.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "formdsl/validate.h"

namespace formdsl {

using base::json::Array;
using base::json::Object;
using base::json::Value;

namespace {

constexpr std::string_view kNoForm = "未注册表单，请调用 registerForm(form.build())";

}  // namespace

base::Result<void> ValidateForUpdate(const FormSpec* form) {
  std::vector<ValidationError> out;
  if (!form) return ToError({{"", std::string(kNoForm)}});
  const std::string_view name = base::TrimSpace(form->Name);
  if (name.empty())
    out.push_back({"name", "表单名不能为空"});
  else if (base::RuneCount(name) > kMaxFormNameRunes)
    out.push_back({"name", "表单名不能超过 50 个字符"});

  for (std::size_t i = 0; i < form->Fields.size(); ++i) {
    const FieldSpec& f = form->Fields[i];
    if (f.Keep) continue;
    const std::string path = base::Format("fields[%d]", i);
    const std::string_view fieldName = base::TrimSpace(f.Name);
    if (fieldName.empty()) out.push_back({path + ".name", "字段名不能为空"});
    if (reservedFieldNames.contains(fieldName) && !f.AllowReservedName)
      out.push_back({path + ".name", "字段名与系统保留名重名（确需保真沿用源列名时加 allowReservedName: true 显式放行）"});
    if (basicFieldTypes.contains(f.Type)) {
      for (ValidationError& e : validateField(path, f)) out.push_back(std::move(e));
    } else {
      out.push_back({path + ".type", "仅支持基础控件的编辑，不支持: " + f.Type + "（保留请用 keepField）"});
    }
  }
  return ToError(std::move(out));
}

}  // namespace formdsl
