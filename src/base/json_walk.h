// The walk over a value shared by the writers and the default text form: depth
// first, in order, with a stack of its own in place of recursion, so a deep
// value cannot exhaust the call stack.
#pragma once

#include <cstddef>
#include <vector>

#include "base/json.h"

namespace base::json {

// Calls, on `visit`:
//   Leaf(v)             for null, a bool, a number or a string;
//   BeginArray()        then Element(i) before the i-th element, then EndArray();
//   BeginObject()       then Member(i, key) before the i-th member's value, then EndObject().
template <class Visitor>
void Walk(const Value& root, Visitor& visit) {
  struct Frame {
    const Array* arr;
    const Object* obj;
    std::size_t i;
    Object::const_iterator it;
  };
  std::vector<Frame> stack;
  auto open = [&](const Value& v) {
    switch (v.type()) {
      case Type::kArray:
        visit.BeginArray();
        stack.push_back({&v.AsArray(), nullptr, 0, {}});
        break;
      case Type::kObject:
        visit.BeginObject();
        stack.push_back({nullptr, &v.AsObject(), 0, v.AsObject().begin()});
        break;
      default:
        visit.Leaf(v);
    }
  };
  open(root);
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.arr) {
      if (f.i == f.arr->size()) {
        stack.pop_back();
        visit.EndArray();
        continue;
      }
      visit.Element(f.i);
      open((*f.arr)[f.i++]);
    } else {
      if (f.it == f.obj->end()) {
        stack.pop_back();
        visit.EndObject();
        continue;
      }
      visit.Member(f.i++, f.it->first.view());
      const Value& c = f.it->second;
      ++f.it;
      open(c);
    }
  }
}

}  // namespace base::json
