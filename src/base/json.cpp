/*
 * Stores JSON values as tagged cells that keep scalars and short strings inline and put the rest
 * in heap blocks. Arrays and objects share their blocks by reference count and are copied only
 * before a change, while long strings are copied along with their value. An Object keeps its
 * members sorted by name and free of duplicates, which lookup, insertion and comparison rely on.
 * Release and comparison use work lists for deep trees, so nesting can't exhaust the stack.
 */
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

// Header and characters share one allocation: data is declared with one byte but runs on for size
// bytes and a final NUL.
struct Value::StringBlock {
  std::size_t size;
  char data[1];
};
// refs counts the values that share the items; the one that lets go last deletes the block.
struct Value::ArrayBlock {
  std::atomic<long> refs;
  Array items;
};

namespace {

// These shared empties let the accessors return a reference even when the value is of another
// type.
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
  // Compared as unsigned, like string_view does, so bytes above 0x7F sort the same on both paths.
  if (!a.empty() && !b.empty() && a[0] != b[0])
    return static_cast<unsigned char>(a[0]) < static_cast<unsigned char>(b[0]);
  return a < b;
}

bool KeyLess(const Object::value_type& m, std::string_view key) { return NameLess(m.first.view(), key); }

}  // namespace

// ---- Key ------------------------------------------------------------------

void Key::SetLarge(std::string_view s) {
  // Copied without a final NUL, so the text is usable only together with its length.
  char* d = new char[s.size()];
  std::memcpy(d, s.data(), s.size());
  large_ = {d, static_cast<std::uint32_t>(s.size())};
  small_[kSmall] = kLarge;
}

Key::Key(Key&& other) noexcept {
  // The bytes of small_ carry the pointer of a large key too. Resetting the other key's marker
  // then keeps it from freeing the buffer that now belongs here.
  std::memcpy(small_, other.small_, sizeof small_);
  other.small_[kSmall] = 0;
}

