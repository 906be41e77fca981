// Benchmarks of `tavio`: items_per_second is phases or trace lines per second.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/machine.h"
#include "core/processor.h"
#include "grade/out_buffer.h"
#include "grade/session.h"
#include "grade/state_line.h"

extern char** environ;

namespace {

const std::string kLoop = std::string(TAVIO_CLI_DATA) + "/loop.map";
const std::string kSum = std::string(TAVIO_CLI_DATA) + "/sum.map";

CProcessor LoadedLoop() {
    CProcessor cpu;
    tavio::Machine machine(cpu);
    if (tavio::grade::LoadFile(machine, kLoop).outcome !=
        tavio::grade::LoadReport::Outcome::Loaded) {
        std::abort();
    }
    return cpu;
}

// The loop of `tavio run`: the machine's batch run.
void BM_RunLoop(benchmark::State& state) {
    CProcessor cpu = LoadedLoop();
    tavio::Machine machine(cpu);
    const auto phases = static_cast<std::uint64_t>(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(tavio::grade::RunSteps(machine, phases));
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
        tavio::grade::OutBuffer out(fd);
        for (auto _ : state) {
            cpu.Step(0);
            out.Commit(tavio::grade::FormatStateLine(cpu, 12345, json,
                                                     out.Reserve(tavio::grade::kMaxStateLine)));
        }
        out.Flush();
    }
    ::close(fd);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TraceToDevNull)->Arg(0)->Arg(1);

// Starts tavio with args, standard output to /dev/null, and waits for it.
bool Spawn(const std::vector<std::string>& args, const posix_spawn_file_actions_t* actions) {
    std::vector<char*> argv;
    std::string program = TAVIO_CLI_PATH;
    argv.push_back(program.data());
    std::vector<std::string> copies = args;
    for (std::string& a : copies)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, argv[0], actions, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return true;
}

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

// A class of 40 hand-ins of the sum exercise (data 180-183 added, the sum stored at 190) in a
// folder of its own: 10 each of a correct program, an off-by-one loop count and a store to
// the wrong cell, 8 that halt before the store and 2 that never halt. The PLAN has 5 cases
// under a 1 000 000-phase limit, so the 2 endless programs cost 10 million phases and the
// other 190 cases a few hundred phases each.
class Class {
  public:
    Class() {
        char dir[] = "/tmp/tavio-bench-class-XXXXXX";
        if (::mkdtemp(dir) == nullptr) std::abort();
        m_dir = dir;
        const std::string sum = Read(kSum);
        const auto variant = [&sum](const std::string& from, const std::string& to) {
            std::string text = sum;
            text.replace(text.find(from), from.size(), to);
            return text;
        };
        const std::string kinds[] = {sum, variant("6A 04", "6A 03"), variant("75 90", "75 91"),
                                     variant("75 90", "0F"), variant("31 04", "30 04")};
        for (int i = 0; i < 40; ++i) {
            const int kind = i < 10 ? 0 : i < 20 ? 1 : i < 30 ? 2 : i < 38 ? 3 : 4;
            const std::string path = m_dir + "/student" + std::to_string(i) + ".map";
            Write(path, kinds[kind]);
            m_files.push_back(path);
        }
        std::string plan = "limit 1000000\n";
        std::string exec;
        const char* data[] = {"10 20 30 40", "0 0 0 0", "1 1 1 1", "FF 1 0 0", "7F 7F 7F 7F"};
        for (int c = 0; c < 5; ++c) {
            plan += "case c" + std::to_string(c) + "\npoke 180 " + data[c] +
                    "\nrun\nexpect halted\nexpect mem 190 00\nexpect unchanged 100 256 "
                    "except 190\n";
        }
        // The same loads and phases in one exec process, with the same expectations.
        for (const std::string& f : m_files) {
            for (int c = 0; c < 5; ++c) {
                exec += "load " + f + "\npoke 180 " + data[c] +
                        "\nrun 1000000\nexpect halted\nexpect mem 190 00\nexpect unchanged "
                        "100 256 except 190\n";
            }
        }
        m_plan = m_dir + "/sum.plan";
        m_script = m_dir + "/same.tvs";
        Write(m_plan, plan);
        Write(m_script, exec);
    }
    ~Class() { std::filesystem::remove_all(m_dir); }

    std::vector<std::string> TestArgs(int jobs) const {
        std::vector<std::string> args = {"test", m_plan};
        args.insert(args.end(), m_files.begin(), m_files.end());
        args.push_back("--jobs");
        args.push_back(std::to_string(jobs));
        return args;
    }
    std::vector<std::string> ExecArgs() const { return {"exec", m_script}; }

  private:
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static void Write(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }

    std::string m_dir, m_plan, m_script;
    std::vector<std::string> m_files;
};

double Seconds(const std::vector<std::string>& args, const posix_spawn_file_actions_t* actions) {
    const auto start = std::chrono::steady_clock::now();
    if (!Spawn(args, actions)) std::abort();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// `tavio test` of the class, one file at a time, and the same phases in one `tavio exec`
// process, timed in turn in every iteration: the counters give each one's wall time and their
// ratio (test / exec).
void BM_TestClassAgainstExec(benchmark::State& state) {
    const Class c;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    double test = 0, exec = 0;
    for (auto _ : state) {
        test += Seconds(c.TestArgs(1), &actions);
        exec += Seconds(c.ExecArgs(), &actions);
    }
    posix_spawn_file_actions_destroy(&actions);
    const auto n = static_cast<double>(state.iterations());
    state.counters["test_s"] = test / n;
    state.counters["exec_s"] = exec / n;
    state.counters["test_over_exec"] = test / exec;
}
BENCHMARK(BM_TestClassAgainstExec)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// The class with --jobs N: the wall time falls with the cores given.
void BM_TestClassJobs(benchmark::State& state) {
    const Class c;
    const auto args = c.TestArgs(static_cast<int>(state.range(0)));
    RunProcess(state, args);
}
BENCHMARK(BM_TestClassJobs)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
