// Text encodings of local CSV files and their stream decoders to UTF-8.
//
// The decoders run on the C library's iconv. They never fail on the data:
// a byte that starts no valid sequence becomes U+FFFD and decoding goes on
// with the next byte, so an ASCII byte after a broken sequence is always
// kept. A sequence cut by the end of a chunk waits for the next chunk, so
// the output is the same however the input is split.
#pragma once

#include <iconv.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "datafile/source.h"

namespace datafile {

enum class Encoding { kUTF8, kGBK, kGB18030, kBig5, kLatin1, kWindows1252 };

// The encoding that an --encoding text names, or none when it is not
// supported here. The text is trimmed, "_" becomes "-" and it is
// upper-cased; empty, UTF8, UTF-8, UTF-8-SIG, ASCII and US-ASCII read the
// bytes as they are (kUTF8, no decoder); GBK, CP936 and GB2312 (also
// written GB-2312, as gb_2312 becomes) read as GBK;
// GB18030; BIG5 and CP950 as Big5; LATIN1, LATIN-1 and ISO-8859-1;
// CP1252 and WINDOWS-1252. Every other name, the UTF-16 ones too, is none.
std::optional<Encoding> csvDecoder(std::string_view name);

// The encoding's name for iconv; empty for kUTF8.
std::string_view iconvName(Encoding e);

// Whether decoding from `e` can change where the CSV reader finds double
// quotes, line breaks and the delimiter: never for kUTF8; not for
// ISO-8859-1 and Windows-1252 with an ASCII delimiter (their other bytes
// never decode to ASCII); not for GBK, GB18030 and Big5 with an ASCII
// delimiter that no multi-byte character holds (below 0x40; for GB18030
// also not a digit, which its four-byte characters hold).
bool decodingMayChangeRecords(Encoding e, char32_t delimiter);

// One stream's conversion to UTF-8.
class Decoder {
 public:
  // Fails only when the C library lacks the converter.
  static base::Result<Decoder> Open(Encoding e);
  Decoder(Decoder&& other) noexcept;
  Decoder& operator=(Decoder&& other) noexcept;
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;
  ~Decoder();

  // Converts from `in` into `out`, advancing both, until `in` is used up or
  // `out` has fewer than 16 bytes left. A sequence cut at the end of `in`
  // is left there unless `final`, when its first byte becomes U+FFFD and
  // the bytes after it are decoded anew.
  void Convert(const char*& in, std::size_t& inLeft, char*& out, std::size_t& outLeft, bool final);

  // The whole of `in` appended to `out`; with `final` the stream ends here.
  // A cut sequence left at the end of `in` is kept for the next call.
  void Decode(std::string_view in, std::string& out, bool final);

 private:
  explicit Decoder(iconv_t cd) : cd_(cd) {}
  iconv_t cd_;
  std::string carry_;  // Decode's cut sequence
};

// The decoded bytes of another source.
class DecodingSource : public ByteSource {
 public:
  DecodingSource(ByteSource& in, Decoder decoder);
  base::Result<std::size_t> Read(char* buf, std::size_t n) override;

 private:
  ByteSource* in_;
  Decoder decoder_;
  ReadBuffer raw_;
  std::size_t rawPos_ = 0, rawEnd_ = 0;
  bool inputEnded_ = false;
  std::string pending_;  // decoded bytes that did not fit a small read
};

}  // namespace datafile
