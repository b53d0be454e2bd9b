/*
 * Reads JSON into a tree of nodes that hold the decoded value beside the exact slice of input it
 * came from, and writes such slices back re-indented. Parse runs a Parser, whose single cursor
 * moves forward through the document; its helpers leave the cursor just past what they consumed or
 * return an error with the offset reached. Reindent works on raw text without the tree and relies
 * on that text being valid JSON, while Quote makes new string literals.
 */
#include "usagestats/rawjson.h"

#include <charconv>

#include "base/fmt.h"
#include "base/json.h"
#include "base/utf8.h"

namespace usagestats::rawjson {
namespace {

// A value inside 1000 open containers is accepted, one inside 1001 is an error. Parsing itself
// doesn't recurse, but destroying nested nodes does, so the limit also bounds the call stack
// there.
constexpr int kMaxDepth = 1000;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

class Parser {
 public:
  explicit Parser(std::string_view doc) : s_(doc) {}

  // One pass without recursion: the containers still open live on an
  // explicit stack, so nesting costs no call stack.
  base::Result<Node> Document() {
    SkipSpace();
    Node root;
    struct Open {
      Node* node;  // the last item of its parent, which stays put while it is open
      std::size_t start;
    };
    std::vector<Open> open;
    Node* next = &root;  // where the value starting at pos_ goes; null after a complete value
    for (;;) {
      if (next) {
        if (open.size() > static_cast<std::size_t>(kMaxDepth)) return Err("exceeded max depth");
        if (pos_ >= s_.size()) return Err("unexpected end of JSON input");
        const std::size_t start = pos_;
        const char c = s_[pos_];
        if (c == '{' || c == '[') {
          next->kind = c == '{' ? Kind::kObject : Kind::kArray;
          ++pos_;
          SkipSpace();
          // An empty container is complete at once and isn't pushed. This is the one place where a
          // closing bracket may stand instead of a value, so "[1,]" fails: after a comma the loop
          // demands another item.
          if (pos_ < s_.size() && s_[pos_] == (c == '{' ? '}' : ']')) {
            ++pos_;
            next->raw = s_.substr(start, pos_ - start);
          } else {
            open.push_back({next, start});
            if (c == '{') {
              // Key appends the name before the item is added below, which keeps names[i] and
              // items[i] in step.
              if (auto r = Key(*next); !r) return base::Fail(r.error());
            }
            next->items.emplace_back();
            next = &next->items.back();
            continue;
          }
        } else if (auto r = Scalar(*next); !r) {
          return base::Fail(r.error());
        }
        next = nullptr;
      }
      // A value is complete: its container says what follows.
      if (open.empty()) break;
      // Refers to the container itself, not to its stack entry, which pop_back removes below.
      Node& top = *open.back().node;
      const bool object = top.kind == Kind::kObject;
      SkipSpace();
      if (pos_ >= s_.size()) return Err("unexpected end of JSON input");
      if (s_[pos_] == ',') {
        ++pos_;
        if (object) {
          if (auto r = Key(top); !r) return base::Fail(r.error());
        } else {
          SkipSpace();
        }
        // Growing `items` may move the earlier siblings, but those are complete, so neither the
        // stack nor `next` still points at them.
        top.items.emplace_back();
        next = &top.items.back();
      } else if (s_[pos_] == (object ? '}' : ']')) {
        ++pos_;
        // The slice runs from the opening bracket to the closing one, inner white space included.
        top.raw = s_.substr(open.back().start, pos_ - open.back().start);
        open.pop_back();
      } else {
        return Err(object ? "invalid character after object key:value pair" : "invalid character after array element");
      }
    }
    // Only white space may follow the value: "{} x" fails at offset 3.
    SkipSpace();
    if (pos_ != s_.size()) return Err("invalid character after top-level value");
    return root;
  }

 private:
  std::unexpected<base::Error> Err(std::string_view what) const {
    return base::Fail(base::Errorf("%s at offset %d", what, static_cast<long long>(pos_)));
  }

  void SkipSpace() {
    while (pos_ < s_.size() && IsSpace(s_[pos_])) ++pos_;
  }

