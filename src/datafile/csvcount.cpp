#include "datafile/csvcount.h"

#include <unistd.h>
#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

#include <cstring>

#include "datafile/count_kernel.h"
#include "datafile/csvreader.h"

namespace datafile {
namespace count_kernel {

const char* CountBlocksBaseline(CountState& st, const char* p, const char* end, bool eof) {
  return CountBlocks(st, p, end, eof);
}

void CountLastBytes(CountState& st, const char* p, std::size_t len) {
  char last[kBehind + kBlock + kAhead] = {};
  std::memcpy(last, p - kBehind, kBehind + len);
  CountBlock(st, last + kBehind, (std::uint64_t{1} << len) - 1, len, last + kBehind + len);
}

}  // namespace count_kernel

namespace {

using namespace count_kernel;

constexpr std::size_t kBufferSize = 256 * 1024;

// What the processor offers and the system has switched on, asked once
// when a count first needs it (never at start-up: cpuid is slow in a
// virtual machine).
struct CpuFeatures {
  bool bitOps = false;  // POPCNT, BMI1, BMI2, PCLMULQDQ
  bool avx2 = false;
  bool avx512 = false;  // AVX512F and AVX512BW
};

#if defined(__x86_64__)
__attribute__((target("xsave"))) unsigned long long EnabledStates() { return _xgetbv(0); }

CpuFeatures DetectCpuFeatures() {
  CpuFeatures f;
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return f;
  const bool pclmul = c & (1u << 1), popcnt = c & (1u << 23), osxsave = c & (1u << 27);
  unsigned b7 = 0, c7 = 0, d7 = 0;
  if (!__get_cpuid_count(7, 0, &a, &b7, &c7, &d7)) return f;
  const bool bmi1 = b7 & (1u << 3), avx2 = b7 & (1u << 5), bmi2 = b7 & (1u << 8);
  const bool avx512f = b7 & (1u << 16), avx512bw = b7 & (1u << 30);
  f.bitOps = popcnt && bmi1 && bmi2 && pclmul;
  const unsigned long long states = osxsave ? EnabledStates() : 0;
  const bool ymm = (states & 0x6) == 0x6;            // SSE and AVX registers saved
  const bool zmm = ymm && (states & 0xE0) == 0xE0;  // and the AVX-512 ones
  f.avx2 = f.bitOps && avx2 && ymm;
  f.avx512 = f.bitOps && avx512f && avx512bw && zmm;
  return f;
}
#else
CpuFeatures DetectCpuFeatures() { return {}; }
#endif

const CpuFeatures& Cpu() {
  static const CpuFeatures features = DetectCpuFeatures();
  return features;
}

CountBlocksFunc KernelFunc(detail::CountKernel kernel) {
  switch (kernel) {
#if defined(__x86_64__)
    case detail::CountKernel::kAVX512: return CountBlocksAVX512;
    case detail::CountKernel::kAVX2: return CountBlocksAVX2;
#endif
    default: return CountBlocksBaseline;
  }
}

CountBlocksFunc PickCountBlocks() {
  for (auto k : {detail::CountKernel::kAVX512, detail::CountKernel::kAVX2})
    if (detail::countKernelAvailable(k)) return KernelFunc(k);
  return CountBlocksBaseline;
}

std::uint64_t Records(const CountState& st) {
  // A last line without a line feed is a record unless it is a lone CR,
  // which the reader drops at the end of the input.
  const std::uint64_t tail = st.offset - st.lastEnd;
  const bool pending = tail >= 2 || (tail == 1 && st.lastByte != '\r');
  return st.lineEnds - st.emptyLines + (pending ? 1 : 0);
}

base::Result<std::uint64_t> CountWith(CountBlocksFunc countBlocks, ByteSource& in, char32_t delimiter) {
  if (auto ok = checkCSVDelimiter(delimiter); !ok) return base::Fail(ok.error());
  CountState st;
  const std::string delim = delimiterBytes(delimiter);
  std::memcpy(st.delim, delim.data(), delim.size());
  st.delimSize = delim.size();
  ReadBuffer buf(kBehind + kBufferSize);
  // Line feeds before the input: it begins at the start of a line.
  std::memset(buf.data(), '\n', kBehind);
  std::size_t end = kBehind;
  for (bool eof = false; !eof;) {
    auto got = in.Read(buf.data() + end, buf.size() - end);
    if (!got) return base::Fail(got.error());
    eof = *got == 0;
    end += *got;
    const char* data = buf.data();
    std::size_t pos = static_cast<std::size_t>(countBlocks(st, data + kBehind, data + end, eof) - data);
    if (eof && pos < end) {
      CountLastBytes(st, data + pos, end - pos);
      pos = end;
    }
    if (eof) st.lastByte = data[end - 1];  // a history byte when the input is empty
    // Keep the bytes not yet counted, and kBehind bytes before them.
    const std::size_t from = pos - kBehind;
    std::memmove(buf.data(), buf.data() + from, end - from);
    end -= from;
  }
  return Records(st);
}

}  // namespace

base::Result<std::uint64_t> countCSVRecords(ByteSource& in, char32_t delimiter) {
  static const CountBlocksFunc countBlocks = PickCountBlocks();
  return CountWith(countBlocks, in, delimiter);
}

namespace detail {

bool countKernelAvailable(CountKernel kernel) {
  switch (kernel) {
    case CountKernel::kBaseline: return true;
#if defined(__x86_64__)
    case CountKernel::kAVX2: return Cpu().avx2;
    case CountKernel::kAVX512:
      return Cpu().avx512;
#endif
    default: return false;
  }
}

base::Result<std::uint64_t> countCSVRecordsWith(CountKernel kernel, ByteSource& in, char32_t delimiter) {
  return CountWith(countKernelAvailable(kernel) ? KernelFunc(kernel) : CountBlocksBaseline, in, delimiter);
}

}  // namespace detail

base::Result<std::uint64_t> countCSVDataRows(const std::string& path, char32_t delimiter, Encoding encoding) {
  if (auto ok = checkCSVDelimiter(delimiter); !ok) return base::Fail(ok.error());
  auto file = FileSource::Open(path);
  if (!file) return base::Fail(file.error());
  char head[3];
  auto got = ReadFull(*file, head, sizeof head);
  if (!got) return base::Fail(got.error());
  if (!(*got == 3 && std::memcmp(head, "\xEF\xBB\xBF", 3) == 0)) ::lseek(file->fd(), 0, SEEK_SET);

  base::Result<std::uint64_t> records;
  if (!decodingMayChangeRecords(encoding, delimiter)) {
    records = countCSVRecords(*file, delimiter);
  } else {
    auto decoder = Decoder::Open(encoding);
    if (!decoder) return base::Fail(decoder.error());
    DecodingSource decoded(*file, std::move(*decoder));
    records = countCSVRecords(decoded, delimiter);
  }
  if (!records) return records;
  return *records > 0 ? *records - 1 : 0;
}

}  // namespace datafile
