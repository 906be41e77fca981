// The TAVIO processor: registers, flags, phase counter, halted state and the 512-byte memory.
//
// How the phases work: every instruction runs in three to five phases, P0 to P4. P0 and P1
// fetch the opcode into m_IR; P2, P3 and P4 decode m_IR afresh each time and act by its group
// and operand mode. Each phase routine sets m_phase to the phase that comes next (0 when the
// instruction is complete), so editing m_IR, m_MAR, m_IX or a flag between phases takes effect
// at the next phase. Step(0) runs the one phase that m_phase names; Step(1) runs the rest of the
// current instruction. Dispatch goes through one table of phase x opcode routines, built at
// compile time from the phase templates (phases.h), which a compile-time check holds to the
// bytes and phases of the instruction encoding (encoding.h). RunPhases and RunInstructions
// (batch.cpp) run whole instructions made of the same templates, with the registers in locals.
//
// The record is plain on purpose: the panel and the file formats read the fields directly and
// write m_memory directly; registers and flags are written from outside only through
// SetRegister and Reset.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>

#include "core/cstring.h"

// Names a register or flag for SetRegister. Any other value is ignored.
enum RegisterSelector : int {
    SelectACC = 1124,
    SelectIR = 1125,
    SelectIX = 1126,
    SelectMAR = 1127,
    SelectPC = 1128,
    SelectCF = 1129,
    SelectNF = 1130,
    SelectVF = 1131,
    SelectZF = 1132,
};

class CProcessor {
  public:
    static constexpr int kMemorySize = 512;
    static constexpr int kDataArea = 0x100;  // index of data-area byte 00

    std::uint8_t m_IR;        // instruction register: opcode of the current instruction
    std::uint8_t m_MAR;       // memory address register: offset of the next access in its area
    std::uint8_t m_PC;        // program counter: program-area address of the next fetch
    std::uint8_t m_IX;        // index register, also a second general register
    std::uint8_t m_ACC;       // accumulator
    std::uint8_t m_ZF;        // zero flag, 0 or 1
    std::uint8_t m_NF;        // negative flag, 0 or 1
    std::uint8_t m_VF;        // overflow flag, 0 or 1
    std::uint8_t m_CF;        // carry flag, 0 or 1
    std::uint8_t m_shiftOut;  // bit pushed out by the last shift (0x01, 0x80 or 0)
    std::int32_t m_halted;    // 1 after HLT: Step does nothing until Reset
    std::uint8_t m_phase;     // phase (0..4) that the next Step executes
    std::uint8_t m_memory[kMemorySize];  // 0x000-0x0FF program area, 0x100-0x1FF data area

    // Everything zero, memory included.
    CProcessor();
    virtual ~CProcessor();

    // Zeroes registers, flags, m_phase and m_halted; also all of memory when clearMemory is
    // nonzero. Leaves m_shiftOut alone.
    void Reset(int clearMemory);
    // Stores the low 8 bits of value into the register or flag that selector names. Nothing
    // else changes; an unknown selector changes nothing.
    void SetRegister(RegisterSelector selector, int value);
    // ZF = (low byte of value == 0), NF = bit 7 of the low byte.
    void UpdateZN(int value) {
        const auto v = static_cast<std::uint8_t>(value);
        m_ZF = v == 0;
        m_NF = static_cast<std::uint8_t>(v >> 7);
    }

    // One phase (wholeInstruction == 0) or the rest of the current instruction. Nothing while
    // halted.
    void Step(int wholeInstruction) {
        if (m_halted) return;
        if (wholeInstruction) {
            FinishInstruction();
            return;
        }
        RunPhase(m_phase);
    }

    // The rest of the current instruction: the phase m_phase names and those after it, until
    // m_phase is back at 0 or the processor halts, with beforePhase(*this) called ahead of
    // each. Returns the phases run (none while halted or with m_phase above 4). P0 and P1 go
    // on to the next phase, P2 and P3 end the instruction or go on, P4 ends it; written out
    // phase by phase, so that each dispatch is on a row of the table known here.
    template <class BeforePhase>
    unsigned FinishInstruction(BeforePhase&& beforePhase) {
        if (m_halted) return 0;
        const auto run = [&](std::uint8_t phase) {
            beforePhase(static_cast<const CProcessor&>(*this));
            RunPhase(phase);
        };
        unsigned n = 0;
        switch (m_phase) {
            case 0: run(0), ++n; [[fallthrough]];
            case 1: run(1), ++n; [[fallthrough]];
            case 2:
                run(2), ++n;
                if (m_halted || m_phase == 0) return n;
                break;
            case 3: break;
            case 4: run(4); return 1;
            default: return 0;
        }
        run(3), ++n;
        if (m_halted || m_phase == 0) return n;
        run(4);
        return n + 1;
    }
    unsigned FinishInstruction() {
        return FinishInstruction([](const CProcessor&) {});
    }

    // Addresses (program area) before whose instruction a batch run stops.
    using BreakpointSet = std::bitset<256>;

    // Exactly what up to n calls of Step(0) do, stopping early once the processor halts; with
    // `breaks`, also before the first phase of an instruction whose address is in the set (the
    // state at entry included: a caller that wants the instruction under a breakpoint to run
    // steps it first). Returns the number of Step(0) calls this stands for: with m_phase above
    // 4 no phase can ever run, so that is n at once.
    std::uint64_t RunPhases(std::uint64_t n, const BreakpointSet* breaks = nullptr);
    // Exactly what up to n calls of Step(1) do, stopping early once the processor halts; with
    // `breaks`, also before a call that would start an instruction whose address is in the set
    // (at phase 0, the state at entry included, as RunPhases stops; an instruction under way
    // at entry is finished first). Returns the number of those calls that ran (each finishes
    // one instruction).
    std::uint64_t RunInstructions(std::uint64_t n, const BreakpointSet* breaks = nullptr);
    // The same, and sets `phases` to the number of phases those calls ran, as many Step(0)
    // calls would have done the same (0 with m_phase above 4).
    std::uint64_t RunInstructions(std::uint64_t n, std::uint64_t& phases,
                                  const BreakpointSet* breaks = nullptr);

    // The five phase routines; each acts on m_IR as it is now and sets m_phase.
    void Phase0() { RunPhase(0); }
    void Phase1() { RunPhase(1); }
    void Phase2() { RunPhase(2); }
    void Phase3() { RunPhase(3); }
    void Phase4() { RunPhase(4); }

    // The disassembly listing of memory from index 0x000 (defined by the files library).
    CString Disassemble() const;

    using PhaseRoutine = void (*)(CProcessor&);
    // Routines by phase (any value of m_phase; those above 4 do nothing), then by opcode.
    static const std::array<const PhaseRoutine*, 256> kPhaseTable;

  private:
    void RunPhase(std::uint8_t phase) { kPhaseTable[phase][m_IR](*this); }
};

// The one processor of the program.
extern CProcessor theProcessor;
