// The content checks and the sample functions on any bytes, written to a
// temporary file: the sample is a prefix within its limit, cut after a line
// feed; the container check gives one of its descriptions (libzip reads any
// archive-like bytes); the row-count sentence is always some sentence.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "datafile/delimiter.h"
#include "datafile/filecheck.h"
#include "datafile/rowcount.h"
#include "datafile/sniff.h"
#include "fuzz_common.h"

namespace {

// A file in a temporary folder of this process, both removed at exit.
char gDir[4096];
char gFile[4200];

void RemoveTemp() {
  std::remove(gFile);
  std::remove(gDir);
}

const char* TempPath() {
  if (gFile[0] == '\0') {
    const char* tmp = std::getenv("TMPDIR");
    std::snprintf(gDir, sizeof gDir, "%s/vexo-fuzz-sniff-XXXXXX", tmp ? tmp : "/tmp");
    fuzz::Check(::mkdtemp(gDir) != nullptr, "a temporary folder");
    std::snprintf(gFile, sizeof gFile, "%s/data.csv", gDir);
    std::atexit(RemoveTemp);
  }
  return gFile;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider p(data, size);
  const std::size_t limit = p.ConsumeIntegralInRange<std::size_t>(0, 300);
  const std::string delimiter = p.ConsumeRandomLengthString(6);
  const std::string encoding = p.ConsumeRandomLengthString(12);
  const std::string name = p.ConsumeRandomLengthString(20);
  const std::string bytes = p.ConsumeRemainingBytesAsString();

  const std::string path = TempPath();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  fuzz::Check(f != nullptr, "the temporary file opens");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);

  auto sample = datafile::readCSVSample(path, limit);
  fuzz::Check(sample.has_value(), "a regular file gives a sample");
  fuzz::Check(bytes.starts_with(*sample), "the sample is a prefix");
  if (bytes.size() <= limit) {
    fuzz::Check(*sample == bytes, "a short file is its own sample");
  } else {
    fuzz::Check(sample->size() <= limit, "the sample keeps its limit");
    const bool hasLF = bytes.substr(0, limit).find('\n') != std::string::npos;
    fuzz::Check(hasLF ? sample->ends_with('\n') : sample->size() == limit, "the sample is cut after a line feed");
  }
  (void)datafile::sniffNonASCIICompatible(bytes);
  (void)datafile::sampleProvablyUTF8(bytes);
  if (auto d = datafile::sniffCSVDelimiter(bytes))
    fuzz::Check(!datafile::describeDelimiterRune(*d).empty(), "a found delimiter has a description");

  auto container = datafile::detectNonCSVContainer(path);
  fuzz::Check(container.has_value(), "a regular file can be sniffed");
  fuzz::Check(container->empty() || *container == "Excel/OLE 复合文档" || *container == "Excel XLSX 容器" ||
                  *container == "ZIP 容器",
              "one of the container descriptions", *container);
  fuzz::Check(datafile::validateImportFileContent({path}).has_value() == container->empty(),
              "the import check refuses exactly the containers");

  fuzz::Check(!datafile::describeFileRowCount("csv", path, delimiter, encoding).empty(), "a row-count sentence");
  (void)datafile::detectFileType(name);
  (void)datafile::detectImportBatchFileType({name, path});
  if (auto r = datafile::csvDelimiterRune(delimiter)) (void)datafile::describeDelimiterRune(*r);
  return 0;
}