Key& Key::operator=(const Key& other) {
  // The copy is made before anything is freed, so if its allocation throws, this key is unchanged.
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

static_assert(sizeof(Object::value_type) == 32 && alignof(Object::value_type) <= 16);

// Header and members share one allocation. The block starts with one holder and size 0; members
// are constructed in place later, and size must count exactly those that are, since Drop destroys
// that many.
Object::Block* Object::NewBlock(std::size_t capacity) {
  static_assert(sizeof(Block) % alignof(value_type) == 0);
  void* mem = ::operator new(sizeof(Block) + capacity * sizeof(value_type));
  return new (mem) Block{{1}, 0, static_cast<std::uint32_t>(capacity)};
}

// The acquire load pairs with the release in Drop: whoever sees a count of 1 also sees the former
// holders' work on the block finished.
bool Object::Shared() const { return b_ && b_->holders.load(std::memory_order_acquire) > 1; }

void Object::Drop() noexcept {
  Block* b = b_;
  b_ = nullptr;
  // Only the holder that takes the count from 1 to 0 goes on to destroy the members and free the
  // block.
  if (!b || b->holders.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  value_type* items = Items(b);
  for (std::uint32_t i = 0; i < b->size; ++i) items[i].~value_type();
  b->~Block();
  ::operator delete(b);
}

Object::Object(std::initializer_list<value_type> members) {
  reserve(members.size());
  // insert keeps the first of equal names, whereas FromMembers keeps the last.
  for (const value_type& m : members) insert(m);
}

Object::Object(const Object& other) noexcept : b_(other.b_) {
  // Relaxed order is enough, since `other` holds the block and keeps it alive meanwhile.
  if (b_) b_->holders.fetch_add(1, std::memory_order_relaxed);
}

Object& Object::operator=(const Object& other) {
  Object copy(other);
  return *this = std::move(copy);
}

Object& Object::operator=(Object&& other) noexcept {
  if (this != &other) {
    // The old block goes last: `other` may live inside it.
    Object old(std::move(*this));
    b_ = other.b_;
    other.b_ = nullptr;
  }
  return *this;
}

Object::~Object() { Drop(); }

// Into a new block of its own with room for `capacity` members: the members
// are copied from a shared block and moved out of an own one.
void Object::Rehome(std::size_t capacity) {
  const std::uint32_t n = b_ ? b_->size : 0;
  // Never smaller than the present members, whatever the caller asks for.
  Block* fresh = NewBlock(capacity < n ? n : capacity);
  if (b_) {
    value_type* from = Items(b_);
    value_type* to = Items(fresh);
    const bool shared = Shared();
    for (std::uint32_t i = 0; i < n; ++i) {
      if (shared) {
        new (to + i) value_type(from[i]);
      } else {
        new (to + i) value_type(std::move(from[i]));
        from[i].~value_type();
      }
      ++fresh->size;
    }
    // The members were moved out and destroyed one by one above; size 0 keeps Drop from destroying
    // them again.
    if (!shared) b_->size = 0;
    Drop();
  }
  b_ = fresh;
}

void Object::Unshare() {
  if (Shared()) Rehome(b_->size);
}

void Object::Grow(std::size_t capacity) {
  // A shared block is replaced even when it has room, because callers go on to write into it.
  if (b_ && !Shared() && b_->capacity >= capacity) return;
  Rehome(capacity);
}

void Object::reserve(std::size_t n) {
  // reserve(0) on an object without a block leaves it without one.
  if (n > 0 || b_) Grow(n);
}

void Object::clear() { Drop(); }

Object::iterator Object::begin() {
  // A mutable iterator allows writes, so the object first gets a block to itself. This can move
  // the members, which is why the methods below carry positions across this call, not iterators.
  Unshare();
  return b_ ? Items(b_) : nullptr;
}

Object::iterator Object::end() {
  Unshare();
  return b_ ? Items(b_) + b_->size : nullptr;
}

Object::iterator Object::InsertAt(std::size_t index, value_type member) {
  const std::size_t n = size();
  // Room grows from 4 to 8 to 16 as the block fills. `member` was taken by value, so it isn't
  // affected when the old block goes away.
  if (!b_ || Shared() || b_->capacity == n) Grow(n < 4 ? 4 : n * 2);
  value_type* items = Items(b_);
  if (index == n) {
    new (items + n) value_type(std::move(member));
  } else {
    // The slot past the end is raw memory and needs a constructor; the others are shifted by
    // assignment, from the back. Putting b at index 1 of a, c, d moves d to slot 3, then c to slot
    // 2, then stores b.
    new (items + n) value_type(std::move(items[n - 1]));
    for (std::size_t i = n - 1; i > index; --i) items[i] = std::move(items[i - 1]);
    items[index] = std::move(member);
  }
  ++b_->size;
  return items + index;
}

// Takes members in any order and moves the kept ones out of the caller's range into a single
// block.
Object Object::FromMembers(value_type* first, value_type* last) {
  auto less = [](const value_type& a, const value_type& b) { return NameLess(a.first.view(), b.first.view()); };
  const std::size_t n = static_cast<std::size_t>(last - first);
  Object o;
  if (n == 0) return o;
  // The order by name, stable, as positions: the members move only once.
  constexpr std::size_t kSmallRecord = 32;
  // Positions up to 31 fit a byte, so small records are ordered on the stack without a heap
  // allocation.
  std::uint8_t smallOrder[kSmallRecord];
  std::vector<std::uint32_t> largeOrder;
  auto place = [&](auto* order) {
    std::size_t distinct = 0;
    // Counting the distinct names first gives a block of exactly the right size. Names b, a, b are
    // ordered as positions 1, 0, 2; two are distinct, and positions 1 and 2 are kept.
    for (std::size_t i = 0; i < n; ++i)
      if (i + 1 == n || first[order[i + 1]].first.view() != first[order[i]].first.view()) ++distinct;
    o.b_ = NewBlock(distinct);
    value_type* to = Items(o.b_);
    for (std::size_t i = 0; i < n; ++i) {
      // Of equal names, which sit side by side in input order now, the last counts.
      if (i + 1 != n && first[order[i + 1]].first.view() == first[order[i]].first.view()) continue;
      new (to + o.b_->size) value_type(std::move(first[order[i]]));
      ++o.b_->size;
    }
  };
  if (n <= kSmallRecord) {
    for (std::size_t i = 0; i < n; ++i) {
      std::size_t j = i;
      // Moves only past strictly greater names, so equal ones stay in input order, as the choice
      // of the last one requires.
      for (; j > 0 && less(first[i], first[smallOrder[j - 1]]); --j) smallOrder[j] = smallOrder[j - 1];
      smallOrder[j] = static_cast<std::uint8_t>(i);
    }
    place(smallOrder);
  } else {
    largeOrder.resize(n);
    for (std::size_t i = 0; i < n; ++i) largeOrder[i] = static_cast<std::uint32_t>(i);
    std::stable_sort(largeOrder.begin(), largeOrder.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return less(first[a], first[b]); });
    place(largeOrder.data());
  }
  return o;
}

Object::iterator Object::lower_bound(std::string_view key) {
  // The search runs on the const view, and only its position is kept, because begin() may switch
  // to a new block.
  const std::size_t i = static_cast<std::size_t>(static_cast<const Object*>(this)->lower_bound(key) - cbegin());
  return begin() + i;
}

Object::const_iterator Object::lower_bound(std::string_view key) const {
  return std::lower_bound(begin(), end(), key, KeyLess);
}

Object::iterator Object::find(std::string_view key) {
  const_iterator it = static_cast<const Object*>(this)->find(key);
  // Even a miss calls end(), which copies a shared block; looking up through a const Object avoids
  // that.
  if (it == cend()) return end();
  const std::size_t i = static_cast<std::size_t>(it - cbegin());
  return begin() + i;
}

Object::const_iterator Object::find(std::string_view key) const {
  if (size() <= 16) {
    // A few members: a scan that compares lengths first beats the search.
    for (const value_type& m : *this) {
      std::string_view k = m.first.view();
      if (k.size() == key.size() && (k.empty() || (k[0] == key[0] && std::memcmp(k.data(), key.data(), k.size()) == 0)))
        return &m;
    }
    return end();
  }
  const_iterator it = lower_bound(key);
  return it != end() && it->first.view() == key ? it : end();
}

// A missing name is added with a null value.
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
  const_iterator at = static_cast<const Object*>(this)->lower_bound(member.first.view());
  const std::size_t i = static_cast<std::size_t>(at - cbegin());
  // An existing member is left untouched and `member` is dropped.
  if (at != cend() && at->first.view() == member.first.view()) return {begin() + i, false};
  return {InsertAt(i, std::move(member)), true};
}

