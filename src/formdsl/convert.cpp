// Script values into our own: texts, numbers and plain data.
#include <cmath>
#include <unordered_set>

#include "base/fmt.h"
#include "base/utf8.h"
#include "formdsl/script.h"

namespace formdsl::detail {
namespace {

using base::json::Value;

// 2^63 is exact as a double while the largest 64-bit integer is not, so the range test below uses
// this value as an excluded upper bound.
constexpr double kTwoTo63 = 9223372036854775808.0;
// 2^32 - 1, the greatest length of a JavaScript array; it still fits the unsigned count of a
// frame.
constexpr double kMaxArrayLength = 4294967295.0;

// Whole, finite numbers within 64 bits are integers; the rest doubles.
Value NumberValue(double d) {
  // The range is tested before the cast, which is undefined for a value that does not fit. 3.0
  // becomes the integer 3, 2.5 stays a double, and so does 2^63 itself.
  if (std::isfinite(d) && d == std::trunc(d) && d >= -kTwoTo63 && d < kTwoTo63)
    return Value::Integer(static_cast<std::int64_t>(d));
  return Value(d);
}

enum class Shape { kScalar, kList, kMap };

// Decides how Convert treats a value. Functions are objects to the engine too, so they are sorted
// out before the array test; otherwise they would be walked as maps.
Shape ShapeOf(const Run& run, jsc::ValueRef v) {
  if (run.js.ValueGetType(run.ctx, v) != jsc::Type::kObject) return Shape::kScalar;
  jsc::ObjectRef o = const_cast<jsc::ObjectRef>(v);
  if (run.js.ObjectIsFunction(run.ctx, o)) return Shape::kScalar;
  return run.js.ValueIsArray(run.ctx, v) ? Shape::kList : Shape::kMap;
}

Value Scalar(const Run& run, jsc::ValueRef v) {
  const jsc::Api& js = run.js;
  switch (js.ValueGetType(run.ctx, v)) {
    case jsc::Type::kBoolean: return Value(js.ValueToBoolean(run.ctx, v));
    case jsc::Type::kNumber: return NumberValue(js.ValueToNumber(run.ctx, v, nullptr));
    case jsc::Type::kString:
    case jsc::Type::kBigInt: {
      // A BigInt travels as its decimal text, so 10n becomes "10" and loses no digits.
      jsc::StringRef s = js.ValueToStringCopy(run.ctx, v, nullptr);
      if (!s) return Value();
      return Value(JSText(js, s).UTF8());
    }
    default: return Value();  // undefined, null, symbols, functions
  }
}

// The conversion walks the value with a stack of its own, so no nesting
// reaches the call stack. Every object on the stack is protected from the
// collector, which does not see our heap.
class PlainData {
 public:
  // The object lives for one conversion: it keeps the call and the method name only by reference,
  // the name for the error messages.
  PlainData(Call& call, std::string_view method) : call_(call), js_(call.run.js), method_(method) {}
  PlainData(const PlainData&) = delete;
  PlainData& operator=(const PlainData&) = delete;
  // Frames are left over when Convert stops early on an error; popping them gives back each
  // protection taken in Push.
  ~PlainData() {
    while (!stack_.empty()) Pop();
  }

  // Returns the converted value, or nothing once the call's exception is set. For [1, {a: 2}] it
  // pushes the list, places 1, pushes the map, places 2 under "a", then pops the map into the list
  // and returns the list when the stack runs empty.
  std::optional<Value> Convert(jsc::ValueRef root) {
    Shape shape = ShapeOf(call_.run, root);
    if (shape == Shape::kScalar) return Scalar(call_.run, root);
    if (!Push(root, shape)) return std::nullopt;
    for (;;) {
      Frame& f = stack_.back();
      if (f.next == f.count) {
        // The result is moved out first because Pop destroys the frame that f refers to.
        Value done = std::move(f.out);
        Pop();
        if (stack_.empty()) return done;
        Place(stack_.back(), std::move(done));
        continue;
      }
      jsc::ValueRef child = Next(f);
      if (call_.Threw()) return std::nullopt;
      shape = ShapeOf(call_.run, child);
      if (shape == Shape::kScalar) {
        Place(stack_.back(), Scalar(call_.run, child));
      } else if (!Push(child, shape)) {
        return std::nullopt;
      }
    }
  }

