/*
 * Examines the head of a CSV file to learn how to read it. readCSVSample fetches a bounded piece;
 * the other functions inspect such a piece in memory and do not depend on each other. The
 * delimiter check runs CSVReader itself over the sample, so a candidate is judged by the reader's
 * own splitting.
 */
#include "datafile/sniff.h"

#include <vector>

#include "base/utf8.h"
#include "datafile/csvreader.h"
#include "datafile/source.h"

namespace datafile {

base::Result<std::string> readCSVSample(const std::string& path, std::size_t limit) {
  auto file = FileSource::Open(path);
  if (!file) return base::Fail(file.error());
  // The extra byte tells a file of exactly limit bytes from a longer one: with limit 4, a 4-byte
  // file comes back whole, while a fifth byte means the sample must be cut.
  std::string buf(limit + 1, '\0');
  auto got = ReadFull(*file, buf.data(), buf.size());
  if (!got) return base::Fail(got.error());
  if (*got <= limit) {
    buf.resize(*got);
    return buf;
  }
  const std::size_t lf = std::string_view(buf).substr(0, limit).rfind('\n');
  buf.resize(lf == std::string_view::npos ? limit : lf + 1);
  return buf;
}

std::string sniffNonASCIICompatible(std::string_view s) {
  // The UTF-32 marks come first because FF FE 00 00 also starts with the UTF-16 mark FF FE. The
  // explicit lengths keep the NUL bytes in the literals.
  if (s.size() >= 4 && (s.starts_with(std::string_view("\x00\x00\xFE\xFF", 4)) ||
                        s.starts_with(std::string_view("\xFF\xFE\x00\x00", 4))))
    return "UTF-32";
  if (s.size() >= 2 && (s.starts_with("\xFF\xFE") || s.starts_with("\xFE\xFF"))) return "UTF-16";
  if (s.find('\0') != std::string_view::npos) return "UTF-16/UTF-32（含 NUL 字节）";
  if (s.find("\x1B$") != std::string_view::npos || s.find("\x1B(") != std::string_view::npos) return "ISO-2022";
  return "";
}

namespace {

// Whether `delimiter` splits the first records of `sample` into one
// number (two or more) of fields.
bool Fits(std::string_view sample, char32_t delimiter) {
  StringSource in(sample);
  auto reader = CSVReader::Open(in, delimiter);
  if (!reader) return false;
  std::size_t first = 0;
  for (int i = 0; i < 10; ++i) {
    std::size_t fields = 0;
    auto more = reader->Skip(fields);
    if (!more) return false;
    // The sample may end before 10 records; an empty one leaves first at 0, so nothing fits.
    if (!*more) break;
    if (i == 0) {
      first = fields;
    } else if (fields != first) {
      return false;
    }
  }
  return first >= 2;
}

}  // namespace

std::optional<char32_t> sniffCSVDelimiter(std::string_view sample) {
  sample = skipUTF8BOM(sample);
  std::optional<char32_t> found;
  for (char32_t candidate : {U',', U'\t', U';', U'|', U' '}) {
    if (!Fits(sample, candidate)) continue;
    if (found) return std::nullopt;
    found = candidate;
  }
  return found;
}

bool sampleProvablyUTF8(std::string_view sample) {
  sample = skipUTF8BOM(sample);
  bool nonASCII = false;
  for (char c : sample)
    if (static_cast<unsigned char>(c) >= 0x80) {
      nonASCII = true;
      break;
    }
  return nonASCII && base::IsValidUTF8(sample);
}

}  // namespace datafile
