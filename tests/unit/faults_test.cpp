// The foundation in hostile surroundings: pipes planted where files are
// read, outside input nested 100,000 levels deep, and a configuration file
// that changes, or a run that dies, while it is being rewritten.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../support/scoped_env.h"
#include "base/fmt.h"
#include "base/json.h"
#include "base/readfile.h"
#include "clifetch/apierror.h"
#include "clifetch/identity.h"
#include "clifetch/resolve.h"
#include "usagestats/atomicfile.h"
#include "usagestats/config.h"

namespace {

using namespace std::chrono_literals;
using testsupport::ReadText;
using testsupport::TempDir;
using testsupport::WriteText;

// Creates the parent folders first, so a test can plant a nested file in one step, and returns the
// path for use in an initialiser.
std::string Write(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  WriteText(path, text);
  return path;
}

// Nothing writes to these pipes, so a plain blocking open for reading would wait on one without
// end. That is the trap the tests set.
std::string MakeFifo(const std::string& path) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
  return path;
}

bool IsFifo(const std::string& path) {
  struct stat st {};
  // lstat does not follow links, so a link to a pipe gives false; pass the path of the pipe
  // itself.
  return ::lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

// Runs `fn` and fails when it takes longer than a few seconds. A call stuck
// opening one of `fifos` is then released by a writer that opens and
// closes it, so a regression fails the test instead of hanging the run.
void FinishesPromptly(const std::vector<std::string>& fifos, const std::function<void()>& fn) {
  // The async policy forces a separate thread. A deferred call would not start until get(), and
  // wait_for would never report it ready.
  auto done = std::async(std::launch::async, fn);
  if (done.wait_for(5s) == std::future_status::ready) return done.get();
  ADD_FAILURE() << "still waiting on a pipe after 5 s";
  for (const auto& f : fifos) {
    // Opening a pipe for writing with O_NONBLOCK fails at once when no reader is there, so this
    // loop cannot get stuck itself.
    int fd = ::open(f.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  }
  // Waits for the released call to end, because fn still refers to local variables of the test.
  done.get();
}

// The bridge's identity from the configuration in `dir` alone.
void UseOnlyConfigIn(testsupport::ScopedEnv& env, const std::string& dir) {
  // Values set on the machine that runs the tests could otherwise supply an identity and hide what
  // the file contributes.
  for (const char* n : {"VEXOCLI_OIDC_BASE_URL", "VEXOCLI_OIDC_ACCESS_TOKEN", "VEXOCLI_OAUTH2_BASE_URL",
                        "VEXOCLI_OAUTH2_ACCESS_TOKEN", "VEXOCLI_OAUTH2_UID", "VEXOCLI_OAUTH2_LOGIN_ID",
                        "VEXOCLI_BASE_URL", "CLIFETCH_BASE_URL", "VEXOCLI_PROFILE"})
    env.Unset(n);
  env.Set("VEXOCLI_CONFIG_DIR", dir);
}

clifetch::EnvironmentIdentity Identity() {
  return clifetch::GetEnvironmentIdentity(clifetch::Client("vexocli", clifetch::CLIKind::kVexocli));
}

TEST(FaultPlantedPipe, OnlyRegularFilesAreRead) {
  TempDir d;
  const std::string fifo = MakeFifo(d.File("pipe"));
  const std::string file = Write(d.File("file"), "text");
  // A missing file has its own status and no error text, so callers can treat it as normal. A path
  // below a regular file is a failure instead, as something is there but is no directory.
  struct Case {
    std::string path;
    base::ReadStatus want;
    std::string wantErr;
  } cases[] = {
      {fifo, base::ReadStatus::kFailed, "read " + fifo + ": not a regular file"},
      {d.Path(), base::ReadStatus::kFailed, "read " + d.Path() + ": is a directory"},
      {d.File("missing"), base::ReadStatus::kMissing, ""},
      {d.File("file/below"), base::ReadStatus::kFailed, "open " + d.File("file/below") + ": not a directory"},
      {file, base::ReadStatus::kOK, ""},
  };
  for (const Case& c : cases) {
    FinishesPromptly({fifo}, [&] {
      std::string out;
      base::Error err;
      EXPECT_EQ(base::ReadRegularFile(c.path, out, err), c.want) << c.path;
      EXPECT_EQ(err.Text(), c.wantErr);
      if (c.want == base::ReadStatus::kOK) {
        EXPECT_EQ(out, "text");
      }
    });
  }
}

TEST(FaultPlantedPipe, UsageStateLeavesAPipeAlone) {
  TempDir d;
  const std::string fifo = MakeFifo(d.File("cfg/config.json"));
  const std::string linked = d.File("linked/config.json");
  std::filesystem::create_directories(d.File("linked"));
  // The link is a second way to the same pipe: a check on the link alone would not see what it
  // leads to.
  ASSERT_EQ(::symlink(fifo.c_str(), linked.c_str()), 0);
  for (const std::string& path : {fifo, linked}) {
    FinishesPromptly({fifo}, [&] {
      EXPECT_FALSE(usagestats::LoadConfigFrom(path)) << path;
      usagestats::ConfigFile cfg;
      cfg.path = path;
      cfg.usageStats = {"0123456789abcdef0123456789abcdef", 1700000000, 1700000000};
      EXPECT_FALSE(usagestats::SaveUsageStats(cfg)) << path;
    });
    EXPECT_TRUE(IsFifo(fifo)) << "the pipe was replaced by a file";
  }
  // The atomic writer itself never renames over something that is no file.
  auto r = usagestats::WriteFileAtomic(linked, "{}", 0600);
  ASSERT_FALSE(r);
  // The error names the resolved target, not the link that was passed in, which shows that links
  // are followed before the file type is judged.
  EXPECT_EQ(r.error().Text(), "replace " + std::filesystem::canonical(fifo).string() + ": not a regular file");
  EXPECT_TRUE(IsFifo(fifo));
}

TEST(FaultPlantedPipe, BridgeIdentityIgnoresAPipe) {
  TempDir d;
  testsupport::ScopedEnv env;
  UseOnlyConfigIn(env, d.Path());
  const std::string fifo = MakeFifo(d.File("config.json"));
  // With the variables cleared, an unreadable config file gives the same result as no
  // configuration: an empty identity and no wait.
  FinishesPromptly({fifo}, [] {
    clifetch::EnvironmentIdentity id = Identity();
    EXPECT_EQ(id.profile, "");
    EXPECT_EQ(id.baseURL, "");
  });
}

TEST(FaultPlantedPipe, LauncherLogicNeverWaitsOnAPipe) {
  TempDir d;
  // A pipe under the launcher's own name is refused as unreadable.
  const std::string launcher = MakeFifo(d.File("npm/vexocli.cmd"));
  FinishesPromptly({launcher}, [&] {
    // The platform is an argument, so the Windows lookup can run on a system that has mkfifo.
    auto r = clifetch::ResolveNativeCLIExecutableForPlatform(launcher, "windows", "amd64");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Text(),
              base::Format("无法读取 Windows 启动脚本 %q: read %s: not a regular file；请将 VEXOCLI_PATH 指向实际存在的 "
                           "vexocli-win32-x64.exe 完整路径",
                           launcher, launcher));
  });

  // An aggregate installation with a pipe planted as the package file of a
  // nearer dependency folder: that folder is passed over, the real one found.
  const std::string agg = d.File("agg");
  // The script names a file inside the aggregate package, and that is the place from which the
  // native program is then searched for.
  Write(agg + "/vexocli.cmd",
        "@ECHO off\r\nendLocal & goto #_undefined_# 2>NUL || title %COMSPEC% & \"%_prog%\"  "
        "\"%dp0%\\node_modules\\@lumora\\vexoskill\\bin\\vexocli.js\" %*\r\n");
  Write(agg + "/node_modules/@lumora/vexoskill/package.json", R"({"name": "@lumora/vexoskill"})");
  Write(agg + "/node_modules/@lumora/vexoskill/bin/vexocli.js", "");
  const std::string planted =
      MakeFifo(agg + "/node_modules/@lumora/vexoskill/node_modules/@lumora/vexocli/package.json");
  Write(agg + "/node_modules/@lumora/vexocli/package.json", R"({"name": "@lumora/vexocli"})");
  const std::string native = Write(agg + "/node_modules/@lumora/vexocli/binaries/vexocli-win32-x64.exe", "MZ");
  // Two mistakes would show here: opening the pipe would hang, and ending the search at the
  // unusable folder would return an error instead of the real program.
  FinishesPromptly({planted}, [&] {
    auto r = clifetch::ResolveNativeCLIExecutableForPlatform(agg + "/vexocli.cmd", "windows", "amd64");
    ASSERT_TRUE(r) << r.error().Text();
    // The result has its links resolved, so the expected path needs canonical() too, in case the
    // temporary folder lies behind a link.
    EXPECT_EQ(r->path, std::filesystem::canonical(native).string());
  });
}

// Runs `fn` on a thread with a 1 MiB stack, where recursion over 100,000
// levels would overflow.
void OnSmallStack(std::function<void()> fn) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 1 << 20);
  pthread_t t;
  // Must stop here on failure, since joining a thread that was never created is undefined.
  ASSERT_EQ(pthread_create(
                &t, &attr,
                [](void* f) -> void* {
                  (*static_cast<std::function<void()>*>(f))();
                  return nullptr;
                },
                &fn),
            0);
  // The thread holds a pointer to the parameter fn, so this frame must not end before the thread
  // does.
  pthread_join(t, nullptr);
  pthread_attr_destroy(&attr);
}

