// Applying the real nodediff of day 003 of 1997 to the 2.8 MB list of day 362
// in memory, as apply-nodediff does it: the target is under 30 ms.
#include <benchmark/benchmark.h>

#include <string>

#include "dos/file.h"
#include "nodediff.h"

namespace {

// Built before main starts, so it is ready when a benchmark first calls real_data().
const std::string data_dir = std::string(VEK_SHARED_DATA) + "/fidonet-1997/";

struct RealData {
  std::string list;
  std::string diff;
  bool ok = false;
};

// The function-local static reads the files once, on the first call, and both benchmarks then
// share the result. Disk time therefore stays out of the timed loops. If the list cannot be read,
// the && skips the diff and ok stays false.
const RealData& real_data() {
  static const RealData data = [] {
    RealData d;
    d.ok = vek::dos::read_file(data_dir + "nodelist.362", d.list) &&
           vek::dos::read_file(data_dir + "nodediff.003", d.diff);
    return d;
  }();
  return data;
}

void BM_ApplyRealDiff(benchmark::State& state) {
  const RealData& data = real_data();
  if (!data.ok) {
    state.SkipWithError(("the real data is absent: " + data_dir).c_str());
    return;
  }
  for (auto _ : state) {
    vek::nodediff::StringOutput out;
    // The output is new in each iteration, so its allocation is part of the measured time. The
    // spare eighth lets the new list outgrow the old without reallocating: 2.8 MB reserves 3.15
    // MB.
    out.data.reserve(data.list.size() + data.list.size() / 8);
    vek::nodediff::Outcome outcome =
        vek::nodediff::apply_diff({"nodelist.362", data.list}, {"nodediff.003", data.diff}, out);
    if (!outcome.ok) {
      state.SkipWithError(outcome.error.c_str());
      return;
    }
    benchmark::DoNotOptimize(out.data.data());
  }
  // Throughput counts both inputs, list and diff, but not the list written.
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(data.list.size() + data.diff.size()));
}
BENCHMARK(BM_ApplyRealDiff)->Unit(benchmark::kMillisecond);

void BM_CheckRealList(benchmark::State& state) {
  const RealData& data = real_data();
  if (!data.ok) {
    state.SkipWithError(("the real data is absent: " + data_dir).c_str());
    return;
  }
  for (auto _ : state) {
    vek::nodediff::Outcome outcome = vek::nodediff::check_list({"nodelist.362", data.list});
    // Using the CRC keeps the compiler from discarding the check as unused work.
    benchmark::DoNotOptimize(outcome.crc);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.list.size()));
}
BENCHMARK(BM_CheckRealList)->Unit(benchmark::kMillisecond);

}  // namespace
