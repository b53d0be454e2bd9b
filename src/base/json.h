// JSON values as the server sends them: numbers are doubles, object keys are
// kept in byte order, and typed reads never fail on a member of the wrong type.
// A number may also be held as a 64-bit integer (Value::Integer), as values
// taken from a form script are; it is a number like any other, and only its
// text forms differ from those of the same double (1000000, not 1e+06).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"

namespace base::json {

class Value;
using Array = std::vector<Value>;
using Object = std::map<std::string, Value, std::less<>>;

enum class Type { kNull, kBool, kNumber, kString, kArray, kObject };

class Value {
 public:
  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool v) : v_(v) {}
  Value(double v) : v_(v) {}
  Value(int v) : v_(static_cast<double>(v)) {}
  Value(long v) : v_(static_cast<double>(v)) {}
  Value(long long v) : v_(static_cast<double>(v)) {}
  Value(const char* v) : v_(std::string(v)) {}
  Value(std::string_view v) : v_(std::string(v)) {}
  Value(std::string v) : v_(std::move(v)) {}
  Value(Array v) : v_(std::make_shared<Array>(std::move(v))) {}
  Value(Object v) : v_(std::make_shared<Object>(std::move(v))) {}
  static Value Integer(std::int64_t v) {
    Value out;
    out.v_ = v;
    return out;
  }

  // Destruction takes nested containers apart with an explicit stack, so a
  // deep value cannot exhaust the call stack.
  ~Value();
  Value(const Value&) = default;
  Value& operator=(const Value& other);  // safe when `other` lives inside *this
  Value(Value&& other) noexcept : v_(std::move(other.v_)) { other.v_ = std::monostate{}; }
  Value& operator=(Value&& other) noexcept;

  Type type() const {
    static constexpr Type kTypes[] = {Type::kNull,  Type::kBool,  Type::kNumber, Type::kString,
                                      Type::kArray, Type::kObject, Type::kNumber};
    return kTypes[v_.index()];
  }
  bool IsNull() const { return type() == Type::kNull; }
  bool IsBool() const { return type() == Type::kBool; }
  bool IsNumber() const { return type() == Type::kNumber; }
  bool IsString() const { return type() == Type::kString; }
  bool IsArray() const { return type() == Type::kArray; }
  bool IsObject() const { return type() == Type::kObject; }
  bool IsInteger() const { return std::holds_alternative<std::int64_t>(v_); }

  // Typed reads: a value of another type reads as false, 0, "" or empty.
  bool AsBool() const;
  double AsNumber() const;      // an integer converted to double
  std::int64_t AsInteger() const;  // 0 unless IsInteger()
  const std::string& AsString() const;
  const Array& AsArray() const;
  const Object& AsObject() const;

  // Mutable access; turns the value into an empty array or object first
  // when it holds another type.
  Array& MutArray();
  Object& MutObject();

  // Member of an object (null when absent or when this is not an object).
  const Value& operator[](std::string_view key) const;
  const Value* Find(std::string_view key) const;

  bool operator==(const Value& other) const;

 private:
  void Dismantle();
  bool HoldsContainer() const { return v_.index() == 4 || v_.index() == 5; }

  // Containers are shared and copied on write, so copies are cheap.
  std::variant<std::monostate, bool, double, std::string, std::shared_ptr<Array>, std::shared_ptr<Object>,
               std::int64_t>
      v_;
};

// Typed member reads of an object.
std::string GetString(const Object& o, std::string_view key);
double GetNumber(const Object& o, std::string_view key);
bool GetBool(const Object& o, std::string_view key);
const Object* GetObject(const Object& o, std::string_view key);  // null unless an object
const Array* GetArray(const Object& o, std::string_view key);    // null unless an array
bool Has(const Object& o, std::string_view key);

// Decodes one JSON document (trailing white space allowed); invalid UTF-8 in
// strings is replaced by U+FFFD; nesting deeper than kMaxDepth is an error.
inline constexpr int kMaxDepth = 10000;
Result<Value> Parse(std::string_view text);

// One escape inside a JSON string literal. `pos` is at the backslash; on
// success it is past the escape (and past the low half of a surrogate pair),
// the decoded text appended to `out` (a lone surrogate as U+FFFD); on
// failure it is at the byte that ended the escape.
enum class EscapeStatus { kOk, kEndOfInput, kEndInHex, kBadHex, kBadEscape };
EscapeStatus DecodeStringEscape(std::string_view s, std::size_t& pos, std::string& out);

// Compact, keys in byte order, "<" ">" "&" written as \u003c \u003e \u0026
// (request bodies).
std::string WriteCompact(const Value& v);
// Two-space indentation with the same escapes (object output).
std::string WritePretty(const Value& v);

// Indented text for the dry-run plan: like WritePretty, but "<" ">" "&" are
// left as they are.
std::string WritePrettyUnescaped(const Value& v);
// All writers: U+2028 and U+2029 are escaped, invalid UTF-8 becomes \ufffd,
// NaN and the infinities (which JSON cannot hold) are written as null, and
// deep values are written without recursion.

// Integers are written in decimal. The number form of all writers: the shortest text that reads back to the
// same double, plain notation for 1e-6 <= |v| < 1e21, otherwise exponent
// notation without a leading zero in the exponent (1e+21, 1e-7).
std::string NumberText(double v);
void AppendNumber(std::string& out, double v);

// A streaming writer behind the forms above; it also writes records whose
// fields keep a declared order (Key then a value, in the caller's order).
// Indentation is two blanks per level, empty containers are {} and [].
class Writer {
 public:
  struct Options {
    bool indent = false;
    bool escapeHTML = true;  // "<" ">" "&" as \u003c \u003e \u0026
  };
  Writer(std::string& out, Options options) : out_(out), opt_(options) {}

  void BeginObject();
  void EndObject();
  void BeginArray();
  void EndArray();
  void Key(std::string_view key);
  void String(std::string_view s);
  void Number(double v);
  void Integer(std::int64_t v);
  void Bool(bool b);
  void Null();
  void Write(const Value& v);  // a whole value, nested containers included

  // False once a number that JSON cannot hold (NaN, infinity) was written.
  bool Ok() const { return ok_; }

 private:
  void BeforeValue();
  void Newline(std::size_t level);

  struct Level {
    bool object;
    std::size_t count;
  };
  std::string& out_;
  Options opt_;
  std::vector<Level> levels_;
  bool afterKey_ = false;
  bool ok_ = true;
};

// A JSON string literal of `s` with the writers' escapes.
void AppendQuoted(std::string& out, std::string_view s, bool escapeHTML);

// The default text form of a value: a string unchanged, true/false, an
// integer in decimal, the shortest double (1e+06), "<nil>" for null, "[a b]"
// and "map[k:v]".
std::string DefaultText(const Value& v);

// Decodes a response text whose top level must be an object. The literal
// null gives a null value: it reads like an empty object through AsObject()
// and the typed reads, while IsNull() tells it apart from {}.
Result<Value> unwrapJSON(std::string_view text);

// The payload of a decoded response: its "response" member when that is an
// object, otherwise the decoded value itself.
const Value& payloadOf(const Value& decoded);

}  // namespace base::json
