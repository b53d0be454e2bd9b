/*
 * Maps encoding names to iconv converters and turns byte streams into UTF-8. Decoder::Convert does
 * the conversion for both users: Decode, which works on strings and keeps a cut sequence in
 * carry_, and DecodingSource, which keeps it in its raw buffer. Either way the last input must be
 * converted with final set, or a cut sequence at the end would go on waiting.
 */
#include "datafile/encoding.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "base/fmt.h"
#include "base/strings.h"

namespace datafile {
namespace {

constexpr std::size_t kRawBufferSize = 256 * 1024;
constexpr char kReplacement[] = "\xEF\xBF\xBD";
// Room that Convert needs: a replacement character after any character.
constexpr std::size_t kMinOut = 16;
constexpr std::size_t kReplacementSize = 3;

}  // namespace

std::optional<Encoding> csvDecoder(std::string_view name) {
  std::string n(base::TrimSpace(name));
  // With trimming and upper-casing this folds spellings together: " latin_1 " becomes LATIN-1.
  for (char& c : n)
    if (c == '_') c = '-';
  n = base::ToUpperText(n);
  if (n.empty() || n == "UTF8" || n == "UTF-8" || n == "UTF-8-SIG" || n == "ASCII" || n == "US-ASCII")
    return Encoding::kUTF8;
  // gb_2312 normalises to GB-2312, which names GB2312 too.
  if (n == "GBK" || n == "CP936" || n == "GB2312" || n == "GB-2312") return Encoding::kGBK;
  if (n == "GB18030") return Encoding::kGB18030;
  if (n == "BIG5" || n == "CP950") return Encoding::kBig5;
  if (n == "LATIN1" || n == "LATIN-1" || n == "ISO-8859-1") return Encoding::kLatin1;
  if (n == "CP1252" || n == "WINDOWS-1252") return Encoding::kWindows1252;
  return std::nullopt;
}

std::string_view iconvName(Encoding e) {
  switch (e) {
    case Encoding::kUTF8: return "";
    case Encoding::kGBK: return "GBK";
    case Encoding::kGB18030: return "GB18030";
    case Encoding::kBig5: return "BIG5";
    case Encoding::kLatin1: return "ISO-8859-1";
    case Encoding::kWindows1252: return "CP1252";
  }
  return "";
}

bool decodingMayChangeRecords(Encoding e, char32_t delimiter) {
  switch (e) {
    case Encoding::kUTF8: return false;
    case Encoding::kLatin1:
    case Encoding::kWindows1252: return delimiter >= 0x80;
    // Second bytes in these encodings start at 0x40, so "|" (0x7C) can be half of a character
    // while "," (0x2C) can't. Quotes and line breaks lie below that range, and below the digits
    // too.
    case Encoding::kGBK:
    case Encoding::kBig5: return delimiter >= 0x40;
    case Encoding::kGB18030: return delimiter >= 0x40 || (delimiter >= '0' && delimiter <= '9');
  }
  return true;
}

base::Result<Decoder> Decoder::Open(Encoding e) {
  const std::string from(iconvName(e));
  if (from.empty()) return base::Fail(base::NewError("UTF-8 的字节按原样读取，无需解码器"));
  iconv_t cd = ::iconv_open("UTF-8", from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1))
    return base::Fail(base::Errorf("无法打开 %s 解码器: %s", from, std::strerror(errno)));
  return Decoder(cd);
}

Decoder::Decoder(Decoder&& other) noexcept
    : cd_(std::exchange(other.cd_, reinterpret_cast<iconv_t>(-1))), carry_(std::move(other.carry_)) {}

Decoder& Decoder::operator=(Decoder&& other) noexcept {
  if (this != &other) {
    if (cd_ != reinterpret_cast<iconv_t>(-1)) ::iconv_close(cd_);
    cd_ = std::exchange(other.cd_, reinterpret_cast<iconv_t>(-1));
    carry_ = std::move(other.carry_);
  }
  return *this;
}

Decoder::~Decoder() {
  if (cd_ != reinterpret_cast<iconv_t>(-1)) ::iconv_close(cd_);
}

