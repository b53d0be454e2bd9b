/*
 * Produces JSON text without building a value tree: one function lays out existing JSON again with
 * two-space indentation, the other turns a byte string into a quoted literal. Both make a single
 * pass from left to right and append to a new string.
 */
#include "usagestats/jsontext.h"

#include "base/utf8.h"

namespace usagestats {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

void Indent(std::string& out, int depth) {
  out += '\n';
  out.append(static_cast<std::size_t>(depth) * 2, ' ');
}

}  // namespace

// Expects well-formed JSON, as brackets are counted but not checked. `depth` is the level of the
// line the value starts on: at depth 1, {"a":1} puts the member after four spaces and the closing
// brace after two.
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
      // Strings are copied whole, so brackets, commas and spaces inside them are left alone. A
      // backslash skips two bytes, so an escaped quote doesn't end the string.
      std::size_t j = i + 1;
      while (j < raw.size() && raw[j] != '"') j += raw[j] == '\\' ? 2 : 1;
      out.append(raw.substr(i, j + 1 - i));
      i = j + 1;
    } else if (c == '{' || c == '[') {
      std::size_t j = nextSignificant(i + 1);
      // An empty object or array stays on one line, even if it had white space inside.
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
      out += d.rune == 0x2028 ? "\\u2028" : "\\u2029";
    } else {
      out.append(s.substr(i, d.size));
    }
    i += d.size;
  }
  out += '"';
  return out;
}

}  // namespace usagestats
