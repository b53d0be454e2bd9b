// Byte streams that the CSV reader, the decoders and the pre-count read
// from: a local file, a text in memory, or another stream decoded to UTF-8
// (encoding.h). A stream hands out its bytes in pieces, so a file of any
// size is read in the memory of one buffer.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"

namespace datafile {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to `n` (at least 1) bytes into `buf`; 0 only at the end of the input.
  virtual base::Result<std::size_t> Read(char* buf, std::size_t n) = 0;
};

// The bytes of a text; the text must outlive the source.
class StringSource : public ByteSource {
 public:
  explicit StringSource(std::string_view text) : text_(text) {}
  base::Result<std::size_t> Read(char* buf, std::size_t n) override;

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// A regular file opened for reading, closed with the source. Open refuses
// a directory, a pipe or a device at the path ("read <path>: is a
// directory", "read <path>: not a regular file"), so nothing blocks on it.
class FileSource : public ByteSource {
 public:
  static base::Result<FileSource> Open(const std::string& path);
  FileSource(FileSource&& other) noexcept;
  FileSource& operator=(FileSource&& other) noexcept;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
  ~FileSource() override;

  base::Result<std::size_t> Read(char* buf, std::size_t n) override;
  int fd() const { return fd_; }

 private:
  FileSource(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_ = -1;
  std::string path_;
};

// A read buffer of a fixed size; its bytes start out unset, so making one
// costs no clearing.
class ReadBuffer {
 public:
  explicit ReadBuffer(std::size_t n) : data_(std::make_unique_for_overwrite<char[]>(n)), size_(n) {}
  char* data() { return data_.get(); }
  const char* data() const { return data_.get(); }
  std::size_t size() const { return size_; }
  char operator[](std::size_t i) const { return data_[i]; }

 private:
  std::unique_ptr<char[]> data_;
  std::size_t size_;
};

// Reads until `n` bytes are in `buf` or the input ends; the number read.
base::Result<std::size_t> ReadFull(ByteSource& in, char* buf, std::size_t n);

}  // namespace datafile
