/*
 * Turns values into JSON text, appended to a string. Write has Walk drive the same Writer methods
 * that callers can use directly. Values and keys go through BeforeValue, which places commas and
 * line breaks from the stack of open levels, while afterKey_ keeps a value beside its key. Begin
 * and End calls must pair up, because the End calls read the top of the stack without checking
 * that there is one.
 */
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "base/json.h"
#include "base/json_bytes.h"
#include "base/json_walk.h"
#include "base/utf8.h"

namespace base::json {
namespace {

// 0: byte copied as it is; 1: needs an escape or a closer look.
struct EscapeTable {
  unsigned char plain[256];
  unsigned char html[256];
  constexpr EscapeTable() : plain(), html() {
    for (int c = 0; c < 256; ++c) {
      // Bytes from 0x80 up are marked so that AppendQuoted decodes them: they may be invalid or
      // begin U+2028 or U+2029.
      bool special = c < 0x20 || c == '"' || c == '\\' || c >= 0x80;
      plain[c] = special;
      html[c] = special || c == '<' || c == '>' || c == '&';
    }
  }
};
constexpr EscapeTable kEscapes;

const char kHex[] = "0123456789abcdef";

void AppendU4(std::string& out, unsigned v) {
  char buf[6] = {'\\', 'u', kHex[(v >> 12) & 15], kHex[(v >> 8) & 15], kHex[(v >> 4) & 15], kHex[v & 15]};
  out.append(buf, 6);
}

}  // namespace

void AppendQuoted(std::string& out, std::string_view s, bool escapeHTML) {
  const unsigned char* table = escapeHTML ? kEscapes.html : kEscapes.plain;
  out += '"';
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    // Eight bytes at a time while none of them needs a look of its own.
    while (i + 8 <= s.size()) {
      std::uint64_t x;
      // Copied rather than read through a cast pointer, since the position need not be aligned for
      // a 64-bit load.
      std::memcpy(&x, s.data() + i, 8);
      if (escapeHTML ? NeedsALookHTML(x) : NeedsALook(x)) break;
      i += 8;
    }
    while (i < s.size() && !table[static_cast<unsigned char>(s[i])]) ++i;
    if (i >= s.size()) break;
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      DecodedRune d = DecodeRune(s, i);
      // A valid rune joins the current run: i moves on but start stays, so its bytes are copied
      // later unchanged.
      if (d.valid && d.rune != 0x2028 && d.rune != 0x2029) {
        i += d.size;
        continue;
      }
      out.append(s.data() + start, i - start);
      AppendU4(out, d.valid ? d.rune : 0xFFFD);
      i += d.size;
      start = i;
      continue;
    }
    out.append(s.data() + start, i - start);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: AppendU4(out, c);
    }
    ++i;
    start = i;
  }
  out.append(s.data() + start, s.size() - start);
  out += '"';
}

void AppendNumber(std::string& out, double v) {
  char buf[40];
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  if (v == 0) {
    // Zero is handled first because the integer cast below would drop the sign of -0.
    out += std::signbit(v) ? "-0" : "0";
    return;
  }
  const double a = std::fabs(v);
  // Whole numbers below 1e15 fit a long long exactly, so the cast loses nothing.
  if (a < 1e15 && v == std::trunc(v)) {
    auto r = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(v));
    out.append(buf, r.ptr);
    return;
  }
  // Shortest digits and the decimal exponent, then our own layout.
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  const char* p = buf;
  const char* end = r.ptr;
  if (*p == '-') {
    out += '-';
    ++p;
  }
  char digits[24];
  int nd = 0;
  for (; p < end && *p != 'e'; ++p)
    if (*p != '.') digits[nd++] = *p;
  int exp = 0;
  // from_chars accepts a minus but not a plus, so only the plus is skipped.
  std::from_chars(p + (p[1] == '+' ? 2 : 1), end, exp);
  while (nd > 1 && digits[nd - 1] == '0') --nd;
  // Very small and very large values keep an exponent: 1e-7 stays 1e-7 and 1.5e21 becomes 1.5e+21.
  if (a < 1e-6 || a >= 1e21) {
    out += digits[0];
    if (nd > 1) {
      out += '.';
      out.append(digits + 1, nd - 1);
    }
    out += 'e';
    out += exp < 0 ? '-' : '+';
    int ae = exp < 0 ? -exp : exp;
    if (exp > 0 && ae < 10) out += '0';  // positive exponents keep two digits
    auto er = std::to_chars(buf, buf + sizeof buf, ae);
    out.append(buf, er.ptr);
    return;
  }
  if (exp < 0) {
    out += "0.";
    // For 0.00012 the digits are 12 and exp is -4, so three zeros go between the point and the
    // digits.
    out.append(static_cast<std::size_t>(-exp - 1), '0');
    out.append(digits, nd);
    return;
  }
  // Digits before the decimal point: 123.45 has exp 2, so three of 12345 come first. 1.5e15 has
  // two digits for 16 places and gets 14 zeros.
  const int intLen = exp + 1;
  if (nd <= intLen) {
    out.append(digits, nd);
    out.append(static_cast<std::size_t>(intLen - nd), '0');
  } else {
    out.append(digits, intLen);
    out += '.';
    out.append(digits + intLen, nd - intLen);
  }
}

