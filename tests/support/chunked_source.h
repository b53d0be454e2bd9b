// A byte source that hands out its text at most `step` bytes a read, so a
// reader fed from it crosses every buffer border it has (the unit tests
// and the fuzz targets of the CSV reader, the count and the decoders).
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "base/error.h"
#include "datafile/source.h"

namespace testsupport {

// The text must outlive the source.
class ChunkedSource : public datafile::ByteSource {
 public:
  ChunkedSource(std::string_view text, std::size_t step) : text_(text), step_(step) {}
  base::Result<std::size_t> Read(char* buf, std::size_t n) override {
    const std::size_t k = std::min({n, step_, text_.size() - pos_});
    std::copy_n(text_.data() + pos_, k, buf);
    pos_ += k;
    return k;
  }

 private:
  std::string_view text_;
  std::size_t step_, pos_ = 0;
};

}  // namespace testsupport
