/*
 * Replaces a file by writing the new bytes to a temporary file in the same folder and renaming
 * that over the old one, and creates missing folders. Symbolic links are resolved first, so the
 * temporary file lies beside the real file. Mode, data and sync are finished before the rename,
 * and each failure on the way removes the temporary file and leaves the old one in place.
 */
#include "usagestats/atomicfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/fmt.h"

namespace usagestats {
namespace {

base::Error SysError(std::string_view op, const std::string& path, int err) {
  return base::Errorf("%s %s: %s", op, path, std::strerror(err));
}

// By text alone: "a/b" gives "a", "/b" gives "/" and "b" gives ".", so the result is never empty.
std::string DirOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Follows symbolic links at `path` so the real file is replaced.
base::Result<std::string> Target(const std::string& path) {
  struct stat st {};
  // A path that can't be examined, such as one not yet created, is returned unchanged and becomes
  // the file to create.
  if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char buf[PATH_MAX];
  if (!realpath(path.c_str(), buf)) {
    // A dangling link: write where it points.
    std::vector<char> link(PATH_MAX + 1);
    ssize_t n = readlink(path.c_str(), link.data(), PATH_MAX);
    if (n < 0) return base::Fail(SysError("readlink", path, errno));
    std::string dest(link.data(), static_cast<std::size_t>(n));
    if (!dest.empty() && dest.front() == '/') return dest;
    // A relative link counts from the folder that holds it: "/d/c.json" pointing to "../x.json"
    // gives "/d/../x.json".
    return DirOf(path) + "/" + dest;
  }
  return std::string(buf);
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    // One write may take only part of the data: if 4096 of 10000 bytes go out, the loop goes on
    // with the other 5904.
    ssize_t n = write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

const base::Error ErrFileChanged = base::NewError("file changed while it was being rewritten");

base::Result<void> WriteFileAtomic(const std::string& path, std::string_view data, mode_t newFileMode,
                                   const std::function<void()>& beforeRename,
                                   const std::function<bool()>& stillCurrent) {
  auto target = Target(path);
  if (!target) return base::Fail(target.error());
  mode_t mode = newFileMode;
  if (struct stat st {}; stat(target->c_str(), &st) == 0) {
    // Renaming over a device or a pipe would replace it with a plain file.
    if (!S_ISREG(st.st_mode)) return base::Fail(base::Errorf("replace %s: not a regular file", *target));
    mode = st.st_mode & 07777;
  }

  std::string dir = DirOf(*target);
  std::string base = target->substr(target->rfind('/') == std::string::npos ? 0 : target->rfind('/') + 1);
  // The same folder means the same file system as a rule, which rename needs.
  std::string tmp = dir + "/." + base + ".tmp-XXXXXX";
  std::vector<char> name(tmp.begin(), tmp.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());
  if (fd < 0) return base::Fail(SysError("create temporary file in", dir, errno));
  tmp.assign(name.data());

  auto fail = [&](std::string_view op, int err) {
    close(fd);
    unlink(tmp.c_str());
    return base::Fail(SysError(op, tmp, err));
  };
  // mkstemp creates the file as 0600, so the wanted mode has to be set explicitly; fchmod also
  // ignores the umask.
  if (fchmod(fd, mode) != 0) return fail("chmod", errno);
  if (!WriteAll(fd, data)) return fail("write", errno);
  if (fsync(fd) != 0) return fail("sync", errno);
  // Not routed through the lambda above, which would close the descriptor a second time.
  if (close(fd) != 0) {
    int err = errno;
    unlink(tmp.c_str());
    return base::Fail(SysError("close", tmp, err));
  }
  if (beforeRename) beforeRename();
  // Asked after the hook, so a change made while the hook runs is noticed too.
  if (stillCurrent && !stillCurrent()) {
    unlink(tmp.c_str());
    return base::Fail(ErrFileChanged);
  }
  if (rename(tmp.c_str(), target->c_str()) != 0) {
    int err = errno;
    unlink(tmp.c_str());
    return base::Fail(SysError("rename", tmp, err));
  }
  // The folder is not synced: should the rename be lost in a crash, the old
  // file is still whole, and a lost usage member costs nothing.
  return {};
}

base::Result<void> MakeDirs(const std::string& dir, mode_t mode) {
  struct stat st {};
  if (stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return base::Fail(base::Errorf("mkdir %s: not a directory", dir));
  }
  std::string parent = DirOf(dir);
  if (parent != dir && parent != "." && parent != "/") {
    if (auto r = MakeDirs(parent, mode); !r) return r;
  }
  // EEXIST is accepted because another process may create the folder between the stat and this
  // call.
  if (mkdir(dir.c_str(), mode) != 0 && errno != EEXIST) return base::Fail(SysError("mkdir", dir, errno));
  return {};
}

}  // namespace usagestats
