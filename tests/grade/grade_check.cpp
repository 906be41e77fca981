#include "grade_check.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "grade/grade.h"
#include "grade/moodle.h"

namespace tavio::testing {

namespace {

// The bytes as a file that the readers open by name, without touching the disk: a memory file
// on descriptor kFd, reached through the link `plan` in a folder of its own, so that a
// relative `reference` in the input is looked for in that folder (where nothing else is), not
// among the process's descriptors.
class MemoryFile {
  public:
    static constexpr int kFd = 1000;
    explicit MemoryFile(std::string_view bytes) {
        const int fd = memfd_create("tavio-grade-check", 0);
        if (fd < 0) std::abort();
        if (!bytes.empty() &&
            write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
            std::abort();
        if (dup2(fd, kFd) != kFd) std::abort();
        close(fd);
    }
    ~MemoryFile() { close(kFd); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    static const std::string& Path() {
        // Made once, removed when the process ends.
        struct Folder {
            Folder() {
                char name[] = "/tmp/tavio-grade-check-XXXXXX";
                if (mkdtemp(name) == nullptr) std::abort();
                folder = name;
                link = folder + "/plan";
                submissions = folder + "/submissions";
                if (mkdir(submissions.c_str(), 0700) != 0) std::abort();
                if (symlink(("/proc/self/fd/" + std::to_string(kFd)).c_str(), link.c_str()) != 0)
                    std::abort();
            }
            ~Folder() {
                unlink(link.c_str());
                rmdir(submissions.c_str());
                rmdir(folder.c_str());
            }
            std::string folder, link, submissions;
        };
        static const Folder made;
        return made.link;
    }
    // An empty folder beside it, for submissions.
    static std::string Submissions() {
        return Path().substr(0, Path().rfind('/')) + "/submissions";
    }
};

}  // namespace

std::string CheckGradeInput(std::string_view data, const std::string& sumPlan) {
    using namespace tavio::grade;
    if (data.empty()) return {};
    const MemoryFile file(data.substr(1));
    const std::string& path = MemoryFile::Path();
    GradeOptions options;
    options.maxPhases = 200;
    options.hasMaxPhases = true;
    if (static_cast<unsigned char>(data[0]) % 2 == 0) {
        CheckPlan(path);
        Plan plan;
        if (!ReadPlan(path, false, plan).empty()) return {};
        if (plan.cases.empty()) return "a PLAN read without a case";
        // Each case's lines lie in the PLAN's text, in order, after its `case` line.
        std::size_t index = 0, end = plan.prologue.end;
        for (const PlanCase& c : plan.cases) {
            const PlanCase again = plan.cases[index];
            if (again.name != c.name || again.line != c.line || again.lines.begin != c.lines.begin)
                return "case " + std::to_string(index) + " decodes two ways";
            if (c.lines.begin > c.lines.end || c.lines.end > plan.cases.Text().size() ||
                c.lines.begin < end)
                return "case " + std::to_string(index) + " lies outside the PLAN's text";
            end = c.lines.end;
            ++index;
        }
        const Memory memory{};
        for (std::size_t i = 0; i < plan.cases.size() && i < 16; ++i) {
            CaseResult r;
            GradeCase(plan, i, memory, options, r, 7);
            if (r.status == CaseStatus::Fail && r.reason.empty()) return "a failure without reason";
        }
        std::string text;
        MakeExercise(plan, "t", "task", "HLT\n", text);
        return {};
    }
    const std::string folder = MemoryFile::Submissions();
    Plan plan;
    if (!ReadPlan(sumPlan, false, plan).empty()) return "the sum PLAN does not read";
    MoodleOptions moodle;
    moodle.worksheet = path;
    moodle.submissions = folder;
    const MoodleOutcome outcome = FillMoodleWorksheet(plan, options, moodle);
    if (outcome.status != 0 && outcome.message.empty()) return "a refused worksheet without reason";
    return {};
}

}  // namespace tavio::testing
