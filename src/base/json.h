// JSON values as the server sends them: numbers are doubles, object keys are
// kept in byte order, and typed reads never fail on a member of the wrong type.
// A number may also be held as a 64-bit integer (Value::Integer), as values
// taken from a form script are; it is a number like any other, and only its
// text forms differ from those of the same double (1000000, not 1e+06).
// The layout is flat: a value is 16 bytes, an object's members lie side by
// side in one block, so a large response costs a few allocations per record.
#pragma once

#include <atomic>
#include <compare>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace base::json {

class Value;
using Array = std::vector<Value>;

// A string read from a value: a view of the value's own bytes (valid while
// the value lives unchanged), which converts to std::string where one is
// needed.
class Text : public std::string_view {
 public:
  constexpr Text() = default;
  constexpr Text(std::string_view s) : std::string_view(s) {}
  operator std::string() const { return std::string(data(), size()); }
};

// An object member's name: up to 15 bytes are kept in place, longer names
// on the heap.
class Key {
 public:
  Key() noexcept { small_[kSmall] = 0; }
  Key(std::string_view s) {
    if (s.size() > static_cast<std::size_t>(kSmall)) {
      SetLarge(s);
      return;
    }
    std::memcpy(small_, s.data(), s.size());
    small_[kSmall] = static_cast<char>(s.size());
  }
  Key(const char* s) : Key(std::string_view(s)) {}
  Key(const std::string& s) : Key(std::string_view(s)) {}
  Key(const Key& other) : Key(other.view()) {}
  Key(Key&& other) noexcept;
  Key& operator=(const Key& other);
  Key& operator=(Key&& other) noexcept;
  ~Key();

  std::string_view view() const {
    return IsLarge() ? std::string_view(large_.data, large_.size)
                     : std::string_view(small_, static_cast<unsigned char>(small_[kSmall]));
  }
  operator std::string_view() const { return view(); }
  operator std::string() const { return std::string(view()); }
  const char* data() const { return view().data(); }
  std::size_t size() const { return view().size(); }
  bool empty() const { return size() == 0; }

  friend bool operator==(const Key& a, std::string_view b) { return a.view() == b; }
  friend std::strong_ordering operator<=>(const Key& a, std::string_view b) { return a.view() <=> b; }

 private:
  static constexpr int kSmall = 15;
  static constexpr char kLarge = static_cast<char>(0xFF);
  bool IsLarge() const { return small_[kSmall] == kLarge; }
  void SetLarge(std::string_view s);
  struct Large {
    char* data;
    std::uint32_t size;
  };
  union {
    char small_[16];
    Large large_;
  };
};

enum class Type { kNull, kBool, kNumber, kString, kArray, kObject };

// An object: members in byte order of their names, side by side in one
// block with its size and count of holders, so a record costs a single
// allocation. Copies share the block and the first change copies it. Like
// std::map, but inserting or erasing a member moves the others, so it
// invalidates iterators and references; so does the first change after a
// copy, and so may the non-const begin(), end() and find() of a shared block.
class Object {
 public:
  using key_type = Key;
  using mapped_type = Value;
  using value_type = std::pair<Key, Value>;
  using iterator = value_type*;
  using const_iterator = const value_type*;
  using size_type = std::size_t;

  Object() noexcept = default;
  // Of repeated names the first counts, as with std::map.
  Object(std::initializer_list<value_type> members);
  Object(const Object& other) noexcept;
  Object(Object&& other) noexcept : b_(other.b_) { other.b_ = nullptr; }
  Object& operator=(const Object& other);
  Object& operator=(Object&& other) noexcept;
  ~Object();
  // Of repeated names the last counts (the decoder's rule); the members in
  // [first, last) are sorted and moved from.
  static Object FromMembers(value_type* first, value_type* last);

  iterator begin();
  iterator end();
  const_iterator begin() const;
  const_iterator end() const;
  const_iterator cbegin() const { return begin(); }
  const_iterator cend() const { return end(); }
  std::size_t size() const;
  bool empty() const { return size() == 0; }
  void clear();
  void reserve(std::size_t n);

  iterator find(std::string_view key);
  const_iterator find(std::string_view key) const;
  iterator lower_bound(std::string_view key);
  const_iterator lower_bound(std::string_view key) const;
  bool contains(std::string_view key) const { return find(key) != end(); }
  std::size_t count(std::string_view key) const { return contains(key) ? 1 : 0; }

