// The part of JavaScriptCore's C interface that form scripts use, declared
// here and resolved from the shared library at run time, so that nothing but
// a script run loads the interpreter. The opaque types and signatures follow
// the library's stable C calling interface.
#pragma once

#include <cstddef>
#include <string>

#include "base/error.h"

namespace formdsl::jsc {

using ContextRef = const struct OpaqueJSContext*;
using GlobalContextRef = struct OpaqueJSContext*;
using StringRef = struct OpaqueJSString*;
using ClassRef = struct OpaqueJSClass*;
using ValueRef = const struct OpaqueJSValue*;
using ObjectRef = struct OpaqueJSValue*;
using Char = char16_t;  // one UTF-16 code unit

enum class Type : int { kUndefined, kNull, kBoolean, kNumber, kString, kObject, kSymbol, kBigInt };

// A property that is writable, enumerable and configurable.
inline constexpr unsigned kPropertyNone = 0;

using NativeFunction = ValueRef (*)(ContextRef ctx, ObjectRef function, ObjectRef thisObject, std::size_t argc,
                                    const ValueRef argv[], ValueRef* exception);

// Entry points, named as in the library without their "JS" prefix.
struct Api {
  GlobalContextRef (*GlobalContextCreate)(ClassRef globalObjectClass);
  void (*GlobalContextRelease)(GlobalContextRef ctx);
  ObjectRef (*ContextGetGlobalObject)(ContextRef ctx);
  ValueRef (*EvaluateScript)(ContextRef ctx, StringRef script, ObjectRef thisObject, StringRef sourceURL,
                             int startingLineNumber, ValueRef* exception);

  StringRef (*StringCreateWithCharacters)(const Char* chars, std::size_t numChars);
  void (*StringRelease)(StringRef string);
  std::size_t (*StringGetLength)(StringRef string);
  const Char* (*StringGetCharactersPtr)(StringRef string);

  Type (*ValueGetType)(ContextRef ctx, ValueRef value);
  bool (*ValueIsArray)(ContextRef ctx, ValueRef value);
  ValueRef (*ValueMakeUndefined)(ContextRef ctx);
  ValueRef (*ValueMakeNull)(ContextRef ctx);
  ValueRef (*ValueMakeNumber)(ContextRef ctx, double number);
  ValueRef (*ValueMakeString)(ContextRef ctx, StringRef string);
  bool (*ValueToBoolean)(ContextRef ctx, ValueRef value);
  double (*ValueToNumber)(ContextRef ctx, ValueRef value, ValueRef* exception);
  StringRef (*ValueToStringCopy)(ContextRef ctx, ValueRef value, ValueRef* exception);
  ObjectRef (*ValueToObject)(ContextRef ctx, ValueRef value, ValueRef* exception);
  void (*ValueProtect)(ContextRef ctx, ValueRef value);
  void (*ValueUnprotect)(ContextRef ctx, ValueRef value);

  ObjectRef (*ObjectMake)(ContextRef ctx, ClassRef jsClass, void* data);
  ObjectRef (*ObjectMakeFunctionWithCallback)(ContextRef ctx, StringRef name, NativeFunction callAsFunction);
  ValueRef (*ObjectGetProperty)(ContextRef ctx, ObjectRef object, StringRef name, ValueRef* exception);
  void (*ObjectSetProperty)(ContextRef ctx, ObjectRef object, StringRef name, ValueRef value, unsigned attributes,
                            ValueRef* exception);
  bool (*ObjectDeleteProperty)(ContextRef ctx, ObjectRef object, StringRef name, ValueRef* exception);
  ValueRef (*ObjectGetPropertyAtIndex)(ContextRef ctx, ObjectRef object, unsigned index, ValueRef* exception);
  ValueRef (*ObjectGetPrototype)(ContextRef ctx, ObjectRef object);
  bool (*ObjectIsFunction)(ContextRef ctx, ObjectRef object);
  ValueRef (*ObjectCallAsFunction)(ContextRef ctx, ObjectRef object, ObjectRef thisObject, std::size_t argc,
                                   const ValueRef argv[], ValueRef* exception);
  ObjectRef (*ObjectCallAsConstructor)(ContextRef ctx, ObjectRef object, std::size_t argc, const ValueRef argv[],
                                       ValueRef* exception);
};

// The shared library and the Debian package that ships it.
inline constexpr const char* kLibrary = "libjavascriptcoregtk-4.1.so.0";
inline constexpr const char* kPackage = "libjavascriptcoregtk-4.1-0";

// Loads the interpreter on first use and keeps it for the process. Fails
// with a text that names the package to install.
base::Result<const Api*> Load();

// Loading from a given library name, for tests of a missing library.
base::Result<const Api*> LoadFrom(const char* library);

}  // namespace formdsl::jsc
