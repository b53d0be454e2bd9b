// Online forms as the form-filling service returns them, through form
// export and the update merge. Whatever the service sends:
// - the export of a form is a script that runs and registers that very form,
//   with one declaration per widget: no text of the service (names, types,
//   descriptions, option labels) can end a comment or a string and become
//   script code;
// - merging that unedited script back adds and removes nothing;
// - a rename (a form that declares only a name) keeps every widget.
//
// The interpreter runs single-threaded and without its JIT here, and the
// memory it keeps for itself is not reported as leaked: see
// tests/support/jsc_sanitizer.h.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "../tests/support/jsc_sanitizer.h"
#include "base/json.h"
#include "formdsl/export.h"
#include "formdsl/merge.h"
#include "formdsl/runtime.h"
#include "fuzz_common.h"

extern "C" const char* __lsan_default_suppressions() { return testsupport::kInterpreterLeakSuppressions; }

namespace {

using base::json::Value;

std::size_t objectWidgets(const Value& form) {
  std::size_t n = 0;
  for (const Value& w : form["definition"].AsArray()) n += w.IsObject();
  return n;
}

// How deep the input's brackets nest, strings not told apart: an upper bound
// of the depth of any value in it.
std::size_t bracketDepth(std::string_view text) {
  std::size_t depth = 0, most = 0;
  for (char c : text) {
    if (c == '[' || c == '{') most = std::max(most, ++depth);
    if ((c == ']' || c == '}') && depth > 0) --depth;
  }
  return most;
}

// Beyond this depth the interpreter's parser may give up on a literal.
constexpr std::size_t kScriptableDepth = 64;

void CheckExport(const Value& form, bool scriptable) {
  auto script = formdsl::ExportJS(form);
  if (!script) return;
  auto spec = formdsl::ExecuteString(*script, "form.js");
  if (!spec && !scriptable) return;
  fuzz::Check(spec.has_value(), "an exported script runs", spec ? "" : spec.error().Text() + "\n" + *script);
  fuzz::Check(spec->Name == form["name"].AsString(), "it declares the form's name", *script);
  fuzz::Check(spec->Fields.size() == objectWidgets(form), "one declaration per widget", *script);
  fuzz::Check(spec->Removes.empty() && !spec->PrimaryKeysSet && !spec->FolderIDSet, "nothing else is declared",
              *script);

  if (!formdsl::ValidateForUpdate(&*spec)) return;  // online settings outside the field rules
  auto plan = formdsl::BuildUpdatePlan(&*spec, form, false);
  if (!plan) return;
  fuzz::Check(plan->Added.empty() && plan->Removed.empty(), "an unedited export adds and removes nothing", *script);
}

void CheckRename(const Value& form) {
  formdsl::FormSpec rename;
  rename.Name = "新名";
  auto plan = formdsl::BuildUpdatePlan(&rename, form, false);
  if (!plan) return;
  fuzz::Check(plan->Kept.size() == objectWidgets(form) && plan->Updated.empty(), "a rename keeps every widget");
  fuzz::Check(plan->Body["definition"].AsArray().size() == plan->Kept.size(), "and sends them all");
  fuzz::Check(plan->OldName == "新名" || plan->HasChanges, "a new name is a change");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  testsupport::RunInterpreterSingleThreaded();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto decoded = base::json::Parse(text);
  if (!decoded || !decoded->IsObject()) return 0;
  // The form as the commands read it: the envelope's data, or the object itself.
  const Value* payload = decoded->Find("data");
  const Value& form = payload && payload->IsObject() ? *payload : *decoded;
  CheckExport(form, bracketDepth(text) <= kScriptableDepth);
  CheckRename(form);
  return 0;
}
