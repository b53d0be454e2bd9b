/*
 * Runs a form script in an embedded JavaScript interpreter and returns the form it registered.
 * ExecuteFile hands the source to ExecuteString, which opens a context, has Install strip extra
 * globals and add the three entry functions, and evaluates the script. Native calls arrive at
 * Dispatch, which finds the Target bound to the function object and passes it to Invoke; the
 * methods fill a builder's spec or a sub-table's field list, both held by the Run. registerForm
 * copies the spec, and that copy is the result. Callbacks reach the Run through the thread-local
 * `current`, so a Session must live while script code runs.
 */
#include "formdsl/runtime.h"

#include <cmath>
#include <span>

#include "base/fmt.h"
#include "base/readfile.h"
#include "formdsl/script.h"

namespace formdsl {
namespace detail {
namespace {

// The native callback gets no pointer to its run, so Dispatch reads it here. There is one value
// per thread, so a run on one thread does not see that of another.
thread_local Run* current = nullptr;

constexpr Method kBuilderMethods[] = {
    Method::kSetDescription, Method::kSetFolderId,     Method::kSetReadable,     Method::kSetEditable,
    Method::kSetPrimaryKeys, Method::kKeepField,       Method::kRemoveField,     Method::kAddTable,
    Method::kAddString,      Method::kAddText,         Method::kAddSingleSelect, Method::kAddMultiSelect,
    Method::kAddNumber,      Method::kAddDate,         Method::kAddDateTime,     Method::kAddImage,
    Method::kBuild,
};
// A sub-table object gets just the field methods: it has no addTable, so sub-tables do not nest,
// and no build.
constexpr Method kFieldMethods[] = {
    Method::kAddString, Method::kAddText, Method::kAddSingleSelect, Method::kAddMultiSelect,
    Method::kAddNumber, Method::kAddDate, Method::kAddDateTime,     Method::kAddImage,
};

// The globals of the language itself (and of its internationalisation API);
// whatever else the interpreter brings (console, WebAssembly) is removed.
constexpr std::string_view kStandardGlobals[] = {
    "globalThis", "Infinity", "NaN", "undefined", "eval", "isFinite", "isNaN", "parseFloat", "parseInt",
    "decodeURI", "decodeURIComponent", "encodeURI", "encodeURIComponent", "escape", "unescape",
    "AggregateError", "Array", "ArrayBuffer", "AsyncDisposableStack", "Atomics", "BigInt", "BigInt64Array",
    "BigUint64Array", "Boolean", "DataView", "Date", "DisposableStack", "Error", "EvalError",
    "FinalizationRegistry", "Float16Array", "Float32Array", "Float64Array", "Function", "Int8Array",
    "Int16Array", "Int32Array", "Intl", "Iterator", "JSON", "Map", "Math", "Number", "Object", "Promise",
    "Proxy", "RangeError", "ReferenceError", "Reflect", "RegExp", "Set", "SharedArrayBuffer", "String",
    "SuppressedError", "Symbol", "SyntaxError", "TypeError", "Uint8Array", "Uint8ClampedArray", "Uint16Array",
    "Uint32Array", "URIError", "WeakMap", "WeakRef", "WeakSet",
};

bool IsStandardGlobal(std::string_view name) {
  for (std::string_view g : kStandardGlobals)
    if (g == name) return true;
  return false;
}

const char kPrimaryKeysUsage[] =
    "setPrimaryKeys 参数必须是字符串数组，如 setPrimaryKeys([\"编号\"])；显式清空主键请传 []";
const char kAddTableUsage[] = "addTable 第一个参数必须是 createSubTable(...) 的返回值";

// In JavaScriptCore's C API both types point to the same kind of cell and differ in constness; the
// cast converts nothing, so the value must already be known to be an object.
jsc::ObjectRef AsObject(jsc::ValueRef v) { return const_cast<jsc::ObjectRef>(v); }

bool IsObject(const Run& run, jsc::ValueRef v) { return run.js.ValueGetType(run.ctx, v) == jsc::Type::kObject; }

bool IsNullish(const Run& run, jsc::ValueRef v) {
  jsc::Type t = run.js.ValueGetType(run.ctx, v);
  return t == jsc::Type::kUndefined || t == jsc::Type::kNull;
}

// A new script object carrying `methods`, which act through `adder`; a
// sub-table object first carries its position in the run's list, which it
// has just joined.
jsc::ObjectRef MakeObject(Run& run, std::span<const Method> methods, fieldAdder adder) {
  jsc::ObjectRef object = run.js.ObjectMake(run.ctx, nullptr, nullptr);
  run.Keep(object);
  // The index is the last position in the list, so the caller must push the sub-table before
  // making its object.
  if (adder.table)
    run.Set(object, "__subTableIdx", run.js.ValueMakeNumber(run.ctx, static_cast<double>(run.subTables.size() - 1)));
  // Each function is bound to its target when it is made, and Dispatch ignores `this`, so a method
  // taken off its object still acts on the same form or sub-table.
  for (Method m : methods) run.Set(object, MethodName(m), run.MakeFunction(MethodName(m), {m, adder}));
  return object;
}

jsc::ValueRef CreateForm(Call& call) {
  auto name = ToText(call, call.Arg(0));
  if (!name) return call.run.Undefined();
  // Held by pointer so that the address stays the same when the list grows; the functions made
  // below keep it in their targets.
  auto b = std::make_unique<builder>();
  builder* form = b.get();
  form->spec.Name = std::move(*name);
  // FolderIDSet stays false, which tells this default from a folder the script set itself.
  form->spec.FolderID = "0";
  call.run.builders.push_back(std::move(b));
  form->object = MakeObject(call.run, kBuilderMethods, {form, nullptr});
  return form->object;
}

jsc::ValueRef CreateSubTable(Call& call) {
  auto name = ToText(call, call.Arg(0));
  if (!name) return call.run.Undefined();
  auto t = std::make_unique<subTableState>();
  subTableState* table = t.get();
  table->name = std::move(*name);
  call.run.subTables.push_back(std::move(t));
  table->object = MakeObject(call.run, kFieldMethods, {nullptr, table});
  return table->object;
}

// What was passed instead of a handle from build(), for the message.
std::string Describe(const Run& run, jsc::ValueRef v) {
  switch (run.js.ValueGetType(run.ctx, v)) {
    case jsc::Type::kBoolean: return "收到的是 boolean";
    case jsc::Type::kNumber: return "收到的是 number";
    case jsc::Type::kString: return "收到的是 string";
    case jsc::Type::kSymbol: return "收到的是 symbol";
    case jsc::Type::kBigInt: return "收到的是 bigint";
    default: break;
  }
  // The objects are compared by identity. RegisterForm has dealt with null and undefined before,
  // so what gets past the switch is an object.
  for (const auto& b : run.builders)
    if (b->object == v) return "收到的是 createForm(...) 的构建器本身，缺少 .build()";
  for (const auto& t : run.subTables)
    if (t->object == v) return "收到的是 createSubTable(...) 的子表对象";
  if (run.js.ObjectIsFunction(run.ctx, AsObject(v))) return "收到的是 function";
  return "收到的是其他对象";
}

jsc::ValueRef RegisterForm(Call& call) {
  Run& run = call.run;
  // Set only by a call that succeeds, so a script that catches the error of a bad argument can
  // still register a form afterwards.
  if (run.registered) return call.Throw("registerForm 只能调用一次");
  jsc::ValueRef v = call.Arg(0);
  if (IsNullish(run, v)) {
    // Null or undefined counts as the one registration and gives an empty form, without a name or
    // fields.
    run.registered = FormSpec{};
    return run.Undefined();
  }
  if (IsObject(run, v)) {
    auto it = run.handles.find(AsObject(v));
    if (it != run.handles.end()) {
      // A copy taken now, not at build(): changes made between build() and registerForm are
      // included, later ones are not.
      run.registered = it->second->spec;
      return run.Undefined();
    }
  }
  return call.Throw(base::Format("registerForm 参数必须是 form.build() 的结果: %v", Describe(run, v)));
}

jsc::ValueRef SetPrimaryKeys(Call& call, builder& form) {
  jsc::ValueRef v = call.Arg(0);
  if (IsNullish(call.run, v) || !call.run.js.ValueIsArray(call.run.ctx, v)) return call.Throw(kPrimaryKeysUsage);
  auto data = ToPlainData(call, v, "setPrimaryKeys");
  if (!data) return call.run.Undefined();
  if (!data->IsArray()) return call.Throw(kPrimaryKeysUsage);
  std::vector<std::string> keys;
  for (const base::json::Value& item : data->AsArray()) keys.push_back(base::json::DefaultText(item));
  // The list replaces an earlier one. An empty array still sets PrimaryKeysSet, which tells
  // clearing the keys from never calling this method.
  form.spec.PrimaryKeys = std::move(keys);
  form.spec.PrimaryKeysSet = true;
  return form.object;
}

jsc::ValueRef AddTable(Call& call, builder& form) {
  Run& run = call.run;
  jsc::ValueRef v = call.Arg(0);
  if (!IsObject(run, v)) return call.Throw(kAddTableUsage);
  JSText key(run.js, "__subTableIdx");
  jsc::ValueRef e = nullptr;
  // Reading the property may run script code, a getter for instance, so an exception from it is
  // passed on to the script.
  jsc::ValueRef idx = run.js.ObjectGetProperty(run.ctx, AsObject(v), key.get(), &e);
  if (e) {
    *call.exception = e;
    return run.Undefined();
  }
  if (run.js.ValueGetType(run.ctx, idx) == jsc::Type::kUndefined) return call.Throw(kAddTableUsage);
  auto n = ToNumber(call, idx);
  if (!n) return run.Undefined();
  // The index counts toward zero from its fraction (-0.5 is 0); NaN is 0.
  const double i = std::isnan(*n) ? 0 : *n;
  // The range is checked before the cast because converting a double outside the target's range is
  // undefined. With two sub-tables, 1.9 selects the second and 2 is refused.
  if (!(i > -1 && i < static_cast<double>(run.subTables.size())))
    return call.Throw("addTable 引用了未知的子表对象");
  const subTableState& table = *run.subTables[i < 0 ? 0 : static_cast<std::size_t>(i)];

  auto options = ToOptions(call, call.Arg(1), "addTable");
  if (!options) return run.Undefined();
  // Takes a boolean only: a missing option, or one of another type such as required: "yes", gives
  // the default.
  auto flag = [&](std::string_view k, bool otherwise) {
    auto it = options->find(k);
    return it != options->end() && it->second.IsBool() ? it->second.AsBool() : otherwise;
  };
  FieldSpec f;
  f.Name = table.name;
  f.Type = kTypeTable;
  f.KeyID = base::json::GetString(*options, "keyId");
  f.Description = base::json::GetString(*options, "description");
  // Records that the key was there even when its value was no text and Description stays empty.
  f.DescriptionSet = options->contains("description");
  f.Settings = {{"required", flag("required", false)}, {"editable", flag("editable", true)}};
  f.AllowReservedName = flag("allowReservedName", false);
  // Being a copy, it does not follow fields added to the sub-table afterwards, and the same
  // sub-table can be added again with other options.
  f.SubFields = table.fields;  // as they stand now
  form.spec.Fields.push_back(std::move(f));
  return form.object;
}

jsc::ValueRef Build(Call& call, builder& form) {
  Run& run = call.run;
  // The handle is an empty object whose identity stands for the builder. It is made once, so
  // repeated calls return the same one, and it refers to the live builder, not to a snapshot.
  if (!form.handle) {
    form.handle = run.js.ObjectMake(run.ctx, nullptr, nullptr);
    run.Keep(form.handle);
    run.handles[form.handle] = &form;
  }
  return form.handle;
}

jsc::ValueRef Invoke(Call& call, const Target& t) {
  if (!t.adder.form && !t.adder.table) {
    switch (t.method) {
      case Method::kCreateForm: return CreateForm(call);
      case Method::kCreateSubTable: return CreateSubTable(call);
      default: return RegisterForm(call);
    }
  }
  if (t.adder.table) return DeclareField(call, t.method, t.adder);
  builder& form = *t.adder.form;
  FormSpec& spec = form.spec;
  // `store` runs only after the conversion succeeded, so a failed call leaves the spec as it was;
  // on success the form object is returned for chaining.
  auto text = [&](auto&& store) {
    auto s = ToText(call, call.Arg(0));
    if (!s) return call.run.Undefined();
    store(std::move(*s));
    return static_cast<jsc::ValueRef>(form.object);
  };
  // JavaScript truthiness decides, so the text "false" counts as true.
  auto flag = [&] { return call.run.js.ValueToBoolean(call.run.ctx, call.Arg(0)); };
  switch (t.method) {
    case Method::kSetDescription:
      return text([&](std::string s) {
        spec.Description = std::move(s);
        spec.DescriptionSet = true;
      });
    case Method::kSetFolderId:
      return text([&](std::string s) {
        spec.FolderID = std::move(s);
        spec.FolderIDSet = true;
      });
    case Method::kSetReadable: spec.Readable = flag(); return form.object;
    case Method::kSetEditable: spec.Editable = flag(); return form.object;
    case Method::kSetPrimaryKeys: return SetPrimaryKeys(call, form);
    case Method::kKeepField:
      return text([&](std::string s) {
        FieldSpec f;
        f.Name = std::move(s);
        f.Keep = true;
        spec.Fields.push_back(std::move(f));
      });
    case Method::kRemoveField: return text([&](std::string s) { spec.Removes.push_back(std::move(s)); });
    case Method::kAddTable: return AddTable(call, form);
    case Method::kBuild: return Build(call, form);
    default: return DeclareField(call, t.method, t.adder);
  }
}

// Every native function of a run comes here.
jsc::ValueRef Dispatch(jsc::ContextRef, jsc::ObjectRef function, jsc::ObjectRef, std::size_t argc,
                       const jsc::ValueRef argv[], jsc::ValueRef* exception) {
  if (!current) return nullptr;  // undefined; no run is going on
  Run& run = *current;
  Call call{run, argc, argv, exception};
  auto it = run.functions.find(function);
  if (it == run.functions.end()) return call.Throw("未知的原生函数");
  const Target target = it->second;  // the call may add functions
  // Nothing may unwind through the interpreter's frames.
  try {
    return Invoke(call, target);
  } catch (const std::exception& e) {
    return call.Throw(base::Format("%s 内部错误: %s", MethodName(target.method), e.what()));
  } catch (...) {
    return call.Throw(base::Format("%s 内部错误", MethodName(target.method)));
  }
}

// Removes what the interpreter adds beyond the language's own globals.
base::Result<void> RemoveExtraGlobals(Run& run, jsc::ObjectRef global, jsc::ObjectRef ownNames) {
  const base::Error unlisted = base::NewError("准备解释器失败: 无法列出全局对象");
  jsc::ValueRef e = nullptr;
  jsc::ValueRef g = global;
  // getOwnPropertyNames also lists non-enumerable properties, as the built-in globals usually are;
  // Object.keys would leave those out.
  jsc::ValueRef names = run.js.ObjectCallAsFunction(run.ctx, ownNames, nullptr, 1, &g, &e);
  if (e || !IsObject(run, names)) return base::Fail(unlisted);
  jsc::ObjectRef list = AsObject(names);
  JSText lengthName(run.js, "length");
  const double n = run.js.ValueToNumber(run.ctx, run.js.ObjectGetProperty(run.ctx, list, lengthName.get(), &e), &e);
  std::vector<std::string> extra;
  for (unsigned i = 0; !e && i < n; ++i) {
    jsc::ValueRef name = run.js.ObjectGetPropertyAtIndex(run.ctx, list, i, &e);
    jsc::StringRef s = e ? nullptr : run.js.ValueToStringCopy(run.ctx, name, &e);
    if (!s) return base::Fail(unlisted);
    std::string text = JSText(run.js, s).UTF8();
    if (!IsStandardGlobal(text)) extra.push_back(std::move(text));
  }
  if (e) return base::Fail(unlisted);
  // Deleting waits until the whole list has been read. A property that refuses deletion ends the
  // preparation before the script starts.
  for (const std::string& name : extra) {
    JSText key(run.js, name);
    if (!run.js.ObjectDeleteProperty(run.ctx, global, key.get(), &e) || e)
      return base::Fail(base::Errorf("准备解释器失败: 无法移除全局对象 %s", name));
  }
  return {};
}

jsc::ObjectRef GetObject(Run& run, jsc::ObjectRef from, std::string_view name) {
  JSText key(run.js, name);
  jsc::ValueRef e = nullptr;
  jsc::ValueRef v = run.js.ObjectGetProperty(run.ctx, from, key.get(), &e);
  return !e && IsObject(run, v) ? AsObject(v) : nullptr;
}

base::Result<void> Install(Run& run) {
  jsc::ObjectRef global = run.js.ContextGetGlobalObject(run.ctx);
  jsc::ObjectRef object = GetObject(run, global, "Object");
  jsc::ObjectRef ownNames = object ? GetObject(run, object, "getOwnPropertyNames") : nullptr;
  // Taken before the script runs, so a script that replaces Object.keys or TypeError does not
  // change the references held here; protecting them keeps them alive even if the script drops its
  // own.
  run.objectKeys = object ? GetObject(run, object, "keys") : nullptr;
  run.typeError = GetObject(run, global, "TypeError");
  if (!ownNames || !run.objectKeys || !run.typeError)
    return base::Fail(base::NewError("准备解释器失败: 缺少标准内置对象"));
  run.Keep(run.objectKeys);
  run.Keep(run.typeError);
  // Has to come before the entry functions are added: their names are not in the standard list, so
  // they would be removed again.
  if (auto r = RemoveExtraGlobals(run, global, ownNames); !r) return r;
  for (Method m : {Method::kCreateForm, Method::kCreateSubTable, Method::kRegisterForm})
    run.Set(global, MethodName(m), run.MakeFunction(MethodName(m), {m, {}}));
  return {};
}

// "<thrown value> at <name>:<line>:<column>", with as much of the position
// as the interpreter knows: a syntax error has only its line, a thrown
// value that is no error object none.
std::string ExceptionText(Run& run, jsc::ValueRef exception, std::string_view name) {
  jsc::ValueRef e = nullptr;
  // Converting the thrown value may call its own toString, which can throw in turn; a fixed text
  // is then used instead.
  jsc::StringRef s = run.js.ValueToStringCopy(run.ctx, exception, &e);
  std::string text = s && !e ? JSText(run.js, s).UTF8() : std::string("（无法显示的异常值）");
  auto position = [&](std::string_view key) -> long long {
    if (!IsObject(run, exception)) return 0;
    JSText k(run.js, key);
    jsc::ValueRef err = nullptr;
    jsc::ValueRef v = run.js.ObjectGetProperty(run.ctx, AsObject(exception), k.get(), &err);
    if (err || run.js.ValueGetType(run.ctx, v) != jsc::Type::kNumber) return 0;
    double d = run.js.ValueToNumber(run.ctx, v, nullptr);
    // 0 stands for an unknown position. The bounds keep the cast in range, and NaN fails the
    // comparisons and gives 0 as well.
    return d >= 1 && d <= 1e9 ? static_cast<long long>(d) : 0;
  };
  const long long line = position("line");
  const long long column = line ? position("column") : 0;
  if (column) return base::Format("%s at %s:%d:%d", text, name, line, column);
  if (line) return base::Format("%s at %s:%d", text, name, line);
  return base::Format("%s at %s", text, name);
}

// The interpreter of one run, with everything kept alive for it, given back
// when the run ends.
class Session {
 public:
  // The previous run is remembered, so a run started within another on the same thread hands back
  // to it at the end.
  Session(const jsc::Api& js, jsc::GlobalContextRef ctx) : run_{js, ctx}, outer_(current) { current = &run_; }
  // `current` points into this object and the destructor releases the context, so a copy would
  // release it a second time.
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session() {
    current = outer_;
    // The values are unprotected while the context still exists, once for each call of Keep.
    for (jsc::ValueRef v : run_.kept) run_.js.ValueUnprotect(run_.ctx, v);
    run_.js.GlobalContextRelease(run_.ctx);
  }
  Run& run() { return run_; }

