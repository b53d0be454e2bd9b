// Counting CSV records at the speed of reading the file.
//
// countCSVRecords gives the number of records that CSVReader reads from
// the same bytes (csvreader.h), without building any: 64 bytes at a time
// are classified into line feeds, carriage returns and double quotes, and
// only the double quotes are looked at one by one to follow the quoted
// fields. It keeps no record and no line, only the running count, so its
// memory is one buffer whatever the size of the input.
#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"
#include "datafile/encoding.h"
#include "datafile/source.h"

namespace datafile {

// The records of `in` read with `delimiter`; fails on a delimiter that
// checkCSVDelimiter refuses, or when `in` fails.
base::Result<std::uint64_t> countCSVRecords(ByteSource& in, char32_t delimiter);

// The data rows of a CSV file: its records less the header, never below 0.
// A leading UTF-8 byte-order mark is skipped; the rest is decoded from
// `encoding` first where decoding can change the records
// (decodingMayChangeRecords), and counted as it is otherwise.
base::Result<std::uint64_t> countCSVDataRows(const std::string& path, char32_t delimiter, Encoding encoding);

namespace detail {
// The kernels of the count; countCSVRecords runs the best one that the
// processor has. The tests and the fuzz target run each one available.
enum class CountKernel { kBaseline, kAVX2, kAVX512 };
bool countKernelAvailable(CountKernel kernel);
base::Result<std::uint64_t> countCSVRecordsWith(CountKernel kernel, ByteSource& in, char32_t delimiter);
}  // namespace detail

}  // namespace datafile
