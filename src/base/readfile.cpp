#include "base/readfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "base/fmt.h"

namespace base {
namespace {

std::string Reason(int e) {
  std::string r = std::strerror(e);
  if (!r.empty()) r[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(r[0])));
  return r;
}

}  // namespace

ReadStatus ReadRegularFile(const std::string& path, std::string& out, Error& err) {
  // O_NONBLOCK: opening a pipe with no writer would otherwise wait for one.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT) return ReadStatus::kMissing;
    err = Errorf("open %s: %s", path, Reason(errno));
    return ReadStatus::kFailed;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const bool dir = S_ISDIR(st.st_mode);
    ::close(fd);
    err = Errorf("read %s: %s", path, dir ? "is a directory" : "not a regular file");
    return ReadStatus::kFailed;
  }
  out.clear();
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = Errorf("read %s: %s", path, Reason(errno));
      ::close(fd);
      return ReadStatus::kFailed;
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return ReadStatus::kOK;
}

}  // namespace base
