// `tavio test PLAN FILE...`: every case of PLAN on every FILE, and one report, with the cases
// spread over --jobs threads on top of the grading library.
#pragma once

#include <string>
#include <vector>

#include "grade/grade.h"
#include "grade/out_buffer.h"

namespace tavio::cli {

struct TestOptions : grade::GradeOptions {
    std::string output;  // empty for standard output
    unsigned jobs = 0;   // 0: the machine's cores
};

// Returns the exit status (0 every case passed, 1 a case failed or timed out, 2 usage,
// unreadable PLAN or output error, 3 some file could not be graded).
int RunTest(const std::string& plan, const std::vector<std::string>& files,
            const TestOptions& options, grade::OutBuffer& out, grade::OutBuffer& err);

}  // namespace tavio::cli
