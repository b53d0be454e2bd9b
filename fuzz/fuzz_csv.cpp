// The CSV reader, the record count and the decoders over any bytes, with
// any delimiter and every encoding: the reader never fails on the data, its
// full and its skipping reads agree, the count (every kernel) equals the
// records read, decoding never fails, gives valid UTF-8 and does not depend
// on how the input is split, and where decoding is skipped for the count
// it could not have changed it.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../tests/support/chunked_source.h"
#include "base/utf8.h"
#include "datafile/csvcount.h"
#include "datafile/csvreader.h"
#include "datafile/encoding.h"
#include "datafile/source.h"
#include "fuzz_common.h"

namespace {

using namespace datafile;
using testsupport::ChunkedSource;

// Counts with one chosen kernel over a source of its own, so that calls with different kernels or
// steps do not share a read position.
std::uint64_t Count(std::string_view text, char32_t delim, std::size_t step, detail::CountKernel kernel) {
  ChunkedSource in(text, step);
  auto n = detail::countCSVRecordsWith(kernel, in, delim);
  fuzz::Check(n.has_value(), "the count never fails on an accepted delimiter");
  return *n;
}

std::string Decode(Encoding e, std::string_view in, std::size_t step) {
  ChunkedSource raw(in, step);
  auto decoder = Decoder::Open(e);
  fuzz::Check(decoder.has_value(), "the decoder opens");
  DecodingSource decoded(raw, std::move(*decoder));
  std::string out;
  char buf[97];
  // The size asked for runs 1, 2, and so on to 97, the size of the buffer, then starts at 1 again.
  // Small requests can end inside a multi-byte character, so the decoder has to carry the rest
  // over to the next read.
  for (std::size_t ask = 1;; ask = ask % sizeof buf + 1) {
    auto got = decoded.Read(buf, ask);
    fuzz::Check(got.has_value(), "decoding never fails");
    if (*got == 0) break;
    out.append(buf, *got);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider p(data, size);
  static const char32_t kDelims[] = {U',', U';', U'\t', U'|', U' ', U'a', U'0', U'\uFF1B', U'\u00A7',
                                     U'\U0001F600', U'\0', U'"', U'\r', U'\n', U'\uFFFD'};
  const char32_t delim = kDelims[p.ConsumeIntegralInRange<std::size_t>(0, std::size(kDelims) - 1)];
  const std::size_t step = p.ConsumeIntegralInRange<std::size_t>(1, 300);
  // The bounds must follow the enumerators of Encoding: one added with a value above 5 would not
  // be drawn.
  const Encoding enc = static_cast<Encoding>(p.ConsumeIntegralInRange<int>(0, 5));
  const std::string text = p.ConsumeRemainingBytesAsString();

  ChunkedSource in(text, step);
  auto reader = CSVReader::Open(in, delim);
  // The reader is opened before this test so that both outcomes can be compared with it. For a
  // refused delimiter, opening and counting must both fail, and the run ends there because there
  // are no records to compare.
  if (!checkCSVDelimiter(delim)) {
    fuzz::Check(!reader.has_value(), "a refused delimiter opens no reader");
    ChunkedSource again(text, step);
    fuzz::Check(!countCSVRecords(again, delim).has_value(), "a refused delimiter gives no count");
    return 0;
  }
  fuzz::Check(reader.has_value(), "an accepted delimiter opens a reader");
  // The second reader needs its own source, since each reader uses up the one it reads. The two
  // then advance in lockstep, one record per turn, and a disagreement shows at the record where it
  // arises.
  ChunkedSource skipIn(text, step);
  auto skipper = CSVReader::Open(skipIn, delim);
  std::uint64_t records = 0;
  std::vector<std::string> fields;
  for (;;) {
    auto more = reader->Read(fields);
    std::size_t n = 0;
    auto skipped = skipper->Skip(n);
    fuzz::Check(more.has_value() && skipped.has_value(), "reading never fails on the data");
    fuzz::Check(*more == *skipped, "Read and Skip end together");
    if (!*more) break;
    fuzz::Check(n == fields.size() && n >= 1, "Skip counts the fields Read gives");
    ++records;
  }
  using detail::CountKernel;
  // Kernels the machine lacks are left out. The AVX2 one gets steps of 1048576 bytes and the
  // others the random step of 1 to 300, so both long and short pieces are counted against the same
  // total.
  for (CountKernel k : {CountKernel::kBaseline, CountKernel::kAVX2, CountKernel::kAVX512})
    if (detail::countKernelAvailable(k))
      fuzz::Check(Count(text, delim, k == CountKernel::kAVX2 ? 1 << 20 : step, k) == records,
                  "every kernel's count equals the records read", text);

  if (enc == Encoding::kUTF8) return 0;
  // With a step of 1048576 any shorter input arrives in one piece, which makes this the reference
  // for the decode in small pieces below.
  const std::string whole = Decode(enc, text, 1 << 20);
  fuzz::Check(base::IsValidUTF8(whole), "decoding gives valid UTF-8");
  fuzz::Check(Decode(enc, text, step) == whole, "decoding does not depend on the chunks");
  // The records were counted on the undecoded bytes. Only where decodingMayChangeRecords rules out
  // a difference must the decoded text give the same number; elsewhere the two may differ.
  if (!decodingMayChangeRecords(enc, delim)) {
    ChunkedSource decodedIn(whole, step);
    auto decodedReader = CSVReader::Open(decodedIn, delim);
    std::uint64_t decodedRecords = 0;
    for (std::size_t n = 0; decodedReader->Skip(n).value();) ++decodedRecords;
    fuzz::Check(decodedRecords == records, "skipped decoding could not change the records", text);
  }
  return 0;
}
