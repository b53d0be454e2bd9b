/*
 * Parses a text that should hold one JSON object and picks the object inside it to work on.
 */
#include "base/fmt.h"
#include "base/json.h"

namespace base::json {
namespace {

std::string_view TypeName(Type t) {
  switch (t) {
    case Type::kBool: return "bool";
    case Type::kNumber: return "number";
    case Type::kString: return "string";
    case Type::kArray: return "array";
    default: return "value";
  }
}

}  // namespace

Result<Value> unwrapJSON(std::string_view text, const ParseOptions& options) {
  auto v = Parse(text, options);
  if (!v) return Fail(Errorf("解析 JSON 失败: %w", v.error()));
  // A null document passes too, so the caller may get a null value instead of an object.
  if (!v->IsObject() && !v->IsNull()) {
    Error e = NewError(Format("cannot unmarshal %s into object", TypeName(v->type())));
    return Fail(Errorf("解析 JSON 失败: %w", e));
  }
  return std::move(*v);
}

// The result refers into decoded, which must outlive it.
const Value& payloadOf(const Value& decoded) {
  const Value* r = decoded.Find("response");
  return r && r->IsObject() ? *r : decoded;
}

}  // namespace base::json
