#include "clifetch/process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>

#include "base/fmt.h"
#include "base/readfile.h"  // ErrnoText

namespace clifetch {
namespace {

using Clock = std::chrono::steady_clock;

std::string LowerFirst(std::string s) {
  if (!s.empty()) s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
  return s;
}

using base::ErrnoText;

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Keeps pipe ends clear of 0, 1 and 2, so that placing them on the child's
// standard streams is always a real dup2 (which drops close-on-exec).
int AboveStdStreams(int fd) {
  if (fd > 2) return fd;
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  ::close(fd);
  return moved;
}

bool MakePipe(int fds[2]) {
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  fds[0] = AboveStdStreams(fds[0]);
  fds[1] = AboveStdStreams(fds[1]);
  return fds[0] >= 0 && fds[1] >= 0;
}

void SetNonBlocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

int OpenPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  long fd = ::syscall(SYS_pidfd_open, pid, 0);
  if (fd >= 0) {
    ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    return static_cast<int>(fd);
  }
#else
  (void)pid;
#endif
  return -1;
}

// Writing to a pipe whose reader has gone raises SIGPIPE in the writing
// thread. While a child runs, this thread keeps SIGPIPE blocked, treats
// EPIPE as the child not wanting more input, and swallows the signal that
// the write left pending.
class SigpipeGuard {
 public:
  SigpipeGuard() {
    sigemptyset(&pipeSet_);
    sigaddset(&pipeSet_, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    wasPending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipeSet_, &old_);
  }
  ~SigpipeGuard() {
    if (!wasPending_) {
      sigset_t pending;
      sigemptyset(&pending);
      sigpending(&pending);
      if (sigismember(&pending, SIGPIPE) == 1) {
        timespec zero{0, 0};
        sigtimedwait(&pipeSet_, nullptr, &zero);
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  SigpipeGuard(const SigpipeGuard&) = delete;
  SigpipeGuard& operator=(const SigpipeGuard&) = delete;

 private:
  sigset_t pipeSet_;
  sigset_t old_;
  bool wasPending_ = false;
};

// Reads of the error stream take a small piece, and so does the first read
// of a response: most responses are small, and a small buffer comes back to
// the heap without unmapping anything. One that outgrows it is given room
// for a large one at once (pages never written cost no memory, and the text
// is not copied again and again as it grows) and is read in pieces as large
// as the widened pipe.
constexpr std::size_t kSmallChunk = std::size_t{1} << 16;
constexpr std::size_t kLargeChunk = std::size_t{1} << 20;
constexpr std::size_t kLargeRoom = std::size_t{256} << 20;

// Where the system will not lend that much address space (strict
// overcommit, a limit on it), less, and at worst none: the text then grows
// as it comes.
void MakeRoom(std::string& into) {
  for (std::size_t room = kLargeRoom; room >= kLargeChunk; room /= 4) {
    try {
      into.reserve(room);
      return;
    } catch (const std::bad_alloc&) {
    }
  }
}

// Reads what is available straight into `into`; false once the stream is at
// its end or broken. With `growLarge`, a text past half a small piece gets
// the room of a large response.
bool Drain(int fd, std::string& into, bool growLarge) {
  for (;;) {
    const std::size_t had = into.size();
    const bool large = growLarge && had >= kSmallChunk / 2;
    if (large && into.capacity() < 2 * kLargeChunk) MakeRoom(into);
    const std::size_t chunk = large ? kLargeChunk : kSmallChunk;
    ssize_t n = 0;
    into.resize_and_overwrite(had + chunk, [&](char* p, std::size_t) {
      n = ::read(fd, p + had, chunk);
      return had + static_cast<std::size_t>(n > 0 ? n : 0);
    });
    if (n > 0) continue;
    if (n == 0) return false;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
}

// A larger pipe for the response takes it in fewer, larger reads; where the
// system refuses, the default stays.
void WidenPipe(int fd) {
#ifdef F_SETPIPE_SZ
  ::fcntl(fd, F_SETPIPE_SZ, 1 << 20);
#else
  (void)fd;
#endif
}

class Spawner {
 public:
  Spawner() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attr_);
  }
  ~Spawner() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
  }
  Spawner(const Spawner&) = delete;
  Spawner& operator=(const Spawner&) = delete;

  posix_spawn_file_actions_t* Actions() { return &actions_; }

  // The child starts with no blocked signals and SIGPIPE at its default,
  // whatever this thread has blocked at the moment.
  posix_spawnattr_t* Attr() {
    sigset_t none;
    sigemptyset(&none);
    sigset_t def;
    sigemptyset(&def);
    sigaddset(&def, SIGPIPE);
    posix_spawnattr_setsigmask(&attr_, &none);
    posix_spawnattr_setsigdefault(&attr_, &def);
    posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    return &attr_;
  }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
};

std::vector<char*> CStrings(const std::string* first, const std::vector<std::string>& rest) {
  std::vector<char*> v;
  v.reserve(rest.size() + 2);
  if (first) v.push_back(const_cast<char*>(first->c_str()));
  for (const auto& s : rest) v.push_back(const_cast<char*>(s.c_str()));
  v.push_back(nullptr);
  return v;
}

}  // namespace

ProcessResult RunProcess(const ProcessSpec& spec, const CancelToken* cancel) {
  ProcessResult res;
  SigpipeGuard sigpipe;

  int inPipe[2] = {-1, -1}, outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1};
  auto closeAll = [&] {
    for (int* p : {inPipe, outPipe, errPipe}) {
      CloseFd(p[0]);
      CloseFd(p[1]);
    }
  };
  const bool feedStdin = !spec.stdinData.empty();
  if ((feedStdin && !MakePipe(inPipe)) || (!spec.discardStdout && !MakePipe(outPipe)) || !MakePipe(errPipe)) {
    int e = errno;
    closeAll();
    res.error = base::NewError("pipe: " + ErrnoText(e));
    return res;
  }