  // A string, number or literal at pos_.
  base::Result<void> Scalar(Node& n) {
    // Remembered so that `raw` can cover the whole token, including a string's quotes, once the
    // cursor has passed it.
    const std::size_t start = pos_;
    const char c = s_[pos_];
    base::Result<void> r;
    if (c == '"') {
      n.kind = Kind::kString;
      r = String(n.text);
    } else if (c == '-' || IsDigit(c)) {
      n.kind = Kind::kNumber;
      r = Number();
    } else if (Literal("true")) {
      n.kind = Kind::kBool;
      n.boolean = true;
    } else if (Literal("false")) {
      n.kind = Kind::kBool;
    } else if (Literal("null")) {
      n.kind = Kind::kNull;
    } else {
      return Err("invalid character looking for beginning of value");
    }
    if (!r) return r;
    n.raw = s_.substr(start, pos_ - start);
    return {};
  }

  // Leaves the cursor alone on a mismatch, so the words can be tried in turn. It matches a prefix
  // only: in "truex" the "x" stays for the caller, which rejects it.
  bool Literal(std::string_view word) {
    if (s_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  // `"name" :` of an object member, white space around it included.
  base::Result<void> Key(Node& n) {
    SkipSpace();
    if (pos_ >= s_.size() || s_[pos_] != '"') return Err("invalid character looking for beginning of object key string");
    const std::size_t keyStart = pos_;
    std::string name;
    if (auto r = String(name); !r) return r;
    // Both spellings are kept: the decoded one for Find, the written one for copying back
    // unchanged.
    n.rawNames.push_back(s_.substr(keyStart, pos_ - keyStart));
    n.names.push_back(std::move(name));
    SkipSpace();
    if (pos_ >= s_.size() || s_[pos_] != ':') return Err("invalid character after object key");
    ++pos_;
    SkipSpace();
    return {};
  }

  // Checks the grammar without converting, so no precision is lost; the digits stay in `raw`. A
  // leading zero ends the integer part, which means "012" stops after "0" and the caller rejects
  // the "1".
  base::Result<void> Number() {
    if (s_[pos_] == '-') ++pos_;
    if (pos_ >= s_.size()) return Err("unexpected end of JSON input");
    if (s_[pos_] == '0') {
      ++pos_;
    } else if (IsDigit(s_[pos_])) {
      while (pos_ < s_.size() && IsDigit(s_[pos_])) ++pos_;
    } else {
      return Err("invalid character in numeric literal");
    }
    if (pos_ < s_.size() && s_[pos_] == '.') {
      ++pos_;
      if (pos_ >= s_.size() || !IsDigit(s_[pos_])) return Err("invalid character after decimal point in numeric literal");
      while (pos_ < s_.size() && IsDigit(s_[pos_])) ++pos_;
    }
    if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
      if (pos_ >= s_.size() || !IsDigit(s_[pos_])) return Err("invalid character in exponent of numeric literal");
      while (pos_ < s_.size() && IsDigit(s_[pos_])) ++pos_;
    }
    return {};
  }

  // Expects the cursor on the opening quote and appends the decoded text to `out`, leaving the
  // cursor after the closing quote.
  base::Result<void> String(std::string& out) {
    ++pos_;  // opening quote
    for (;;) {
      if (pos_ >= s_.size()) return Err("unexpected end of JSON input");
      unsigned char c = static_cast<unsigned char>(s_[pos_]);
      if (c == '"') {
        ++pos_;
        return {};
      }
      // JSON allows control characters in strings only as escapes, so a bare line break is an
      // error.
      if (c < 0x20) return Err("invalid character in string literal");
      if (c == '\\') {
        // The `continue` belongs to the outer loop, which resumes where the decoder left the
        // cursor; the other statuses return, so an escape doesn't reach the code below.
        switch (base::json::DecodeStringEscape(s_, pos_, out)) {
          case base::json::EscapeStatus::kOk: continue;
          case base::json::EscapeStatus::kEndOfInput: return Err("unexpected end of JSON input");
          case base::json::EscapeStatus::kEndInHex:
          case base::json::EscapeStatus::kBadHex:
            return Err("invalid character in \\u hexadecimal character escape");
          case base::json::EscapeStatus::kBadEscape: return Err("invalid character in string escape code");
        }
      }
      if (c < 0x80) {
        out += static_cast<char>(c);
        ++pos_;
        continue;
      }
      // Bad UTF-8 is replaced in the decoded text only; `raw` still holds the original bytes.
      base::DecodedRune d = base::DecodeRune(s_, pos_);
      if (d.valid) {
        out.append(s_.substr(pos_, d.size));
      } else {
        base::AppendRune(out, base::kReplacementRune);
      }
      pos_ += d.size;
    }
  }

  std::string_view s_;
  std::size_t pos_ = 0;
};

void Indent(std::string& out, int depth) {
  out += '\n';
  out.append(static_cast<std::size_t>(depth) * 2, ' ');
}

}  // namespace

// Walks back from the end so that the last duplicate wins; testing before the decrement lets the
// unsigned index stop cleanly after 0, or at once without members.
const Node* Node::Find(std::string_view name) const {
  if (kind != Kind::kObject) return nullptr;
  for (std::size_t i = names.size(); i-- > 0;)
    if (names[i] == name) return &items[i];
  return nullptr;
}

std::optional<std::int64_t> Node::AsInt64() const {
  if (kind != Kind::kNumber) return std::nullopt;
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), v);
  // The whole token must be consumed: "1.0" and "1e3" stop early and give none, as does a number
  // beyond the 64-bit range.
  if (ec != std::errc() || end != raw.data() + raw.size()) return std::nullopt;
  return v;
}

