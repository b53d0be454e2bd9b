#include "base/json.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <new>
#include <stdexcept>
#include <utility>

#include "base/fmt.h"
#include "base/json_walk.h"

namespace base::json {

struct Value::StringBlock {
  std::size_t size;
  char data[1];
};
struct Value::ArrayBlock {
  std::atomic<long> refs;
  Array items;
};
struct Value::ObjectBlock {
  std::atomic<long> refs;
  Object members;
};

namespace {

const Array& EmptyArray() {
  static const Array a;
  return a;
}
const Object& EmptyObject() {
  static const Object o;
  return o;
}
const Value& NullValue() {
  static const Value v;
  return v;
}

// Byte order of names; most differ in their first byte, which saves a call.
bool NameLess(std::string_view a, std::string_view b) {
  if (!a.empty() && !b.empty() && a[0] != b[0])
    return static_cast<unsigned char>(a[0]) < static_cast<unsigned char>(b[0]);
  return a < b;
}

bool KeyLess(const Object::value_type& m, std::string_view key) { return NameLess(m.first.view(), key); }

}  // namespace

// ---- Key ------------------------------------------------------------------

Key::Key(std::string_view s) {
  if (s.size() <= static_cast<std::size_t>(kSmall)) {
    std::memcpy(small_, s.data(), s.size());
    small_[kSmall] = static_cast<char>(s.size());
    return;
  }
  char* d = new char[s.size()];
  std::memcpy(d, s.data(), s.size());
  large_ = {d, static_cast<std::uint32_t>(s.size())};
  small_[kSmall] = kLarge;
}

Key::Key(Key&& other) noexcept {
  std::memcpy(small_, other.small_, sizeof small_);
  other.small_[kSmall] = 0;
}

Key& Key::operator=(const Key& other) {
  if (this != &other) *this = Key(other);
  return *this;
}

Key& Key::operator=(Key&& other) noexcept {
  if (this != &other) {
    if (IsLarge()) delete[] large_.data;
    std::memcpy(small_, other.small_, sizeof small_);
    other.small_[kSmall] = 0;
  }
  return *this;
}

Key::~Key() {
  if (IsLarge()) delete[] large_.data;
}

// ---- Object ---------------------------------------------------------------

Object::Object(std::initializer_list<value_type> members) {
  m_.reserve(members.size());
  for (const value_type& m : members) insert(m);
}

Object Object::FromMembers(value_type* first, value_type* last) {
  Object o;
  auto less = [](const value_type& a, const value_type& b) { return NameLess(a.first.view(), b.first.view()); };
  if (last - first <= 16) {
    // Insertion sort, stable and without a buffer, for the usual record.
    for (value_type* i = first + 1; i < last; ++i) {
      if (!less(*i, i[-1])) continue;
      value_type m = std::move(*i);
      value_type* j = i;
      for (; j > first && less(m, j[-1]); --j) *j = std::move(j[-1]);
      *j = std::move(m);
    }
  } else if (!std::is_sorted(first, last, less)) {
    std::stable_sort(first, last, less);
  }
  o.m_.reserve(static_cast<std::size_t>(last - first));
  for (value_type* m = first; m != last; ++m) {
    // Of equal names, which sit side by side in input order now, the last counts.
    if (m + 1 != last && m[1].first.view() == m->first.view()) continue;
    o.m_.push_back(std::move(*m));
  }
  return o;
}

Object::iterator Object::lower_bound(std::string_view key) { return std::lower_bound(begin(), end(), key, KeyLess); }

Object::const_iterator Object::lower_bound(std::string_view key) const {
  return std::lower_bound(begin(), end(), key, KeyLess);
}

Object::iterator Object::find(std::string_view key) {
  return const_cast<iterator>(static_cast<const Object*>(this)->find(key));
}

Object::const_iterator Object::find(std::string_view key) const {
  if (m_.size() <= 16) {
    // A few members: a scan that compares lengths first beats the search.
    for (const value_type& m : m_) {
      std::string_view k = m.first.view();
      if (k.size() == key.size() && (k.empty() || (k[0] == key[0] && std::memcmp(k.data(), key.data(), k.size()) == 0)))
        return &m;
    }
    return end();
  }
  const_iterator it = lower_bound(key);
  return it != end() && it->first.view() == key ? it : end();
}

Value& Object::operator[](std::string_view key) { return try_emplace(key, Value()).first->second; }

Value& Object::at(std::string_view key) {
  iterator it = find(key);
  if (it == end()) throw std::out_of_range("json::Object::at");
  return it->second;
}

const Value& Object::at(std::string_view key) const {
  const_iterator it = find(key);
  if (it == end()) throw std::out_of_range("json::Object::at");
  return it->second;
}

std::pair<Object::iterator, bool> Object::insert(value_type member) {
  iterator it = lower_bound(member.first.view());
  if (it != end() && it->first.view() == member.first.view()) return {it, false};
  auto pos = m_.insert(m_.begin() + (it - begin()), std::move(member));
  return {&*pos, true};
}

std::pair<Object::iterator, bool> Object::emplace(std::string_view key, Value v) { return try_emplace(key, std::move(v)); }

std::pair<Object::iterator, bool> Object::try_emplace(std::string_view key, Value v) {
  iterator it = lower_bound(key);
  if (it != end() && it->first.view() == key) return {it, false};
  auto pos = m_.insert(m_.begin() + (it - begin()), value_type(Key(key), std::move(v)));
  return {&*pos, true};
}

std::pair<Object::iterator, bool> Object::insert_or_assign(std::string_view key, Value v) {
  auto [it, added] = try_emplace(key, Value());
  it->second = std::move(v);
  return {it, added};
}

std::size_t Object::erase(std::string_view key) {
  const_iterator it = find(key);
  if (it == end()) return 0;
  erase(it);
  return 1;
}

Object::iterator Object::erase(const_iterator it) {
  const std::size_t i = static_cast<std::size_t>(it - begin());
  m_.erase(m_.begin() + static_cast<std::ptrdiff_t>(i));
  return begin() + i;
}

bool Object::operator==(const Object& other) const { return Value(*this) == Value(other); }

// ---- Value ----------------------------------------------------------------

Value::Value(std::string_view v) {
  if (v.size() <= static_cast<std::size_t>(kSmallLenByte)) {
    std::memcpy(raw_, v.data(), v.size());
    raw_[kSmallLenByte] = static_cast<char>(v.size());
    SetTag(Tag::kSmallString);
    return;
  }
  void* mem = ::operator new(offsetof(StringBlock, data) + v.size() + 1);
  auto* b = static_cast<StringBlock*>(mem);
  b->size = v.size();
  std::memcpy(b->data, v.data(), v.size());
  b->data[v.size()] = '\0';
  str_ = b;
  SetTag(Tag::kString);
}

Value::Value(Array v) {
  arr_ = new ArrayBlock{{1}, std::move(v)};
  SetTag(Tag::kArray);
}

Value::Value(Object v) {
  obj_ = new ObjectBlock{{1}, std::move(v)};
  SetTag(Tag::kObject);
}

Value::Value(const Value& other) noexcept {
  std::memcpy(raw_, other.raw_, sizeof raw_);
  switch (tag()) {
    case Tag::kString:
      SetTag(Tag::kNull);
      new (this) Value(other.AsString());
      break;
    case Tag::kArray: arr_->refs.fetch_add(1, std::memory_order_relaxed); break;
    case Tag::kObject: obj_->refs.fetch_add(1, std::memory_order_relaxed); break;
    default: break;
  }
}

Value::~Value() { Release(); }

void Value::Release() noexcept {
  switch (tag()) {
    case Tag::kString: ::operator delete(str_); break;
    case Tag::kArray:
    case Tag::kObject: {
      // Shallow values are freed the plain recursive way, which is faster;
      // past a bounded depth the rest of the tree is taken apart iteratively.
      static thread_local int depth = 0;
      if (depth < 64) {
        ++depth;
        if (tag() == Tag::kArray) {
          if (arr_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete arr_;
        } else if (obj_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
          delete obj_;
        }
        --depth;
      } else {
        Dismantle();
      }
      break;
    }
    default: break;
  }
  SetTag(Tag::kNull);
}

Value& Value::operator=(const Value& other) {
  if (this != &other) {
    Value copy(other);
    *this = std::move(copy);
  }
  return *this;
}

Value& Value::operator=(Value&& other) noexcept {
  if (this == &other) return *this;
  if (tag() < Tag::kString) {
    std::memcpy(raw_, other.raw_, sizeof raw_);
    other.SetTag(Tag::kNull);
    return *this;
  }
  // Keep the old contents alive until the assignment is done (`other` may
  // live inside them), then let them go.
  Value old;
  std::memcpy(old.raw_, raw_, sizeof raw_);
  std::memcpy(raw_, other.raw_, sizeof raw_);
  other.SetTag(Tag::kNull);
  return *this;
}

// Moves the children of every container that this value owns alone onto a
// work list, so that no destructor runs more than one level deep.
void Value::Dismantle() noexcept {
  std::vector<Value> pending;
  auto takeChildren = [&pending](Value& v) {
    if (v.tag() == Tag::kArray) {
      if (v.arr_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        for (Value& c : v.arr_->items)
          if (c.HoldsContainer()) pending.push_back(std::move(c));
        delete v.arr_;
      }
    } else if (v.tag() == Tag::kObject) {
      if (v.obj_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        for (auto& [k, c] : v.obj_->members)
          if (c.HoldsContainer()) pending.push_back(std::move(c));
        delete v.obj_;
      }
    } else {
      v.Release();
    }
    v.SetTag(Tag::kNull);
  };
  takeChildren(*this);
  while (!pending.empty()) {
    Value v = std::move(pending.back());
    pending.pop_back();
    takeChildren(v);
  }
}

Type Value::type() const {
  switch (tag()) {
    case Tag::kNull: return Type::kNull;
    case Tag::kBool: return Type::kBool;
    case Tag::kNumber:
    case Tag::kInteger: return Type::kNumber;
    case Tag::kSmallString:
    case Tag::kString: return Type::kString;
    case Tag::kArray: return Type::kArray;
    case Tag::kObject: return Type::kObject;
  }
  return Type::kNull;
}

Text Value::AsString() const {
  if (tag() == Tag::kSmallString) return std::string_view(raw_, static_cast<unsigned char>(raw_[kSmallLenByte]));
  if (tag() == Tag::kString) return std::string_view(str_->data, str_->size);
  return {};
}

const Array& Value::AsArray() const { return IsArray() ? arr_->items : EmptyArray(); }

const Object& Value::AsObject() const { return IsObject() ? obj_->members : EmptyObject(); }

Array& Value::MutArray() {
  if (!IsArray()) {
    *this = Value(Array{});
  } else if (arr_->refs.load(std::memory_order_acquire) > 1) {
    *this = Value(Array(arr_->items));
  }
  return arr_->items;
}

Object& Value::MutObject() {
  if (!IsObject()) {
    *this = Value(Object{});
  } else if (obj_->refs.load(std::memory_order_acquire) > 1) {
    *this = Value(Object(obj_->members));
  }
  return obj_->members;
}

const Value& Value::operator[](std::string_view key) const {
  const Value* v = Find(key);
  return v ? *v : NullValue();
}

const Value* Value::Find(std::string_view key) const {
  if (!IsObject()) return nullptr;
  const Object& o = obj_->members;
  auto it = o.find(key);
  return it == o.end() ? nullptr : &it->second;
}

bool Value::operator==(const Value& other) const {
  std::vector<std::pair<const Value*, const Value*>> work{{this, &other}};
  while (!work.empty()) {
    auto [a, b] = work.back();
    work.pop_back();
    if (a->type() != b->type()) return false;
    switch (a->type()) {
      case Type::kNull: break;
      case Type::kBool:
        if (a->AsBool() != b->AsBool()) return false;
        break;
      case Type::kNumber:
        if (a->IsInteger() && b->IsInteger() ? a->AsInteger() != b->AsInteger() : a->AsNumber() != b->AsNumber())
          return false;
        break;
      case Type::kString:
        if (a->AsString() != b->AsString()) return false;
        break;
      case Type::kArray: {
        const Array& x = a->AsArray();
        const Array& y = b->AsArray();
        if (&x == &y) break;
        if (x.size() != y.size()) return false;
        for (std::size_t i = 0; i < x.size(); ++i) work.emplace_back(&x[i], &y[i]);
        break;
      }
      case Type::kObject: {
        const Object& x = a->AsObject();
        const Object& y = b->AsObject();
        if (&x == &y) break;
        if (x.size() != y.size()) return false;
        for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j) {
          if (i->first.view() != j->first.view()) return false;
          work.emplace_back(&i->second, &j->second);
        }
        break;
      }
    }
  }
  return true;
}

std::string GetString(const Object& o, std::string_view key) {
  auto it = o.find(key);
  return it == o.end() ? std::string() : std::string(it->second.AsString());
}

double GetNumber(const Object& o, std::string_view key) {
  auto it = o.find(key);
  return it == o.end() ? 0 : it->second.AsNumber();
}

bool GetBool(const Object& o, std::string_view key) {
  auto it = o.find(key);
  return it != o.end() && it->second.AsBool();
}

const Object* GetObject(const Object& o, std::string_view key) {
  auto it = o.find(key);
  return it != o.end() && it->second.IsObject() ? &it->second.AsObject() : nullptr;
}

const Array* GetArray(const Object& o, std::string_view key) {
  auto it = o.find(key);
  return it != o.end() && it->second.IsArray() ? &it->second.AsArray() : nullptr;
}

bool Has(const Object& o, std::string_view key) { return o.find(key) != o.end(); }

std::string DefaultText(const Value& root) {
  struct TextForm {
    std::string out;
    void Leaf(const Value& v) {
      switch (v.type()) {
        case Type::kBool: out += v.AsBool() ? "true" : "false"; break;
        case Type::kNumber:
          out += v.IsInteger() ? std::to_string(v.AsInteger()) : FormatFloatShortest(v.AsNumber());
          break;
        case Type::kString: out += v.AsString(); break;
        default: out += "<nil>";
      }
    }
    void BeginArray() { out += '['; }
    void EndArray() { out += ']'; }
    void BeginObject() { out += "map["; }
    void EndObject() { out += ']'; }
    void Element(std::size_t i) {
      if (i > 0) out += ' ';
    }
    void Member(std::size_t i, std::string_view key) {
      if (i > 0) out += ' ';
      out += key;
      out += ':';
    }
  } form;
  Walk(root, form);
  return std::move(form.out);
}

}  // namespace base::json
