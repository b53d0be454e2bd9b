/*
 * Small helpers for the account commands: they read members out of responses, print lines, measure
 * text, build the account path and make command records. They keep no state between calls.
 * firstArg and arrayMember return a view or pointer into their argument, so the result must not
 * outlive it.
 */
#include "commands/account/shared.h"

#include "base/fmt.h"
#include "base/strings.h"
#include "base/utf8.h"

namespace commands {

namespace json = base::json;

namespace {

std::string_view typeWord(json::Type t) {
  switch (t) {
    case json::Type::kNull: return "null";
    case json::Type::kBool: return "bool";
    case json::Type::kNumber: return "number";
    case json::Type::kString: return "string";
    case json::Type::kArray: return "array";
    case json::Type::kObject: return "object";
  }
  return "value";
}

}  // namespace

void printLine(std::ostream& w, std::string_view text) {
  w << text << '\n';
}

std::string_view firstArg(const cli::Args& args) {
  return args.empty() ? std::string_view() : std::string_view(args.front());
}

const json::Array* arrayMember(const json::Value& v, std::string_view key) {
  const json::Value* m = v.Find(key);
  return m && m->IsArray() ? &m->AsArray() : nullptr;
}

bool isNonEmptyString(const json::Value& v) {
  return v.IsString() && !v.AsString().empty();
}

base::Result<json::Value> decodeObjectText(std::string_view text) {
  auto v = json::Parse(text);
  if (!v) return base::Fail(v.error());
  // The text [1] fails here with "cannot unmarshal array into object".
  if (!v->IsObject() && !v->IsNull())
    return base::Fail(base::NewError(base::Format("cannot unmarshal %s into object", typeWord(v->type()))));
  return std::move(*v);
}

std::optional<json::Value> decodeForView(Env& env, const std::string& text, bool raw) {
  std::optional<json::Value> decoded;
  // An empty optional tells the caller that the text has already been printed and that it only has
  // to stop.
  if (!raw)
    if (auto d = base::json::unwrapJSON(text)) decoded = std::move(*d);
  if (!decoded) printLine(env.out, text);
  return decoded;
}

std::string columnName(const json::Value& c) {
  std::string name = c["name"].AsString();
  return name.empty() ? c["columnName"].AsString() : name;
}

std::size_t utf16Units(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size();) {
    base::DecodedRune d = base::DecodeRune(s, i);
    // A code point above U+FFFF takes two units, a surrogate pair; an invalid sequence counts as
    // one per decoding step. "aé😀" is 7 bytes long and gives 1 + 1 + 2 = 4.
    n += d.valid && d.rune > 0xFFFF ? 2 : 1;
    i += d.size;
  }
  return n;
}

std::string accountPath(std::string_view acId) {
  return base::Format("/api/account/%s", acId);
}

std::string JoinTexts(const std::vector<std::string>& items, std::string_view sep) { return base::Join(items, sep); }

std::unique_ptr<cli::Command> newCommand(std::string use, std::string shortText, std::string longText) {
  auto cmd = std::make_unique<cli::Command>(std::move(use), std::move(shortText));
  cmd->longText = std::move(longText);
  return cmd;
}

}  // namespace commands