 private:
  struct Frame {
    jsc::ObjectRef object;
    jsc::ObjectRef keys;  // Object.keys of a map; null for a list
    // Read once in Push, so elements a getter appends to a list during the walk are not visited.
    unsigned count;
    unsigned next;
    Value out;
    // Set by Next and used by Place. It stays valid while a nested child is converted, because the
    // child has a frame of its own.
    std::string key;  // the member being converted, for a map
  };

  Call& call_;
  const jsc::Api& js_;
  std::string_view method_;
  std::vector<Frame> stack_;
  // The objects of the frames now open. An object met again inside itself is a cycle, but in [x,
  // x] the first x has been popped before the second arrives, so it is converted twice.
  std::unordered_set<jsc::ObjectRef> onPath_;

  jsc::ContextRef ctx() const { return call_.run.ctx; }

  bool Push(jsc::ValueRef v, Shape shape) {
    jsc::ObjectRef o = const_cast<jsc::ObjectRef>(v);
    if (onPath_.contains(o)) {
      call_.Throw(base::Format("%s 的参数含有循环引用", method_));
      return false;
    }
    if (stack_.size() >= static_cast<std::size_t>(base::json::kMaxDepth)) {
      call_.Throw(base::Format("%s 的参数嵌套超过 %d 层", method_, base::json::kMaxDepth));
      return false;
    }
    // The frame is pushed straight after the protection, so a failure further down needs no
    // cleanup here: the destructor pops the frame.
    js_.ValueProtect(ctx(), o);
    Value out = shape == Shape::kList ? Value(base::json::Array{}) : Value(base::json::Object{});
    stack_.push_back({o, nullptr, 0, 0, std::move(out), {}});
    onPath_.insert(o);
    // Taken only after push_back, which may move the frames.
    Frame& f = stack_.back();
    jsc::ValueRef e = nullptr;
    jsc::ObjectRef counted = o;
    if (shape == Shape::kMap) {
      jsc::ValueRef keys = js_.ObjectCallAsFunction(ctx(), call_.run.objectKeys, nullptr, 1, &v, &e);
      if (e) return Threw(e);
      f.keys = const_cast<jsc::ObjectRef>(keys);
      js_.ValueProtect(ctx(), f.keys);
      counted = f.keys;
    }
    JSText lengthName(js_, "length");
    jsc::ValueRef length = js_.ObjectGetProperty(ctx(), counted, lengthName.get(), &e);
    if (e) return Threw(e);
    double n = js_.ValueToNumber(ctx(), length, &e);
    if (e) return Threw(e);
    // NaN fails the comparison and counts as 0, like a negative length. The cap keeps the cast
    // within the range of unsigned.
    f.count = n > 0 ? static_cast<unsigned>(std::min(std::floor(n), kMaxArrayLength)) : 0;
    return true;
  }

  // Hands a script exception to the caller and returns false, so Push can leave with a single
  // statement.
  bool Threw(jsc::ValueRef e) {
    *call_.exception = e;
    return false;
  }

  void Pop() {
    Frame& f = stack_.back();
    onPath_.erase(f.object);
    js_.ValueUnprotect(ctx(), f.object);
    if (f.keys) js_.ValueUnprotect(ctx(), f.keys);
    stack_.pop_back();
  }

  // The next element or member value of the frame; on a throw the
  // exception is set.
  jsc::ValueRef Next(Frame& f) {
    jsc::ValueRef e = nullptr;
    // The index advances before the reads below, which can run getters of the script.
    const unsigned i = f.next++;
    if (!f.keys) {
      jsc::ValueRef v = js_.ObjectGetPropertyAtIndex(ctx(), f.object, i, &e);
      if (e) *call_.exception = e;
      return v;
    }
    jsc::ValueRef keyValue = js_.ObjectGetPropertyAtIndex(ctx(), f.keys, i, &e);
    jsc::StringRef keyRef = e ? nullptr : js_.ValueToStringCopy(ctx(), keyValue, &e);
    if (e || !keyRef) {
      if (e)
        *call_.exception = e;
      else
        call_.Throw(base::Format("%s 的参数无法读取", method_));
      return nullptr;
    }
    JSText key(js_, keyRef);
    f.key = key.UTF8();
    // The lookup uses the engine's own string rather than f.key: the UTF-8 text has lone
    // surrogates replaced, and would then name a different member.
    jsc::ValueRef v = js_.ObjectGetProperty(ctx(), f.object, key.get(), &e);
    if (e) *call_.exception = e;
    return v;
  }

