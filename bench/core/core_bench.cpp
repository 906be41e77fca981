// The core's speed: the batch runner (RunPhases), Step(0) and Step(1), on four programs, as
// phases per second and as machine cycles per phase. The cycle is measured in the same run as
// the time of one add in a chain of dependent adds (one cycle each on any current processor),
// so the figures are ratios within one run, whatever the machine's clock and load.
//   tavio_core_bench --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
//       --benchmark_report_aggregates_only=true
// prints the benchmarks and then a table of cycles per phase and of the batch runner's speed
// over Step(0), from the fastest repetition of each: on a shared machine, the least disturbed
// (interleaving spreads the load of others over every benchmark alike).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "program.h"

namespace {

using tavio::bench::LoadMixedProgram;

void LoadLoopProgram(CProcessor& p) {  // tests/cli/data/loop.map: ADD ACC,(80); BA 00
    p.Reset(1);
    const std::uint8_t bytes[] = {0xB5, 0x80, 0x30, 0x00};
    for (unsigned i = 0; i < sizeof bytes; ++i)
        p.m_memory[i] = bytes[i];
    p.m_memory[0x180] = 0x03;
}

// 512 random bytes from a fixed seed, HLT (08 to 0F) replaced by NOP so that it runs for ever.
void LoadRandomProgram(CProcessor& p) {
    p.Reset(1);
    std::mt19937 rng(20261222);
    for (auto& b : p.m_memory) {
        b = static_cast<std::uint8_t>(rng() & 0xFF);
        if (b >= 0x08 && b <= 0x0F) b = 0x00;
    }
}

void LoadNops(CProcessor& p) {
    p.Reset(1);
}

struct Program {
    const char* name;
    void (*load)(CProcessor&);
};
const Program kPrograms[] = {
    {"mixed", LoadMixedProgram},
    {"loop.map", LoadLoopProgram},
    {"random", LoadRandomProgram},
    {"NOPs", LoadNops},
};

constexpr int kBatch = 10000;  // phases (or Step calls) per benchmark iteration

// Phases per instruction of a program over its first million instructions, to express Step(1)
// as phases per second.
double PhasesPerInstruction(const Program& program) {
    CProcessor p;
    program.load(p);
    std::uint64_t phases = 0;
    for (int i = 0; i < 1000000; ++i) {
        do {
            p.Step(0);
            ++phases;
        } while (p.m_phase != 0);
    }
    return static_cast<double>(phases) / 1e6;
}

void SetPhaseRate(benchmark::State& state, double phasesPerIteration) {
    state.counters["phases/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * phasesPerIteration, benchmark::Counter::kIsRate);
    state.counters["phases/iteration"] = phasesPerIteration;
}

void Batch(benchmark::State& state, const Program& program) {
    CProcessor p;
    program.load(p);
    for (auto _ : state) {
        p.RunPhases(kBatch);
        benchmark::DoNotOptimize(p.m_ACC);
    }
    SetPhaseRate(state, kBatch);
}

void StepPhase(benchmark::State& state, const Program& program) {
    CProcessor p;
    program.load(p);
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i)
            p.Step(0);
        benchmark::DoNotOptimize(p.m_ACC);
    }
    SetPhaseRate(state, kBatch);
}

void StepInstruction(benchmark::State& state, const Program& program, double perInstruction) {
    CProcessor p;
    program.load(p);
    for (auto _ : state) {
        for (int i = 0; i < kBatch / 4; ++i)
            p.Step(1);
        benchmark::DoNotOptimize(p.m_ACC);
    }
    SetPhaseRate(state, kBatch / 4 * perInstruction);
}

// A chain of dependent adds: each needs the one before, so each takes one cycle.
constexpr int kAdds = 8000;
void AddChain(benchmark::State& state) {
    unsigned long x = 1, y = 3;
    benchmark::DoNotOptimize(y);
    for (auto _ : state) {
        for (int i = 0; i < kAdds / 8; ++i) {
#define TAVIO_ADD \
    x += y;       \
    asm volatile("" : "+r"(x));
            TAVIO_ADD TAVIO_ADD TAVIO_ADD TAVIO_ADD TAVIO_ADD TAVIO_ADD TAVIO_ADD TAVIO_ADD
#undef TAVIO_ADD
        }
        benchmark::DoNotOptimize(x);
    }
    state.counters["adds/iteration"] = kAdds;
}

// Collects the time per phase of every run (the fastest of the repetitions, when there are
// several) and prints the table after the benchmarks.
class TableReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "min") continue;
            std::string name = run.run_name.function_name;
            const double seconds = run.GetAdjustedRealTime();  // in the run's time unit
            const auto per = run.counters.find("phases/iteration");
            const auto adds = run.counters.find("adds/iteration");
            if (per != run.counters.end()) m_perPhase[name] = seconds / per->second.value;
            if (adds != run.counters.end()) m_perAdd = seconds / adds->second.value;
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        if (m_perAdd <= 0) return;
        std::printf("\n%-10s %14s %14s %14s %16s\n", "program", "batch cyc/ph", "Step(0) cyc/ph",
                    "Step(1) cyc/ph", "batch/Step(0)");
        for (const Program& program : kPrograms) {
            const double batch = m_perPhase["Batch/" + std::string(program.name)];
            const double step0 = m_perPhase["Step0/" + std::string(program.name)];
            const double step1 = m_perPhase["Step1/" + std::string(program.name)];
            std::printf("%-10s %14.2f %14.2f %14.2f %15.1fx\n", program.name, batch / m_perAdd,
                        step0 / m_perAdd, step1 / m_perAdd, batch > 0 ? step0 / batch : 0.0);
        }
    }

  private:
    std::map<std::string, double> m_perPhase;
    double m_perAdd = 0;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    const auto fastest = [](const std::vector<double>& v) {
        return *std::min_element(v.begin(), v.end());
    };
    benchmark::RegisterBenchmark("AddChain", AddChain)->ComputeStatistics("min", fastest);
    for (const Program& program : kPrograms) {
        const std::string name = program.name;
        const double perInstruction = PhasesPerInstruction(program);
        benchmark::RegisterBenchmark(("Batch/" + name).c_str(), Batch, program)
            ->ComputeStatistics("min", fastest);
        benchmark::RegisterBenchmark(("Step0/" + name).c_str(), StepPhase, program)
            ->ComputeStatistics("min", fastest);
        benchmark::RegisterBenchmark(("Step1/" + name).c_str(), StepInstruction, program,
                                     perInstruction)
            ->ComputeStatistics("min", fastest);
    }
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
