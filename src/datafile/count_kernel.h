// The block kernel of the CSV record count (csvcount.h), compiled for the
// baseline processor (csvcount.cpp), for AVX2 (csvcount_avx2.cpp) and for
// AVX-512 (csvcount_avx512.cpp); the best that the processor runs is picked
// at run time. Each file that includes this gets its own
// copy (everything but CountState has internal linkage), and the kernel
// calls no inline function of another header, so no code built for AVX2
// can stand in for the baseline code at link time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace datafile::count_kernel {

constexpr std::size_t kBlock = 64;
// Bytes kept before the next block: a delimiter (at most 4 bytes) before an
// opening quote. Bytes needed after a block: a delimiter, or CR LF, after a
// closing quote.
constexpr std::size_t kBehind = 4;
constexpr std::size_t kAhead = 4;

// What the count carries from one block to the next.
struct CountState {
  char delim[4] = {};
  std::size_t delimSize = 1;
  bool inside = false;            // in a quoted field
  bool escapedQuoteNext = false;  // the next byte is the second quote of a pair
  // The line feeds and carriage returns just before the block; the input
  // begins as if after two line feeds.
  std::uint64_t lfCarry1 = 1, crCarry1 = 0, lfCarry2 = 3;
  std::uint64_t lineEnds = 0, emptyLines = 0;
  std::uint64_t offset = 0;   // of the next block in the input
  std::uint64_t lastEnd = 0;  // offset just after the last record-ending line feed
  char lastByte = 0;          // of the input, set at its end
};

// The full blocks from `p` while kAhead bytes (or the end of the input)
// follow them; where it stopped.
using CountBlocksFunc = const char* (*)(CountState& st, const char* p, const char* end, bool eof);
const char* CountBlocksBaseline(CountState& st, const char* p, const char* end, bool eof);
const char* CountBlocksAVX2(CountState& st, const char* p, const char* end, bool eof);
const char* CountBlocksAVX512(CountState& st, const char* p, const char* end, bool eof);
// The last bytes of the input (fewer than a block, kBehind bytes before them).
void CountLastBytes(CountState& st, const char* p, std::size_t len);

namespace {

#define VEXO_INLINE [[gnu::always_inline]] inline

// The bits of the 64 bytes at `p` that equal a character.
#if defined(__AVX512BW__)
struct Bytes {
  static constexpr bool kCheapCompares = true;  // so neighbours are loaded, not shifted in
  __m512i v;
  VEXO_INLINE explicit Bytes(const char* p) : v(_mm512_loadu_si512(p)) {}
  VEXO_INLINE std::uint64_t Of(char ch) const {
    return static_cast<std::uint64_t>(_mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(ch)));
  }
};
#elif defined(__AVX2__)
struct Bytes {
  static constexpr bool kCheapCompares = false;
  __m256i lo, hi;
  VEXO_INLINE explicit Bytes(const char* p)
      : lo(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))),
        hi(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32))) {}
  VEXO_INLINE std::uint64_t Of(char ch) const {
    const __m256i v = _mm256_set1_epi8(ch);
    const std::uint64_t m0 = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(lo, v)));
    const std::uint64_t m1 = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(hi, v)));
    return m0 | (m1 << 32);
  }
};
#elif defined(__SSE2__)
struct Bytes {
  static constexpr bool kCheapCompares = false;
  __m128i a, b, c, d;
  VEXO_INLINE explicit Bytes(const char* p)
      : a(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
        b(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16))),
        c(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32))),
        d(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48))) {}
  VEXO_INLINE std::uint64_t Of(char ch) const {
    const __m128i v = _mm_set1_epi8(ch);
    const std::uint64_t m0 = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, v)));
    const std::uint64_t m1 = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, v)));
    const std::uint64_t m2 = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(c, v)));
    const std::uint64_t m3 = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(d, v)));
    return m0 | (m1 << 16) | (m2 << 32) | (m3 << 48);
  }
};
#else
struct Bytes {
  static constexpr bool kCheapCompares = false;
  const char* p;
  VEXO_INLINE explicit Bytes(const char* q) : p(q) {}
  VEXO_INLINE std::uint64_t Of(char ch) const {
    std::uint64_t m = 0;
    for (std::size_t i = 0; i < kBlock; ++i) m |= static_cast<std::uint64_t>(p[i] == ch) << i;
    return m;
  }
};
#endif

// Bit i set when an odd number of bits 0..i of `x` are set.
VEXO_INLINE std::uint64_t PrefixXor(std::uint64_t x) {
#if defined(__PCLMUL__)
  // A carry-less product with all ones is the running xor.
  const __m128i all = _mm_set1_epi8(static_cast<char>(0xFF));
  return static_cast<std::uint64_t>(
      _mm_cvtsi128_si64(_mm_clmulepi64_si128(_mm_cvtsi64_si128(static_cast<long long>(x)), all, 0)));
#else
  x ^= x << 1;
  x ^= x << 2;
  x ^= x << 4;
  x ^= x << 8;
  x ^= x << 16;
  x ^= x << 32;
  return x;
#endif
}

