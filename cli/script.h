// The script language of `tavio exec`: one command a line, run as each line is read.
//
//   load PATH          Reset(1), then the memory map PATH (a malformed file warns and goes on;
//                      "-" is standard input unless the script is read from there)
//   set NAME HEX       ACC IX PC MAR IR take 0-FF, CF VF NF ZF take 0-1 (names in any case)
//   poke ADDR HEX      memory index 0-1FF, value 0-FF
//   sp [N]  si [N]     Step(0) / Step(1) N times (default 1)
//   run [N]            Step(0) until halted or N phases (default 10000000)
//   reset  allreset    Reset(0) / Reset(1)
//   state              the state line
//   mem [ADDR [COUNT]] COUNT bytes from ADDR (default: from 0 to the end), 16 a line
//   disasm             the listing and one LF
//
// Empty lines and lines starting with "#" are skipped; blanks around a line and a CR before
// its LF are ignored. HEX and ADDR are hexadecimal with an optional 0x; N and COUNT decimal.
// The first bad line prints "LINE: message" on the error output and ends the script.
#pragma once

#include "cli/input_file.h"
#include "cli/out_buffer.h"
#include "core/processor.h"

namespace tavio::cli {

inline constexpr unsigned long long kDefaultRunPhases = 10000000;

// Runs the script read from `script` on `cpu`. Returns the exit status: 0 when every line ran,
// 2 at the first bad line or when the script or a loaded file cannot be read.
int RunScript(InputFile& script, CProcessor& cpu, OutBuffer& out, OutBuffer& err, bool json);

}  // namespace tavio::cli
