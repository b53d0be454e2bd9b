// The wall time a run adds for its usage event: the configuration read and
// save, the background post and the bounded wait, against a collector on the
// loopback interface that answers after 50 ms or never. The figure to read is
// "added_ms" (the time beyond the collector's own answer time).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "../tests/support/loopback_http_server.h"
#include "../tests/support/scoped_env.h"
#include "usagestats/usagestats.h"

namespace {

using namespace std::chrono_literals;

struct Setup {
  testsupport::ScopedEnv env;
  testsupport::TempDir dir;
  std::unique_ptr<testsupport::LoopbackHTTPServer> server;
  std::int64_t now = 1700000000;

  explicit Setup(std::chrono::milliseconds answerAfter)
      : server(std::make_unique<testsupport::LoopbackHTTPServer>(answerAfter)) {
    env.Set("VEXOCLI_CONFIG_DIR", dir.Path());
    env.Set("VEXOCLI_BASE_URL", "https://bi.example.com");
    env.Set("no_proxy", "127.0.0.1");
    env.Unset("VEXOCLI_USAGE_STATS");
    env.Set("VEXODS_USAGE_COLLECTOR_URL", server->URL("/mp/collect"));
    env.Set("VEXODS_USAGE_MEASUREMENT_ID", "G-BENCH12345");
    env.Set("VEXODS_USAGE_API_SECRET", "bench-secret-bench-sec");
  }
  ~Setup() {
    server.reset();  // ends abandoned posts
    usagestats::WaitIdle(5s);
  }

  usagestats::Event Event() const {
    usagestats::Event e;
    e.name = "vexods_command";
    e.appVersion = "0.1.34";
    e.command = "dataset list";
    e.success = true;
    e.errorCategory = "none";
    return e;
  }

  // One report; every run starts a new second, so the file is saved each time.
  double ReportMillis() {
    usagestats::Deps deps = usagestats::DefaultDeps();
    std::int64_t t = now += 2;
    deps.nowUnix = [t] { return t; };
    auto start = std::chrono::steady_clock::now();
    usagestats::ObserveWith(Event(), deps);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
};

void Report(benchmark::State& state, std::chrono::milliseconds answerAfter, double collectorMs, bool prepare) {
  Setup s(answerAfter);
  if (prepare) {
    usagestats::PrepareReport();
    std::this_thread::sleep_for(30ms);  // the command's own work, during which the client loads
  }
  double total = 0;
  for (auto _ : state) {
    double ms = s.ReportMillis();
    total += ms;
    state.SetIterationTime(ms / 1000.0);
  }
  double mean = total / static_cast<double>(state.iterations());
  state.counters["wall_ms"] = mean;
  state.counters["added_ms"] = mean - collectorMs;
}

// The very first report of the process, without the early load: pays for
// loading libcurl on the way.
void BM_Answer50ms_FirstReportWithoutEarlyLoad(benchmark::State& state) { Report(state, 50ms, 50, false); }
// A run whose start-up began loading the HTTP client (the program's case).
void BM_Answer50ms(benchmark::State& state) { Report(state, 50ms, 50, true); }
// A collector that never answers: the wait ends at 500 ms.
void BM_NeverAnswers(benchmark::State& state) { Report(state, -1ms, 500, true); }

BENCHMARK(BM_Answer50ms_FirstReportWithoutEarlyLoad)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Answer50ms)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NeverAnswers)->Iterations(4)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
