// Rendering a large table in each output form; bytes/s is output bytes.
#include <benchmark/benchmark.h>

#include <string>

#include "output/table.h"

namespace {

// Builds one synthetic table and passes it to four renderers, timing each at 10,000 and 100,000
// rows. The table is made before the timed loop and only read inside it, so every iteration of a
// run renders the same input.
output::tabularData MakeTable(int rows) {
  output::tabularData t;
  t.Title = "数据集列表";
  t.Headers = {"ID", "名称", "类型", "目录", "创建人", "更新时间", "行数", "说明"};
  t.Rows.reserve(static_cast<std::size_t>(rows));
  for (int i = 0; i < rows; ++i) {
    const std::string n = std::to_string(i);
    // The modulo choices mix wide and ASCII text, empty cells and cells with commas and quotes.
    // The day stays within 1 to 9, so the literal zero before it always gives two digits: row 3 is
    // dated 2024-05-04.
    t.Rows.push_back({
        "ds-" + n + "-7f3a9c",
        i % 3 == 0 ? "销售明细_" + n : "orders_daily_" + n,
        i % 2 ? "VEXO_INDEX" : "DIRECT_CONNECT_DATABASE",
        "/根目录/财务/报表",
        i % 5 ? "alice" : "张三",
        "2024-05-0" + std::to_string(i % 9 + 1) + " 12:30:00",
        std::to_string(i * 37),
        i % 4 ? "" : "a fairly long description, with a comma, that exceeds forty cells \"quoted\"",
    });
  }
  t.Footer = "共 " + std::to_string(rows) + " 个数据集";
  return t;
}

// The renderer is a template argument, so each one gets its own benchmark instance and must match
// this exact signature.
template <std::string (*Render)(const output::tabularData&)>
void BM_Render(benchmark::State& state) {
  const output::tabularData t = MakeTable(static_cast<int>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out = Render(t);
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
  state.counters["out_MB"] = static_cast<double>(bytes) / 1e6;
}

BENCHMARK_TEMPLATE(BM_Render, output::renderAlignedTable)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Render, output::renderCSV)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Render, output::renderExpanded)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Render, output::renderJSON)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
