/*
 * Turns the text of a delimiter option into a fixed name, then into a character, and a character
 * into words for display. csvDelimiterRune builds on normalizeCSVDelimiter, so both accept the
 * same texts.
 */
#include "datafile/delimiter.h"

#include "base/fmt.h"
#include "base/strings.h"
#include "base/utf8.h"

namespace datafile {

base::Result<CSVDelimiter> normalizeCSVDelimiter(std::string_view text) {
  const std::string upper = base::ToUpperText(text);
  if (upper == "," || upper == "COMMA") return CSVDelimiter{"COMMA", ""};
  if (upper == ";" || upper == "SEMICOLON") return CSVDelimiter{"SEMICOLON", ""};
  if (upper == "|" || upper == "PIPE") return CSVDelimiter{"PIPE", ""};
  if (upper == "\t" || upper == "\\T" || upper == "TAB") return CSVDelimiter{"TAB", ""};
  if (upper == " " || upper == "SPACE") return CSVDelimiter{"SPACE", ""};
  // Tested on the text as typed, not the upper-cased copy, so "x" stays "x". One decoded character
  // must span the whole text: "ab" decodes to one byte of two and is refused.
  if (!text.empty() && base::DecodeRune(text, 0).size == text.size())
    return CSVDelimiter{"USERDEFINE", std::string(text)};
  return base::Fail(base::Errorf("无法识别的分隔符 %q，支持 COMMA/TAB/SEMICOLON/PIPE/SPACE 或单个字符", text));
}

std::optional<char32_t> csvDelimiterRune(std::string_view text) {
  auto d = normalizeCSVDelimiter(text);
  if (!d) return std::nullopt;
  if (d->name == "TAB") return U'\t';
  if (d->name == "PIPE") return U'|';
  if (d->name == "COMMA") return U',';
  if (d->name == "SPACE") return U' ';
  if (d->name == "SEMICOLON") return U';';
  // Only USERDEFINE gets this far; the other names carry an empty value and returned above.
  const base::DecodedRune r = base::DecodeRune(d->value, 0);
  if (r.size != d->value.size()) return std::nullopt;
  return r.rune;
}

std::string describeDelimiterRune(char32_t r) {
  switch (r) {
    case U'\t': return "TAB";
    case U' ': return "空格";
    case U',': return "逗号";
    case U';': return "分号";
    case U'|': return "竖线";
    default: return base::QuoteRune(r);
  }
}

}  // namespace datafile
