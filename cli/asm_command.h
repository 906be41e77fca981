// `tavio asm SRC [-o MAP] [--listing]`: assembles SRC and writes the 2048-byte memory map (what
// the panel's Save writes), or with --listing the listing of the result, to MAP or standard
// output. Diagnostics go to standard error. Exit status 0 assembled (warnings allowed), 2 usage
// error, unreadable source or output that could not be written, 3 errors in the source.
#pragma once

#include <string>
#include <vector>

#include "grade/out_buffer.h"

namespace tavio::cli {

// args[first] is the first argument after "asm".
int AsmCommand(const std::vector<std::string>& args, std::size_t first, grade::OutBuffer& out,
               grade::OutBuffer& err);

}  // namespace tavio::cli
