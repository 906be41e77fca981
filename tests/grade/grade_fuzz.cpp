// libFuzzer target: the grading library's readers of outside input (PLANs, exercise files,
// Moodle grading worksheets); the checks are grade_check.cpp's, which the corpus replay test
// makes too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "grade_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string problem = tavio::testing::CheckGradeInput(
        std::string_view(reinterpret_cast<const char*>(data), size), TAVIO_SUM_PLAN);
    if (!problem.empty()) std::abort();
    return 0;
}
