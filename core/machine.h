// tavio::Machine: the one way a front end (the panel, the source window, `tavio`) runs the
// processor and changes its state. It steps, runs in batches, keeps a bounded history so that
// a step can be taken back, and answers what a step changed and which instruction is current.
//
// Every change of state from outside (a read-back of the panel, Reset, All Reset, a load, a
// script's `set` or `poke`) goes through Change(), so that it is an entry of the history like a
// step. Fields may still be read straight from Processor().
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/processor.h"
#include "core/registers.h"

namespace tavio {

// The whole state of a processor, as a value.
struct MachineState {
    std::uint8_t IR = 0, MAR = 0, PC = 0, IX = 0, ACC = 0;
    std::uint8_t ZF = 0, NF = 0, VF = 0, CF = 0;
    std::uint8_t shiftOut = 0;
    std::int32_t halted = 0;
    std::uint8_t phase = 0;
    std::array<std::uint8_t, CProcessor::kMemorySize> memory{};

    static MachineState Of(const CProcessor& cpu);
    void ApplyTo(CProcessor& cpu) const;
    friend bool operator==(const MachineState&, const MachineState&) = default;
};

// What one step (or one change from outside) did, for highlighting.
struct StepDiff {
    // By index into kRegisters: the register or flag now holds another value.
    std::array<bool, kRegisters.size()> registers{};
    bool phase = false;   // m_phase changed
    bool halted = false;  // m_halted changed
    bool shiftOut = false;
    std::vector<std::uint16_t> written;  // memory indices whose byte changed, ascending
    std::vector<std::uint16_t> read;     // memory indices the step's phases read, in order
};

// The instruction a front end shows as current.
struct CurrentInstruction {
    std::uint8_t address = 0;  // program-area address of its opcode
    std::uint8_t opcode = 0;   // memory[address] at phases 0 and 1, m_IR from phase 2 on
    std::uint8_t operand = 0;  // memory[address + 1] (wrapping within the program area)
};

class Machine {
  public:
    explicit Machine(CProcessor& cpu = theProcessor);

    CProcessor& Processor() { return m_cpu; }
    const CProcessor& Processor() const { return m_cpu; }

    // History on or off (off by default). Turning it off drops what was recorded; with it
    // off, stepping costs what CProcessor::Step costs.
    void SetHistory(bool on);
    bool History() const { return m_history; }

    // Step(wholeInstruction) of the processor, recorded.
    void Step(int wholeInstruction);
    // CProcessor::RunPhases / RunInstructions, with a history checkpoint at entry and exit.
    std::uint64_t RunPhases(std::uint64_t n, const CProcessor::BreakpointSet* breaks = nullptr);
    std::uint64_t RunInstructions(std::uint64_t n);

    // A change of state from outside the phases: `change` edits the processor; `what` names it
    // for the history ("Reset", "All Reset", "load", "edit", ...). `resetsCount` zeroes
    // Phases(), as a load or a reset does.
    void Change(const std::string& what, const std::function<void(CProcessor&)>& change,
                bool resetsCount = false);

    // Takes back the last phase (or the last change from outside); false when the history has
    // nothing more. Stepping back over HLT clears the halted state with it.
    bool StepBackPhase();
    // Back to the P0 of the current instruction when in mid-instruction, else to the P0 of the
    // previous one (changes from outside on the way are taken back one at a time: each counts
    // as one step back). False when the history has nothing more.
    bool StepBackInstruction();
    // What the last step back took back: "P2", "Reset", ... (empty when nothing).
    const std::string& LastUndone() const { return m_lastUndone; }

    // The instruction under way (phases 1 to 4) or about to start (phase 0).
    CurrentInstruction Current() const;
    // What the last Step, RunPhases, RunInstructions, Change or step back did.
    const StepDiff& LastDiff() const { return m_lastDiff; }
    // Registers, flags, phase and memory written between two states; `read` stays empty.
    static StepDiff Diff(const MachineState& before, const MachineState& after);

    // Phases run since the last change that reset the count.
    std::uint64_t Phases() const { return m_phases; }

  private:
    CProcessor& m_cpu;
    bool m_history = false;
    std::uint64_t m_phases = 0;
    std::uint8_t m_instructionAddress = 0;  // the MAR that the current instruction's P0 set
    StepDiff m_lastDiff;
    std::string m_lastUndone;
};

}  // namespace tavio