base::Result<Node> Parse(std::string_view doc) { return Parser(doc).Document(); }

// The first token gets no indentation, as it normally follows a member name. At depth 0, {"a":[1]}
// puts "a" at two spaces, 1 at four, "]" at two and "}" at none.
std::string Reindent(std::string_view raw, int depth) {
  std::string out;
  out.reserve(raw.size() + raw.size() / 4);
  std::size_t i = 0;
  auto nextSignificant = [&](std::size_t from) {
    while (from < raw.size() && IsSpace(raw[from])) ++from;
    return from;
  };
  while (i < raw.size()) {
    char c = raw[i];
    if (IsSpace(c)) {
      ++i;
    } else if (c == '"') {
      // Strings are copied whole so that brackets and commas inside them aren't taken for
      // structure. A backslash skips two bytes, so an escaped quote doesn't end the string.
      std::size_t j = i + 1;
      while (j < raw.size() && raw[j] != '"') j += raw[j] == '\\' ? 2 : 1;
      out.append(raw.substr(i, j + 1 - i));
      i = j + 1;
    } else if (c == '{' || c == '[') {
      std::size_t j = nextSignificant(i + 1);
      // Empty containers stay on one line, dropping white space between the brackets.
      if (j < raw.size() && raw[j] == (c == '{' ? '}' : ']')) {
        out += c;
        out += raw[j];
        i = j + 1;
      } else {
        out += c;
        Indent(out, ++depth);
        i = j;
      }
    } else if (c == '}' || c == ']') {
      // Balanced brackets keep `depth` from falling below its starting value; Indent casts it to
      // an unsigned size, so it must not go negative.
      Indent(out, --depth);
      out += c;
      ++i;
    } else if (c == ',') {
      out += ',';
      Indent(out, depth);
      ++i;
    } else if (c == ':') {
      out += ": ";
      ++i;
    } else {
      // Numbers and literals pass through byte by byte; in valid JSON, punctuation separates them,
      // so dropping white space can't join two.
      out += c;
      ++i;
    }
  }
  return out;
}

std::string Quote(std::string_view s) {
  static const char* hex = "0123456789abcdef";
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          if (c < 0x20 || c == '<' || c == '>' || c == '&') {
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    base::DecodedRune d = base::DecodeRune(s, i);
    if (!d.valid) {
      out += "\\ufffd";
    } else if (d.rune == 0x2028 || d.rune == 0x2029) {
      // JSON allows these two separators unescaped, but older JavaScript treats them as line ends
      // inside a string literal.
      out += d.rune == 0x2028 ? "\\u2028" : "\\u2029";
    } else {
      out.append(s.substr(i, d.size));
    }
    i += d.size;
  }
  out += '"';
  return out;
}

}  // namespace usagestats::rawjson
