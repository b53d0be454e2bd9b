// Delimiter names of the --delimiter flag and how they are shown.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace datafile {

// The name sent to the server, and the character for "USERDEFINE".
struct CSVDelimiter {
  std::string name;   // COMMA, SEMICOLON, PIPE, TAB, SPACE or USERDEFINE
  std::string value;  // the character as typed; empty unless USERDEFINE
};

// A --delimiter text (not empty) as a delimiter name: ",", ";", "|", a tab,
// a backslash and t, a blank, or the words COMMA, SEMICOLON, PIPE, TAB and
// SPACE, in any case; any other single character is USERDEFINE with that
// character as typed. Longer texts fail with "无法识别的分隔符 %q，支持
// COMMA/TAB/SEMICOLON/PIPE/SPACE 或单个字符".
base::Result<CSVDelimiter> normalizeCSVDelimiter(std::string_view text);

// The character that a --delimiter text names, or none when
// normalizeCSVDelimiter refuses it. The character is not checked for the
// reader (checkCSVDelimiter does that): U+FFFD, for one, comes back for a
// text of one invalid byte.
std::optional<char32_t> csvDelimiterRune(std::string_view text);

// "TAB", "空格", "逗号", "分号" and "竖线" for the usual delimiters; any
// other character as a quoted character literal ('x', '\x00').
std::string describeDelimiterRune(char32_t r);

}  // namespace datafile