// For example, depth 2 with "[" and "]" gives "[[]]".
std::string Nested(int depth, const std::string& open, const std::string& close) {
  std::string s;
  for (int i = 0; i < depth; ++i) s += open;
  for (int i = 0; i < depth; ++i) s += close;
  return s;
}

TEST(FaultDeepInput, ResponsesNestedAHundredThousandLevels) {
  OnSmallStack([] {
    // The innermost "a" has no value, so this text is not valid JSON. The expected error is still
    // the depth limit, which means parsing has to stop long before the middle.
    const std::string deepObject = "{\"response\":" + Nested(100000, "{\"a\":", "}") + "}";
    for (const std::string& deep : {Nested(100000, "[", "]"), deepObject}) {
      auto v = base::json::unwrapJSON(deep);
      ASSERT_FALSE(v);
      EXPECT_EQ(v.error().Text(), "解析 JSON 失败: exceeded max depth");
    }
    // The structured error line carries its details verbatim, however deep.
    const std::string details = Nested(100000, "[", "]");
    // The marked line is taken out of the text and decoded, and the rest keeps the line before it
    // with its newline. The details are compared as text, so their depth does not matter to the
    // test either.
    auto split = clifetch::ExtractStructuredError(
        "Error: boom\nVEXOCLI_API_ERROR_V1:{\"statusCode\":502,\"details\":" + details + "}\n");
    ASSERT_TRUE(split.apiError);
    EXPECT_EQ(split.apiError->StatusCode, 502);
    EXPECT_EQ(split.apiError->Details, details);
    EXPECT_EQ(split.rest, "Error: boom\n");
  });
}

