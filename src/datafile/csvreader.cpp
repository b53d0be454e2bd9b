/*
 * Splits a byte stream into CSV records, working through one sliding buffer. Read and Skip both
 * run Next, which asks Ensure for as many bytes as its next decision needs; Ensure falls back on
 * Refill, which shifts the unread bytes to the front and reads more from the source. They share
 * pos_ and end_, the bounds of the unread bytes. A refill can move those bytes, so pointers into
 * the buffer must be taken anew after an Ensure call.
 */
#include "datafile/csvreader.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/fmt.h"
#include "base/utf8.h"

namespace datafile {
namespace {

// Must stay larger than the longest look-ahead Next asks for, 4 bytes with the longest UTF-8
// delimiter, or Refill would have no room to read into.
constexpr std::size_t kBufferSize = 64 * 1024;

// The first byte in [p, e) that is `a`, `b` or `c`, or `e`.
const char* FindAny(const char* p, const char* e, char a, char b, char c) {
#if defined(__SSE2__)
  const __m128i va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b), vc = _mm_set1_epi8(c);
  for (; e - p >= 16; p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const int m = _mm_movemask_epi8(
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, va), _mm_cmpeq_epi8(v, vb)), _mm_cmpeq_epi8(v, vc)));
    // Bit i of the mask stands for byte i, so the trailing zeros give the offset of the first
    // match: mask 0b101000 gives p + 3. A tail shorter than 16 bytes is left to the plain loop
    // below, which keeps the loads within e.
    if (m != 0) return p + __builtin_ctz(static_cast<unsigned>(m));
  }
#endif
  while (p < e && *p != a && *p != b && *p != c) ++p;
  return p;
}

}  // namespace

base::Result<void> checkCSVDelimiter(char32_t d) {
  // U+FFFD is also what the decoder writes for undecodable bytes, so as a delimiter it would split
  // fields at broken text.
  if (d == 0 || d == '"' || d == '\r' || d == '\n' || d == base::kReplacementRune || d > 0x10FFFF ||
      (d >= 0xD800 && d <= 0xDFFF))
    return base::Fail(base::Errorf("CSV 分隔符 %s 不可用（不能是 NUL、双引号、回车、换行或 U+FFFD）",
                                   base::QuoteRune(d)));
  return {};
}

std::string delimiterBytes(char32_t delimiter) {
  std::string out;
  base::AppendRune(out, delimiter);
  return out;
}

std::string_view skipUTF8BOM(std::string_view s) {
  return s.starts_with("\xEF\xBB\xBF") ? s.substr(3) : s;
}

base::Result<CSVReader> CSVReader::Open(ByteSource& in, char32_t delimiter) {
  if (auto ok = checkCSVDelimiter(delimiter); !ok) return base::Fail(ok.error());
  // The constructor is private, so a reader only comes into being with a checked delimiter; Next
  // relies on delim_ not being empty.
  return CSVReader(in, delimiterBytes(delimiter));
}

CSVReader::CSVReader(ByteSource& in, std::string delimiter)
    : in_(&in), delim_(std::move(delimiter)), buf_(kBufferSize) {}

bool CSVReader::Refill(std::size_t n) {
  while (Avail() < n && !eof_) {
    if (pos_ > 0) {
      // The move must come before end_ and pos_ change, since Avail() is worked out from both.
      std::memmove(buf_.data(), buf_.data() + pos_, Avail());
      end_ -= pos_;
      pos_ = 0;
    }
    auto got = in_->Read(buf_.data() + end_, buf_.size() - end_);
    if (!got) {
      // eof_ stays false and the unread bytes stay in place; only the error is recorded for the
      // caller to return.
      readError_ = got.error();
      return false;
    }
    // A read of zero bytes means the end of the input; a short read does not, and the loop goes on
    // until n bytes are there.
    if (*got == 0) eof_ = true;
    end_ += *got;
  }
  return true;
}

bool CSVReader::DelimiterAt(std::size_t p) const {
  if (delim_.size() == 1) return p < end_ && buf_[p] == delim_[0];
  // Near the end of the input fewer bytes than the delimiter's may be left; that is no match, and
  // the length test keeps memcmp inside the unread bytes.
  return end_ - p >= delim_.size() && std::memcmp(buf_.data() + p, delim_.data(), delim_.size()) == 0;
}

base::Result<bool> CSVReader::Read(std::vector<std::string>& fields) {
  std::size_t n = 0;
  return Next<true>(&fields, n);
}

// The null vector is never touched, because each use of it in Next sits behind kKeep. Sharing Next
// keeps the field count equal to what Read would give.
base::Result<bool> CSVReader::Skip(std::size_t& fieldCount) { return Next<false>(nullptr, fieldCount); }