 private:
  Run run_;
  Run* outer_;
};

}  // namespace

// A method added to the enum needs a case here, or its script property and its error messages get
// an empty name.
std::string_view MethodName(Method m) {
  switch (m) {
    case Method::kCreateForm: return "createForm";
    case Method::kCreateSubTable: return "createSubTable";
    case Method::kRegisterForm: return "registerForm";
    case Method::kSetDescription: return "setDescription";
    case Method::kSetFolderId: return "setFolderId";
    case Method::kSetReadable: return "setReadable";
    case Method::kSetEditable: return "setEditable";
    case Method::kSetPrimaryKeys: return "setPrimaryKeys";
    case Method::kKeepField: return "keepField";
    case Method::kRemoveField: return "removeField";
    case Method::kAddTable: return "addTable";
    case Method::kBuild: return "build";
    case Method::kAddString: return "addString";
    case Method::kAddText: return "addText";
    case Method::kAddSingleSelect: return "addSingleSelect";
    case Method::kAddMultiSelect: return "addMultiSelect";
    case Method::kAddNumber: return "addNumber";
    case Method::kAddDate: return "addDate";
    case Method::kAddDateTime: return "addDateTime";
    case Method::kAddImage: return "addImage";
  }
  return "";
}

void Run::Keep(jsc::ValueRef v) {
  js.ValueProtect(ctx, v);
  kept.push_back(v);
}

void Run::Set(jsc::ObjectRef object, std::string_view name, jsc::ValueRef value) {
  JSText key(js, name);
  js.ObjectSetProperty(ctx, object, key.get(), value, jsc::kPropertyNone, nullptr);
}

jsc::ObjectRef Run::MakeFunction(std::string_view name, Target target) {
  JSText n(js, name);
  // The function itself is not protected; it lives as long as something in the script's world
  // refers to it, such as the object it is set on.
  jsc::ObjectRef f = js.ObjectMakeFunctionWithCallback(ctx, n.get(), &Dispatch);
  // A function of ours that was collected may leave its address to a new
  // one: the entry is then replaced here before any call can reach it.
  functions[f] = target;
  return f;
}

}  // namespace detail

base::Result<FormSpec> ExecuteString(std::string_view source, std::string_view name) {
  auto api = jsc::Load();
  if (!api) return base::Fail(api.error());
  const jsc::Api& js = **api;
  jsc::GlobalContextRef ctx = js.GlobalContextCreate(nullptr);
  if (!ctx) return base::Fail(base::NewError("准备解释器失败: 无法创建 JavaScript 上下文"));
  detail::Session session(js, ctx);
  detail::Run& run = session.run();
  if (auto r = detail::Install(run); !r) return base::Fail(r.error());

  detail::JSText script(js, source);
  detail::JSText url(js, name);
  jsc::ValueRef exception = nullptr;
  // A null `this` means the global object, and 1 is the number given to the first line, so
  // reported positions match the source.
  js.EvaluateScript(ctx, script.get(), nullptr, url.get(), 1, &exception);
  // An exception wins over a registration: a script that registers a form and then throws still
  // fails. The text is made here, while the context exists.
  if (exception)
    return base::Fail(base::Errorf("执行 DSL 失败: %w", base::NewError(detail::ExceptionText(run, exception, name))));
  if (!run.registered) return base::Fail(base::NewError("未注册表单，请调用 registerForm(form.build())"));
  // The form is moved into the result before the session is destroyed along with the Run that
  // holds it.
  return std::move(*run.registered);
}

base::Result<FormSpec> ExecuteFile(const std::string& path) {
  std::string source;
  base::Error err;
  switch (base::ReadRegularFile(path, source, err)) {
    // The path serves as the script's name, so the error positions of a script read from a file
    // start with its path.
    case base::ReadStatus::kOK: return ExecuteString(source, path);
    case base::ReadStatus::kMissing:
      err = base::Errorf("open %s: no such file or directory", path);
      break;
    case base::ReadStatus::kFailed: break;
  }
  return base::Fail(base::Errorf("读取 DSL 文件失败: %w", err));
}

}  // namespace formdsl
