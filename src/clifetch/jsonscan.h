// Finding the extent of JSON values in text without decoding them, so that a
// member can be handed on exactly as it was written.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace clifetch {

// The position of the first byte at or after `i` that is not JSON white
// space (blank, tab, line feed, carriage return).
std::size_t SkipJSONSpace(std::string_view s, std::size_t i);

// The end of the JSON value that starts at `i`. Nothing is validated: a
// string runs to its closing quote, an array or object to its matching
// bracket, anything else to the next white space or punctuation; an open
// value runs to the end of the text.
std::size_t JSONValueEnd(std::string_view s, std::size_t i);

// The raw text of a top-level member of the JSON object `obj` (the last one
// when the name repeats); nothing when `obj` is not an object or has no such
// member.
std::optional<std::string_view> RawMember(std::string_view obj, std::string_view name);

}  // namespace clifetch
