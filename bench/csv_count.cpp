// The CSV pre-count and the CSV reader over one file, for bench/csv_count.sh.
//
//   csv_count count FILE [DELIMITER [ENCODING]]   the data rows, as the plan counts them
//   csv_count read FILE [DELIMITER]               every record read with its fields
//   csv_count plan FILE [DELIMITER [ENCODING]]    the plan's row-count line, as
//                                                 replace-data and append-data print it
//
// DELIMITER and ENCODING are --delimiter and --encoding texts (default
// "," and UTF-8). Prints the result and the wall time on standard output.
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "datafile/csvcount.h"
#include "datafile/csvreader.h"
#include "datafile/delimiter.h"
#include "datafile/encoding.h"
#include "datafile/rowcount.h"
#include "datafile/source.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: csv_count count|plan FILE [DELIMITER [ENCODING]] | csv_count read FILE [DELIMITER]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string_view mode = argv[1];
  const std::string path = argv[2];
  if (mode == "plan") {
    // The flags as given, an empty text for one not given: without a
    // delimiter it is sniffed, without an encoding the bytes are UTF-8.
    const auto start = std::chrono::steady_clock::now();
    const std::string line = datafile::describeFileRowCount("csv", path, argc > 3 ? argv[3] : "", argc > 4 ? argv[4] : "");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%s\nseconds %.3f\n", line.c_str(), seconds);
    return 0;
  }
  const auto delimiter = datafile::csvDelimiterRune(argc > 3 ? argv[3] : ",");
  const auto encoding = datafile::csvDecoder(argc > 4 ? argv[4] : "");
  if (!delimiter || !encoding) return Usage();

  const auto start = std::chrono::steady_clock::now();
  unsigned long long result = 0, bytes = 0;
  if (mode == "count") {
    auto rows = datafile::countCSVDataRows(path, *delimiter, *encoding);
    if (!rows) {
      std::fprintf(stderr, "%s\n", rows.error().Text().c_str());
      return 1;
    }
    result = *rows;
  } else if (mode == "read") {
    auto file = datafile::FileSource::Open(path);
    if (!file) {
      std::fprintf(stderr, "%s\n", file.error().Text().c_str());
      return 1;
    }
    auto reader = datafile::CSVReader::Open(*file, *delimiter);
    if (!reader) {
      std::fprintf(stderr, "%s\n", reader.error().Text().c_str());
      return 1;
    }
    std::vector<std::string> fields;
    for (;;) {
      auto more = reader->Read(fields);
      if (!more) {
        std::fprintf(stderr, "%s\n", more.error().Text().c_str());
        return 1;
      }
      if (!*more) break;
      ++result;
      for (const auto& f : fields) bytes += f.size();
    }
  } else {
    return Usage();
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%s %llu", mode == "count" ? "rows" : "records", result);
  if (mode == "read") std::printf(" field-bytes %llu", bytes);
  std::printf(" seconds %.3f\n", seconds);
  return 0;
}
