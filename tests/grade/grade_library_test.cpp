// The grading library in-process: a case run on a caller's Machine with its history on gives
// the result the batch grader gives, and leaves a history that steps back through the case.
#include <gtest/gtest.h>

#include <any>
#include <string>

#include "core/machine.h"
#include "grade/grade.h"

namespace tavio::grade {
namespace {

const std::string kClass = std::string(TAVIO_CLI_DATA "/class/");

struct Loaded {
    Plan plan;
    LoadedFile file;
};

Loaded Load(const std::string& handIn) {
    Loaded l;
    EXPECT_EQ(ReadPlan(kClass + "sum.plan", false, l.plan), "");
    l.file = LoadForGrading(l.plan, kClass + handIn, GradeOptions{});
    EXPECT_EQ(l.file.result.load, "ok");
    return l;
}

TEST(GradeLibrary, OneCaseOnAGivenMachineMatchesTheBatchGraderAndStepsBack) {
    for (const char* handIn : {"correct.map", "offbyone.map", "stray.map"}) {
        SCOPED_TRACE(handIn);
        Loaded l = Load(handIn);
        for (std::size_t i = 0; i < l.plan.cases.size(); ++i) {
            SCOPED_TRACE(l.plan.cases[i].name);
            CaseResult batch = l.file.result.cases[i];
            GradeCase(l.plan, i, l.file.memory, GradeOptions{}, batch);

            CProcessor cpu;
            Machine machine(cpu);
            machine.SetHistory(true);
            CaseResult onMachine = l.file.result.cases[i];
            RunCase(machine, l.plan, i, l.file.memory, GradeOptions{}, onMachine);
            EXPECT_EQ(onMachine.status, batch.status);
            EXPECT_EQ(onMachine.reason, batch.reason);
            EXPECT_EQ(onMachine.phases, batch.phases);
            EXPECT_EQ(onMachine.written, batch.written);
            EXPECT_EQ(machine.Phases(), batch.phases);

            // The end of the case is where the view starts: one phase back is one phase
            // earlier, and the first entry of the history is the load named after the case.
            ASSERT_TRUE(machine.StepBackPhase());
            EXPECT_EQ(machine.Phases(), batch.phases - 1);
            std::string first;
            while (machine.StepBackPhase()) {
                if (const auto* load = std::any_cast<CaseLoad>(&machine.LastUndoneExtra()))
                    first = load->name;
            }
            EXPECT_EQ(first, l.plan.cases[i].name);
        }
    }
}

TEST(GradeLibrary, GradeFilesKeepsTheOrderAndTheStatus) {
    Plan plan;
    ASSERT_EQ(ReadPlan(kClass + "sum.plan", false, plan), "");
    const std::vector<FileResult> files =
        GradeFiles(plan, {kClass + "offbyone.map", kClass + "correct.map"}, GradeOptions{});
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].passed, 1u);
    EXPECT_EQ(files[1].passed, 3u);
    EXPECT_EQ(GradeStatus(files), 1);
    EXPECT_EQ(GradeStatus({files[1]}), 0);
}

}  // namespace
}  // namespace tavio::grade
