// Speed and memory of grading a class with the library, on one core: random inputs with a
// reference solution, the Moodle round trip, and what `tavio test` holds of a large PLAN.
//   build/release/bench/grade/tavio_grade_bench
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "grade/grade.h"
#include "grade/moodle.h"

extern char** environ;

namespace {

using namespace tavio::grade;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A folder of 1 000 hand-ins of the sum exercise (a third of them hard-coded, a third off by
// one) and a PLAN of 5 cases that draw their inputs and compare with the reference.
struct Class {
    std::string folder;
    std::vector<std::string> files;
    Class() {
        char name[] = "/tmp/tavio-grade-bench-XXXXXX";
        folder = mkdtemp(name);
        const std::string data = TAVIO_CLI_DATA;
        const std::string correct = ReadFile(data + "/class/correct.map");
        const std::string offbyone = ReadFile(data + "/class/offbyone.map");
        std::string hardcoded;
        const char* bytes[] = {"62", "A0", "75", "90", "0F"};
        for (int i = 0; i < 512; ++i)
            hardcoded += std::string(i < 5 ? bytes[i] : "00") + "\r\n";
        WriteFile(folder + "/ref.map", correct);
        std::string plan = "reference ref.map\nlimit 100000\n";
        for (int c = 0; c < 5; ++c) {
            plan += "case c" + std::to_string(c) +
                    " hidden\npoke (80) random 4\nrun\nexpect mem (90) same\nexpect unchanged 100 "
                    "256 except 190\n";
        }
        WriteFile(folder + "/class.plan", plan);
        for (int i = 0; i < 1000; ++i) {
            const std::string path = folder + "/s" + std::to_string(i) + ".map";
            WriteFile(path, i % 3 == 0 ? correct : i % 3 == 1 ? offbyone : hardcoded);
            files.push_back(path);
        }
    }
    ~Class() { std::system(("rm -rf '" + folder + "'").c_str()); }
};

void BM_ClassRandomWithReference(benchmark::State& state) {
    Class c;
    Plan plan;
    if (!ReadPlan(c.folder + "/class.plan", false, plan).empty()) {
        state.SkipWithError("plan");
        return;
    }
    GradeOptions options;
    options.seed = 12345;
    options.seedPerFile = true;
    std::size_t passed = 0;
    for (auto _ : state) {
        const std::vector<FileResult> files = GradeFiles(plan, c.files, options);
        const std::string report = FormatReport(plan, files, options);
        benchmark::DoNotOptimize(report.data());
        passed = 0;
        for (const FileResult& f : files)
            passed += f.passed;
    }
    state.counters["hand_ins"] = 1000;
    state.counters["cases_passed"] = static_cast<double>(passed);
}
BENCHMARK(BM_ClassRandomWithReference)->Unit(benchmark::kMillisecond)->Iterations(5);

// A worksheet of 1 000 participants and their submission folders, as Moodle downloads them.
void BM_MoodleRoundTrip(benchmark::State& state) {
    char name[] = "/tmp/tavio-moodle-bench-XXXXXX";
    const std::string folder = mkdtemp(name);
    const std::string data = TAVIO_CLI_DATA;
    const std::string correct = ReadFile(data + "/class/correct.map");
    std::string sheet =
        "Identifier,\"Full name\",\"Email address\",Status,Grade,\"Maximum Grade\",\"Grade can be "
        "changed\",\"Last modified (submission)\",\"Last modified (grade)\",\"Feedback "
        "comments\"\r\n";
    std::system(("mkdir -p '" + folder + "/subs'").c_str());
    for (int i = 0; i < 1000; ++i) {
        const std::string id = std::to_string(100000 + i);
        sheet += "\"Participant " + id + "\",\"Student " + id + "\",s" + id +
                 "@example.org,Submitted,,10.00,Yes,\"Friday, 1 January 2027, 9:00 AM\",-,\r\n";
        const std::string sub =
            folder + "/subs/Student " + id + "_" + id + "_assignsubmission_file_";
        mkdir(sub.c_str(), 0755);
        WriteFile(sub + "/sum.map", correct);
    }
    WriteFile(folder + "/sheet.csv", sheet);
    Plan plan;
    ReadPlan(data + "/class/sum.plan", false, plan);
    MoodleOptions options;
    options.worksheet = folder + "/sheet.csv";
    options.submissions = folder + "/subs";
    std::size_t graded = 0;
    for (auto _ : state) {
        const MoodleOutcome o = FillMoodleWorksheet(plan, GradeOptions{}, options);
        graded = o.graded;
        benchmark::DoNotOptimize(o.text.data());
    }
    state.counters["graded"] = static_cast<double>(graded);
    std::system(("rm -rf '" + folder + "'").c_str());
}
BENCHMARK(BM_MoodleRoundTrip)->Unit(benchmark::kMillisecond)->Iterations(5);

// The peak resident memory of a `tavio test` process on a PLAN of `state.range(0)` MB, against
// the PLAN's size: the bound is twice the size plus 32 MB. Shape 0: one case of a run and then
// short expectations, line after line; shape 1: nothing but `case` lines, the shortest there
// are ("case x").
void BM_PlanMemory(benchmark::State& state) {
    char name[] = "/tmp/tavio-plan-bench-XXXXXX";
    const std::string folder = mkdtemp(name);
    const std::size_t bytes = static_cast<std::size_t>(state.range(0)) << 20u;
    {
        std::ofstream plan(folder + "/big.plan", std::ios::binary);
        const bool cases = state.range(1) == 1;
        if (!cases) plan << "case big\npoke (80) 10 20 30 40\nrun\n";
        const std::string line = cases ? "case x\n" : "expect mem (90) A0\n";
        for (std::size_t n = 0; n < bytes; n += line.size())
            plan << line;
    }
    const std::string map = std::string(TAVIO_CLI_DATA) + "/class/correct.map";
    double peak = 0;
    for (auto _ : state) {
        std::vector<std::string> args = {TAVIO_CLI_PATH, "test", folder + "/big.plan", map};
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        pid_t pid;
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("cannot start tavio");
            break;
        }
        int status = 0;
        rusage usage{};
        wait4(pid, &status, 0, &usage);
        posix_spawn_file_actions_destroy(&actions);
        peak = static_cast<double>(usage.ru_maxrss) / 1024.0;  // kB to MB
    }
    const double size = static_cast<double>(bytes) / (1 << 20);
    state.counters["plan_MB"] = size;
    state.counters["peak_MB"] = peak;
    state.counters["bound_MB"] = 2 * size + 32;
    std::system(("rm -rf '" + folder + "'").c_str());
}
BENCHMARK(BM_PlanMemory)
    ->Args({60, 0})
    ->Args({60, 1})
    ->ArgNames({"MB", "only_cases"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
