#include <benchmark/benchmark.h>

#include "program.h"

namespace {

constexpr int kBatch = 1000;

// Step(Whole) over the mixed program, reported as a rate under `counter`.
template <int Whole>
void Steps(benchmark::State& state, const char* counter) {
    CProcessor p;
    tavio::bench::LoadMixedProgram(p);
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i)
            p.Step(Whole);
        benchmark::DoNotOptimize(p.m_ACC);
    }
    state.counters[counter] = benchmark::Counter(static_cast<double>(state.iterations()) * kBatch,
                                                 benchmark::Counter::kIsRate);
}

void StepPhase(benchmark::State& state) {
    Steps<0>(state, "phases/s");
}
BENCHMARK(StepPhase);

void StepInstruction(benchmark::State& state) {
    Steps<1>(state, "instructions/s");
}
BENCHMARK(StepInstruction);

}  // namespace

BENCHMARK_MAIN();
