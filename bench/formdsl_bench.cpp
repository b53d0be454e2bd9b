// Form scripts in-process: loading the interpreter (once per process), then
// a fresh interpreter per run for a 200-field script, as `form validate`
// does it. The goal for one run with validation is well under 50 ms.
#include <benchmark/benchmark.h>

#include <string>

#include "formdsl/jsc.h"
#include "formdsl/runtime.h"
#include "formdsl/validate.h"

namespace {

// A form to create, written as chained calls with their options.
std::string Script(int fields) {
  std::string s = "var form = createForm(\"巡检记录\")\n  .setDescription(\"每日设备巡检\")";
  for (int i = 0; i < fields; ++i) {
    const std::string n = std::to_string(i);
    const std::string anchor = "keyId: \"k_" + std::to_string(1000 + i) + "\"";
    switch (i % 8) {
      case 0: s += "\n  .addString(\"编号" + n + "\", { " + anchor + ", required: true })"; break;
      case 1: s += "\n  .addText(\"说明" + n + "\", { " + anchor + ", description: \"备注\" })"; break;
      case 2: s += "\n  .addNumber(\"数量" + n + "\", { " + anchor + ", format: \"INT\", range: [0, 1000], defaultValue: 1 })"; break;
      case 3: s += "\n  .addDate(\"日期" + n + "\", { " + anchor + ", defaultValue: \"2024-02-29\" })"; break;
      case 4: s += "\n  .addDateTime(\"时间" + n + "\", { " + anchor + " })"; break;
      case 5:
        s += "\n  .addSingleSelect(\"状态" + n + "\", [\"正常\", \"异常\", { label: \"停机\", value: \"off\" }, \"待查\", \"其他\"], { " +
             anchor + ", style: \"RADIO\", defaultValue: [\"正常\"] })";
        break;
      case 6: s += "\n  .addMultiSelect(\"标签" + n + "\", [\"a\", \"b\", \"c\"], { " + anchor + " })"; break;
      default: s += "\n  .addImage(\"照片" + n + "\", { " + anchor + ", maxCount: 3 })"; break;
    }
  }
  return s + ";\n\nregisterForm(form.build());\n";
}

void BM_LoadInterpreter(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(formdsl::jsc::Load());
}
BENCHMARK(BM_LoadInterpreter)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_RunAndValidate(benchmark::State& state) {
  const std::string script = Script(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto form = formdsl::ExecuteString(script, "form.js");
    if (!form) {
      state.SkipWithError(form.error().Text().c_str());
      break;
    }
    auto valid = formdsl::Validate(&*form);
    if (!valid) {
      state.SkipWithError(valid.error().Text().c_str());
      break;
    }
  }
}
BENCHMARK(BM_RunAndValidate)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace
