/*
 * Reads whole files, refusing whatever is not a regular file. ReadRegularFile opens through
 * OpenRegularFile, then reads to the end and closes the descriptor on each path out.
 */
#include "base/readfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "base/fmt.h"

namespace base {
std::string ErrnoText(int e) {
  std::string r = std::strerror(e);
  if (!r.empty()) r[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(r[0])));
  return r;
}

ReadStatus OpenRegularFile(const std::string& path, int& fd, Error& err) {
  // O_NONBLOCK: opening a pipe with no writer would otherwise wait for one.
  fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    // Saved at once, since later calls may change errno.
    const int e = errno;
    err = Errorf("open %s: %s", path, ErrnoText(e));
    return e == ENOENT ? ReadStatus::kMissing : ReadStatus::kFailed;
  }
  // Checks the open descriptor, not the path, so the file tested is the file read. Zeroing st
  // makes a failed fstat report "not a regular file".
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const bool dir = S_ISDIR(st.st_mode);
    ::close(fd);
    fd = -1;
    err = Errorf("read %s: %s", path, dir ? "is a directory" : "not a regular file");
    return ReadStatus::kFailed;
  }
  return ReadStatus::kOK;
}

ReadStatus ReadRegularFile(const std::string& path, std::string& out, Error& err) {
  int fd = -1;
  Error openErr;
  const ReadStatus opened = OpenRegularFile(path, fd, openErr);
  // A missing file leaves err and out untouched.
  if (opened == ReadStatus::kMissing) return opened;
  if (opened != ReadStatus::kOK) {
    err = openErr;
    return opened;
  }
  // Cleared only once the file is open; a read that fails later leaves the part already read in
  // out.
  out.clear();
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = Errorf("read %s: %s", path, ErrnoText(errno));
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
