// The network check run before every result page: a scan of the interfaces against the answer
// kept until the kernel reports a change.
#include "platform/networkstate.h"

#include <benchmark/benchmark.h>

using namespace tnk;

static void BM_NetworkCheck_Scan(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(SystemNetworkState::scanInterfaces());
}

static void BM_NetworkCheck_Kept(benchmark::State& state)
{
    const SystemNetworkState online;
    for (auto _ : state)
        benchmark::DoNotOptimize(online.IsOnline());
}

BENCHMARK(BM_NetworkCheck_Scan)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NetworkCheck_Kept)->Unit(benchmark::kMicrosecond);
