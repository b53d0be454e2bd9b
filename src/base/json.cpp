#include "base/json.h"

#include <utility>

#include "base/fmt.h"
#include "base/json_walk.h"

namespace base::json {
namespace {

const std::string& EmptyString() {
  static const std::string s;
  return s;
}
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

}  // namespace

Value::~Value() {
  if (!HoldsContainer()) return;
  // Shallow values are freed the plain recursive way, which is faster; past
  // a bounded depth the rest of the tree is taken apart iteratively.
  static thread_local int depth = 0;
  if (depth < 64) {
    ++depth;
    v_ = std::monostate{};
    --depth;
  } else {
    Dismantle();
  }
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
  if (!HoldsContainer()) {
    v_ = std::move(other.v_);
    other.v_ = std::monostate{};
    return *this;
  }
  {
    // Keep the old contents alive until the assignment is done (`other` may
    // live inside them), then let ~Value take them apart.
    Value old;
    old.v_ = std::move(v_);
    v_ = std::move(other.v_);
    other.v_ = std::monostate{};
  }
  return *this;
}

// Moves the children of every container that this value owns alone onto a
// work list, so that no destructor runs more than one level deep.
void Value::Dismantle() {
  std::vector<Value> pending;
  auto takeChildren = [&pending](Value& v) {
    if (auto* a = std::get_if<std::shared_ptr<Array>>(&v.v_)) {
      if (*a && a->use_count() == 1)
        for (Value& c : **a)
          if (c.HoldsContainer()) pending.push_back(std::move(c));
    } else if (auto* o = std::get_if<std::shared_ptr<Object>>(&v.v_)) {
      if (*o && o->use_count() == 1)
        for (auto& [k, c] : **o)
          if (c.HoldsContainer()) pending.push_back(std::move(c));
    }
    v.v_ = std::monostate{};
  };
  takeChildren(*this);
  while (!pending.empty()) {
    Value v = std::move(pending.back());
    pending.pop_back();
    takeChildren(v);
  }
}

bool Value::AsBool() const {
  const bool* b = std::get_if<bool>(&v_);
  return b && *b;
}

double Value::AsNumber() const {
  if (const double* d = std::get_if<double>(&v_)) return *d;
  if (const std::int64_t* i = std::get_if<std::int64_t>(&v_)) return static_cast<double>(*i);
  return 0;
}

std::int64_t Value::AsInteger() const {
  const std::int64_t* i = std::get_if<std::int64_t>(&v_);
  return i ? *i : 0;
}

const std::string& Value::AsString() const {
  const std::string* s = std::get_if<std::string>(&v_);
  return s ? *s : EmptyString();
}

const Array& Value::AsArray() const {
  auto* a = std::get_if<std::shared_ptr<Array>>(&v_);
  return a && *a ? **a : EmptyArray();
}

const Object& Value::AsObject() const {
  auto* o = std::get_if<std::shared_ptr<Object>>(&v_);
  return o && *o ? **o : EmptyObject();
}

Array& Value::MutArray() {
  auto* a = std::get_if<std::shared_ptr<Array>>(&v_);
  if (!a || !*a) {
    v_ = std::make_shared<Array>();
    return *std::get<std::shared_ptr<Array>>(v_);
  }
  if (a->use_count() > 1) *a = std::make_shared<Array>(**a);
  return **a;
}

Object& Value::MutObject() {
  auto* o = std::get_if<std::shared_ptr<Object>>(&v_);
  if (!o || !*o) {
    v_ = std::make_shared<Object>();
    return *std::get<std::shared_ptr<Object>>(v_);
  }
  if (o->use_count() > 1) *o = std::make_shared<Object>(**o);
  return **o;
}

const Value& Value::operator[](std::string_view key) const {
  const Value* v = Find(key);
  return v ? *v : NullValue();
}

const Value* Value::Find(std::string_view key) const {
  const Object& o = AsObject();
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
          if (i->first != j->first) return false;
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
  return it == o.end() ? std::string() : it->second.AsString();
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
    void Member(std::size_t i, const std::string& key) {
      if (i > 0) out += ' ';
      out += key;
      out += ':';
    }
  } form;
  Walk(root, form);
  return std::move(form.out);
}

}  // namespace base::json