  // Adds a finished child to its parent; f.keys tells a map from a list. Keys that become the same
  // UTF-8 text share one member, and the later value wins.
  static void Place(Frame& f, Value v) {
    if (f.keys)
      f.out.MutObject()[f.key] = std::move(v);
    else
      f.out.MutArray().push_back(std::move(v));
  }
};

}  // namespace

std::u16string ToUTF16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    base::DecodedRune r = base::DecodeRune(utf8, i);
    i += r.size;
    char32_t c = r.valid ? r.rune : base::kReplacementRune;
    if (c >= 0x10000) {
      // Splits a rune beyond 16 bits into a surrogate pair. U+1F600 leaves 0xF600; its upper bits
      // 0x3D give D83D and its lower ten bits 0x200 give DE00.
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

std::string FromUTF16(const char16_t* s, std::size_t n) {
  std::string out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    char32_t c = s[i];
    // Joins a high surrogate with the low one after it, the reverse of ToUTF16: D83D DE00 gives
    // U+1F600. A surrogate without its partner, also at the end of the text, becomes the
    // replacement rune.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = base::kReplacementRune;
    }
    base::AppendRune(out, c);
  }
  return out;
}

JSText::JSText(const jsc::Api& js, std::string_view utf8) : js_(js) {
  const std::u16string u = ToUTF16(utf8);
  // The length is passed along, so a NUL inside the text does not end it.
  s_ = js.StringCreateWithCharacters(u.data(), u.size());
}

std::string JSText::UTF8() const { return FromUTF16(js_.StringGetCharactersPtr(s_), js_.StringGetLength(s_)); }

// Sets the call's exception to an error made by the script's own constructor, or to whatever that
// constructor threw. It does not unwind any C++ code: the caller must return by itself, and can
// return the undefined value given back here.
jsc::ValueRef Call::Throw(std::string_view message) {
  JSText text(run.js, message);
  jsc::ValueRef arg = run.js.ValueMakeString(run.ctx, text.get());
  jsc::ValueRef e = nullptr;
  jsc::ObjectRef error = run.js.ObjectCallAsConstructor(run.ctx, run.typeError, 1, &arg, &e);
  *exception = error ? error : e;
  return run.Undefined();
}

// Converting an object can run its toString, so this may throw script exceptions. An empty result
// means the exception is already set and the caller only has to return.
std::optional<std::string> ToText(Call& call, jsc::ValueRef v) {
  jsc::ValueRef e = nullptr;
  jsc::StringRef s = call.run.js.ValueToStringCopy(call.run.ctx, v, &e);
  if (e || !s) {
    if (e)
      *call.exception = e;
    else
      call.Throw("无法转换为文本");
    return std::nullopt;
  }
  return JSText(call.run.js, s).UTF8();
}

std::optional<double> ToNumber(Call& call, jsc::ValueRef v) {
  jsc::ValueRef e = nullptr;
  double d = call.run.js.ValueToNumber(call.run.ctx, v, &e);
  if (e) {
    *call.exception = e;
    return std::nullopt;
  }
  return d;
}

std::optional<Value> ToPlainData(Call& call, jsc::ValueRef v, std::string_view method) {
  // The temporary is destroyed at the end of this statement, which releases all protected objects
  // whether or not the conversion succeeded.
  return PlainData(call, method).Convert(v);
}

std::optional<base::json::Object> ToOptions(Call& call, jsc::ValueRef v, std::string_view method) {
  // Texts, numbers, lists and functions are no options: nothing to convert.
  if (ShapeOf(call.run, v) != Shape::kMap) return base::json::Object{};
  auto data = ToPlainData(call, v, method);
  if (!data) return std::nullopt;
  // Only a map gets this far, and Convert turns a map into an object.
  return data->AsObject();
}

}  // namespace formdsl::detail