  Value& operator[](std::string_view key);  // a null member is added when absent
  Value& at(std::string_view key);          // throws std::out_of_range when absent
  const Value& at(std::string_view key) const;

  std::pair<iterator, bool> insert(value_type member);  // keeps a present member
  std::pair<iterator, bool> emplace(std::string_view key, Value v);
  std::pair<iterator, bool> try_emplace(std::string_view key, Value v);
  std::pair<iterator, bool> insert_or_assign(std::string_view key, Value v);
  std::size_t erase(std::string_view key);
  iterator erase(const_iterator it);

  bool operator==(const Object& other) const;

 private:
  friend class Value;
  struct Block;
  static value_type* Items(Block* b);
  static const value_type* Items(const Block* b);
  static Block* NewBlock(std::size_t capacity);
  bool Shared() const;
  void Unshare();                    // a block of this object's own
  void Grow(std::size_t capacity);  // room for `capacity` members, unshared
  void Rehome(std::size_t capacity);
  iterator InsertAt(std::size_t index, value_type member);
  void Drop() noexcept;  // lets go of the block; empty afterwards

  Block* b_ = nullptr;
};

// The members follow this header in the same allocation.
struct Object::Block {
  std::atomic<long> holders;
  std::uint32_t size;
  std::uint32_t capacity;
};

// 16 bytes: numbers (doubles or integers), booleans and strings of up to 14
// bytes in place; longer strings, arrays and objects in blocks of their own. Arrays and
// objects are shared between copies and copied on write.
class Value {
 public:
  Value() noexcept { SetTag(Tag::kNull); }
  Value(std::nullptr_t) noexcept : Value() {}
  Value(bool v) noexcept {
    b_ = v;
    SetTag(Tag::kBool);
  }
  Value(double v) noexcept {
    num_ = v;
    SetTag(Tag::kNumber);
  }
  Value(int v) noexcept : Value(static_cast<double>(v)) {}
  Value(long v) noexcept : Value(static_cast<double>(v)) {}
  Value(long long v) noexcept : Value(static_cast<double>(v)) {}
  Value(const char* v) : Value(std::string_view(v)) {}
  Value(const std::string& v) : Value(std::string_view(v)) {}
  Value(std::string_view v);
  Value(Array v);
  Value(Object v);
  static Value Integer(std::int64_t v) noexcept {
    Value out;
    out.int_ = v;
    out.SetTag(Tag::kInteger);
    return out;
  }

  // Destruction takes nested containers apart with an explicit stack, so a
  // deep value cannot exhaust the call stack.
  ~Value() {
    if (HoldsBlock()) Release();
  }
  Value(const Value& other) noexcept;
  Value& operator=(const Value& other);  // safe when `other` lives inside *this
  Value(Value&& other) noexcept {
    std::memcpy(raw_, other.raw_, sizeof raw_);
    other.SetTag(Tag::kNull);
  }
  Value& operator=(Value&& other) noexcept {
    if (this == &other) return *this;
    if (HoldsBlock()) return ReplaceHeld(std::move(other));
    std::memcpy(raw_, other.raw_, sizeof raw_);
    other.SetTag(Tag::kNull);
    return *this;
  }

  Type type() const;
  bool IsNull() const { return tag() == Tag::kNull; }
  bool IsBool() const { return tag() == Tag::kBool; }
  bool IsNumber() const { return tag() == Tag::kNumber || tag() == Tag::kInteger; }
  bool IsString() const { return tag() == Tag::kSmallString || tag() == Tag::kString; }
  bool IsArray() const { return tag() == Tag::kArray; }
  bool IsObject() const { return tag() == Tag::kObject; }
  bool IsInteger() const { return tag() == Tag::kInteger; }

  // Typed reads: a value of another type reads as false, 0, "" or empty.
  bool AsBool() const { return IsBool() && b_; }
  double AsNumber() const {  // an integer converted to double
    return tag() == Tag::kNumber ? num_ : tag() == Tag::kInteger ? static_cast<double>(int_) : 0;
  }
  std::int64_t AsInteger() const { return IsInteger() ? int_ : 0; }  // 0 unless IsInteger()
  Text AsString() const;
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
  enum class Tag : unsigned char { kNull, kBool, kNumber, kSmallString, kString, kArray, kObject, kInteger };
  static constexpr int kTagByte = 15;
  static constexpr int kSmallLenByte = 14;
  struct StringBlock;
  struct ArrayBlock;

