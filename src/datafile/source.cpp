/*
 * Serves bytes from memory or from a file descriptor and fills whole buffers from either.
 * FileSource owns its descriptor: Open obtains it, a move hands it on, and the destructor closes
 * it. One Read may return fewer bytes than asked for, so a caller that needs a full buffer goes
 * through ReadFull.
 */
#include "datafile/source.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "base/fmt.h"
#include "base/readfile.h"

namespace datafile {

base::Result<std::size_t> StringSource::Read(char* buf, std::size_t n) {
  const std::size_t k = std::min(n, text_.size() - pos_);
  std::memcpy(buf, text_.data() + pos_, k);
  pos_ += k;
  return k;
}

base::Result<FileSource> FileSource::Open(const std::string& path) {
  int fd = -1;
  base::Error err;
  if (base::OpenRegularFile(path, fd, err) != base::ReadStatus::kOK) return base::Fail(err);
  // The file was opened without blocking (a planted pipe must not hang the
  // open); reads of a regular file block as usual once that is cleared.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return FileSource(fd, path);
}

// A descriptor of -1 marks a source that owns nothing, so the moved-from object closes nothing.
FileSource::FileSource(FileSource&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

FileSource& FileSource::operator=(FileSource&& other) noexcept {
  // Without this test a self-move would close the descriptor and then keep its number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

FileSource::~FileSource() {
  if (fd_ >= 0) ::close(fd_);
}

base::Result<std::size_t> FileSource::Read(char* buf, std::size_t n) {
  for (;;) {
    const ssize_t got = ::read(fd_, buf, n);
    if (got >= 0) return static_cast<std::size_t>(got);
    // A signal interrupted the read before any byte arrived, so it is simply repeated.
    if (errno == EINTR) continue;
    return base::Fail(base::Errorf("read %s: %s", path_, base::ErrnoText(errno)));
  }
}

base::Result<std::size_t> ReadFull(ByteSource& in, char* buf, std::size_t n) {
  std::size_t have = 0;
  // With n of 0 the loop never calls Read, which requires at least 1.
  while (have < n) {
    auto got = in.Read(buf + have, n - have);
    if (!got) return base::Fail(got.error());
    if (*got == 0) break;
    have += *got;
  }
  return have;
}

}  // namespace datafile
