// The lenient CSV reader shared by the import checks and the pre-count.
//
// Reading rules: a record ends at a line feed, and a carriage return right
// before it (or at the very end of the input) is dropped; a line that holds
// nothing but its line break is no record. A field that begins with a
// double quote is quoted: it may hold the delimiter and line breaks, two
// double quotes in it stand for one, and it ends at a double quote followed
// by the delimiter, the end of the line or the end of the input. A double
// quote anywhere else is an ordinary character, and a quoted field still
// open at the end of the input runs to the end. Records may differ in their
// number of fields; leading blanks belong to the field; there are no
// comment lines. A byte-order mark is the caller's to skip (skipUTF8BOM).
//
// The reader takes its bytes from a ByteSource through one buffer: Read
// holds one record at a time, Skip none at all, so a file of any size is
// read in bounded memory.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "datafile/source.h"

namespace datafile {

// Refuses what cannot delimit fields: NUL, the double quote, CR, LF, the
// replacement character U+FFFD and anything that is no Unicode character.
base::Result<void> checkCSVDelimiter(char32_t delimiter);

// The UTF-8 bytes of a delimiter that checkCSVDelimiter accepts.
std::string delimiterBytes(char32_t delimiter);

class CSVReader {
 public:
  // `in` must outlive the reader.
  static base::Result<CSVReader> Open(ByteSource& in, char32_t delimiter);

  // The fields of the next record; false at the end of the input.
  base::Result<bool> Read(std::vector<std::string>& fields);
  // Passes over the next record without keeping it and gives its number of
  // fields; false at the end of the input.
  base::Result<bool> Skip(std::size_t& fieldCount);

 private:
  CSVReader(ByteSource& in, std::string delimiter);
  template <bool kKeep>
  base::Result<bool> Next(std::vector<std::string>* fields, std::size_t& fieldCount);
  // At least `n` bytes ahead of the read position, unless the input ends
  // first; false with readError_ set when the source fails.
  bool Ensure(std::size_t n) { return Avail() >= n || eof_ || Refill(n); }
  bool Refill(std::size_t n);
  std::size_t Avail() const { return end_ - pos_; }
  bool DelimiterAt(std::size_t p) const;

  ByteSource* in_;
  std::string delim_;
  ReadBuffer buf_;
  std::size_t pos_ = 0, end_ = 0;
  bool eof_ = false;
  base::Error readError_;
};

// `s` without a leading UTF-8 byte-order mark.
std::string_view skipUTF8BOM(std::string_view s);

}  // namespace datafile