std::string NumberText(double v) {
  std::string s;
  AppendNumber(s, v);
  return s;
}

void Writer::Newline(std::size_t level) {
  out_ += '\n';
  out_.append(level * 2, ' ');
}

// A key counts as the member and takes the comma; the value after it only clears the flag. The
// count therefore goes up once per member or element.
void Writer::BeforeValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (levels_.empty()) return;
  Level& l = levels_.back();
  if (l.count++ > 0) out_ += ',';
  if (opt_.indent) Newline(levels_.size());
}

void Writer::BeginObject() {
  // Must run before the push, so that the comma and indent belong to the enclosing level.
  BeforeValue();
  out_ += '{';
  levels_.push_back({true, 0});
}

void Writer::EndObject() {
  const bool any = levels_.back().count > 0;
  // Popped before the line break, so the closing brace lines up with the parent; an empty object
  // stays {} on one line.
  levels_.pop_back();
  if (any && opt_.indent) Newline(levels_.size());
  out_ += '}';
}

void Writer::BeginArray() {
  BeforeValue();
  out_ += '[';
  levels_.push_back({false, 0});
}

void Writer::EndArray() {
  const bool any = levels_.back().count > 0;
  levels_.pop_back();
  if (any && opt_.indent) Newline(levels_.size());
  out_ += ']';
}

void Writer::Key(std::string_view key) {
  BeforeValue();
  AppendQuoted(out_, key, opt_.escapeHTML);
  out_ += opt_.indent ? ": " : ":";
  afterKey_ = true;
}

// The text is appended as it stands, so it must already carry its quotes and escapes, made with
// the escaping this writer uses.
void Writer::QuotedKey(std::string_view quoted) {
  BeforeValue();
  out_.append(quoted);
  out_ += opt_.indent ? ": " : ":";
  afterKey_ = true;
}

void Writer::String(std::string_view s) {
  BeforeValue();
  AppendQuoted(out_, s, opt_.escapeHTML);
}

void Writer::Number(double v) {
  BeforeValue();
  if (!std::isfinite(v)) {
    // Remembers that a number had no JSON form; the null keeps the text well formed.
    ok_ = false;
    out_ += "null";
    return;
  }
  AppendNumber(out_, v);
}

void Writer::Integer(std::int64_t v) {
  BeforeValue();
  // The longest 64-bit value takes 20 characters with its sign, so the conversion always fits.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
}

void Writer::Bool(bool b) {
  BeforeValue();
  out_ += b ? "true" : "false";
}

void Writer::Null() {
  BeforeValue();
  out_ += "null";
}

void Writer::Write(const Value& root) {
  struct Events {
    Writer& w;
    void Leaf(const Value& v) {
      switch (v.type()) {
        case Type::kBool: w.Bool(v.AsBool()); break;
        case Type::kNumber:
          // Integers bypass double, which cannot hold every value beyond 2^53 exactly.
          if (v.IsInteger())
            w.Integer(v.AsInteger());
          else
            w.Number(v.AsNumber());
          break;
        case Type::kString: w.String(v.AsString()); break;
        default: w.Null();
      }
    }
    void BeginArray() { w.BeginArray(); }
    void EndArray() { w.EndArray(); }
    void BeginObject() { w.BeginObject(); }
    void EndObject() { w.EndObject(); }
    // Nothing to do here, as BeforeValue separates the elements.
    void Element(std::size_t) {}
    void Member(std::size_t, std::string_view key) { w.Key(key); }
  } events{*this};
  Walk(root, events);
}

std::string WriteCompact(const Value& v) {
  std::string out;
  Writer w(out, {.indent = false, .escapeHTML = true});
  w.Write(v);
  return out;
}

std::string WritePretty(const Value& v) {
  std::string out;
  Writer w(out, {.indent = true, .escapeHTML = true});
  w.Write(v);
  return out;
}

std::string WritePrettyUnescaped(const Value& v) {
  std::string out;
  Writer w(out, {.indent = true, .escapeHTML = false});
  w.Write(v);
  return out;
}

}  // namespace base::json
