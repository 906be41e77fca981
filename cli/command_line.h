// The `tavio` command line: parses the arguments, runs the command and returns the exit status
// (0 success, 1 `run` stopped by its phase limit, 2 usage error, unreadable or malformed file,
// bad script line, or output that could not be written).
#pragma once

#include <string>
#include <vector>

#include "grade/out_buffer.h"

namespace tavio::cli {

// args without the program name. Standard input is read where a command is given "-".
int RunCommandLine(const std::vector<std::string>& args, grade::OutBuffer& out,
                   grade::OutBuffer& err);

// The process entry: standard output and standard error as the two buffers.
int Main(int argc, char** argv);

}  // namespace tavio::cli