VEXO_INLINE std::uint64_t Bit63(bool b) { return static_cast<std::uint64_t>(b) << 63; }

VEXO_INLINE bool DelimiterAt(const CountState& st, const char* q) {
  for (std::size_t i = 0; i < st.delimSize; ++i)
    if (q[i] != st.delim[i]) return false;
  return true;
}

// The quoted regions of a block, following its double quotes one by one:
// the state after each byte (bit set inside a quoted field).
[[gnu::noinline]] std::uint64_t SlowQuotes(CountState& st, const char* p, std::uint64_t quotes, const char* end) {
  if (st.escapedQuoteNext) {
    quotes &= ~std::uint64_t{1};
    st.escapedQuoteNext = false;
  }
  std::uint64_t toggles = 0;
  bool inside = st.inside;
  while (quotes) {
    const int i = __builtin_ctzll(quotes);
    quotes &= quotes - 1;
    const char* q = p + i;
    if (!inside) {
      // A double quote opens a quoted field only where a field begins.
      if (q[-1] == '\n' || DelimiterAt(st, q - st.delimSize)) {
        toggles |= std::uint64_t{1} << i;
        inside = true;
      }
      continue;
    }
    const char* next = q + 1;
    const std::size_t rest = static_cast<std::size_t>(end - next);
    bool closes;
    if (rest == 0) {
      closes = true;
    } else if (*next == '"') {
      // Two double quotes stand for one; the second is no quote of its own.
      if (i + 1 < static_cast<int>(kBlock)) {
        quotes &= ~(std::uint64_t{1} << (i + 1));
      } else {
        st.escapedQuoteNext = true;
      }
      continue;
    } else if (rest >= st.delimSize && DelimiterAt(st, next)) {
      closes = true;
    } else if (*next == '\n') {
      closes = true;
    } else {
      closes = *next == '\r' && (rest == 1 || next[1] == '\n');
    }
    if (closes) {
      toggles |= std::uint64_t{1} << i;
      inside = false;
    }
  }
  const std::uint64_t after = PrefixXor(toggles) ^ (st.inside ? ~std::uint64_t{0} : 0);
  st.inside = inside;
  return after;
}

// The quoted regions of a full block, found for all its double quotes at
// once. A run of adjacent quotes acts as a whole: at a field start (after
// the delimiter or a line feed) met outside a field, its first quote opens
// one and the rest pair up inside; met inside, its quotes pair up; an
// unpaired last quote closes the field when the delimiter, a line feed or
// CR LF follows it, and is an ordinary character otherwise. So a run with
// an odd number of quotes that may close, at a field start or not, flips
// the state whatever it was, and an even one that may close never does;
// a run at a field start that cannot close flips it when met outside (it
// opens) and one elsewhere that may close with an odd count when met
// inside (it closes). The last two are checked against the state that the
// flips give, and a run that crosses the block's border goes to
// SlowQuotes, as does any block that fails the check.
VEXO_INLINE bool FastQuotes(CountState& st, const char* p, const Bytes& bytes, std::uint64_t lf, std::uint64_t cr,
                            std::uint64_t quotes, std::uint64_t& after) {
  if (st.delimSize != 1 || st.escapedQuoteNext) return false;
  const char d = st.delim[0];
  const std::uint64_t delim = bytes.Of(d);
  // What comes before and after each byte: shifted in from the block's
  // masks and its neighbours, or compared anew where compares are cheap.
  std::uint64_t quoteBefore, quoteAfter, fieldStartBefore, closeAfter;
  if constexpr (Bytes::kCheapCompares) {
    const Bytes before(p - 1), after1(p + 1), after2(p + 2);
    quoteBefore = before.Of('"');
    quoteAfter = after1.Of('"');
    fieldStartBefore = before.Of('\n') | before.Of(d);
    closeAfter = after1.Of(d) | after1.Of('\n') | (after1.Of('\r') & after2.Of('\n'));
  } else {
    quoteBefore = (quotes << 1) | (p[-1] == '"');
    quoteAfter = (quotes >> 1) | Bit63(p[64] == '"');
    fieldStartBefore = (lf << 1) | (delim << 1) | (p[-1] == '\n') | (p[-1] == d);
    const std::uint64_t lfNext = (lf >> 1) | Bit63(p[64] == '\n');
    const std::uint64_t crNext = (cr >> 1) | Bit63(p[64] == '\r');
    const std::uint64_t lfNext2 = (lf >> 2) | Bit63(p[65] == '\n') | (Bit63(p[64] == '\n') >> 1);
    closeAfter = (delim >> 1) | Bit63(p[64] == d) | lfNext | (crNext & lfNext2);
  }
  // A run of quotes across the block's border goes the slow way.
  if ((quotes & ((quoteBefore & 1) | (quoteAfter & Bit63(true)))) != 0 || quotes == ~std::uint64_t{0}) return false;
  constexpr std::uint64_t kEven = 0x5555555555555555;
  const std::uint64_t starts = quotes & ~quoteBefore;
  const std::uint64_t ends = quotes & ~quoteAfter;
  // Adding a run's first bit carries past its last; a run that ends at bit
  // 63 carries out of the word and is looked at on its own.
  const int lastRun = (quotes >> 63) ? __builtin_clzll(~quotes) : 0;  // its length, below 64
  const std::uint64_t lastStart = lastRun ? std::uint64_t{1} << (64 - lastRun) : 0;
  const std::uint64_t evenStarts = starts & kEven, oddStarts = starts & ~kEven;
  const std::uint64_t oddRuns =
      ((((quotes + evenStarts) & ~quotes & ~kEven) | ((quotes + oddStarts) & ~quotes & kEven)) >> 1) |
      Bit63(lastRun % 2 == 1);
  const std::uint64_t someStarts = starts & fieldStartBefore;
  const std::uint64_t fieldStarts =
      (((quotes + someStarts) & ~quotes) >> 1) | ((someStarts & lastStart) ? Bit63(true) : 0);
  const std::uint64_t mayClose = ends & closeAfter;
  const std::uint64_t opensOnly = fieldStarts & ~mayClose;
  const std::uint64_t closesOnly = ~fieldStarts & mayClose & oddRuns;
  const std::uint64_t toggles = opensOnly | (mayClose & oddRuns);
  const std::uint64_t state = PrefixXor(toggles) ^ (st.inside ? ~std::uint64_t{0} : 0);
  // A run that can only open must find the state outside before it, so
  // inside after it; one that can only close the reverse.
  if (((opensOnly & ~state) | (closesOnly & state)) != 0) return false;
  after = state;
  // The state after the block from the parity of the toggles, which is
  // quicker to have than the running xor; the next block waits on it.
  st.inside ^= (__builtin_popcountll(toggles) & 1) != 0;
  return true;
}

