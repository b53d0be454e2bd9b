// Inside a script run: the run's state behind the script objects, one call
// of a native function, and the conversions of script values. Not for use
// outside the runtime.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/json.h"
#include "formdsl/jsc.h"
#include "formdsl/model.h"

namespace formdsl::detail {

// UTF-8 to UTF-16 and back; an invalid sequence and a lone surrogate
// become U+FFFD.
std::u16string ToUTF16(std::string_view utf8);
std::string FromUTF16(const char16_t* s, std::size_t n);

// An interpreter string, released when it goes out of scope.
class JSText {
 public:
  JSText(const jsc::Api& js, std::string_view utf8);
  JSText(const jsc::Api& js, jsc::StringRef adopted) : js_(js), s_(adopted) {}
  JSText(const JSText&) = delete;
  JSText& operator=(const JSText&) = delete;
  ~JSText() {
    if (s_) js_.StringRelease(s_);
  }
  jsc::StringRef get() const { return s_; }
  std::string UTF8() const;

 private:
  const jsc::Api& js_;
  jsc::StringRef s_;
};

// The operations behind the script's functions.
enum class Method {
  kCreateForm, kCreateSubTable, kRegisterForm,
  kSetDescription, kSetFolderId, kSetReadable, kSetEditable, kSetPrimaryKeys,
  kKeepField, kRemoveField, kAddTable, kBuild,
  kAddString, kAddText, kAddSingleSelect, kAddMultiSelect, kAddNumber, kAddDate, kAddDateTime, kAddImage,
};

// The state behind one form builder object (one per createForm call).
struct builder {
  FormSpec spec;
  jsc::ObjectRef object = nullptr;
  jsc::ObjectRef handle = nullptr;  // what build() returns, made on its first call
};

// The state behind one sub-table object (one per createSubTable call).
struct subTableState {
  std::string name;
  std::vector<FieldSpec> fields;
  jsc::ObjectRef object = nullptr;
};

// Where the field methods of one script object append: a form's fields or a
// sub-table's. Builders and sub-tables live as long as the run, at fixed
// addresses.
struct fieldAdder {
  builder* form = nullptr;
  subTableState* table = nullptr;
  std::vector<FieldSpec>& Fields() const { return form ? form->spec.Fields : table->fields; }
  jsc::ObjectRef Object() const { return form ? form->object : table->object; }
};

// What one native function acts on.
struct Target {
  Method method;
  fieldAdder adder;  // empty for the globals
};

// One run of ExecuteString.
struct Run {
  Run(const jsc::Api& api, jsc::GlobalContextRef context) : js(api), ctx(context) {}

  const jsc::Api& js;
  jsc::GlobalContextRef ctx;
  jsc::ObjectRef typeError = nullptr;   // the constructor, as it was before the script ran
  jsc::ObjectRef objectKeys = nullptr;  // Object.keys, likewise
  std::optional<FormSpec> registered;
  std::vector<std::unique_ptr<builder>> builders;
  std::vector<std::unique_ptr<subTableState>> subTables;
  std::unordered_map<jsc::ObjectRef, Target> functions;
  std::unordered_map<jsc::ObjectRef, builder*> handles;
  std::vector<jsc::ValueRef> kept;  // protected from collection until the run ends

  // Keeps a value alive for the rest of the run.
  void Keep(jsc::ValueRef v);
  jsc::ValueRef Undefined() const { return js.ValueMakeUndefined(ctx); }
  // Sets a plain data property (writable, enumerable, configurable).
  void Set(jsc::ObjectRef object, std::string_view name, jsc::ValueRef value);
  // A new function object whose calls go to `target`.
  jsc::ObjectRef MakeFunction(std::string_view name, Target target);
};

// One call of a native function. The conversions below return nothing when
// the script threw (a getter, a conversion the language refuses) or when
// they raised a TypeError themselves; the exception is then in *exception
// and the function returns at once.
struct Call {
  Run& run;
  std::size_t argc;
  const jsc::ValueRef* argv;
  jsc::ValueRef* exception;

  // The argument at `i`; undefined when it is missing.
  jsc::ValueRef Arg(std::size_t i) const { return i < argc ? argv[i] : run.Undefined(); }
  // Raises a TypeError with `message` into the script; returns undefined.
  jsc::ValueRef Throw(std::string_view message);
  bool Threw() const { return *exception != nullptr; }
};

// The language's string conversion.
std::optional<std::string> ToText(Call& call, jsc::ValueRef v);
// The language's number conversion.
std::optional<double> ToNumber(Call& call, jsc::ValueRef v);
// Plain data: texts, booleans, numbers (whole, finite ones within 64 bits as
// integers), arrays as lists, other objects as maps of their own enumerable
// properties, undefined and null as null; functions and symbols as null,
// BigInts as their decimal text. A cyclic value, or one nested deeper than
// the JSON reader accepts, raises a TypeError naming `method`.
std::optional<base::json::Value> ToPlainData(Call& call, jsc::ValueRef v, std::string_view method);
// An options argument: a map for an ordinary object, else the empty map.
std::optional<base::json::Object> ToOptions(Call& call, jsc::ValueRef v, std::string_view method);

// The field methods of builder and sub-table objects.
jsc::ValueRef DeclareField(Call& call, Method method, const fieldAdder& adder);
// The script names of the methods.
std::string_view MethodName(Method m);

}  // namespace formdsl::detail
