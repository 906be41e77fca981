// The checks that the grade fuzz target makes on one input, shared with the test that replays
// its corpus.
#pragma once

#include <string>
#include <string_view>

namespace tavio::testing {

// The first byte picks a reader: even, the rest is a PLAN (read, linted as tavio check lints
// it, each of its first cases run for a few phases on an empty memory, an exercise file made
// of it); odd, the rest is a Moodle grading worksheet, filled in from an empty submissions
// folder with `plan` (the sum PLAN). Returns an empty string, or what went wrong.
std::string CheckGradeInput(std::string_view data, const std::string& sumPlan);

}  // namespace tavio::testing
