// `tavio exercise PLAN --title TEXT --task TASK.md --starter START.tas --output EX.tavx`: the
// exercise file that students get, made from the teacher's PLAN.
#pragma once

#include <string>
#include <vector>

#include "grade/out_buffer.h"

namespace tavio::cli {

int ExerciseCommand(const std::vector<std::string>& args, std::size_t first, grade::OutBuffer& out,
                    grade::OutBuffer& err);

}  // namespace tavio::cli