std::pair<Object::iterator, bool> Object::emplace(std::string_view key, Value v) { return try_emplace(key, std::move(v)); }

std::pair<Object::iterator, bool> Object::try_emplace(std::string_view key, Value v) {
  const_iterator at = static_cast<const Object*>(this)->lower_bound(key);
  const std::size_t i = static_cast<std::size_t>(at - cbegin());
  if (at != cend() && at->first.view() == key) return {begin() + i, false};
  return {InsertAt(i, value_type(Key(key), std::move(v))), true};
}

std::pair<Object::iterator, bool> Object::insert_or_assign(std::string_view key, Value v) {
  // Null goes in as a placeholder, because try_emplace would use up v even when the name already
  // exists.
  auto [it, added] = try_emplace(key, Value());
  it->second = std::move(v);
  return {it, added};
}

std::size_t Object::erase(std::string_view key) {
  const_iterator it = static_cast<const Object*>(this)->find(key);
  if (it == cend()) return 0;
  erase(it);
  return 1;
}

Object::iterator Object::erase(const_iterator it) {
  // Taken before Unshare, which may replace the block that `it` points into. `it` must point at a
  // member, not at the end.
  const std::size_t i = static_cast<std::size_t>(it - cbegin());
  Unshare();
  value_type* items = Items(b_);
  const std::size_t n = b_->size;
  for (std::size_t k = i; k + 1 < n; ++k) items[k] = std::move(items[k + 1]);
  // After the shift the last slot holds a moved-from member, which must be destroyed before size
  // stops counting it.
  items[n - 1].~value_type();
  --b_->size;
  return items + i;
}

