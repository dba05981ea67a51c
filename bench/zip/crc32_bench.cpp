/*
 * Measures the throughput of vb::Crc32 over a buffer filled before timing starts, at 4 KiB, 512
 * KiB and 64 MiB, reported as bytes per second.
 */
#include <benchmark/benchmark.h>

#include <vector>

#include "zip/crc32.h"

static void BM_Crc32(benchmark::State& state) {
  std::vector<uint8_t> data(static_cast<size_t>(state.range(0)));
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 131 + (i >> 9));
  for (auto _ : state) benchmark::DoNotOptimize(vb::Crc32(data.data(), data.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Crc32)->Arg(4096)->Arg(512 * 1024)->Arg(64 << 20);