// One record, byte by byte through the buffer. `kKeep` decides whether the
// fields' bytes are kept or only counted.
template <bool kKeep>
base::Result<bool> CSVReader::Next(std::vector<std::string>* fields, std::size_t& count) {
  // Lines that hold nothing but their line break are no records.
  for (;;) {
    // Two bytes, so that a CR LF split between two reads is still seen as one line break. A CR
    // before any other byte falls through and starts a record.
    if (!Ensure(2)) return base::Fail(readError_);
    if (Avail() == 0) return false;
    const char c = buf_[pos_];
    if (c == '\n') {
      ++pos_;
      continue;
    }
    if (c == '\r') {
      if (Avail() >= 2 && buf_[pos_ + 1] == '\n') {
        pos_ += 2;
        continue;
      }
      if (Avail() == 1) {  // a carriage return ending the input is dropped
        ++pos_;
        return false;
      }
    }
    break;
  }

  count = 0;
  std::string* field = nullptr;
  const auto startField = [&] {
    if constexpr (kKeep) {
      // Strings left from the previous record are reused, which saves allocations; the resize at
      // the end drops those beyond this record's count.
      if (count < fields->size()) {
        field = &(*fields)[count];
        field->clear();
      } else {
        field = &fields->emplace_back();
      }
    }
    ++count;
  };
  const auto append = [&](const char* p, std::size_t n) {
    if constexpr (kKeep) field->append(p, n);
  };
  const char d0 = delim_[0];
  bool recordDone = false;

  while (!recordDone) {
    // A delimiter leads back here even when the input ends right after it, so "a," gives two
    // fields, the second empty.
    startField();
    if (!Ensure(1)) return base::Fail(readError_);
    if (Avail() > 0 && buf_[pos_] == '"') {
      ++pos_;
      for (;;) {  // quoted field
        if (Avail() == 0) {
          if (!Ensure(1)) return base::Fail(readError_);
          if (Avail() == 0) {  // still open at the end of the input
            recordDone = true;
            break;
          }
        }
        const char* p = buf_.data() + pos_;
        const char* e = buf_.data() + end_;
        // Only two bytes matter inside quotes, so the quote is passed twice to fill the third
        // place.
        const char* s = FindAny(p, e, '"', '\r', '"');
        append(p, s - p);
        pos_ += s - p;
        if (s == e) continue;
        if (*s == '\r') {
          // This may move the buffer, so p, e and s are not used again; the code below goes by
          // pos_.
          if (!Ensure(2)) return base::Fail(readError_);
          if (Avail() >= 2 && buf_[pos_ + 1] == '\n') {
            append("\n", 1);
            pos_ += 2;
          } else if (Avail() == 1) {
            ++pos_;  // dropped at the end of the input
          } else {
            append("\r", 1);
            ++pos_;
          }
          continue;
        }
        // A double quote: what follows decides.
        ++pos_;
        // Enough for either a whole delimiter or a CR LF, whichever is longer; fewer bytes are
        // left only at the end of the input.
        if (!Ensure(std::max<std::size_t>(delim_.size(), 2))) return base::Fail(readError_);
        if (Avail() == 0) {
          recordDone = true;
          break;
        }
        const char next = buf_[pos_];
        if (next == '"') {
          append("\"", 1);
          ++pos_;
        } else if (DelimiterAt(pos_)) {
          pos_ += delim_.size();
          break;
        } else if (next == '\n') {
          ++pos_;
          recordDone = true;
          break;
        } else if (next == '\r' && (Avail() == 1 || buf_[pos_ + 1] == '\n')) {
          pos_ += Avail() == 1 ? 1 : 2;
          recordDone = true;
          break;
        } else {
          // The field stays quoted and the next byte is not consumed: "a"b,c" at the end of a line
          // is one field, a"b,c, with the comma as text.
          append("\"", 1);  // a lone quote inside the field is kept
        }
      }
      continue;
    }
    for (;;) {  // unquoted field
      if (Avail() == 0) {
        if (!Ensure(1)) return base::Fail(readError_);
        if (Avail() == 0) {
          recordDone = true;
          break;
        }
      }
      const char* p = buf_.data() + pos_;
      const char* e = buf_.data() + end_;
      const char* s = FindAny(p, e, d0, '\n', '\r');
      append(p, s - p);
      pos_ += s - p;
      if (s == e) continue;
      if (*s == '\n') {
        ++pos_;
        recordDone = true;
        break;
      }
      if (*s == '\r') {
        if (!Ensure(2)) return base::Fail(readError_);
        if (Avail() == 1 || buf_[pos_ + 1] == '\n') {
          pos_ += Avail() == 1 ? 1 : 2;
          recordDone = true;
          break;
        }
        append("\r", 1);
        ++pos_;
        continue;
      }
      // The scan stopped on the delimiter's first byte alone, which other characters may share:
      // with U+FF0C (EF BC 8C) as delimiter, U+FF01 (EF BC 81) stops here too. Unless all bytes
      // match, one byte is kept as text and the scan goes on.
      if (!Ensure(delim_.size())) return base::Fail(readError_);
      if (DelimiterAt(pos_)) {
        pos_ += delim_.size();
        break;
      }
      append(buf_.data() + pos_, 1);
      ++pos_;
    }
  }
  if constexpr (kKeep) fields->resize(count);
  return true;
}

template base::Result<bool> CSVReader::Next<true>(std::vector<std::string>*, std::size_t&);
template base::Result<bool> CSVReader::Next<false>(std::vector<std::string>*, std::size_t&);

}  // namespace datafile