  pid_t pid = -1;
  int rc;
  {
    Spawner sp;
    auto* fa = sp.Actions();
    if (feedStdin)
      posix_spawn_file_actions_adddup2(fa, inPipe[0], 0);
    else
      posix_spawn_file_actions_addopen(fa, 0, "/dev/null", O_RDONLY, 0);
    if (spec.discardStdout)
      posix_spawn_file_actions_addopen(fa, 1, "/dev/null", O_WRONLY, 0);
    else
      posix_spawn_file_actions_adddup2(fa, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(fa, errPipe[1], 2);
    auto argv = CStrings(&spec.path, spec.args);
    auto envp = CStrings(nullptr, spec.env);
    rc = ::posix_spawn(&pid, spec.path.c_str(), fa, sp.Attr(), argv.data(), envp.data());
  }
  CloseFd(inPipe[0]);
  CloseFd(outPipe[1]);
  CloseFd(errPipe[1]);
  if (rc != 0) {
    closeAll();
    res.error = base::NewError(base::Format("fork/exec %s: %s", spec.path, ErrnoText(rc)));
    return res;
  }
  res.started = true;

  int inFd = inPipe[1], outFd = outPipe[0], errFd = errPipe[0];
  inPipe[1] = outPipe[0] = errPipe[0] = -1;
  if (outFd >= 0) WidenPipe(outFd);
  for (int fd : {inFd, outFd, errFd})
    if (fd >= 0) SetNonBlocking(fd);
  int pidfd = OpenPidfd(pid);

  size_t written = 0;
  bool exited = false, canceled = false;
  int status = 0;
  int waitErrno = 0;
  std::optional<Clock::time_point> deadline;
  std::string readErr;

  auto startDelay = [&] {
    if (!deadline) deadline = Clock::now() + spec.waitDelay;
  };

  // With a pidfd the child is reaped once the pidfd says it has exited: its
  // pipes close while it is still on its way out, and asking then would
  // only contend with its exit.
  bool mayHaveExited = pidfd < 0;
  for (;;) {
    if (!exited && mayHaveExited) {
      pid_t r = ::waitpid(pid, &status, WNOHANG);
      if (r == pid) {
        exited = true;
      } else if (r < 0 && errno != EINTR) {
        waitErrno = errno;
        exited = true;
      }
      if (exited) {
        CloseFd(pidfd);
        startDelay();
      }
    }
    if (cancel && !canceled && !exited && cancel->Cancelled()) {
      canceled = true;
      ::kill(pid, SIGKILL);
      startDelay();
    }
    if (exited && inFd < 0 && outFd < 0 && errFd < 0) break;
    if (deadline && Clock::now() >= *deadline) {
      if (inFd >= 0 || outFd >= 0 || errFd >= 0) res.waitDelayExpired = true;
      CloseFd(inFd);
      CloseFd(outFd);
      CloseFd(errFd);
      if (!exited) {
        while (::waitpid(pid, &status, 0) < 0) {
          if (errno != EINTR) {
            waitErrno = errno;
            break;
          }
        }
        exited = true;
        CloseFd(pidfd);
      }
      break;
    }

    pollfd fds[4];
    int n = 0;
    int outIdx = -1, errIdx = -1, inIdx = -1;
    if (outFd >= 0) outIdx = n, fds[n++] = {outFd, POLLIN, 0};
    if (errFd >= 0) errIdx = n, fds[n++] = {errFd, POLLIN, 0};
    if (inFd >= 0) inIdx = n, fds[n++] = {inFd, POLLOUT, 0};
    int pidIdx = -1;
    if (pidfd >= 0 && !exited) pidIdx = n, fds[n++] = {pidfd, POLLIN, 0};

    int timeout = -1;
    auto tighten = [&](int ms) { timeout = timeout < 0 ? ms : std::min(timeout, ms); };
    if (deadline) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
      tighten(static_cast<int>(std::max<long long>(left, 0) + 1));
    }
    if (cancel && !canceled) tighten(20);
    if (!exited && pidfd < 0) tighten(10);

    int pr = ::poll(fds, static_cast<nfds_t>(n), timeout);
    if (pr < 0) {
      if (errno == EINTR) continue;
      readErr = "poll: " + ErrnoText(errno);
      startDelay();
      continue;
    }
    if (pidIdx >= 0 && fds[pidIdx].revents) mayHaveExited = true;
    if (outIdx >= 0 && fds[outIdx].revents && !Drain(outFd, res.out, true)) CloseFd(outFd);
    if (errIdx >= 0 && fds[errIdx].revents && !Drain(errFd, res.err, false)) CloseFd(errFd);
    if (inIdx >= 0 && fds[inIdx].revents) {
      if (fds[inIdx].revents & (POLLERR | POLLHUP)) {
        CloseFd(inFd);  // the child closed its input: it wants no more
      } else {
        while (written < spec.stdinData.size()) {
          ssize_t w = ::write(inFd, spec.stdinData.data() + written, spec.stdinData.size() - written);
          if (w > 0) {
            written += static_cast<size_t>(w);
            continue;
          }
          if (w < 0 && errno == EINTR) continue;
          if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
          written = spec.stdinData.size();  // EPIPE and the like: the child is done reading
        }
        if (written >= spec.stdinData.size()) CloseFd(inFd);
      }
    }
  }
  CloseFd(pidfd);

  if (waitErrno != 0) {
    res.error = base::NewError("wait: " + ErrnoText(waitErrno));
  } else if (WIFEXITED(status)) {
    res.exited = true;
    res.exitCode = WEXITSTATUS(status);
    if (res.exitCode != 0) res.error = base::NewError(base::Format("exit status %d", res.exitCode));
  } else if (WIFSIGNALED(status)) {
    res.signal = WTERMSIG(status);
    const char* name = strsignal(res.signal);
    res.error = base::NewError("signal: " + LowerFirst(name ? name : std::to_string(res.signal)));
  }
  if (res.error.Empty()) {
    if (res.waitDelayExpired)
      res.error = base::NewError("exec: WaitDelay expired before I/O complete");
    else if (!readErr.empty())
      res.error = base::NewError(readErr);
    else if (canceled)
      res.error = base::NewError("context canceled");
  }
  return res;
}

}  // namespace clifetch