// One block of `len` (1 to 64) bytes at `p`, of which `valid` has a bit
// each; the bytes up to `end` follow it (at least kAhead of them unless the
// input ends at `end`), and kBehind bytes precede it.
VEXO_INLINE void CountBlock(CountState& st, const char* p, std::uint64_t valid, std::size_t len, const char* end) {
  const Bytes bytes(p);
  const std::uint64_t lf = bytes.Of('\n') & valid;
  const std::uint64_t cr = bytes.Of('\r') & valid;
  const std::uint64_t quotes = bytes.Of('"') & valid;

  // Without a branch on whether the block holds quotes at all: that one
  // would be hard to predict, the fast path is not.
  std::uint64_t inside = 0;
  const bool fast = len == kBlock && static_cast<std::size_t>(end - p) >= kBlock + 2 &&
                    FastQuotes(st, p, bytes, lf, cr, quotes, inside);
  if (!fast) [[unlikely]] inside = SlowQuotes(st, p, quotes, end);

  // Line feeds outside quoted fields end records, except those that end a
  // line holding nothing else (LF, or CR LF).
  const std::uint64_t ends = lf & ~inside;
  const std::uint64_t lfBefore = (lf << 1) | st.lfCarry1;
  const std::uint64_t crBefore = (cr << 1) | st.crCarry1;
  const std::uint64_t lfTwoBefore = (lf << 2) | st.lfCarry2;
  st.lineEnds += static_cast<std::uint64_t>(__builtin_popcountll(ends));
  st.emptyLines += static_cast<std::uint64_t>(__builtin_popcountll(ends & (lfBefore | (crBefore & lfTwoBefore))));
  st.lfCarry1 = lf >> 63;
  st.crCarry1 = cr >> 63;
  st.lfCarry2 = lf >> 62;
  if (ends) st.lastEnd = st.offset + 64 - static_cast<std::uint64_t>(__builtin_clzll(ends));
  st.offset += len;
}

// The full blocks from `p` while kAhead bytes (or the end of the input)
// follow them; returns where it stopped. The state lives in a local here,
// so that it stays in registers.
VEXO_INLINE const char* CountBlocks(CountState& shared, const char* p, const char* end, bool eof) {
  CountState st = shared;
  while (static_cast<std::size_t>(end - p) >= kBlock + (eof ? 0 : kAhead)) {
    CountBlock(st, p, ~std::uint64_t{0}, kBlock, end);
    p += kBlock;
  }
  shared = st;
  return p;
}

#undef VEXO_INLINE

}  // namespace
}  // namespace datafile::count_kernel
