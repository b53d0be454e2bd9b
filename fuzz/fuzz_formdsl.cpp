// Form scripts: the input becomes a short script of builder calls whose
// arguments are odd on purpose (deep, cyclic, huge, getters that throw or
// call back into the builder, values of every type). Every run must end in
// a form or an error of the runtime's own, the form must keep the model's
// invariants, and validation must take whatever the script declared.
//
// The interpreter runs single-threaded and without its JIT here, and the
// memory it keeps for itself is not reported as leaked: see
// tests/support/jsc_sanitizer.h.
#include <cstdint>
#include <string>
#include <string_view>

#include "../tests/support/jsc_sanitizer.h"
#include "base/json.h"
#include "base/utf8.h"
#include "formdsl/model.h"
#include "formdsl/runtime.h"
#include "formdsl/validate.h"
#include "fuzz_common.h"

// Turns the input into JavaScript one choice at a time: a Bytes reader feeds Statement, Value and
// Pick, whose text is appended to kPrelude, and one more byte picks how the script ends.
// ExecuteString runs the result. A failed run is held to the expected error texts. A registered
// form goes field by field through CheckField and then to Validate, which runs a second time when
// it refuses the form. LLVMFuzzerInitialize has to set up the interpreter before the first of
// these runs.
extern "C" const char* __lsan_default_suppressions() { return testsupport::kInterpreterLeakSuppressions; }

