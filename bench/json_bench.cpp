// Decoding a large server response and printing it indented.
#include <benchmark/benchmark.h>

#include <string>

#include "base/json.h"
#include "output/prettyjson.h"

namespace {

// A response of about `mb` megabytes: {"response":{"contents":[records]}}.
std::string MakeResponse(double mb) {
  std::string s = R"({"status":200,"response":{"total":0,"contents":[)";
  const std::size_t target = static_cast<std::size_t>(mb * 1e6);
  // The size is tested before each record is added, so the text passes the target by at most one
  // record and the closing brackets. The target uses decimal megabytes: 2 gives 2,000,000 bytes.
  for (int i = 0; s.size() < target; ++i) {
    if (i > 0) s += ',';
    const std::string n = std::to_string(i);
    s += R"({"dsId":"ds-)" + n + R"(-7f3a9c","name":"销售明细_)" + n +
         R"(","sourceType":"VEXO_INDEX","rowCount":)" + std::to_string(i * 37) + R"(,"ratio":)" +
         std::to_string(i * 0.125) +
         R"(,"enabled":true,"owner":null,"tags":["finance","daily"],"parentDirId":"dir-42",)"
         R"("desc":"line one\nline two <b>&amp;</b> \u4e2d\u6587","fields":[{"fdId":"f1","type":"STRING"},)"
         R"({"fdId":"f2","type":"NUMBER","precision":2}]})";
  }
  s += "]}}";
  return s;
}

// Decoding alone; freeing the value is left out of the timing.
void BM_Decode(benchmark::State& state) {
  const std::string text = MakeResponse(static_cast<double>(state.range(0)));
  for (auto _ : state) {
    auto v = base::json::unwrapJSON(text);
    benchmark::DoNotOptimize(v);
    state.PauseTiming();
    // Assigning an empty value frees the decoded tree while the clock is stopped; otherwise the
    // destructor at the end of the loop body would do it after timing resumes.
    v = base::json::Value();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(text.size()) * state.iterations());
}

// The response is decoded once before the loop, so only printing is timed. Throughput counts the
// printed bytes rather than the input, unlike the decoding benchmarks.
void BM_PrettyJSON(benchmark::State& state) {
  const std::string text = MakeResponse(static_cast<double>(state.range(0)));
  auto v = base::json::unwrapJSON(text);
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out = output::prettyJSON(*v);
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
  state.counters["out_MB"] = static_cast<double>(bytes) / 1e6;
}

// Decoding, printing and freeing, as one command run does.
void BM_DecodeAndPretty(benchmark::State& state) {
  const std::string text = MakeResponse(static_cast<double>(state.range(0)));
  for (auto _ : state) {
    // Both the value and the text live inside the loop body, so their destruction falls within the
    // timed iteration.
    auto v = base::json::unwrapJSON(text);
    std::string out = output::prettyJSON(*v);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(text.size()) * state.iterations());
}

// Times serialization alone on a value decoded beforehand; the rate is again in output bytes.
void BM_WriteCompact(benchmark::State& state) {
  auto v = base::json::unwrapJSON(MakeResponse(static_cast<double>(state.range(0))));
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out = base::json::WriteCompact(*v);
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
}

// The arguments are response sizes in megabytes, passed to MakeResponse.
BENCHMARK(BM_Decode)->Arg(2)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrettyJSON)->Arg(2)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeAndPretty)->Arg(2)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteCompact)->Arg(20)->Unit(benchmark::kMillisecond);

}  // namespace
