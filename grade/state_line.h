// The state line that every command prints, as text or as one JSON object:
//   phase=0 PC=02 MAR=80 IR=65 ACC=7F IX=00 CF=0 VF=0 NF=0 ZF=0 shift=00 halted=0
//   {"phase":0,"PC":2,"MAR":128,"IR":101,"ACC":127,"IX":0,"CF":0,"VF":0,"NF":0,"ZF":0,"shift":0,"halted":0,"phases":5}
// The registers and flags come from the register table, in its order; "phases" (the phases run
// since the last load or reset) is in the JSON object only. Formatted by hand into a caller's
// buffer: a trace prints one per phase.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/machine.h"
#include "core/processor.h"
#include "grade/out_buffer.h"

namespace tavio::grade {

// Room a state line needs at most, its LF included.
inline constexpr std::size_t kMaxStateLine = 192;

// Writes the state line of `cpu` with a final LF to `out` (kMaxStateLine bytes of room) and
// returns its length.
std::size_t FormatStateLine(const CProcessor& cpu, std::uint64_t phases, bool json, char* out);

// Formats the state line of the machine straight into `out`.
inline void PrintState(const Machine& machine, bool json, OutBuffer& out) {
    out.Commit(
        FormatStateLine(machine.Processor(), machine.Phases(), json, out.Reserve(kMaxStateLine)));
}

}  // namespace tavio::grade
