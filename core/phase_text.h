// The words a student reads: each instruction by what the processor does with it, and what each
// phase does, in register-transfer words, for the panel's live line, the phase log of the
// source window, the instruction reference and `tavio run --explain`. Standard library only.
//
// Every group of instructions is described once (phase_text.cpp): its name as it executes, its
// form for the reference, what it does, the flags it writes and the words of its phases. The
// listing file keeps its own notation (listing.h), which differs where an opcode has no
// instruction of its own: 70 20 is listed as "ACC, 20" and executes as ST ACC, [20].
//
// The next-phase form names registers and memory symbolically ("MAR ← PC、PC ← PC + 1",
// "IR ← [MAR]", "ACC ← ACC + (MAR)"); the done form, written after a phase ran, puts in the
// values it used and the result ("MAR ← IX + 7F = 83", "ACC ← (80) = 7F"). [x] is the program
// area, (x) the data area. Both follow the phase tables of the processor: they decode m_IR from
// phase 2 on, so a hand-edited IR is described as the processor will run it. Transfers of one
// phase are separated by "、".
#pragma once

#include <cstdint>
#include <string>

#include "core/machine.h"
#include "core/processor.h"

namespace tavio {

// The instruction as the processor executes it, with its operand byte where it takes one:
// "LD ACC, 05", "BNZ 06", "SRA IX", "HLT", "ST ACC, [20] (74 と同じ)" for 70 20, "(命令なし)"
// for 50-5F (one byte).
std::string ExecutionText(std::uint8_t opcode, std::uint8_t operand);
// Its form with d for the operand byte, as the instruction reference lists it:
// "LD ACC, (IX+d)", "BNZ d", "ST ACC, [d]" (70 too).
std::string ExecutionForm(std::uint8_t opcode);
// What it does, in one line, and the flags it writes ("CF VF NF ZF", "VF=0 NF ZF", "なし").
std::string MeaningText(std::uint8_t opcode);
std::string FlagsText(std::uint8_t opcode);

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

// The two columns of a phase line, as the phase log and `tavio run --explain` write them: the
// instruction the phase belongs to ("00  LD ACC, 05", its address and ExecutionText), and the
// phase with its words ("P1  IR ← [00] = 62").
std::string InstructionColumnText(const CurrentInstruction& instruction);
std::string PhaseColumnText(const MachineState& before, const MachineState& after);
std::string PhaseColumnText(const Entry& phase);

// Phase `phase` of `opcode` as the instruction reference lists it: the next-phase words.
// Empty for a phase the instruction does not reach in sequence.
std::string PhaseReferenceText(std::uint8_t opcode, unsigned phase);

}  // namespace tavio
