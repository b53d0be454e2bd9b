/*
 * Walks JSON text by index to find where a value begins and ends, and decodes nothing but the
 * member names it compares. RawMember steps through an object's top level with the two public
 * helpers and returns a view into the caller's text, so that text must outlive the result.
 */
#include "clifetch/jsonscan.h"

#include "base/json.h"

namespace clifetch {
namespace {

bool IsJSONSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// `i` is at the opening quote. A backslash takes the next byte with it, so an escaped quote does
// not end the string.
std::size_t SkipString(std::string_view s, std::size_t i) {
  for (++i; i < s.size(); ++i) {
    if (s[i] == '\\') {
      ++i;
    } else if (s[i] == '"') {
      return i + 1;
    }
  }
  return s.size();
}

}  // namespace

std::size_t SkipJSONSpace(std::string_view s, std::size_t i) {
  while (i < s.size() && IsJSONSpace(s[i])) ++i;
  return i;
}

std::size_t JSONValueEnd(std::string_view s, std::size_t i) {
  if (i >= s.size()) return i;
  if (s[i] == '"') return SkipString(s, i);
  if (s[i] == '{' || s[i] == '[') {
    // One counter serves both bracket kinds, and strings are skipped whole: {"a":"}"} ends at 9,
    // not at the inner brace.
    int depth = 0;
    while (i < s.size()) {
      char c = s[i];
      if (c == '"') {
        i = SkipString(s, i);
        continue;
      }
      if (c == '{' || c == '[') ++depth;
      if ((c == '}' || c == ']') && --depth == 0) return i + 1;
      ++i;
    }
    return i;
  }
  while (i < s.size() && !IsJSONSpace(s[i]) && std::string_view("{}[]\",:").find(s[i]) == std::string_view::npos)
    ++i;
  return i;
}

std::optional<std::string_view> RawMember(std::string_view obj, std::string_view name) {
  std::optional<std::string_view> found;
  std::size_t i = SkipJSONSpace(obj, 0);
  if (i >= obj.size() || obj[i] != '{') return found;
  ++i;
  for (;;) {
    i = SkipJSONSpace(obj, i);
    if (i >= obj.size() || obj[i] != '"') return found;
    std::size_t keyEnd = SkipString(obj, i);
    auto key = base::json::Parse(obj.substr(i, keyEnd - i));
    i = SkipJSONSpace(obj, keyEnd);
    if (i >= obj.size() || obj[i] != ':') return found;
    i = SkipJSONSpace(obj, i + 1);
    std::size_t start = i;
    i = JSONValueEnd(obj, i);
    if (key && key->IsString() && key->AsString() == name) found = obj.substr(start, i - start);
    i = SkipJSONSpace(obj, i);
    if (i >= obj.size() || obj[i] != ',') return found;
    ++i;
  }
}

}  // namespace clifetch
