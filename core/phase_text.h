// What each phase does, in register-transfer words, for the panel's live line and the phase
// log of the source window. Standard library only.
//
// The next-phase form names registers and memory symbolically ("MAR ← PC", "IR ← [MAR]",
// "ACC ← ACC + (MAR)"); the done form, written after a phase ran, puts in the values it used and
// the result ("MAR ← IX + 7F = 83", "ACC ← (80) = 7F"). [x] is the program area, (x) the data
// area. Both follow the phase tables of the processor: they decode m_IR from phase 2 on, so a
// hand-edited IR is described as the processor will run it.
#pragma once

#include <cstdint>
#include <string>

#include "core/machine.h"
#include "core/processor.h"

namespace tavio {

// What Step(0) will do next: the phase m_phase names, for the instruction in m_IR. Empty for a
// phase above 4 (no phase runs). "停止中" is not this function's business: it describes the
// phase even while the processor is halted.
std::string NextPhaseText(const CProcessor& cpu);

// What the phase that took `before` to `after` did, with values. `before.phase` names the
// phase; empty when it is above 4.
std::string PhaseDoneText(const MachineState& before, const MachineState& after);
// The same for a Phase entry of the Machine, which carries all that the words use: the
// registers around the phase and the byte it read.
std::string PhaseDoneText(const Entry& phase);

}  // namespace tavio

namespace tavio {

// Phase `phase` of `opcode` as the instruction reference lists it: the next-phase words, with
// the PC increment of the opcode fetch (P0) and of the operand fetch (P2 of a two-byte
// instruction) added: "MAR ← PC、PC ← PC + 1". Empty for a phase the instruction does not reach
// in sequence.
std::string PhaseReferenceText(std::uint8_t opcode, unsigned phase);

}  // namespace tavio