void Decoder::Convert(const char*& in, std::size_t& inLeft, char*& out, std::size_t& outLeft, bool final) {
  while (inLeft > 0 && outLeft >= kMinOut) {
    // Keep room for a replacement character after any stop.
    std::size_t room = outLeft - kReplacementSize;
    const char* start = in;
    char* inPtr = const_cast<char*>(in);
    char* outPtr = out;
    // iconv sees 3 bytes less than there are: with 16 left it may fill 13, so a U+FFFD fits after
    // any stop without another check.
    const std::size_t r = ::iconv(cd_, &inPtr, &inLeft, &outPtr, &room);
    // errno means something only after a failure, so it is read only then.
    const int e = r == static_cast<std::size_t>(-1) ? errno : 0;
    outLeft -= static_cast<std::size_t>(outPtr - out);
    out = outPtr;
    in = inPtr;
    if (e == 0) continue;
    if (e == E2BIG) {
      // Without this return, a character that doesn't fit would be tried forever; after some
      // progress the loop condition decides instead.
      if (in == start) return;  // not even one character fitted
      continue;
    }
    if (e == EINVAL && !final) return;  // a cut sequence: wait for more input
    // An invalid byte, or a cut sequence at the very end: one U+FFFD, then
    // go on from the next byte.
    std::memcpy(out, kReplacement, kReplacementSize);
    out += kReplacementSize;
    outLeft -= kReplacementSize;
    // Only one byte is dropped, as the next may be good: in GBK, 81 20 gives U+FFFD and then a
    // blank.
    ++in;
    --inLeft;
  }
}

void Decoder::Decode(std::string_view in, std::string& out, bool final) {
  std::string joined;
  if (!carry_.empty()) {
    // The joined string must live until the end of the call, because the view and p point into it.
    joined = std::move(carry_);
    joined.append(in);
    in = joined;
  }
  carry_.clear();
  const char* p = in.data();
  std::size_t left = in.size();
  char buf[16 * 1024];
  while (left > 0) {
    char* o = buf;
    std::size_t room = sizeof buf;
    const std::size_t before = left;
    Convert(p, left, o, room, final);
    out.append(buf, static_cast<std::size_t>(o - buf));
    // Nothing consumed and nothing written means that only more input can help. With final set,
    // Convert replaces the cut bytes instead, so nothing is left to carry.
    if (left == before && o == buf) break;  // a cut sequence waits
  }
  carry_.assign(p, left);
}

DecodingSource::DecodingSource(ByteSource& in, Decoder decoder)
    : in_(&in), decoder_(std::move(decoder)), raw_(kRawBufferSize) {}

base::Result<std::size_t> DecodingSource::Read(char* buf, std::size_t n) {
  // Pending bytes go out first even for a large read, or the output would be out of order. The
  // inner call passes 16 bytes with pending_ empty, so it takes the direct path and recurses no
  // further.
  if (n < kMinOut || !pending_.empty()) {
    // A read too small for a whole character goes through pending_.
    if (pending_.empty()) {
      char small[kMinOut];
      auto got = Read(small, sizeof small);
      if (!got) return got;
      pending_.assign(small, *got);
    }
    const std::size_t k = std::min(n, pending_.size());
    std::memcpy(buf, pending_.data(), k);
    pending_.erase(0, k);
    return k;
  }
  char* out = buf;
  std::size_t outLeft = n;
  // Returning 0 means the end of the stream, so the loop reads on until there is output or the
  // input is over.
  while (out == buf) {
    // A cut sequence is shorter than 8 bytes, so one that Convert left behind always leads to a
    // refill rather than to the same call again.
    if (rawPos_ == rawEnd_ || (!inputEnded_ && rawEnd_ - rawPos_ < 8)) {
      // Refill, keeping a cut sequence at the front.
      const std::size_t keep = rawEnd_ - rawPos_;
      std::memmove(raw_.data(), raw_.data() + rawPos_, keep);
      rawPos_ = 0;
      rawEnd_ = keep;
      if (!inputEnded_) {
        auto got = in_->Read(raw_.data() + rawEnd_, raw_.size() - rawEnd_);
        if (!got) return got;
        // From now on Convert runs with final set, which turns a leftover cut sequence into
        // U+FFFD.
        if (*got == 0) inputEnded_ = true;
        rawEnd_ += *got;
      }
      if (rawEnd_ == 0) return 0;
    }
    const char* in = raw_.data() + rawPos_;
    std::size_t inLeft = rawEnd_ - rawPos_;
    decoder_.Convert(in, inLeft, out, outLeft, inputEnded_);
    rawPos_ = static_cast<std::size_t>(in - raw_.data());
    if (out == buf && inputEnded_ && rawPos_ == rawEnd_) return 0;
  }
  return static_cast<std::size_t>(out - buf);
}

}  // namespace datafile