TEST(FaultDeepInput, ConfigFilesNestedAHundredThousandLevels) {
  TempDir d;
  testsupport::ScopedEnv env;
  UseOnlyConfigIn(env, d.Path());
  const std::string text = "{\"profiles\": {\"a\": {\"x\": " + Nested(100000, "[", "]") + "}}}";
  const std::string path = Write(d.File("config.json"), text);
  OnSmallStack([&] {
    auto cfg = usagestats::LoadConfigFrom(path);
    ASSERT_FALSE(cfg);
    EXPECT_NE(cfg.error().Text().find("exceeded max depth"), std::string::npos) << cfg.error().Text();
    usagestats::ConfigFile probe;
    probe.path = path;
    // Saving has to refuse as well: rewriting a file that cannot be parsed would lose the profiles
    // in it.
    EXPECT_FALSE(usagestats::SaveUsageStats(probe));
    EXPECT_EQ(Identity().baseURL, "");
  });
  EXPECT_EQ(ReadText(path), text);  // never rewritten
}

// Gives the tests one path in a temporary folder and a Config with fixed usage values. Because
// these are constant, two saves over the same starting text can be compared byte for byte, which
// the kill test relies on.
class FaultConfigRewrite : public ::testing::Test {
 protected:
  std::string Path() const { return d_.File("cfg/config.json"); }
  usagestats::ConfigFile Config() const {
    usagestats::ConfigFile cfg;
    cfg.path = Path();
    cfg.usageStats = {"0123456789abcdef0123456789abcdef", 1700000000, 1700000000};
    return cfg;
  }
  TempDir d_;
};

