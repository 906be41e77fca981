// tavio::Machine against the bare processor: stepping with the history off and on, what the
// history of a million phases takes, and what a step back costs after a long run.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include "core/machine.h"
#include "program.h"

namespace {

constexpr int kBatch = 1000;

std::size_t HeapInUse() {
    return mallinfo2().uordblks;
}

void Rate(benchmark::State& state, const char* counter) {
    state.counters[counter] = benchmark::Counter(static_cast<double>(state.iterations()) * kBatch,
                                                 benchmark::Counter::kIsRate);
}

// CProcessor::Step(whole) over the mixed program: the figure the Machine is held to.
template <int Whole>
void ProcessorStep(benchmark::State& state) {
    CProcessor p;
    tavio::bench::LoadMixedProgram(p);
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i)
            p.Step(Whole);
        benchmark::DoNotOptimize(p.m_ACC);
    }
    Rate(state, Whole ? "instructions/s" : "phases/s");
}

// Machine::Step(whole), with the history off or on.
template <int Whole, bool History>
void MachineStep(benchmark::State& state) {
    CProcessor p;
    tavio::bench::LoadMixedProgram(p);
    tavio::Machine m(p);
    m.SetHistory(History);
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i)
            m.Step(Whole);
        benchmark::DoNotOptimize(p.m_ACC);
    }
    Rate(state, Whole ? "instructions/s" : "phases/s");
}

BENCHMARK(ProcessorStep<0>)->Name("Processor/StepPhase");
BENCHMARK(MachineStep<0, false>)->Name("Machine/StepPhase/history:off");
BENCHMARK(MachineStep<0, true>)->Name("Machine/StepPhase/history:on");
BENCHMARK(ProcessorStep<1>)->Name("Processor/StepInstruction");
BENCHMARK(MachineStep<1, false>)->Name("Machine/StepInstruction/history:off");
BENCHMARK(MachineStep<1, true>)->Name("Machine/StepInstruction/history:on");

// A batch of a million phases: the Machine's checkpoints at entry and exit cost next to
// nothing beside the run.
constexpr std::uint64_t kRun = 1'000'000;

void ProcessorRun(benchmark::State& state) {
    CProcessor p;
    tavio::bench::LoadMixedProgram(p);
    for (auto _ : state)
        benchmark::DoNotOptimize(p.RunPhases(kRun));
    state.counters["phases/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kRun,
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(ProcessorRun)->Name("Processor/RunPhases")->Unit(benchmark::kMillisecond);

template <bool History>
void MachineRun(benchmark::State& state) {
    CProcessor p;
    tavio::bench::LoadMixedProgram(p);
    tavio::Machine m(p);
    m.SetHistory(History);
    for (auto _ : state)
        benchmark::DoNotOptimize(m.RunPhases(kRun));
    state.counters["phases/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kRun,
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(MachineRun<false>)->Name("Machine/RunPhases/history:off")->Unit(benchmark::kMillisecond);
BENCHMARK(MachineRun<true>)->Name("Machine/RunPhases/history:on")->Unit(benchmark::kMillisecond);

// RunInstructions: the Machine runs it in the batch runner, which counts the phases for
// Phases() and the history, so it goes at the batch runner's speed.
constexpr std::uint64_t kInstructions = 250'000;

void ProcessorRunInstructions(benchmark::State& state) {
    CProcessor p;
    tavio::bench::LoadMixedProgram(p);
    for (auto _ : state)
        benchmark::DoNotOptimize(p.RunInstructions(kInstructions));
    state.counters["instructions/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kInstructions, benchmark::Counter::kIsRate);
}
BENCHMARK(ProcessorRunInstructions)
    ->Name("Processor/RunInstructions")
    ->Unit(benchmark::kMillisecond);

template <bool History>
void MachineRunInstructions(benchmark::State& state) {
    CProcessor p;
    tavio::bench::LoadMixedProgram(p);
    tavio::Machine m(p);
    m.SetHistory(History);
    for (auto _ : state)
        benchmark::DoNotOptimize(m.RunInstructions(kInstructions));
    state.counters["instructions/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kInstructions, benchmark::Counter::kIsRate);
}
BENCHMARK(MachineRunInstructions<false>)
    ->Name("Machine/RunInstructions/history:off")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(MachineRunInstructions<true>)
    ->Name("Machine/RunInstructions/history:on")
    ->Unit(benchmark::kMillisecond);

// The memory a million single-stepped phases of history take: the Machine's own count and
// the heap's growth.
void HistoryOfAMillionPhases(benchmark::State& state) {
    std::size_t bytes = 0, heap = 0;
    for (auto _ : state) {
        CProcessor p;
        tavio::bench::LoadMixedProgram(p);
        tavio::Machine m(p);
        m.SetHistory(true);
        const std::size_t before = HeapInUse();
        for (int i = 0; i < 1'000'000; ++i)
            m.Step(0);
        heap = HeapInUse() - before;
        bytes = m.HistoryBytes();
        benchmark::DoNotOptimize(p.m_ACC);
    }
    state.counters["history_MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["heap_MB"] = static_cast<double>(heap) / 1e6;
}
BENCHMARK(HistoryOfAMillionPhases)->Unit(benchmark::kMillisecond)->Iterations(3);

// Stepping back one phase after a batch of ten million phases: the first step back
// re-executes the batch; the ones after it start from the checkpoints it left.
void StepBackAfterLongRun(benchmark::State& state) {
    const bool first = state.range(0) == 1;
    for (auto _ : state) {
        state.PauseTiming();
        CProcessor p;
        tavio::bench::LoadMixedProgram(p);
        tavio::Machine m(p);
        m.SetHistory(true);
        m.RunPhases(10'000'000);
        if (!first) m.StepBackPhase();
        state.ResumeTiming();
        for (int i = 0; i < (first ? 1 : 100); ++i)
            benchmark::DoNotOptimize(m.StepBackPhase());
    }
    state.SetLabel(first ? "the first step back" : "100 step backs after the first");
}
BENCHMARK(StepBackAfterLongRun)->Arg(1)->Arg(100)->Unit(benchmark::kMicrosecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
