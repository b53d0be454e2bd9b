// The cost of one bridge round trip beyond the sibling's own run: Client::Do
// against the fake sibling, next to spawning the fake directly with
// posix_spawn and reading its output (the floor any bridge pays).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "clifetch/client.h"
#include "clifetch/env.h"
#include "clifetch/process.h"

namespace {

// Times one GET of a single data source at three depths: a bare posix_spawn with a pipe,
// clifetch::RunProcess, and Client::Do, with the building of the child environment timed
// separately. Each benchmark that starts the fake first calls Setup, which writes the canned
// scenario and names it in this process's environment, and then FakeMissing, which turns an absent
// binary into a skipped benchmark. The request and the metadata are the same at all three depths,
// so the differences between their times show what each layer adds.
std::string FakePath() {
  // The variable wins over both built-in locations, and even an empty value is returned as it is.
  if (const char* p = std::getenv("FAKE_VEXOCLI_BIN")) return p;
#ifdef VEXO_BENCH_BINARY_DIR
  return VEXO_BENCH_BINARY_DIR "/tests/fake-sibling/fake-vexocli";
#else
  // Two levels up from the executable: build/bench/clifetch_bench leads to
  // build/tests/fake-sibling/fake-vexocli.
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() /
          "tests/fake-sibling/fake-vexocli")
      .string();
#endif
}

// A scenario with one small answer; no log, so nothing grows between runs.
const std::string& Setup() {
  // The initializer of a function-local static runs once per process, so the scenario file and the
  // environment are set up on the first call and later calls just return the same path.
  static const std::string fake = [] {
    std::string scenario = (std::filesystem::temp_directory_path() / "clifetch-bench-scenario.json").string();
    std::ofstream(scenario) << R"({"responses":[{"method":"GET","path":"/api/data-source/ds_1",)"
                               R"("json":{"response":{"dsId":"ds_1","name":"bench"}}}]})";
    ::setenv("FAKE_VEXOCLI_SCENARIO", scenario.c_str(), 1);
    ::unsetenv("FAKE_VEXOCLI_LOG");
    return FakePath();
  }();
  return fake;
}

bool FakeMissing(benchmark::State& state, const std::string& fake) {
  if (::access(fake.c_str(), X_OK) == 0) return false;
  state.SkipWithError(("fake sibling not built: " + fake).c_str());
  return true;
}

void BM_SpawnFakeDirect(benchmark::State& state) {
  const std::string& fake = Setup();
  if (FakeMissing(state, fake)) return;
  std::vector<std::string> env = clifetch::ChildEnv({}, {"vexods", "", "dataset.get", true});
  std::vector<std::string> args = {fake, "fetch", "GET", "/api/data-source/ds_1"};
  std::vector<char*> argv, envp;
  // The pointers lead into the strings of args and env, so neither vector may change while argv
  // and envp are in use. Both arrays end with a null pointer, as posix_spawn requires.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  for (auto _ : state) {
    int out[2];
    // Close-on-exec keeps the original pipe ends out of the child; the copy that dup2 puts on
    // descriptor 1 does not inherit the flag and survives the exec.
    if (::pipe2(out, O_CLOEXEC) != 0) break;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int rc = ::posix_spawn(&pid, fake.c_str(), &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    std::string text;
    char buf[4096];
    // End of file arrives only when no write end is left open, which is why the parent closes its
    // own copy before reading.
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    ::close(out[0]);
    int status = 0;
    // Reaping comes after draining, since a child blocked on a full pipe would never exit. When
    // the spawn failed, pid holds nothing to wait for.
    if (rc == 0) ::waitpid(pid, &status, 0);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_SpawnFakeDirect)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void BM_RunProcess(benchmark::State& state) {
  const std::string& fake = Setup();
  if (FakeMissing(state, fake)) return;
  clifetch::ProcessSpec spec;
  spec.path = fake;
  spec.args = {"fetch", "GET", "/api/data-source/ds_1"};
  spec.env = clifetch::ChildEnv({}, {"vexods", "", "dataset.get", true});
  for (auto _ : state) {
    auto r = clifetch::RunProcess(spec);
    if (!r.Ok()) state.SkipWithError(r.error.Text().c_str());
    benchmark::DoNotOptimize(r.out);
  }
}
BENCHMARK(BM_RunProcess)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void BM_ClientDo(benchmark::State& state) {
  const std::string& fake = Setup();
  if (FakeMissing(state, fake)) return;
  // The client is built and configured once outside the loop, so only Do is timed.
  clifetch::Client client(fake, clifetch::CLIKind::kCustom);
  clifetch::WithRequestMetadata("vexods", "dataset.get")(client);
  for (auto _ : state) {
    auto r = client.Do("GET", "/api/data-source/ds_1", "");
    if (!r) state.SkipWithError(r.error().Text().c_str());
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_ClientDo)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// The in-process part alone: the child's environment, built afresh per request.
void BM_ChildEnv(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(clifetch::ChildEnv({}, {"vexods", "", "dataset.get", true}));
}
BENCHMARK(BM_ChildEnv);

}  // namespace
