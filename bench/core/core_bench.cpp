#include <benchmark/benchmark.h>

#include "program.h"

namespace {

constexpr int kBatch = 1000;

template <int Whole>
void Steps(CProcessor& p) {
    for (int i = 0; i < kBatch; ++i)
        p.Step(Whole);
}

void StepPhase(benchmark::State& state) {
    CProcessor p;
    tavio::bench::LoadMixedProgram(p);
    for (auto _ : state) {
        Steps<0>(p);
        benchmark::DoNotOptimize(p.m_ACC);
    }
    state.counters["phases/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kBatch, benchmark::Counter::kIsRate);
}
BENCHMARK(StepPhase);

void StepInstruction(benchmark::State& state) {
    CProcessor p;
    tavio::bench::LoadMixedProgram(p);
    for (auto _ : state) {
        Steps<1>(p);
        benchmark::DoNotOptimize(p.m_ACC);
    }
    state.counters["instructions/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kBatch, benchmark::Counter::kIsRate);
}
BENCHMARK(StepInstruction);

}  // namespace

BENCHMARK_MAIN();
