// `tavio test PLAN FILE...`: every case of PLAN on every FILE, and one report, with the cases
// spread over --jobs threads on top of the grading library.
#pragma once

#include <string>
#include <vector>

#include "grade/grade.h"
#include "grade/out_buffer.h"

namespace tavio::cli {

struct TestOptions : grade::GradeOptions {
    std::string output;      // empty for standard output
    unsigned jobs = 0;       // 0: the machine's cores
    bool seedGiven = false;  // --seed: else a PLAN with random inputs gets a fresh seed
    std::string moodleWorksheet, moodleSubmissions;  // the Moodle round trip
    std::vector<std::string> moodleColumns;          // --moodle-columns ID,GRADE,MAX,FEEDBACK
};

// Returns the exit status (0 every case passed, 1 a case failed or timed out, 2 usage,
// unreadable PLAN or output error, 3 some file could not be graded).
int RunTest(const std::string& plan, const std::vector<std::string>& files,
            const TestOptions& options, grade::OutBuffer& out, grade::OutBuffer& err);

// `tavio test PLAN --moodle-worksheet CSV --moodle-submissions DIR [--output UPLOAD]`: the
// worksheet filled in (on standard output without --output). 0 written, 2 otherwise.
int RunMoodle(const std::string& plan, const TestOptions& options, grade::OutBuffer& out,
              grade::OutBuffer& err);

}  // namespace tavio::cli
