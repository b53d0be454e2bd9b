/*
 * Runs real child processes, mostly `/bin/sh` scripts that Sh turns into a ProcessSpec, through
 * RunProcess and checks the ProcessResult that comes back: error text, started flag, exit code and
 * both captured streams. The first cases cover how a child ends and what it is handed; the later
 * ones cover pipes that are large, unread, held open or cut off by a CancelToken. Where time
 * matters, the upper bounds are wide, so the error text carries the verdict rather than exact
 * timing.
 */
#include "clifetch/process.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "clifetch_test_util.h"

namespace clifetch {
namespace {

using testing::TempDir;
using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// `args` leaves out the program name, and `env` is the child's whole environment, so a script sees
// just this PATH and what the shell itself adds.
ProcessSpec Sh(const std::string& script) {
  ProcessSpec spec;
  spec.path = "/bin/sh";
  spec.args = {"-c", script};
  spec.env = {"PATH=/usr/bin:/bin"};
  return spec;
}

// The signal cases aim at `$$`, the shell itself, so the direct child is what dies. A program that
// could not be executed differs from one that ran and failed by `started` and the "fork/exec"
// text.
TEST(ClifetchProcess, ExitStatusSignalAndStartFailure) {
  TempDir dir;
  struct Case {
    std::string name;
    ProcessSpec spec;
    std::string wantError;
    bool started;
  };
  ProcessSpec missing;
  missing.path = dir / "no-such-program";
  ProcessSpec notExecutable;
  // Written without an execute bit, so exec is refused even for root.
  notExecutable.path = dir.Write("plain.txt", "data");
  const Case cases[] = {
      {"ok", Sh("echo out; echo err >&2"), "", true},
      {"exit 3", Sh("exit 3"), "exit status 3", true},
      {"killed", Sh("kill -KILL $$"), "signal: killed", true},
      {"terminated", Sh("kill -TERM $$"), "signal: terminated", true},
      {"missing", missing, "fork/exec " + missing.path + ": no such file or directory", false},
      {"not executable", notExecutable, "fork/exec " + notExecutable.path + ": permission denied", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessResult r = RunProcess(c.spec);
    EXPECT_EQ(r.error.Text(), c.wantError);
    EXPECT_EQ(r.started, c.started);
  }
  ProcessResult ok = RunProcess(Sh("echo out; echo err >&2"));
  EXPECT_EQ(ok.out, "out\n");
  EXPECT_EQ(ok.err, "err\n");
  EXPECT_EQ(ok.exitCode, 0);
}

TEST(ClifetchProcess, ArgumentsAndEnvironmentPassExactlyWithoutAShell) {
  TempDir dir;
  std::string script = dir.Script("show", "for a in \"$@\"; do printf '[%s]' \"$a\"; done; echo; env | sort\n");
  ProcessSpec spec;
  spec.path = script;
  // A shell parsing these again would change them: split at the space, run the substitution, strip
  // the quotes, drop the empty one or cut at the semicolon.
  spec.args = {"a b", "$(echo no)", "'q'", "", "x=1;y"};
  spec.env = {"ONE=1", "TWO=two words", "PATH=/usr/bin:/bin"};
  ProcessResult r = RunProcess(spec);
  ASSERT_TRUE(r.Ok()) << r.error.Text() << r.err;
  // `env` itself adds PWD only when the shell exports it; compare what we set.
  EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), "[a b][$(echo no)]['q'][][x=1;y]\n");
  EXPECT_NE(r.out.find("ONE=1\n"), std::string::npos);
  EXPECT_NE(r.out.find("TWO=two words\n"), std::string::npos);
  // HOME is not in `spec.env`, so finding it would mean the parent's environment had been merged
  // in.
  EXPECT_EQ(r.out.find("HOME="), std::string::npos);
}

TEST(ClifetchProcess, StdinIsWrittenWhileBothOutputsDrain) {
  // Eight megabytes in, echoed to both streams: a runner that wrote all input
  // first, or read one stream after the other, would stall here.
  std::string input;
  // 8192 lines of 1023 letters plus a newline make 8,388,608 bytes. The letter changes from line
  // to line and repeats after 26, so a lost line or swapped neighbours break the comparison.
  for (int i = 0; i < 8 * 1024; ++i) input += std::string(1023, static_cast<char>('a' + i % 26)) + "\n";
  ProcessSpec spec = Sh("tee /dev/stderr");
  spec.stdinData = input;
  ProcessResult r = RunProcess(spec);
  ASSERT_TRUE(r.Ok()) << r.error.Text();
  EXPECT_EQ(r.out.size(), input.size());
  EXPECT_TRUE(r.out == input);
  EXPECT_TRUE(r.err == input);
}

TEST(ClifetchProcess, BigOutputsOnBothStreamsAtOnce) {
  // `wait` keeps the shell alive until the background writer is done. The unequal sizes would
  // expose swapped streams.
  ProcessSpec spec = Sh("head -c 6000000 /dev/zero >&2 & head -c 5000000 /dev/zero; wait");
  ProcessResult r = RunProcess(spec);
  ASSERT_TRUE(r.Ok()) << r.error.Text();
  EXPECT_EQ(r.out.size(), 5000000u);
  EXPECT_EQ(r.err.size(), 6000000u);

  // A response that outgrows its first small read arrives whole, in order.
  std::string want;
  for (int i = 1; i <= 200000; ++i) want += std::to_string(i) + '\n';
  ProcessResult counted = RunProcess(Sh("seq 1 200000"));
  ASSERT_TRUE(counted.Ok()) << counted.error.Text();
  EXPECT_TRUE(counted.out == want) << counted.out.size();
}

// Where the system lends less address space than the room a large response
// is given, less room is taken and the response still arrives whole.
TEST(ClifetchProcess, LargeResponseUnderAnAddressSpaceLimit) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizer's shadow memory needs the address space";
#else
  // The limit is set in a forked copy because an ordinary process cannot raise a lowered hard
  // limit again, and later tests would inherit it.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    long pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
      std::fclose(f);
    }
    // The limit is what is mapped now plus 160 MiB: 5000 pages of 4096 bytes would give 20,480,000
    // + 167,772,160 = 188,252,160 bytes.
    const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (rlim_t{160} << 20);
    rlimit rl{limit, limit};
    if (pages == 0 || setrlimit(RLIMIT_AS, &rl) != 0) _exit(2);
    ProcessResult r = RunProcess(Sh("head -c 3000000 /dev/zero"));
    // The exit status carries the verdict to the parent: 0 for a whole response, 1 for a wrong
    // one, 2 when the limit could not be set up. `_exit` skips exit handlers copied from the
    // parent.
    _exit(r.Ok() && r.out == std::string(3000000, '\0') ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

TEST(ClifetchProcess, EmptyInputIsAtEndAndUnreadInputIsNoFailure) {
  ProcessResult r = RunProcess(Sh("wc -c"));
  ASSERT_TRUE(r.Ok());
  EXPECT_EQ(r.out, "0\n");

  ProcessSpec spec = Sh("exit 0");  // never reads its input
  // Four MiB exceeds the usual pipe capacity, so the child exits with input still unwritten, and
  // the broken pipe must not count as an error.
  spec.stdinData = std::string(4 << 20, 'x');
  ProcessResult unread = RunProcess(spec);
  EXPECT_TRUE(unread.Ok()) << unread.error.Text();
}

TEST(ClifetchProcess, OutputHeldOpenByAGrandchildEndsAfterTheWaitDelay) {
  // The background sleep inherits the output pipes, so they do not reach end of file when the
  // shell exits. The exit code 0 and the text already read must survive beside the error.
  ProcessSpec spec = Sh("echo started; sleep 3 & exit 0");
  spec.waitDelay = std::chrono::milliseconds(300);
  auto start = Clock::now();
  ProcessResult r = RunProcess(spec);
  double took = SecondsSince(start);
  EXPECT_EQ(r.error.Text(), "exec: WaitDelay expired before I/O complete");
  EXPECT_TRUE(r.waitDelayExpired);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "started\n");
  EXPECT_GE(took, 0.3);
  EXPECT_LT(took, 5.0);
}

TEST(ClifetchProcess, CancelKillsTheChild) {
  CancelToken token;
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    token.Cancel();
  });
  auto start = Clock::now();
  // `exec` lets sleep take over the shell's process, so the kill hits the one holding the pipes.
  ProcessResult r = RunProcess(Sh("exec sleep 30"), &token);
  canceller.join();
  EXPECT_EQ(r.error.Text(), "signal: killed");
  EXPECT_LT(SecondsSince(start), 5.0);
}

}  // namespace
}  // namespace clifetch
