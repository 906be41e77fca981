// Benchmarks of `tavio`: items_per_second is phases or trace lines per second.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/out_buffer.h"
#include "cli/session.h"
#include "cli/state_line.h"
#include "core/processor.h"

extern char** environ;

namespace {

const std::string kLoop = std::string(TAVIO_CLI_DATA) + "/loop.map";
const std::string kSum = std::string(TAVIO_CLI_DATA) + "/sum.map";

CProcessor LoadedLoop() {
    CProcessor cpu;
    if (tavio::cli::LoadFile(cpu, kLoop).outcome != tavio::cli::LoadReport::Outcome::Loaded) {
        std::abort();
    }
    return cpu;
}

// The loop of `tavio run`: Step(0) and the halted check.
void BM_RunLoop(benchmark::State& state) {
    CProcessor cpu = LoadedLoop();
    const auto phases = static_cast<std::uint64_t>(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(tavio::cli::RunSteps(cpu, phases));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RunLoop)->Arg(1000000);

// The same phases with nothing around them: the core's own speed, for comparison.
void BM_BareCore(benchmark::State& state) {
    CProcessor cpu = LoadedLoop();
    for (auto _ : state) {
        for (std::int64_t i = 0; i < state.range(0); ++i)
            cpu.Step(0);
        benchmark::DoNotOptimize(cpu.m_ACC);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BareCore)->Arg(1000000);

// --trace: one phase and one state line into the buffered writer, on /dev/null.
void BM_TraceToDevNull(benchmark::State& state) {
    CProcessor cpu = LoadedLoop();
    const int fd = ::open("/dev/null", O_WRONLY);
    const bool json = state.range(0) != 0;
    {
        tavio::cli::OutBuffer out(fd);
        for (auto _ : state) {
            cpu.Step(0);
            out.Commit(
                tavio::cli::FormatStateLine(cpu, json, out.Reserve(tavio::cli::kMaxStateLine)));
        }
        out.Flush();
    }
    ::close(fd);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TraceToDevNull)->Arg(0)->Arg(1);

// A whole process, output to /dev/null; manual time is the wall time from spawn to exit.
void RunProcess(benchmark::State& state, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    std::string program = TAVIO_CLI_PATH;
    argv.push_back(program.data());
    std::vector<std::string> copies = args;
    for (std::string& a : copies)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    for (auto _ : state) {
        pid_t pid;
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("cannot start tavio");
            break;
        }
        int status = 0;
        waitpid(pid, &status, 0);
    }
    posix_spawn_file_actions_destroy(&actions);
}

void BM_ProcessRunSmallProgram(benchmark::State& state) {
    RunProcess(state, {"run", kSum});
}
BENCHMARK(BM_ProcessRunSmallProgram)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ProcessRun100MPhases(benchmark::State& state) {
    RunProcess(state, {"run", kLoop, "--max-phases", "100000000"});
    state.SetItemsProcessed(state.iterations() * 100000000);
}
BENCHMARK(BM_ProcessRun100MPhases)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_ProcessTrace10MLines(benchmark::State& state) {
    RunProcess(state, {"run", kLoop, "--trace", "--max-phases", "10000000"});
    state.SetItemsProcessed(state.iterations() * 10000000);
}
BENCHMARK(BM_ProcessTrace10MLines)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