// Borrows the iterative comparison of Value; the two temporaries only raise reference counts and
// copy no members.
bool Object::operator==(const Object& other) const { return Value(*this) == Value(other); }

// ---- Value ----------------------------------------------------------------

Value::Value(std::string_view v) {
  // Texts of up to kSmallLenByte bytes stay inside the value, with their length in the byte at
  // that index.
  if (v.size() <= static_cast<std::size_t>(kSmallLenByte)) {
    std::memcpy(raw_, v.data(), v.size());
    raw_[kSmallLenByte] = static_cast<char>(v.size());
    SetTag(Tag::kSmallString);
    return;
  }
  // Measured from the offset of data rather than sizeof, which may include padding; the extra byte
  // is for the NUL.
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
  // obj_ shares its storage with the other forms and holds no live Object yet, so it is
  // constructed in place, not assigned.
  new (&obj_) Object(std::move(v));
  SetTag(Tag::kObject);
}

Value::Value(const Value& other) noexcept {
  // For scalars and short strings this is the whole copy. The other kinds now point to the other
  // value's block, and the switch settles who owns what.
  std::memcpy(raw_, other.raw_, sizeof raw_);
  switch (tag()) {
    case Tag::kString:
      SetTag(Tag::kNull);
      // String blocks have no reference count, so this value builds its own; the old pointer still
      // belongs to `other`.
      new (this) Value(other.AsString());
      break;
    case Tag::kArray: arr_->refs.fetch_add(1, std::memory_order_relaxed); break;
    case Tag::kObject:
      if (obj_.b_) obj_.b_->holders.fetch_add(1, std::memory_order_relaxed);
      break;
    default: break;
  }
}

void Value::Release() noexcept {
  switch (tag()) {
    case Tag::kString: ::operator delete(str_); break;
    case Tag::kArray:
    case Tag::kObject: {
      // Shallow values are freed the plain recursive way, which is faster;
      // past a bounded depth the rest of the tree is taken apart iteratively.
      static thread_local int depth = 0;
      // depth counts the releases nested on this thread, as freeing a block destroys the values in
      // it. 64 levels recurse, and the next one goes to Dismantle.
      if (depth < 64) {
        ++depth;
        if (tag() == Tag::kArray) {
          if (arr_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete arr_;
        } else {
          obj_.Drop();
        }
        --depth;
      } else {
        Dismantle();
      }
      break;
    }
    default: break;
  }
  // Leaves nothing to free, so a second Release has no effect.
  SetTag(Tag::kNull);
}

Value& Value::operator=(const Value& other) {
  if (this != &other) {
    // Copying first keeps the contents alive when `other` sits inside this value's own tree.
    Value copy(other);
    *this = std::move(copy);
  }
  return *this;
}

Value& Value::ReplaceHeld(Value&& other) noexcept {
  // Keep the old contents alive until the assignment is done (`other` may
  // live inside them), then let them go.
  Value old;
  // The blocks only change hands, so no count changes. `other` must be a different value: with
  // itself, the contents would be freed and the value left null.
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
      // An array that others still hold only loses one reference; its children stay where they
      // are.
      if (v.arr_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        for (Value& c : v.arr_->items)
          if (c.HoldsContainer()) pending.push_back(std::move(c));
        delete v.arr_;
      }
    } else if (v.tag() == Tag::kObject) {
      Object::Block* b = v.obj_.b_;
      // With a single holder the children can be moved out, so that the Drop below meets only
      // nulls and leaves. A shared block keeps its children, and Drop just lowers the count.
      if (b && b->holders.load(std::memory_order_acquire) == 1) {
        Object::value_type* items = Object::Items(b);
        for (std::uint32_t i = 0; i < b->size; ++i)
          if (items[i].second.HoldsContainer()) pending.push_back(std::move(items[i].second));
      }
      v.obj_.Drop();
    } else {
      v.Release();
    }
    v.SetTag(Tag::kNull);
  };
  takeChildren(*this);
  while (!pending.empty()) {
    // Moved out and popped before its children are taken, since that pushes onto pending and may
    // reallocate it.
    Value v = std::move(pending.back());
    pending.pop_back();
    takeChildren(v);
  }
}

