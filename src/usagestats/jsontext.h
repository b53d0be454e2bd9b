// JSON text written by the usage statistics: the sibling's configuration
// file, rewritten around members kept as read, and the usage event.
#pragma once

#include <string>
#include <string_view>

namespace usagestats {

// Writes the text of an already valid JSON value with two-space indentation
// at nesting `depth`, keeping every token (strings, numbers, literals) byte
// for byte.
std::string Reindent(std::string_view raw, int depth);

// A JSON string literal for `s`, with "<", ">" and "&" as \u escapes.
std::string Quote(std::string_view s);

}  // namespace usagestats