namespace {

using namespace formdsl;

// Reads the input front to back. It borrows the buffer, so it must not outlive the call that was
// given the data.
class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  // Gives 0 once the input is spent, so generators need no end check and still finish: Value then
  // reads kind 0 and index 0 and writes "0".
  uint8_t Next() { return pos_ < size_ ? data_[pos_++] : 0; }
  bool Done() const { return pos_ >= size_; }
  // Up to `n` raw bytes, as a text for the script to carry.
  std::string_view Take(size_t n) {
    // pos_ stays at or below size_, so the subtraction cannot wrap; near the end the text just
    // comes out shorter than asked.
    n = std::min(n, size_ - pos_);
    std::string_view s(reinterpret_cast<const char*>(data_ + pos_), n);
    pos_ += n;
    return s;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// Builds values and calls from the palette below.
constexpr const char* kNumbers[] = {"0", "-1", "1", "2", "3", "1.5", "-0", "NaN", "Infinity", "-Infinity",
                                    "2**53 + 1", "2**63", "-(2**63)", "1e21", "1e-7", "5", "0.1", "1e6"};
constexpr const char* kStrings[] = {"''", "' '", "'a'", "'是'", "'INT'", "'DOUBLE'", "'double'", "'radio'",
                                    "'SELECT'", "'checkbox'", "'YYYY-MM-DD'", "'yyyy-mm-dd hh:mm:ss'",
                                    "'YYYY-MM-DD HH:mm:ss'", "'2024-02-29'", "'2024-02-30 12:00:00'",
                                    "'row_id'", "' 金额 '", "'k_001'", "'o_001_001'", "'\\ud800'",
                                    "'a\\u0000b'", "'\\u3000'", "'\"\\\\'", "'TABLE'"};
// Written without quotes before a colon or after "get", so each entry must be a valid bare
// property name.
constexpr const char* kKeys[] = {"description", "fdId", "keyId", "required", "editable", "visible",
                                 "defaultValue", "allowEmptyOptions", "allowReservedName", "style",
                                 "styleType", "format", "dateFormat", "digits", "range", "maxCount",
                                 "maxSizePerImage", "label", "value", "__subTableIdx", "Name", "Fields"};
// Called on f. As build is in the list, a script can build midway and then go on calling the
// builder.
constexpr const char* kFormMethods[] = {"setDescription", "setFolderId", "setReadable", "setEditable",
                                        "setPrimaryKeys", "keepField", "removeField", "addTable",
                                        "addString", "addText", "addSingleSelect", "addMultiSelect",
                                        "addNumber", "addDate", "addDateTime", "addImage", "build"};
// Called on t. There is no addTable here, and CheckField accepts no TABLE inside a sub-table.
constexpr const char* kFieldMethods[] = {"addString", "addText", "addSingleSelect", "addMultiSelect",
                                         "addNumber", "addDate", "addDateTime", "addImage"};

// N comes from the table itself, so a new entry is reachable without another edit, though it
// shifts what existing inputs select. With the 18 entries of kNumbers, byte 20 picks index 2, "1".
template <class T, size_t N>
const char* Pick(Bytes& in, T (&items)[N]) {
  return items[in.Next() % N];
}

// A JavaScript string literal of any bytes (invalid UTF-8 included: the
// runtime reads it as U+FFFD).
std::string Literal(std::string_view s) {
  std::string out = "'";
  for (unsigned char c : s) {
    // Unescaped, either byte could end the literal early or swallow its closing quote, and the
    // rest would run as code.
    if (c == '\'' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      static const char* hex = "0123456789abcdef";
      // A raw line feed would break the literal, so control bytes become hex escapes: 0x0A gives
      // the digits 0 and a.
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "'";
}

// Declared ahead because Values and Value call each other.
std::string Value(Bytes& in, int depth);

// Joins `count` values with commas, for array items and call arguments alike; a count of 0 gives
// an empty text.
std::string Values(Bytes& in, int depth, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    if (i) out += ", ";
    out += Value(in, depth + 1);
  }
  return out;
}

std::string Value(Bytes& in, int depth) {
  // From depth 3 on only the five kinds that do not nest are left, which bounds the recursion.
  // Byte 29 is an array (29 % 24 = 5) at depth 2 but undefined (29 % 5 = 4) at depth 3.
  const uint8_t kind = in.Next() % (depth >= 3 ? 5 : 24);
  switch (kind) {
    case 0: return Pick(in, kNumbers);
    case 1: return Pick(in, kStrings);
    case 2: return in.Next() & 1 ? "true" : "false";
    case 3: return "null";
    case 4: return "undefined";
    case 5: return "[" + Values(in, depth, in.Next() % 4) + "]";
    case 6: {
      std::string out = "{";
      // The member count is read once, before the loop. A key may repeat, in which case JavaScript
      // keeps the last value.
      for (int n = in.Next() % 4, i = 0; i < n; ++i) {
        if (i) out += ", ";
        out += Pick(in, kKeys);
        out += ": ";
        out += Value(in, depth + 1);
      }
      return out + "}";
    }
    // This and the other named calls below are helpers of kPrelude: the script stays short while
    // the value is built at run time.
    case 7: return "cyclic()";
    case 8: return "cyclicObject()";
    case 9: return "deep()";
    case 10: return in.Next() & 1 ? "manyNumbers()" : "manyObjects()";
    case 11: return "longText()";
    case 12: return "Symbol('s')";
    case 13: return in.Next() & 1 ? "12n" : "2n ** 70n";
    case 14: return "function () {}";
    case 15: return "new Date(0)";
    case 16: return "{ get " + std::string(Pick(in, kKeys)) + "() { throw new Error('getter'); } }";
    // The getter runs when its member is read, so a builder method reading its argument can find
    // the form changed under it by a second call.
    case 17: return "{ get " + std::string(Pick(in, kKeys)) + "() { f." + Pick(in, kFormMethods) + "(" +
                    Value(in, depth + 1) + "); return " + Value(in, depth + 1) + "; } }";
    case 18: return in.Next() & 1 ? "throwingProxy()" : "selfProxy()";
    case 19: return "t";
    // A plain object posing with __subTableIdx, whose value may be -1, NaN or no number at all.
    case 20: return "{__subTableIdx: " + Value(in, depth + 1) + "}";
    case 21: return in.Next() & 1 ? "f.build()" : "f";
    // The length byte comes first, then up to 15 raw bytes.
    case 22: return Literal(in.Take(in.Next() % 16));
    default: return "endless()";
  }
}

std::string Statement(Bytes& in) {
  std::string call;
  // Four of the eight outcomes reach the default, so about half the statements call a method of f.
  switch (in.Next() % 8) {
    case 0: call = std::string("t.") + Pick(in, kFieldMethods); break;
    // A successful call replaces t for all later statements; one that throws leaves the old
    // sub-table in place.
    case 1: call = "t = createSubTable"; break;
    case 2: call = "registerForm"; break;
    case 3: call = "f = createForm"; break;
    default: call = std::string("f.") + Pick(in, kFormMethods);
  }
  std::string s = call + "(" + Values(in, 0, in.Next() % 4) + ");";
  // Most calls are guarded, so that the script goes on after a TypeError.
  if (in.Next() % 4) s = "try { " + s + " } catch (e) { if (!(e instanceof Error)) throw e; }";
  return s + "\n";
}

// The odd values, made only when a call uses them.
constexpr char kPrelude[] =
    "var f = createForm('表单');\n"
    "var t = createSubTable('明细');\n"
    "function cyclic() { var c = [1]; c.push({back: c}); return c; }\n"
    "function cyclicObject() { var o = {}; o.self = o; return o; }\n"
    "function deep() { var d = 0; for (let i = 0; i < 12000; i++) d = [d]; return d; }\n"
    "function manyNumbers() { return Array.from({length: 20000}, (_, i) => i / 3); }\n"
    "function manyObjects() { return Array.from({length: 2000}, (_, i) => ({label: 'l' + i, value: 'v' + i % 7})); }\n"
    "function longText() { return 'x'.repeat(1 << 20); }\n"
    "function throwingProxy() { return new Proxy({}, {ownKeys() { throw new RangeError('keys'); }}); }\n"
    "function selfProxy() { var p = new Proxy({}, {ownKeys: () => ['a'], get: () => p,\n"
    "  getOwnPropertyDescriptor: () => ({value: 1, enumerable: true, configurable: true})}); return p; }\n"
    "function endless() { return { get next() { return endless(); } }; }\n";

// `sub` is true for fields inside a sub-table. Those may not be TABLE, and only TABLE may have
// sub-fields, so the recursion stops after one level.
void CheckField(const FieldSpec& f, bool sub) {
  // A kept field has neither type nor settings and would fail the checks below, hence the early
  // return.
  if (f.Keep) {
    fuzz::Check(!sub && f.Type.empty() && f.Settings.empty() && f.SubFields.empty(), "keepField entry holds a name only");
    return;
  }
  fuzz::Check(basicFieldTypes.contains(f.Type) || (!sub && f.Type == kTypeTable), "only basic types and TABLE", f.Type);
  fuzz::Check(f.Settings.contains("required") && f.Settings.contains("editable"), "every field has the common settings");
  fuzz::Check(f.Type == kTypeTable || f.SubFields.empty(), "sub-fields only on TABLE");
  for (const FieldSpec& s : f.SubFields) CheckField(s, true);
  // Every writer and text form takes what the script gave.
  const base::json::Value settings(f.Settings);
  fuzz::Check(base::IsValidUTF8(base::json::WriteCompact(settings)), "settings write as valid UTF-8");
  (void)base::json::DefaultText(settings);
  (void)validateField("p", f);
}

}  // namespace

// libFuzzer calls this once before any input, so the interpreter is configured before its first
// script.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  testsupport::RunInterpreterSingleThreaded();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Returning -1 tells libFuzzer to keep the input out of the corpus.
  if (size > 512) return -1;
  Bytes in(data, size);
  std::string script = kPrelude;
  // Stops when the bytes run out; otherwise the zeros from Next would fill the script with
  // identical calls.
  for (int i = 0; i < 12 && !in.Done(); ++i) script += Statement(in);
  // If the statements used up the input, this reads 0 and nothing more is registered, which makes
  // the unregistered-form error below an expected outcome.
  switch (in.Next() % 4) {
    case 0: break;  // nothing registered
    case 1: script += "registerForm(f.build());\n"; break;
    case 2: script += "registerForm(f.build()); registerForm(f.build());\n"; break;
    default: script += "registerForm(" + Value(in, 0) + ");\n";
  }

  auto r = ExecuteString(script, "fuzz.js");
  if (!r) {
    const std::string text = r.error().Text();
    // rfind at position 0 is a prefix test. An exception thrown by the script's own getters or
    // proxies has to arrive behind this prefix too.
    fuzz::Check(text.rfind("执行 DSL 失败: ", 0) == 0 || text == "未注册表单，请调用 registerForm(form.build())",
                "a run fails only with the runtime's errors", text);
    fuzz::Check(base::IsValidUTF8(text), "error texts are valid UTF-8", text);
    return 0;
  }
  // Runs before Validate, which gets a mutable pointer to the form, so these checks see what the
  // runtime produced.
  for (const FieldSpec& f : r->Fields) CheckField(f, false);
  auto v = Validate(&*r);
  if (!v) {
    const auto* list = v.error().FindAs<ValidationErrors>();
    fuzz::Check(list && list->HasErrors(), "a failed validation carries its list");
    fuzz::Check(base::IsValidUTF8(v.error().Text()), "validation texts are valid UTF-8");
    // Uses the same object again: whatever the first pass may have changed in it must not alter
    // the verdict or the text.
    auto again = Validate(&*r);
    fuzz::Check(!again && again.error().Text() == v.error().Text(), "validation is repeatable");
  }
  return 0;
}
