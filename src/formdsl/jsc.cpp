/*
 * Opens the JavaScriptCore shared library at run time and fills one table of function pointers
 * from its exported symbols. Load runs LoadFrom once and gives each caller the stored result;
 * LoadFrom opens the library and passes the handle to ResolveAll, which yields a full table or the
 * first symbol it could not find.
 */
#include "formdsl/jsc.h"

#include <dlfcn.h>

#include <mutex>

#include "base/fmt.h"

namespace formdsl::jsc {
namespace {

template <class F>
bool Resolve(void* lib, const char* name, F& fn) {
  fn = reinterpret_cast<F>(dlsym(lib, name));
  return fn != nullptr;
}

// The table of entry points, or the name of the first one missing.
base::Result<Api> ResolveAll(void* lib) {
  Api a{};
  const char* missing = nullptr;
// The field name doubles as the symbol name: GlobalContextCreate is looked up as
// "JSGlobalContextCreate". After one failure `!missing` skips the remaining lookups, so the first
// name is kept. An entry added to Api needs a line here too, or it stays null without any error.
#define VEXO_JSC_ENTRY(field) \
  if (!missing && !Resolve(lib, "JS" #field, a.field)) missing = "JS" #field;
  VEXO_JSC_ENTRY(GlobalContextCreate)
  VEXO_JSC_ENTRY(GlobalContextRelease)
  VEXO_JSC_ENTRY(ContextGetGlobalObject)
  VEXO_JSC_ENTRY(EvaluateScript)
  VEXO_JSC_ENTRY(StringCreateWithCharacters)
  VEXO_JSC_ENTRY(StringRelease)
  VEXO_JSC_ENTRY(StringGetLength)
  VEXO_JSC_ENTRY(StringGetCharactersPtr)
  VEXO_JSC_ENTRY(ValueGetType)
  VEXO_JSC_ENTRY(ValueIsArray)
  VEXO_JSC_ENTRY(ValueMakeUndefined)
  VEXO_JSC_ENTRY(ValueMakeNull)
  VEXO_JSC_ENTRY(ValueMakeNumber)
  VEXO_JSC_ENTRY(ValueMakeString)
  VEXO_JSC_ENTRY(ValueToBoolean)
  VEXO_JSC_ENTRY(ValueToNumber)
  VEXO_JSC_ENTRY(ValueToStringCopy)
  VEXO_JSC_ENTRY(ValueToObject)
  VEXO_JSC_ENTRY(ValueProtect)
  VEXO_JSC_ENTRY(ValueUnprotect)
  VEXO_JSC_ENTRY(ObjectMake)
  VEXO_JSC_ENTRY(ObjectMakeFunctionWithCallback)
  VEXO_JSC_ENTRY(ObjectGetProperty)
  VEXO_JSC_ENTRY(ObjectSetProperty)
  VEXO_JSC_ENTRY(ObjectDeleteProperty)
  VEXO_JSC_ENTRY(ObjectGetPropertyAtIndex)
  VEXO_JSC_ENTRY(ObjectGetPrototype)
  VEXO_JSC_ENTRY(ObjectIsFunction)
  VEXO_JSC_ENTRY(ObjectCallAsFunction)
  VEXO_JSC_ENTRY(ObjectCallAsConstructor)
#undef VEXO_JSC_ENTRY
  if (missing) return base::Fail(base::Errorf("%s 中缺少 %s", kLibrary, missing));
  return a;
}

}  // namespace

base::Result<const Api*> LoadFrom(const char* library) {
  void* lib = dlopen(library, RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    // dlerror clears its message when read and may return null, so it is read once and kept.
    const char* why = dlerror();
    return base::Fail(base::Errorf("无法加载 JavaScript 解释器 %s（请安装 Debian 软件包 %s）: %s", library, kPackage,
                                   why ? why : "unknown error"));
  }
  auto api = ResolveAll(lib);
  if (!api) {
    dlclose(lib);
    return base::Fail(base::Errorf("无法加载 JavaScript 解释器（请安装 Debian 软件包 %s）: %w", kPackage, api.error()));
  }
  // Kept for the process: the library is never unloaded.
  return new Api(*api);
}

base::Result<const Api*> Load() {
  static std::once_flag once;
  static base::Result<const Api*> loaded = base::Fail(base::Error());
  // Concurrent first callers wait here until the result is stored. A failure is stored as well, so
  // installing the package helps only a new process.
  std::call_once(once, [] { loaded = LoadFrom(kLibrary); });
  return loaded;
}

}  // namespace formdsl::jsc