Type Value::type() const {
  switch (tag()) {
    case Tag::kNull: return Type::kNull;
    case Tag::kBool: return Type::kBool;
    // Integers and doubles are stored apart but are one type to callers; IsInteger tells them
    // apart.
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

const Object& Value::AsObject() const { return IsObject() ? obj_ : EmptyObject(); }

Array& Value::MutArray() {
  // A value of another type is replaced by an empty array. A shared one is copied first, so other
  // holders don't see the change; containers nested in it stay shared until they are changed
  // themselves.
  if (!IsArray()) {
    *this = Value(Array{});
  } else if (arr_->refs.load(std::memory_order_acquire) > 1) {
    *this = Value(Array(arr_->items));
  }
  return arr_->items;
}

Object& Value::MutObject() {
  if (!IsObject()) *this = Value(Object{});
  // After this no other value shares the members, so the caller may write through the reference.
  obj_.Unshare();
  return obj_;
}

const Value& Value::operator[](std::string_view key) const {
  const Value* v = Find(key);
  // A missing name, or a value that is no object, reads as null, so lookups can be chained as in
  // v["a"]["b"].
  return v ? *v : NullValue();
}

const Value* Value::Find(std::string_view key) const {
  if (!IsObject()) return nullptr;
  const Object& o = obj_;
  auto it = o.find(key);
  return it == o.end() ? nullptr : &it->second;
}

bool Value::operator==(const Value& other) const {
  // A list of pairs still to compare takes the place of recursion. The order in which they come
  // off doesn't matter, as one difference decides the result.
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
        // Two integers are compared exactly, as a double can't tell 9007199254740993 from
        // 9007199254740992. A mixed pair is compared as doubles.
        if (a->IsInteger() && b->IsInteger() ? a->AsInteger() != b->AsInteger() : a->AsNumber() != b->AsNumber())
          return false;
        break;
      case Type::kString:
        if (a->AsString() != b->AsString()) return false;
        break;
      case Type::kArray: {
        const Array& x = a->AsArray();
        const Array& y = b->AsArray();
        // The same shared block is equal to itself, so its elements need no visit.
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
        // Both sides are sorted by name and equal in size, so members pair up by position and one
        // differing name settles it.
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

// A missing name and a value that is no string both give the empty text; Has tells whether the
// name is there.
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

// Null means missing or of another type, while an empty object gives a valid pointer. The pointer
// leads into `o`, so changing that member may invalidate it.
const Object* GetObject(const Object& o, std::string_view key) {
  auto it = o.find(key);
  return it != o.end() && it->second.IsObject() ? &it->second.AsObject() : nullptr;
}

const Array* GetArray(const Object& o, std::string_view key) {
  auto it = o.find(key);
  return it != o.end() && it->second.IsArray() ? &it->second.AsArray() : nullptr;
}

// A member whose value is null counts as present.
bool Has(const Object& o, std::string_view key) { return o.find(key) != o.end(); }

std::string DefaultText(const Value& root) {
  // Walk drives these methods while visiting the tree. {"b":["x","y"],"a":1} comes out as map[a:1
  // b:[x y]], with names in sorted order and strings unquoted.
  struct TextForm {
    std::string out;
    void Leaf(const Value& v) {
      switch (v.type()) {
        case Type::kBool: out += v.AsBool() ? "true" : "false"; break;
        case Type::kNumber:
          // An integer keeps all its digits, so 1000000 prints in full, while the same number held
          // as a double prints as 1e+06.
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
