// What the phase log adds to the processor's runs, measured side by side in one process:
// - a full-speed run handed out in frames (RunPhases of one frame's phases), with and without
//   the log's Update after every frame, as the source window calls it;
// - a clocked run (one Step(0) per tick), with and without Update after every tick;
// - the settling of a long run: the last stretch turned into lines, once the run has stopped.
// Compare the pairs as ratios. Runs on the offscreen platform unless QT_QPA_PLATFORM says
// otherwise.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <memory>

#include "core/machine.h"
#include "panel/views/phase_log.h"

namespace {

// ADD ACC,01 / ADD IX,03 / BA 00: registers and flags change at every instruction.
struct Loop {
    CProcessor cpu;
    tavio::Machine machine{cpu};
    std::unique_ptr<tavio::views::PhaseLog> log;

    explicit Loop(bool withLog) {
        const std::uint8_t program[] = {0xB2, 0x01, 0xBA, 0x03, 0x30, 0x00};
        for (std::size_t i = 0; i < sizeof program; ++i)
            cpu.m_memory[i] = program[i];
        machine.SetHistory(true);
        if (withLog) log = std::make_unique<tavio::views::PhaseLog>(machine);
    }
};

// Phases of about one 60 Hz frame at full speed (10 to 20 ms of the batch runner).
constexpr std::uint64_t kFrame = 40'000'000;

void FullSpeedFrames(benchmark::State& state, bool withLog) {
    Loop loop(withLog);
    for (auto _ : state) {
        loop.machine.RunPhases(kFrame);
        if (loop.log) loop.log->Update();
    }
    state.counters["phases/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(kFrame),
                           benchmark::Counter::kIsRate);
}
void BM_FullSpeedFrame(benchmark::State& state) {
    FullSpeedFrames(state, false);
}
void BM_FullSpeedFrameWithLog(benchmark::State& state) {
    FullSpeedFrames(state, true);
}
BENCHMARK(BM_FullSpeedFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullSpeedFrameWithLog)->Unit(benchmark::kMillisecond);

void ClockTicks(benchmark::State& state, bool withLog) {
    Loop loop(withLog);
    for (auto _ : state) {
        loop.machine.Step(0);
        if (loop.log) loop.log->Update();
    }
}
void BM_ClockTick(benchmark::State& state) {
    ClockTicks(state, false);
}
void BM_ClockTickWithLog(benchmark::State& state) {
    ClockTicks(state, true);
}
BENCHMARK(BM_ClockTick)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClockTickWithLog)->Unit(benchmark::kMicrosecond);

// One frame's run, then the lines of its last stretch.
void BM_SettleAfterRun(benchmark::State& state) {
    Loop loop(true);
    for (auto _ : state) {
        state.PauseTiming();
        loop.machine.RunPhases(kFrame);
        loop.log->Update();
        state.ResumeTiming();
        benchmark::DoNotOptimize(loop.log->LineCount());
    }
}
BENCHMARK(BM_SettleAfterRun)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