TEST_F(FaultConfigRewrite, ChangeBetweenReadAndRenameIsKept) {
  Write(Path(), R"({"profiles": {"a": {"base_url": "https://a.example.com"}}})");
  // The sibling saves a new login while our new text is being written.
  const std::string theirs = R"({"profiles": {"a": {"base_url": "https://a.example.com"}, "new": {"token": "T"}}})";
  int reads = 0;
  usagestats::SaveHooks hooks;
  // The hook runs after each read of the file and before it is replaced, the gap in which another
  // writer can slip in. It interferes only on the first read, so the save must notice the change,
  // read again and merge into the newer text: two reads in all.
  hooks.afterRead = [&] {
    if (++reads == 1) WriteText(Path(), theirs);
  };
  ASSERT_TRUE(usagestats::SaveUsageStats(Config(), hooks));
  EXPECT_EQ(reads, 2);
  const std::string text = ReadText(Path());
  // Both parts must be there: the other writer's login, now in the indented layout of the
  // rewritten file, and our own id.
  EXPECT_NE(text.find("\"new\": {\n      \"token\": \"T\"\n    }"), std::string::npos) << text;
  EXPECT_NE(text.find("\"anonymous_id\": \"0123456789abcdef0123456789abcdef\""), std::string::npos) << text;

  // A file that appears while ours is being written is kept the same way.
  std::filesystem::remove(Path());
  // The hook refers to this counter, so resetting it makes the hook write again on the next first
  // read, this time where no file existed.
  reads = 0;
  ASSERT_TRUE(usagestats::SaveUsageStats(Config(), hooks));
  EXPECT_NE(ReadText(Path()).find("\"token\": \"T\""), std::string::npos);
}

TEST_F(FaultConfigRewrite, AFileThatKeepsChangingIsLeftToItsWriter) {
  Write(Path(), "{}");
  int reads = 0;
  usagestats::SaveHooks hooks;
  // The counter makes the text differ on each read, so every attempt finds a change. The save
  // gives up after the third, and the file still holds the last text of the other writer, {"n":
  // 3}.
  hooks.afterRead = [&] { WriteText(Path(), base::Format("{\"n\": %d}", ++reads)); };
  auto r = usagestats::SaveUsageStats(Config(), hooks);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(usagestats::ErrFileChanged));
  EXPECT_EQ(reads, 3);
  EXPECT_EQ(ReadText(Path()), "{\"n\": 3}");
  for (const auto& e : std::filesystem::directory_iterator(d_.File("cfg")))
    EXPECT_EQ(e.path().filename(), "config.json") << "a temporary file was left behind";
}

TEST_F(FaultConfigRewrite, KilledAnywhereLeavesTheOldOrTheNewFile) {
  // Big enough that writing and flushing it takes a while.
  std::string old = "{\"profiles\": {";
  for (int i = 0; i < 1500; ++i)
    old += base::Format("%s\"p%d\": {\"base_url\": \"https://h%d.example.com\", \"name\": \"用户%d\"}", i ? ", " : "", i,
                        i, i);
  old += "}}";
  // How long one save takes, once warm.
  std::chrono::steady_clock::duration took{};
  // took is overwritten in each round, so the time of the second, warmed-up save is the one that
  // counts.
  for (int i = 0; i < 2; ++i) {
    Write(Path(), old);
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(usagestats::SaveUsageStats(Config()));
    took = std::chrono::steady_clock::now() - start;
  }
  const std::string fresh = ReadText(Path());
  // Old and new text must differ, or the runs below could not tell which of the two files they
  // found.
  ASSERT_NE(fresh, old);

  int sawOld = 0, sawNew = 0;
  // The delay before the kill is took * 2 * i / 30: none at i = 0, one whole save at 15 and about
  // 1.93 saves at 29. Early runs should be cut short and late ones should finish.
  const int runs = 30;
  for (int i = 0; i < runs; ++i) {
    WriteText(Path(), old);
    // The child sends one byte through this pipe just before it saves, so the delay is counted
    // from the start of the save and not from the fork.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(ready[0]);
      usagestats::ConfigFile cfg = Config();
      // _exit skips the exit handlers and buffered output that the child inherited from the test
      // process.
      if (::write(ready[1], "x", 1) != 1) ::_exit(2);
      ::_exit(usagestats::SaveUsageStats(cfg) ? 0 : 1);
    }
    ::close(ready[1]);
    char c;
    EXPECT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    // Kill points spread from the start of the save to well past its end.
    std::this_thread::sleep_for(took * 2 * i / runs);
    ::kill(child, SIGKILL);
    int status = 0;
    // Once the child is reaped it can no longer touch the file, so the read below sees a final
    // state. Its exit status is not judged, as it may have been killed or have finished.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const std::string now = ReadText(Path());
    if (now == old)
      ++sawOld;
    else if (now == fresh)
      ++sawNew;
    else
      ADD_FAILURE() << "run " << i << " left a file that is neither: " << now.size() << " bytes";
  }
  // Only the sum is checked, because how many runs end on each side depends on the speed of the
  // machine.
  EXPECT_EQ(sawOld + sawNew, runs);
  // A later run saves normally over whatever a killed run left behind.
  WriteText(Path(), old);
  ASSERT_TRUE(usagestats::SaveUsageStats(Config()));
  EXPECT_EQ(ReadText(Path()), fresh);
}

}  // namespace
