// libFuzzer target: the grading library's readers of outside input. The first byte picks one:
// even, the rest is a PLAN (read, linted by tavio check, each case run for a few phases on an
// empty memory, an exercise file made of it); odd, the rest is a Moodle grading worksheet,
// filled in from an empty submissions folder with the sum PLAN.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "grade/grade.h"
#include "grade/moodle.h"

namespace {

// The bytes as a file that the readers open by name, without touching the disk.
std::string AsFile(const std::uint8_t* data, std::size_t size, int& fd) {
    fd = memfd_create("tavio-grade-fuzz", 0);
    if (fd < 0) std::abort();
    if (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size)) std::abort();
    return "/proc/self/fd/" + std::to_string(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tavio::grade;
    if (size == 0) return 0;
    int fd = -1;
    const std::string path = AsFile(data + 1, size - 1, fd);
    GradeOptions options;
    options.maxPhases = 200;
    options.hasMaxPhases = true;
    if (data[0] % 2 == 0) {
        Plan plan;
        CheckPlan(path);
        if (ReadPlan(path, false, plan).empty()) {
            const Memory memory{};
            for (std::size_t i = 0; i < plan.cases.size() && i < 16; ++i) {
                CaseResult r;
                GradeCase(plan, i, memory, options, r, 7);
            }
            std::string text;
            MakeExercise(plan, "t", "task", "HLT\n", text);
        }
    } else {
        static const std::string folder = [] {
            char name[] = "/tmp/tavio-grade-fuzz-XXXXXX";
            return std::string(mkdtemp(name) != nullptr ? name : "/tmp");
        }();
        Plan plan;
        const std::string planPath = std::string(TAVIO_SUM_PLAN);
        if (!ReadPlan(planPath, false, plan).empty()) std::abort();
        MoodleOptions moodle;
        moodle.worksheet = path;
        moodle.submissions = folder;
        FillMoodleWorksheet(plan, options, moodle);
    }
    close(fd);
    return 0;
}