  Tag tag() const { return static_cast<Tag>(raw_[kTagByte]); }
  void SetTag(Tag t) { raw_[kTagByte] = static_cast<char>(t); }
  bool HoldsContainer() const { return tag() == Tag::kArray || tag() == Tag::kObject; }
  bool HoldsBlock() const { return tag() >= Tag::kString && tag() <= Tag::kObject; }
  Value& ReplaceHeld(Value&& other) noexcept;  // move-assignment over a value that holds a block
  void Release() noexcept;   // drops what this value holds; leaves it null
  void Dismantle() noexcept;

  union {
    double num_;
    std::int64_t int_;
    bool b_;
    StringBlock* str_;
    ArrayBlock* arr_;
    Object obj_;  // the handle of an object's block (tag kObject)
    char raw_[16];
  };
};

inline Object::value_type* Object::Items(Block* b) { return reinterpret_cast<value_type*>(b + 1); }
inline const Object::value_type* Object::Items(const Block* b) { return reinterpret_cast<const value_type*>(b + 1); }
inline Object::const_iterator Object::begin() const { return b_ ? Items(b_) : nullptr; }
inline Object::const_iterator Object::end() const { return b_ ? Items(b_) + b_->size : nullptr; }
inline std::size_t Object::size() const { return b_ ? b_->size : 0; }

// Typed member reads of an object.
std::string GetString(const Object& o, std::string_view key);
double GetNumber(const Object& o, std::string_view key);
bool GetBool(const Object& o, std::string_view key);
const Object* GetObject(const Object& o, std::string_view key);  // null unless an object
const Array* GetArray(const Object& o, std::string_view key);    // null unless an array
bool Has(const Object& o, std::string_view key);

// A member of a top-level object as written, for rewriting a file of
// someone else's with its other members untouched.
struct MemberText {
  std::string name;          // decoded
  std::string_view rawName;  // as written, quotes included
  std::string_view value;    // the value's text, without the white space around it
};

// Decodes one JSON document (trailing white space allowed); invalid UTF-8 in
// strings is replaced by U+FFFD; nesting deeper than kMaxDepth is an error.
inline constexpr int kMaxDepth = 10000;
// Takes over the items of chosen arrays as the decoder reads them, so that a
// long list is never held whole: each item is handed over once complete,
// and the array is left empty in the decoded document. Only arrays reached
// from a top-level object through object members alone are offered, at most
// maxPathDepth members deep.
class ItemSink {
 public:
  virtual ~ItemSink() = default;
  // An array starts (an empty one too) at `path`, the member names from the
  // top level down. A tag of 0 or more takes its items over; -1 leaves the
  // array in the document. An array whose items the caller took may still
  // be replaced by a later member of the same name: the decoded document
  // tells which one stands.
  virtual int ArrayBegins(const std::vector<std::string_view>& path) = 0;
  virtual void Item(int tag, Value&& item) = 0;
  std::size_t maxPathDepth = 1;
};

struct ParseOptions {
  int maxDepth = kMaxDepth;  // 0: no limit (the decoder needs no call stack for depth)
  // When set: the members of a top-level object in the order written,
  // repeated names included, as views into the text (left empty for any
  // other document and on failure). Each member is read a second time for
  // them: meant for small documents such as a configuration file.
  std::vector<MemberText>* memberTexts = nullptr;
  // False: a number beyond the range of a double decodes as 0 instead of
  // failing the document (for callers that keep numbers by their text).
  bool rejectOutOfRange = true;
  // When set: only the value at the start of the text is read (white space
  // before it allowed) and where it ends is stored here; what follows is
  // not looked at.
  std::size_t* valueEnd = nullptr;
  ItemSink* itemSink = nullptr;
};
Result<Value> Parse(std::string_view text, const ParseOptions& options = {});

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
  // A key already written as a string literal with this writer's escapes
  // (AppendQuoted), for a key written many times.
  void QuotedKey(std::string_view quoted);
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
Result<Value> unwrapJSON(std::string_view text, const ParseOptions& options = {});

// The payload of a decoded response: its "response" member when that is an
// object, otherwise the decoded value itself.
const Value& payloadOf(const Value& decoded);

}  // namespace base::json
