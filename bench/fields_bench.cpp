// Ordering a calculated-field batch by its formula references: n fields with
// five references each (e = 5n), written in reverse dependency order so that
// every field waits for others. The order must stay linear in n + e: 10,000
// fields with 50,000 references well under 100 ms.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "commands/fields/batch_file.h"

namespace {

using commands::batchCalcField;

std::vector<batchCalcField> MakeBatch(int n) {
  std::vector<batchCalcField> batch;
  batch.reserve(static_cast<std::size_t>(n));
  std::uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  // Field i uses four earlier fields and one existing column; the batch is
  // listed backwards, so the sort has to move every field.
  for (int i = n - 1; i >= 0; --i) {
    std::string formula = "SUM([销售额_" + std::to_string(i % 50) + "])";
    for (int k = 0; k < 4; ++k) {
      const int used = i > 0 ? static_cast<int>(next() % static_cast<std::uint32_t>(i)) : -1;
      formula += used >= 0 ? " + [计算字段_" + std::to_string(used) + "]" : " + [销售额_0]";
    }
    batch.push_back({"计算字段_" + std::to_string(i), "", "DOUBLE", formula, "", ""});
  }
  return batch;
}

void BM_TopoSortCalcFields(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<batchCalcField> batch = MakeBatch(n);
  commands::fieldNameSet known;
  for (int i = 0; i < 50; ++i) known.insert("销售额_" + std::to_string(i));
  for (auto _ : state) {
    auto ordered = commands::topoSortBatchCalcFields(batch, known);
    if (!ordered) state.SkipWithError(ordered.error().Text().c_str());
    benchmark::DoNotOptimize(ordered);
  }
  state.SetComplexityN(n);
  state.counters["fields"] = n;
  state.counters["references"] = 5.0 * n;
}
BENCHMARK(BM_TopoSortCalcFields)->Arg(10000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

}  // namespace
